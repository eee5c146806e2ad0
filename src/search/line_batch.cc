#include "search/line_batch.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "check/matcher.h"
#include "search/placement.h"
#include "text/char_counter.h"

namespace qalvoren {

void RecordBuffer::Grow(std::size_t n) {
  bytes_.resize(size_ + std::max<std::size_t>(n, 4096));
}

// The batch is scanned whole and its matches dealt out to its lines: a
// term holds no LF or CR, and a line begins a character whatever ends the
// line before it (an LF is never a GBK trail byte and ends a run of lead
// bytes), so the matches of a line are those the line checked alone gives.
// Most lines have none: the LFs before the next match are counted, and as
// many clean records written.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, std::string_view name,
                    const LineRecordFormat& format, RecordBuffer& out) {
  const TermMatcher& matcher =
      rules.terms->Matcher(TextEncodingOf(place.source));
  const std::vector<TermMatch> all = matcher.FindMatches(text);
  // Input offsets are counted only up to the lines that need them: UTF-16
  // input has to be walked for them.
  std::size_t countedTo = 0;
  uint64_t countedOffset = place.inputOffset;
  auto inputOffsetOf = [&](std::size_t pos) {
    countedOffset +=
        InputLengthOf(place.source, text.substr(countedTo, pos - countedTo));
    countedTo = pos;
    return countedOffset;
  };
  const std::unique_ptr<LineRecordWriter> writer =
      format.Start(name, place.firstLine, out);
  uint64_t number = place.firstLine;
  bool found = false;
  std::vector<TermMatch> matches;
  std::vector<MatchRecord> records;
  std::size_t pos = 0;  // where the next line starts
  for (std::size_t next = 0; next < all.size();) {
    // The lines up to the one the next match is in are clean.
    const std::size_t matchAt = all[next].offset;
    std::size_t lineStart = matchAt;
    while (lineStart > pos && text[lineStart - 1] != '\n') --lineStart;
    const uint64_t before =
        CountLineFeeds(text.substr(pos, lineStart - pos)).count;
    writer->Clean(before);
    number += before;
    const std::size_t lf = text.find('\n', matchAt);
    const bool ended = lf != std::string_view::npos;
    const std::size_t end = ended ? lf : text.size();
    pos = ended ? lf + 1 : end;
    matches.clear();
    for (; next < all.size() && all[next].offset < end; ++next) {
      TermMatch m = all[next];
      m.offset -= lineStart;
      matches.push_back(m);
    }
    std::string_view line = text.substr(lineStart, end - lineStart);
    // A CR before the LF is not part of the line.
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    RuleFilter allow(rules, matcher.encoding());
    allow.Feed(line);
    allow.Finish();
    allow.Filter(matches);
    if (matches.empty()) {
      writer->Clean(1);
    } else {
      found = found || rules.Counts(matches);
      records.clear();
      MatchPlacer::PlaceIn(line, place.source, inputOffsetOf(lineStart), number,
                           matches, records);
      writer->Hit(number, matcher.HitsOf(matches), records);
    }
    ++number;
  }
  // The rest are clean, a last one not ended by LF too.
  const std::string_view rest = text.substr(pos);
  writer->Clean(CountLineFeeds(rest).count +
                (!rest.empty() && !rest.ends_with('\n')));
  return found;
}

}  // namespace qalvoren
