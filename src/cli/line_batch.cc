#include "cli/line_batch.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "check/matcher.h"
#include "cli/placement.h"
#include "cli/printer.h"
#include "text/char_counter.h"

namespace qalvoren::cli {

void RecordBuffer::Grow(std::size_t n) {
  bytes_.resize(size_ + std::max<std::size_t>(n, 4096));
}

namespace {

// The record of a clean line, {"line":N} and its LF ("file" first when
// given). Most records are nothing but this, one after the other with N
// counted up, so a short one is held as four words in registers: writing
// it is four stores, and counting up mostly one add to the word of its
// last digit. (A record changed a byte at a time in memory and then read
// whole would wait for the bytes each time.)
class CleanRecord {
 public:
  static constexpr std::size_t kShort = 32;

  CleanRecord(const std::string& quotedFile, uint64_t line)
      : prefix_(quotedFile.empty() ? std::string("{\"line\":")
                                   : "{\"file\":" + quotedFile + ",\"line\":") {
    Set(line);
  }

  // The next line is not clean: its record is written elsewhere.
  void Skip() { Set(line_ + 1); }

  // Appends the records of the next `count` lines.
  void AppendRun(uint64_t count, RecordBuffer& out) {
    // The words in locals, so that they stay in registers.
    uint64_t w0 = words_[0], w1 = words_[1], w2 = words_[2], w3 = words_[3];
    uint64_t s0 = steps_[0], s1 = steps_[1], s2 = steps_[2], s3 = steps_[3];
    while (count > 0 && size_ <= kShort) {
      // Until the last digit is 9, or the run ends.
      const uint64_t steps = std::min<uint64_t>(count, 10 - lastDigit_);
      char* at = out.Room(steps * kShort);
      for (uint64_t i = 0; i < steps; ++i) {
        std::memcpy(at, &w0, 8);
        std::memcpy(at + 8, &w1, 8);
        std::memcpy(at + 16, &w2, 8);
        std::memcpy(at + 24, &w3, 8);
        at += size_;
        w0 += s0;
        w1 += s1;
        w2 += s2;
        w3 += s3;
      }
      out.Wrote(steps * size_);
      count -= steps;
      line_ += steps;
      lastDigit_ += unsigned(steps);
      if (lastDigit_ == 10) {
        Set(line_);  // a carry: the words made afresh
        w0 = words_[0], w1 = words_[1], w2 = words_[2], w3 = words_[3];
        s0 = steps_[0], s1 = steps_[1], s2 = steps_[2], s3 = steps_[3];
      }
    }
    words_[0] = w0, words_[1] = w1, words_[2] = w2, words_[3] = w3;
    for (; count > 0; --count) AppendLong(out);
  }

 private:
  // A record longer than kShort bytes (a long file name).
  void AppendLong(RecordBuffer& out) {
    char* at = out.Room(prefix_.size() + 24);
    std::memcpy(at, prefix_.data(), prefix_.size());
    char* end =
        std::to_chars(at + prefix_.size(), at + prefix_.size() + 22, line_).ptr;
    *end++ = '}';
    *end++ = '\n';
    out.Wrote(std::size_t(end - at));
    Set(line_ + 1);
  }

  void Set(uint64_t line) {
    line_ = line;
    lastDigit_ = unsigned(line % 10);
    // (size_ over kShort: only prefix_ and line_ are used.)
    char text[kShort + 24] = {};
    std::memcpy(text, prefix_.data(), std::min(prefix_.size(), kShort));
    char* end = std::to_chars(text + std::min(prefix_.size(), kShort),
                              text + sizeof text - 2, line)
                    .ptr;
    const std::size_t last = std::size_t(end - text) - 1;  // the last digit
    *end++ = '}';
    *end++ = '\n';
    size_ = prefix_.size() + std::size_t(end - text) -
            std::min(prefix_.size(), kShort);
    for (int k = 0; k < 4; ++k) {
      std::memcpy(&words_[k], text + 8 * k, 8);
      steps_[k] = 0;
    }
    // One more at the last digit's byte, in the byte order of the words.
    const std::size_t byte = last % 8;
    const int shift = std::endian::native == std::endian::little
                          ? int(8 * byte)
                          : int(8 * (7 - byte));
    if (last < kShort) steps_[last / 8] = uint64_t{1} << shift;
  }

  std::string prefix_;  // up to the number
  uint64_t line_;
  unsigned lastDigit_;  // of line_
  std::size_t size_;    // of the record
  // The first kShort bytes of the record, and what adds one to its last
  // digit (unless that is 9: the step is then taken by Set).
  uint64_t words_[4];
  uint64_t steps_[4];
};

}  // namespace

// The batch is scanned whole and its matches dealt out to its lines: a
// term holds no LF or CR, and a line begins a character whatever ends the
// line before it (an LF is never a GBK trail byte and ends a run of lead
// bytes), so the matches of a line are those the line checked alone gives.
// Most lines have none: the LFs before the next match are counted, and as
// many clean records written.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, const std::string& quotedFile,
                    RecordBuffer& out) {
  const TermMatcher& matcher = TermMatcher::For(TextEncodingOf(place.source));
  const JsonWriter& json = JsonWriter::Get();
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
  CleanRecord clean(quotedFile, place.firstLine);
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
    clean.AppendRun(before, out);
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
    AllowFilter allow(rules.allow, matcher.encoding());
    allow.Feed(line);
    allow.Finish();
    FilterMatches(rules, allow, matches);
    if (matches.empty()) {
      clean.AppendRun(1, out);
    } else {
      found = true;
      records.clear();
      MatchPlacer::PlaceIn(line, place.source, inputOffsetOf(lineStart), number,
                           matches, records);
      json.WriteCompactLine(out.Settle(), quotedFile, number,
                            HitsOfMatches(matches), records);
      out.Resume();
      clean.Skip();
    }
    ++number;
  }
  // The rest are clean, a last one not ended by LF too.
  const std::string_view rest = text.substr(pos);
  clean.AppendRun(
      CountLineFeeds(rest).count + (!rest.empty() && !rest.ends_with('\n')),
      out);
  return found;
}

bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, const std::string& quotedFile,
                    std::string& out) {
  RecordBuffer records;
  const bool found = CheckLineBatch(text, place, rules, quotedFile, records);
  out += records.view();
  return found;
}

}  // namespace qalvoren::cli
