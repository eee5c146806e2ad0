#include "search/match_rules.h"

#include <algorithm>
#include <iterator>

#include "decode/whole_text.h"
#include "text/encoding.h"
#include "text/gbk.h"

namespace qalvoren {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

std::string_view TermText(const TermSet& terms, TextEncoding encoding,
                          const TermMatch& m) {
  const ListedTerm& term = terms.list(m.category).terms[std::size_t(m.term)];
  return encoding == TextEncoding::kUtf8 ? term.utf8 : term.gbk;
}

// True when a GBK character begins at `pos`, given that one begins at
// `known` (at most `pos`): the run of lead bytes just before `pos`, back to
// `known` at most, has even length. Looks at no byte before `known`.
bool GbkStartAfter(std::string_view text, std::size_t known, std::size_t pos) {
  std::size_t run = 0;
  while (pos - run > known &&
         IsGbkLeadByte(static_cast<unsigned char>(text[pos - run - 1]))) {
    ++run;
  }
  return run % 2 == 0;
}

}  // namespace

std::optional<CategorySet> ParseCategories(std::string_view text,
                                           const TermSet& terms,
                                           std::string* bad) {
  CategorySet set(terms.size(), false);
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    std::size_t found = 0;
    for (std::size_t k = 0; k < terms.size() && found == 0; ++k) {
      if (item == std::to_string(k + 1) ||
          EqualIgnoringCase(item, terms.lists()[k].key)) {
        found = k + 1;
      }
    }
    if (found == 0) {
      *bad = std::string(item);
      return std::nullopt;
    }
    set[found - 1] = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return set;
}

void AllowList::AddUtf8(std::string_view phrase) {
  if (phrase.empty()) return;
  utf8_.emplace_back(phrase);
  const std::string gbk = GbkFromUtf8(phrase);
  // A character GBK lacks comes back changed.
  if (Utf8FromGbk(gbk) == phrase) gbk_.push_back(gbk);
}

std::optional<std::string> AllowList::AddFile(std::string_view bytes) {
  const WholeText whole = DecodeWholeText(bytes);
  if (whole.error) {
    return whole.error->cause + " at byte " +
           std::to_string(whole.error->offset);
  }
  const std::string utf8 = whole.encoding == TextEncoding::kUtf8
                               ? whole.text
                               : Utf8FromGbk(whole.text);
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('#')) continue;
    AddUtf8(line);
  }
  return std::nullopt;
}

AllowFilter::AllowFilter(const AllowList& list, TextEncoding encoding,
                         const TermSet& terms)
    : phrases_(list.Phrases(encoding)), encoding_(encoding), terms_(terms) {
  for (const std::string& p : phrases_) longest_ = std::max(longest_, p.size());
  // A GBK lead byte needs the byte after it to be stepped over.
  longest_ = std::max<std::size_t>(longest_, 2);
}

void AllowFilter::Feed(std::string_view text) {
  if (phrases_.empty()) return;
  tail_.append(text);
  Scan(false);
}

void AllowFilter::Finish() {
  if (!phrases_.empty()) Scan(true);
  finished_ = true;
}

