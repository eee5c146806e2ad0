// The rule that decides an input's encoding when none is forced: a UTF-8 or
// UTF-16 byte-order mark says it; without one, the bytes are weighed as
// UTF-8 that may be damaged against GBK. Shared by every reader of inputs,
// so that the command and the window take a file the same way.
//
// Why weigh: one byte that is not UTF-8 (a Latin-1 letter pasted into
// UTF-8, a file cut inside its last character) used to make a whole file
// GBK, and its terms were missed. GBK read as UTF-8 is mostly bytes that
// are not UTF-8; UTF-8 with damage is mostly well-formed characters of two
// bytes or more. So the bytes are walked as UTF-8 and a score kept:
//
//   well-formed character of 2 bytes                 +1
//   well-formed character of 3 or 4 bytes            +6
//   byte that is not part of one (a bad byte)        -2
//   bad byte with an ASCII byte on both sides
//     (a Latin-1 letter in English text)              0
//   the character right after a bad byte              0
//   character cut by the end of the input             0 (not a bad byte)
//   up to 3 continuation bytes the input starts with  0
//
// (the last two kinds are bad bytes all the same, for the end below).
//
// A GBK character's two bytes are one well-formed UTF-8 character often
// enough (lead C2-DF, trail 80-BF) to weigh 1 only; three bytes well-formed
// by chance, across two GBK characters, are rarer, and a bad byte comes
// right before or after them.
//
// The answer settles as UTF-8 when the score reaches +24 and as GBK when it
// falls to -16; more bytes cannot change it then. An input that ends before
// either is UTF-8 when it had no bad byte at all (valid UTF-8, pure ASCII,
// a character cut by the end) or its score is at least +3, else GBK. ASCII
// with a Latin-1 letter alone is thus GBK: nothing in it says UTF-8, and no
// Chinese term is lost either way.
//
// Margins, measured by bench/encoding_rule_bench (seed fixed) on the
// Chinese fortunes and the zh_CN and zh_TW manual pages, 1464 UTF-8 texts,
// their GBK versions made by iconv:
//
//   GBK, whole files                            1458 texts ->  0 misread
//   GBK, each saying                            4763 texts ->  0 misread
//   GBK, pieces of 20-200 bytes cut anywhere   12986 texts -> 32 misread
//     (13 of them valid UTF-8, the rest a few GBK bytes among ASCII)
//   UTF-8 files, 1 / 10 random bytes damaged    1464 texts ->  0 misread
//   UTF-8 files, 100 random bytes damaged       1464 texts ->  4 misread
//     (none longer than 1072 bytes: over 9% of it damaged)
//   UTF-8 sayings, 1 random byte damaged        5670 texts ->  2 misread
//     (none longer than 14 bytes)
//
// The GBK bound was -8 first: 34 of the files with 100 bytes damaged then
// read as GBK (a few bad bytes in the ASCII lines before any Chinese), and
// the GBK figures were the same; GBK sayings settle after 17 bytes on
// average, 292 at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/input_decoder.h"

namespace qalvoren {

struct Utf8Step;  // decode/utf8_step.h

// Evidence for "UTF-8 (maybe damaged) or GBK" on an input without a
// byte-order mark, fed in order, blocks cut anywhere. The answer depends
// only on a prefix: once Settled(), more bytes cannot change it; so a pipe
// and a file with the same bytes always get the same answer, whatever the
// blocks. Not thread-safe; cheap to copy (a few words).
class EncodingEvidence {
 public:
  void Feed(std::string_view bytes);
  // The input ended; Settled() is then true.
  void Finish();
  bool Settled() const { return settled_; }
  // kUtf8Lossy (UTF-8, possibly damaged) or kGbkAsIs; meaningful once
  // Settled().
  SourceEncoding Answer() const;
  // Bytes fed so far (the offset where more would go).
  uint64_t fed() const { return fed_; }

 private:
  // Walks `size` bytes that follow what was walked; a character cut at
  // their end is kept in carry_ unless `atEnd`.
  void Walk(const unsigned char* bytes, std::size_t size, bool atEnd);
  void Take(const Utf8Step& step);  // a character, or a bad byte
  void Char(std::size_t length);
  void Bad();
  // Scores the bad byte waiting for its right-hand neighbour.
  void Settle(bool rightIsAscii);
  void Add(int points);

  uint64_t fed_ = 0;
  int score_ = 0;
  bool settled_ = false;
  bool utf8_ = false;              // the answer, once settled_
  bool sawBad_ = false;            // any bad byte (for the answer at the end)
  int startBytes_ = 0;             // continuation bytes the input began with
  bool started_ = false;           // past them
  bool previousAscii_ = false;     // the byte before the next (not the edge)
  bool afterBad_ = false;          // the next character counts 0
  bool pending_ = false;           // a bad byte awaits its right neighbour...
  bool pendingLeftAscii_ = false;  // ...with ASCII on its left
  unsigned char carry_[4]{};       // a character cut by the last block's end
  std::size_t carryLength_ = 0;
};

// Convenience for whole inputs in memory without a mark: the answer of an
// EncodingEvidence fed all of them.
SourceEncoding DecideEncoding(std::string_view bytesWithoutMark);

// How an input is decoded.
struct EncodingPlan {
  SourceEncoding source;
  std::size_t markLength = 0;  // bytes of byte-order mark, not text
};

// How a whole input, `bytes`, is decoded when nothing forces a choice: a
// UTF-8 mark gives kUtf8Lossy, a UTF-16 mark its order; without a mark,
// kUtf8 when the bytes are valid UTF-8, kUtf8Lossy when the rule finds
// damaged UTF-8, else kGbkAsIs.
EncodingPlan GuessEncoding(std::string_view bytes);

}  // namespace qalvoren
