#include "search/position_walker.h"

#include "text/char_counter.h"

namespace qalvoren {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsUtf16(SourceEncoding source) {
  return source == SourceEncoding::kUtf16LE ||
         source == SourceEncoding::kUtf16BE;
}

// From this many bytes on, a walk over text whose offsets are the input's
// finds the LFs first and counts the characters of the last line alone.
constexpr std::size_t kLineFeedsFirst = 256;

// The counts of `range` (GBK or UTF-8, per `gbk`) that a walk uses: all
// but `chars`, which, when the range has an LF, counts only the last
// line's characters (as afterLastLineFeed does). An LF always begins a
// character, and so does the byte after it.
CharCount WalkCount(std::string_view range, bool gbk) {
  const auto count = [gbk](std::string_view text) {
    return gbk ? CountGbkChars(text) : CountUtf8Chars(text);
  };
  if (range.size() < kLineFeedsFirst) return count(range);
  const LineFeeds feeds = CountLineFeeds(range);
  if (feeds.count == 0) return count(range);
  CharCount tail = count(range.substr(feeds.afterLast));
  tail.lineFeeds = feeds.count;
  return tail;
}

}  // namespace

PositionWalker::PositionWalker(SourceEncoding source, uint64_t inputOffset,
                               uint64_t line)
    : source_(source),
      encoding_(TextEncodingOf(source)),
      inputOffset_(inputOffset),
      line_(line) {}

std::size_t PositionWalker::Walk(std::string_view text, std::size_t at,
                                 std::size_t target, bool overCrossing) {
  if (target > text.size()) target = text.size();
  if (at >= target) return at;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end = target;
  CharCount count;
  if (encoding_ == TextEncoding::kUtf8) {
    // Every byte but a continuation byte starts a character: the end is
    // found first, then the characters before it are counted.
    if (overCrossing) {
      while (end < text.size() && IsContinuation(bytes[end])) ++end;
    } else {
      while (end > at && end < text.size() && IsContinuation(bytes[end])) {
        --end;
      }
    }
    const std::string_view range = text.substr(at, end - at);
    count = IsUtf16(source_) ? CountUtf8Chars(range) : WalkCount(range, false);
  } else {
    // Where GBK characters begin depends on all the bytes from `at`: the
    // count tells whether the last one is cut by `target`.
    count = WalkCount(text.substr(at, end - at), true);
    if (count.endsOnLead && end < text.size() && bytes[end] != '\n') {
      if (overCrossing) {
        ++end;
      } else {
        --end;  // the lead byte is not an LF: only the column changes
        --count.chars;
        --count.afterLastLineFeed;
      }
    }
  }
  if (count.lineFeeds != 0) {
    line_ += count.lineFeeds;
    column_ = 1 + count.afterLastLineFeed;
  } else {
    column_ += count.chars;
  }
  // UTF-16 takes two bytes for a character, four for one beyond U+FFFF.
  inputOffset_ += IsUtf16(source_) ? 2 * (count.chars + count.fourByte)
                                   : uint64_t(end - at);
  return end;
}

uint64_t InputLengthOf(SourceEncoding source, std::string_view text) {
  if (!IsUtf16(source)) return text.size();
  const CharCount count = CountUtf8Chars(text);
  return 2 * (count.chars + count.fourByte);
}

}  // namespace qalvoren
