/*
 * Finds which terms occur in a text and turns the hits into GBK report sections. FindHitsBySearch
 * is the plain reference; FindHits and the RunCheck functions go through a TermMatcher.
 * AllowedPlaces locates each list's allowed phrases in the whole text so that Filter can drop the
 * matches they cover. RunCheck reads the input once and appends one section per list.
 * RunCheckWithMatches feeds a MatchStream in 1 MiB blocks and keeps at most `matchLimit` matches.
 */
#include "check/check.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "check/matcher.h"
#include "check/term_set.h"
#include "text/encoding.h"

namespace qalvoren {

CheckHits FindHitsBySearch(std::string_view input) {
  CheckHits hits;
  TextArray terms;
  for (const TermCategory& category : TermCatalogue()) {
    Text delimiter = "|";
    // Indexes are pushed in ascending i, so each found list stays ascending, and a term listed
    // twice is tested at both indexes, giving both listings as hits.
    const int32_t count = SplitNonEmpty(category.listText, delimiter, 0, terms);
    for (int32_t i = 0; i < count; ++i) {
      if (FindText(input, terms[std::size_t(i)], 0, false) != -1) {
        hits.found[std::size_t(category.number - 1)].push_back(i);
      }
    }
  }
  return hits;
}

CheckHits FindHits(std::string_view input) {
  return TermMatcher::For(TextEncoding::kGbk).FindHits(input);
}

Text HitList(int number, const std::vector<int>& found) {
  const std::vector<std::string_view>& terms = CategoryTerms(number);
  Text list;
  for (int index : found) {
    // The bar goes only between terms, so an empty `found` gives an empty list.
    if (!list.empty()) list += '|';
    list += terms.at(std::size_t(index));
  }
  return list;
}

std::array<Text, kCategoryCount> ReportSections(const CheckHits& hits) {
  std::array<Text, kCategoryCount> sections;
  for (const TermCategory& category : TermCatalogue()) {
    const std::size_t k = std::size_t(category.number - 1);
    Text& section = sections[k];
    section = category.heading;
    section += HitList(category.number, hits.found[k]);
    // Only section 7 lacks the trailing blank line.
    if (category.number < kCategoryCount) section += "\r\n\r\n";
  }
  return sections;
}

Text Report(const CheckHits& hits) {
  Text report;
  for (const Text& section : ReportSections(hits)) report += section;
  return report;
}

AllowedPlaces::AllowedPlaces(const TermSet& terms, TextEncoding encoding,
                             std::string_view text)
    : terms_(terms), encoding_(encoding), reaches_(terms.size()) {
  // A phrase GBK cannot hold cannot occur in a GBK text.
  std::vector<std::vector<Text>> phrases(terms.size());
  for (std::size_t k = 0; k < terms.size(); ++k) {
    for (const std::string& allowed : terms.lists()[k].allow) {
      if (encoding == TextEncoding::kUtf8) {
        phrases[k].push_back(allowed);
        continue;
      }
      // A phrase is kept only if converting back reproduces it exactly; an empty or lossy
      // conversion means GBK lost characters.
      Text gbk = GbkFromUtf8(allowed);
      if (!gbk.empty() && Utf8FromGbk(gbk) == allowed) {
        phrases[k].push_back(std::move(gbk));
      }
    }
  }
  std::vector<MatcherTerm> listed;
  for (std::size_t k = 0; k < phrases.size(); ++k) {
    for (std::size_t i = 0; i < phrases[k].size(); ++i) {
      // Empty phrases are skipped, but `i` stays the phrase's index in phrases[k], which is what
      // m.term indexes below.
      if (!phrases[k][i].empty()) {
        listed.push_back({phrases[k][i], int(k + 1), int(i)});
      }
    }
  }
  // With no phrase at all, any_ stays false and Filter returns at once.
  if (listed.empty()) return;
  any_ = true;
  // Phrases are found as terms are: only where a character begins.
  const auto matcher = TermMatcher::Build(listed, terms.size(), encoding);
  // By offset, so each list's places come by start.
  for (const TermMatch& m : matcher->FindMatches(text)) {
    std::vector<Reach>& reaches = reaches_[std::size_t(m.category - 1)];
    uint64_t end =
        m.offset +
        phrases[std::size_t(m.category - 1)][std::size_t(m.term)].size();
    // The end is a running maximum within the list. With places [0,10) and [2,5), the second is
    // stored with end 10, so a 4-byte match at offset 3 (ending at 7) is still found covered.
    if (!reaches.empty()) end = std::max(end, reaches.back().end);
    reaches.push_back({m.offset, end});
  }
}

void AllowedPlaces::Filter(std::vector<TermMatch>& matches) const {
  if (!any_) return;
  std::erase_if(matches, [this](const TermMatch& m) {
    const std::vector<Reach>& reaches = reaches_[std::size_t(m.category - 1)];
    // Gives the first place starting after the match; the one before it is the last that starts at
    // or before the match.
    const auto after = std::upper_bound(
        reaches.begin(), reaches.end(), m.offset,
        [](uint64_t offset, const Reach& r) { return offset < r.start; });
    // No place starts at or before the match, so nothing covers it.
    if (after == reaches.begin()) return false;
    const ListedTerm& term = terms_.list(m.category).terms[std::size_t(m.term)];
    const std::size_t length =
        encoding_ == TextEncoding::kUtf8 ? term.utf8.size() : term.gbk.size();
    // A match ending exactly where the reach ends is covered. The length is the term's byte length
    // in this encoding.
    return std::prev(after)->end >= m.offset + length;
  });
}

void MergeHits(CheckHits& hits, const CheckHits& more) {
  for (std::size_t k = 0; k < more.found.size(); ++k) {
    if (more.found[k].empty()) continue;
    // set_union needs both lists ascending. Since neither holds an index twice, the result has
    // each index once.
    std::vector<int> merged;
    std::set_union(hits.found[k].begin(), hits.found[k].end(),
                   more.found[k].begin(), more.found[k].end(),
                   std::back_inserter(merged));
    hits.found[k] = std::move(merged);
  }
}

std::vector<Text> ReportSections(const CheckHits& hits, const TermSet& terms) {
  std::vector<Text> sections(terms.size());
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const TermList& list = terms.lists()[k];
    Text& section = sections[k];
    // The built-in headings are kept as the catalogue spells them.
    const bool catalogued =
        list.builtin && k < TermCatalogue().size() &&
        TermCatalogue()[k].keyName == std::string_view(list.key);
    if (catalogued) {
      section = TermCatalogue()[k].heading;
    } else {
      section = GbkFromUtf8(list.heading);
      section += "\r\n";
    }
    bool first = true;
    for (int index : hits.found[k]) {
      if (!first) section += '|';
      first = false;
      section += list.terms.at(std::size_t(index)).gbk;
    }
    // Every section but the last ends with a blank line, so with the seven lists alone only
    // section 7 lacks it.
    if (k + 1 < terms.size()) section += "\r\n\r\n";
  }
  return sections;
}