void AllowFilter::Scan(bool toEnd) {
  // Character starts below `limit` are judged now; later ones wait until
  // the longest phrase fits after them.
  std::size_t limit = tail_.size();
  if (!toEnd) {
    if (tail_.size() < longest_) return;
    limit = tail_.size() - longest_ + 1;
  }
  // Each phrase is looked for with find(), which skips to its first byte,
  // rather than compared at every character start; an occurrence counts
  // only where a character begins.
  const std::string_view text = tail_;
  std::vector<Span> hits;
  for (const std::string& p : phrases_) {
    const std::string_view within =
        text.substr(0, std::min(text.size(), limit - 1 + p.size()));
    for (std::size_t at = within.find(p); at != std::string_view::npos;
         at = within.find(p, at + 1)) {
      hits.push_back({at, at + p.size()});
    }
  }
  if (phrases_.size() > 1) {
    std::sort(hits.begin(), hits.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
  }
  // tail_ begins at a character start; `known` is the last start proved,
  // and a GBK look back stops there, so the hits cost one pass in all.
  // Where a character does not begin, the one before it is two bytes
  // long, so the next one begins a byte later.
  std::size_t known = 0;
  std::size_t judged = SIZE_MAX;  // the last offset judged, and its verdict
  bool start = false;
  for (const Span& h : hits) {
    const std::size_t at = std::size_t(h.start);
    if (encoding_ == TextEncoding::kGbk) {
      if (at != judged) {
        start = GbkStartAfter(text, known, at);
        known = start ? at : at + 1;
        judged = at;
      }
    } else {
      start = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    }
    if (start) found_.push_back({scanned_ + h.start, scanned_ + h.end});
  }
  // The next character start at or after `limit`: a GBK lead byte just
  // before it takes `limit` with it.
  std::size_t next = limit;
  if (encoding_ == TextEncoding::kGbk && next < text.size() &&
      !GbkStartAfter(text, std::min(known, next), next)) {
    ++next;
  }
  tail_.erase(0, next);
  scanned_ += next;
}

bool AllowFilter::Allowed(const TermMatch& m) {
  while (!found_.empty() && found_.front().start <= m.offset) {
    reach_ = std::max(reach_, found_.front().end);
    found_.pop_front();
  }
  return reach_ >= m.offset + TermText(terms_, encoding_, m).size();
}

void AllowFilter::Pass(uint64_t offset) {
  while (!found_.empty() && found_.front().start < offset) {
    reach_ = std::max(reach_, found_.front().end);
    found_.pop_front();
  }
}

void AllowFilter::Filter(std::vector<TermMatch>& matches) {
  if (phrases_.empty()) return;
  std::erase_if(matches, [&](const TermMatch& m) { return Allowed(m); });
}

}  // namespace qalvoren

namespace qalvoren {

void MatchRules::SetTerms(std::shared_ptr<const TermSet> set) {
  terms = std::move(set);
  categories.assign(terms->size(), true);
  listAllow.assign(terms->size(), {});
  for (std::size_t k = 0; k < terms->size(); ++k) {
    for (const std::string& phrase : terms->lists()[k].allow) {
      listAllow[k].AddUtf8(phrase);
    }
  }
}

bool MatchRules::AnyAllowed() const {
  return !allow.empty() ||
         std::any_of(listAllow.begin(), listAllow.end(),
                     [](const AllowList& list) { return !list.empty(); });
}

void MatchRules::KeepChosen(CheckHits& hits) const {
  for (std::size_t k = 0; k < hits.found.size(); ++k) {
    if (!categories[k]) hits.found[k].clear();
  }
}

bool MatchRules::Counts(const CheckHits& hits) const {
  for (std::size_t k = 0; k < hits.found.size(); ++k) {
    if (!hits.found[k].empty() && terms->lists()[k].severity <= failOn) {
      return true;
    }
  }
  return false;
}

bool MatchRules::Counts(const std::vector<TermMatch>& matches) const {
  return std::any_of(matches.begin(), matches.end(), [&](const TermMatch& m) {
    return terms->list(m.category).severity <= failOn;
  });
}

RuleFilter::RuleFilter(const MatchRules& rules, TextEncoding encoding)
    : rules_(rules), all_(rules.allow, encoding, *rules.terms) {
  lists_.resize(rules.listAllow.size());
  for (std::size_t k = 0; k < lists_.size(); ++k) {
    if (rules.listAllow[k].empty()) continue;
    lists_[k] = std::make_unique<AllowFilter>(rules.listAllow[k], encoding,
                                              *rules.terms);
  }
}

void RuleFilter::Feed(std::string_view text) {
  all_.Feed(text);
  for (const auto& list : lists_) {
    if (list) list->Feed(text);
  }
}

void RuleFilter::Finish() {
  all_.Finish();
  for (const auto& list : lists_) {
    if (list) list->Finish();
  }
}

uint64_t RuleFilter::settled() const {
  uint64_t settled = all_.settled();
  for (const auto& list : lists_) {
    if (list) settled = std::min(settled, list->settled());
  }
  return settled;
}

void RuleFilter::Pass(uint64_t offset) {
  all_.Pass(offset);
  for (const auto& list : lists_) {
    if (list) list->Pass(offset);
  }
}

void RuleFilter::Filter(std::vector<TermMatch>& matches) {
  std::erase_if(matches, [&](const TermMatch& m) {
    if (!rules_.Chosen(m.category)) return true;
    // Each filter is asked in ascending offset order: the matches are.
    const bool byAll = all_.Allowed(m);
    const auto& own = lists_[std::size_t(m.category - 1)];
    return byAll || (own && own->Allowed(m));
  });
}

}  // namespace qalvoren
