#include "check/check.h"

#include "check/matcher.h"

namespace qalvoren {

CheckHits FindHitsBySearch(std::string_view input) {
  CheckHits hits;
  TextArray terms;
  for (const TermCategory& category : TermCatalogue()) {
    Text delimiter = "|";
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
    if (category.number < kCategoryCount) section += "\r\n\r\n";
  }
  return sections;
}

Text Report(const CheckHits& hits) {
  Text report;
  for (const Text& section : ReportSections(hits)) report += section;
  return report;
}

void RunCheck(const ReadInputText& readInputText,
              const AppendToResult& appendToResult) {
  // The input cannot change while a check runs, so it is read once.
  const Text input = readInputText();
  for (const Text& section : ReportSections(FindHits(input))) {
    appendToResult(section);
  }
}

CheckedInput RunCheckWithMatches(const ReadInputText& readInputText,
                                 const AppendToResult& appendToResult,
                                 std::size_t matchLimit) {
  CheckedInput checked{readInputText(), {}, false};
  // Fed in blocks so that only the matches kept are held, however many the
  // text has.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  MatchStream stream(TermMatcher::For(TextEncoding::kGbk), true);
  const std::string_view input = checked.input;
  const auto keep = [&] {
    for (const TermMatch& m : stream.TakeMatches()) {
      if (checked.matches.size() < matchLimit) {
        checked.matches.push_back(m);
      } else {
        checked.matchesCut = true;
      }
    }
  };
  for (std::size_t at = 0; at < input.size(); at += kBlock) {
    stream.Feed(input.substr(at, kBlock));
    keep();
  }
  stream.Finish();
  keep();
  for (const Text& section : ReportSections(stream.Hits())) {
    appendToResult(section);
  }
  return checked;
}

}  // namespace qalvoren