void RunCheck(const ReadInputText& readInputText,
              const AppendToResult& appendToResult) {
  RunCheck(readInputText, appendToResult, *TermSet::Builtin());
}

void RunCheck(const ReadInputText& readInputText,
              const AppendToResult& appendToResult, const TermSet& terms) {
  // The input cannot change while a check runs, so it is read once.
  const Text input = readInputText();
  const TermMatcher& matcher = terms.Matcher(TextEncoding::kGbk);
  const AllowedPlaces allowed(terms, TextEncoding::kGbk, input);
  CheckHits hits;
  // Filtering needs every match, so hits are derived from the filtered matches. Without phrases
  // FindHits gathers hits alone.
  if (allowed.any()) {
    std::vector<TermMatch> matches = matcher.FindMatches(input);
    allowed.Filter(matches);
    hits = matcher.HitsOf(matches);
  } else {
    hits = matcher.FindHits(input);
  }
  for (const Text& section : ReportSections(hits, terms)) {
    appendToResult(section);
  }
}

CheckedInput RunCheckWithMatches(const ReadInputText& readInputText,
                                 const AppendToResult& appendToResult,
                                 std::size_t matchLimit) {
  return RunCheckWithMatches(readInputText, appendToResult, matchLimit,
                             *TermSet::Builtin());
}

CheckedInput RunCheckWithMatches(const ReadInputText& readInputText,
                                 const AppendToResult& appendToResult,
                                 std::size_t matchLimit, const TermSet& terms) {
  // `input` views checked.input, which holds the text for the rest of the call.
  CheckedInput checked{readInputText(), {}, false};
  const std::string_view input = checked.input;
  const TermMatcher& matcher = terms.Matcher(TextEncoding::kGbk);
  const AllowedPlaces allowed(terms, TextEncoding::kGbk, input);
  // Fed in blocks so that only the matches kept are held, however many the
  // text has.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  MatchStream stream(matcher, true);
  // With allowed phrases the stream's hits count matches they cover: the
  // hits are then gathered from the matches that count.
  CheckHits hits = terms.NoHits();
  // Hits are merged from every filtered match of a block, including those past the limit. Only the
  // first matchLimit matches are stored; any further match sets matchesCut.
  const auto keep = [&] {
    std::vector<TermMatch> matches = stream.TakeMatches();
    if (allowed.any()) {
      allowed.Filter(matches);
      MergeHits(hits, matcher.HitsOf(matches));
    }
    for (const TermMatch& m : matches) {
      if (checked.matches.size() < matchLimit) {
        checked.matches.push_back(m);
      } else {
        checked.matchesCut = true;
      }
    }
  };
  // A 2.5 MiB input is fed as 1, 1 and 0.5 MiB; an empty input is never fed and goes straight to
  // Finish.
  for (std::size_t at = 0; at < input.size(); at += kBlock) {
    stream.Feed(input.substr(at, kBlock));
    keep();
  }
  // Finish scans the tail the stream held back as possibly unfinished; keep then collects its
  // matches.
  stream.Finish();
  keep();
  // With no phrases the stream's own hits, taken from every match, are used instead.
  if (!allowed.any()) hits = stream.Hits();
  for (const Text& section : ReportSections(hits, terms)) {
    appendToResult(section);
  }
  return checked;
}

}  // namespace qalvoren
