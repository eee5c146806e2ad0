// Placing matches: from a match's byte offset in the decoded text to where
// it is in the input as read, in the one way every output uses.
//
// A line ends at LF (a CR before it belongs to the line; a lone CR does not
// end one). Lines and columns are 1-based, columns count characters (a
// character beyond U+FFFF is one, a GBK lead byte right before an LF is one
// of its own), and offsets are 0-based bytes of the input as read (a
// byte-order mark and UTF-16's two or four bytes per character included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "decode/input_decoder.h"
#include "search/position_walker.h"

namespace qalvoren {

// A match as reported: which term and where it is in the input as read.
struct MatchRecord {
  int category;     // 1 to 7
  int term;         // 0-based index of its first listing in its category
  uint64_t offset;  // 0-based bytes
  uint64_t line;    // 1-based
  uint64_t column;  // 1-based characters
  friend bool operator==(const MatchRecord&, const MatchRecord&) = default;
};

// Places the matches of one text given in pieces. Text offsets count from
// the first byte given to Text.
class MatchPlacer {
 public:
  // The text's first character is at `inputOffset` in the input, on line
  // `line`, column 1.
  MatchPlacer(SourceEncoding source, uint64_t inputOffset, uint64_t line);

  // Gives the next text, which may end inside a character. The placer
  // keeps a view of it, not a copy, until the next Place: the text must
  // stay valid until then, and Place come before the next Text.
  void Text(std::string_view text);

  // Appends the records of `matches` (sorted by offset, none before a match
  // placed earlier) to `out`, and forgets the text before `safe`: no later
  // match may start before it. `safe` may fall inside a character. Unless
  // the text has ended, the byte at `safe` must have been given: a GBK lead
  // byte with nothing after it counts as a character of its own. Keeps a
  // copy of the text from `safe` on.
  void Place(std::span<const TermMatch> matches, uint64_t safe,
             std::vector<MatchRecord>& out);

  // Where the last walk stopped: after Place, at `safe` when it begins a
  // character.
  uint64_t line() const { return walker_.line(); }
  uint64_t column() const { return walker_.column(); }

  // The same for one text held whole by the caller (not copied): places
  // `matches` of `text`, which starts at `inputOffset` on `line`.
  static void PlaceIn(std::string_view text, SourceEncoding source,
                      uint64_t inputOffset, uint64_t line,
                      std::span<const TermMatch> matches,
                      std::vector<MatchRecord>& out);

 private:
  uint64_t Here() const;
  void WalkTo(uint64_t target, bool overCrossing);
  void Hold();

  PositionWalker walker_;
  // The text not walked yet: the copy kept by the last Place, then the
  // view given since. A walk starts in `stitch_`, that copy with the first
  // bytes of the view after it, so that a character cut between the two is
  // walked whole, and goes on in the view itself once past the copy.
  std::string stitch_;
  std::size_t held_ = 0;  // bytes of stitch_ from the copy
  std::string_view fresh_;
  uint64_t start_ = 0;  // text offset of stitch_[0]
  std::size_t at_ = 0;  // where the walk is, in stitch_ or else fresh_
  bool inStitch_ = true;
};

}  // namespace qalvoren
