// Counting the characters and line feeds of a range of text, 64 bytes at a
// time: what turns a byte offset into a line and a column.
//
// Each 64-byte block becomes a mask of the bytes that begin a character and
// a mask of its LF bytes; the counts are popcounts of those. The masks are
// made with SSE2 on x86-64 and with AVX2 where the processor has it (chosen
// once, at run time, as text/cpu_features.h says); other targets, and builds
// with QALVOREN_NO_SIMD, get plain C++. All give the same counts.
//
// GBK here is as in gbk.h, with one exception so that lines are the same
// whether a text is read whole or line by line: a byte of 0x80 or above
// right before an LF is a character of its own (the LF is never a trail
// byte). A CR is an ordinary character. UTF-8 text must be valid: every
// byte but 10xxxxxx begins a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qalvoren {

struct CharCount {
  uint64_t chars = 0;      // characters that begin in the range
  uint64_t lineFeeds = 0;  // LF characters among them
  // Characters that begin after the range's last LF; all of them when it
  // has none.
  uint64_t afterLastLineFeed = 0;
  // UTF-8: characters of four bytes (beyond U+FFFF) among them. 0 for GBK.
  uint64_t fourByte = 0;
  // GBK: the range's last byte begins a two-byte character, so the byte
  // after the range, unless it is an LF or there is none, is its trail
  // byte. Always false for UTF-8.
  bool endsOnLead = false;

  friend bool operator==(const CharCount&, const CharCount&) = default;
};

// Counts the GBK characters that begin in `text`, whose first byte begins
// a character. Bytes past the end of `text` are not read: the caller
// decides about a character cut by the end (see endsOnLead).
CharCount CountGbkChars(std::string_view text);

// Counts the characters that begin in `text`, valid UTF-8 that may begin
// or end inside a character (its continuation bytes there are not counted).
CharCount CountUtf8Chars(std::string_view text);

// The LF bytes of any bytes: how many, and the index just past the last
// (0 when there is none). In GBK and UTF-8 an LF byte is always the
// character LF (never a trail byte), so this counts lines, more cheaply
// than counting characters: for cutting lines, and for a walk that needs
// the characters of the last line alone.
struct LineFeeds {
  uint64_t count = 0;
  std::size_t afterLast = 0;
  friend bool operator==(const LineFeeds&, const LineFeeds&) = default;
};
LineFeeds CountLineFeeds(std::string_view text);

// The implementations; all give the same counts.
enum class CharCounter { kPortable, kSse2, kAvx2 };

// The one CountGbkChars and CountUtf8Chars use: the widest this processor
// runs at a level text/cpu_features.h allows.
CharCounter ChosenCharCounter();
const char* CharCounterName(CharCounter counter);  // "avx2", ...
// Whether `counter` is built in and this processor can run it.
bool CharCounterRuns(CharCounter counter);
// The counts done by `counter`, which must run here.
CharCount CountGbkCharsWith(CharCounter counter, std::string_view text);
CharCount CountUtf8CharsWith(CharCounter counter, std::string_view text);
LineFeeds CountLineFeedsWith(CharCounter counter, std::string_view text);

}  // namespace qalvoren
