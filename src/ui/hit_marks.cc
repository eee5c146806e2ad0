/*
 * Maps the check's matches, given as GBK byte offsets, back onto the input box's UTF-16 text and
 * turns them into coloured marks and tooltips. SpansInBox walks both texts in step with one
 * cursor. MarksOfSpans cuts the spans at every boundary into disjoint stretches, and MarkAt finds
 * a position's mark by binary search over that sorted result.
 */
#include "ui/hit_marks.h"

#include <algorithm>

#include "check/catalogue.h"
#include "text/encoding.h"

namespace qalvoren::ui {
namespace {

bool IsLineBreak(char16_t c) {
  return c == u'\n' || c == u'\u2028' || c == u'\u2029';
}

// A position in both texts at once, always at the start of a character.
struct TwinCursor {
  std::u16string_view box;
  std::string_view gbk;
  std::size_t unit = 0;  // in box
  std::size_t byte = 0;  // in gbk

  bool AtEnd() const { return unit >= box.size() || byte >= gbk.size(); }

  // Steps over one character of each text.
  void Step() {
    const char16_t c = box[unit];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && unit + 1 < box.size() &&
                      box[unit + 1] >= 0xDC00 && box[unit + 1] <= 0xDFFF;
    unit += pair ? 2 : 1;
    // GbkOfBoxText turned each line break into CR LF, two bytes that the lead-byte test below
    // would count as two characters.
    if (IsLineBreak(c)) {
      byte += 2;  // CR LF
    } else {
      const auto lead = static_cast<unsigned char>(gbk[byte]);
      // A lead byte from 0x81 to 0xFE starts a two-byte character, and anything else, "?"
      // included, is one byte. Example: box "中\n" against GBK D6 D0 0D 0A moves unit 0→1→2 and
      // byte 0→2→4.
      byte += lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    }
  }

  // Steps until the GBK position reaches `offset`; false if a text ends
  // first.
  bool StepTo(uint64_t offset) {
    // An offset inside a two-byte character leaves the cursor just after it, at the next character
    // start.
    while (byte < offset) {
      if (AtEnd()) return false;
      Step();
    }
    return true;
  }
};

}  // namespace

Text GbkOfBoxText(std::u16string_view boxText) {
  std::u16string utf16;
  utf16.reserve(boxText.size() + boxText.size() / 16);
  for (const char16_t c : boxText) {
    if (IsLineBreak(c)) {
      utf16 += u"\r\n";
    } else {
      utf16 += c;
    }
  }
  return GbkFromUtf16(utf16);
}

std::vector<BoxSpan> SpansInBox(std::u16string_view boxText,
                                std::string_view gbk,
                                std::span<const TermMatch> matches) {
  return SpansInBox(boxText, gbk, matches, *TermSet::Builtin());
}

std::vector<BoxSpan> SpansInBox(std::u16string_view boxText,
                                std::string_view gbk,
                                std::span<const TermMatch> matches,
                                const TermSet& terms) {
  std::vector<BoxSpan> spans;
  spans.reserve(matches.size());
  // Matches come sorted by offset, so one cursor serves them all in turn and the text is walked
  // once.
  TwinCursor at{boxText, gbk};
  for (const TermMatch& m : matches) {
    // Every later match lies further on, so the first one past either text ends the loop.
    if (!at.StepTo(m.offset) || at.AtEnd()) break;
    TwinCursor end = at;
    const std::size_t length =
        terms.list(m.category).terms.at(std::size_t(m.term)).gbk.size();
    // The end cursor starts from the begin cursor, so it walks only the match's own GBK bytes.
    if (!end.StepTo(m.offset + length)) break;
    spans.push_back({at.unit, end.unit, m.category, m.term});
  }
  return spans;
}

std::vector<Mark> MarksOfSpans(std::span<const BoxSpan> spans) {
  std::vector<std::size_t> cuts;
  cuts.reserve(2 * spans.size());
  for (const BoxSpan& s : spans) {
    if (s.begin >= s.end) continue;
    cuts.push_back(s.begin);
    cuts.push_back(s.end);
  }
  // Each boundary of a non-empty span, taken once, splits the box into stretches that no span
  // boundary crosses.
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<BoxSpan> byBegin(spans.begin(), spans.end());
  std::sort(
      byBegin.begin(), byBegin.end(),
      [](const BoxSpan& a, const BoxSpan& b) { return a.begin < b.begin; });

  // A sweep over the cuts with the spans that cover the current stretch.
  std::vector<Mark> marks;
  std::vector<const BoxSpan*> open;
  std::size_t next = 0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::size_t begin = cuts[k];
    const std::size_t end = cuts[k + 1];
    // Every boundary is a cut, so each open span covers the whole stretch. Example: [2,5) of list
    // 3 and [4,8) of list 1 give cuts 2,4,5,8 and marks [2,4) list 3, [4,5) list 1 with both
    // terms, and [5,8) list 1.
    std::erase_if(open, [&](const BoxSpan* s) { return s->end <= begin; });
    for (; next < byBegin.size() && byBegin[next].begin <= begin; ++next) {
      // An empty span's end equals its begin, so it is never opened.
      if (byBegin[next].end > begin) open.push_back(&byBegin[next]);
    }
    if (open.empty()) continue;
    Mark mark{begin, end, open.front()->category, {}};
    for (const BoxSpan* s : open) {
      mark.category = std::min(mark.category, s->category);
      mark.terms.push_back({s->category, s->term});
    }
    std::sort(mark.terms.begin(), mark.terms.end());
    mark.terms.erase(std::unique(mark.terms.begin(), mark.terms.end()),
                     mark.terms.end());
    marks.push_back(std::move(mark));
  }
  return marks;
}

const Mark* MarkAt(std::span<const Mark> marks, std::size_t position) {
  const auto it =
      std::upper_bound(marks.begin(), marks.end(), position,
                       [](std::size_t p, const Mark& m) { return p < m.end; });
  if (it == marks.end() || it->begin > position) return nullptr;
  return &*it;
}

uint32_t MarkColour(int category, const TermSet& terms) {
  const TermList& list = terms.list(category);
  // A built-in list within the fixed palette takes its colour by 1-based category, and any other
  // list takes one by severity.
  if (list.builtin && category <= kCategoryCount) {
    return kMarkColours[std::size_t(category - 1)];
  }
  return kAddedMarkColours[std::size_t(list.severity)];
}

std::string MarkTooltip(const Mark& mark) {
  return MarkTooltip(mark, *TermSet::Builtin());
}

std::string MarkTooltip(const Mark& mark, const TermSet& terms) {
  std::string tip;
  for (const MarkTerm& t : mark.terms) {
    if (!tip.empty()) tip += '\n';
    const TermList& list = terms.list(t.category);
    const ListedTerm& term = list.terms.at(std::size_t(t.term));
    tip += list.heading;
    tip += term.utf8;
    // Only added lists go on to give severity, suggestions and note.
    if (list.builtin) continue;
    tip += "（";
    tip += SeverityName(list.severity);
    tip += "）";
    for (std::size_t i = 0; i < term.suggestions.size(); ++i) {
      tip += i == 0 ? "\n建议：" : " | ";
      tip += term.suggestions[i];
    }
    if (!term.note.empty()) {
      tip += '\n';
      tip += term.note;
    }
  }
  return tip;
}

}  // namespace qalvoren::ui
