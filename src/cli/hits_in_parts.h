// Searching a whole input held in memory (a mapped file) for its hits
// alone, cut into parts that threads search at once.
//
// A part begins where a character begins, so each part's decoding is the
// decoding of the whole from there, and reads on past its end by more than
// the longest term, so a term across a cut is found by the part it begins
// in. An input in the wrong encoding fails at the first byte that does not
// fit: each part finds the first such byte from its start, and the error is
// that of the first part with one. That is the error of the whole, since
// when every part before it found none, the input up to its start (and
// past it) is good text, which the place it begins can only begin a
// character of.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "cli/match_filter.h"
#include "cli/text_reader.h"

namespace qalvoren::cli {

// A part is never shorter than this, so that a small input is not cut.
inline constexpr uint64_t kMinPartSize = 8 * 1024 * 1024;

// How many parts an input of `size` bytes is cut into with `jobs` threads
// (1 to 16).
unsigned PartCount(uint64_t size, unsigned jobs);

struct PartsResult {
  CheckHits hits;  // of the lists chosen; empty on an error
  // Why the input cannot be read as it was taken: "not valid GBK at byte
  // N", as ReadText says it.
  std::optional<std::string> error;
  unsigned parts = 0;  // how many parts were searched
};

// Told, from a part's thread, that the part has read bytes [begin, end)
// for the last time (another part may still read some of them). `end` is
// on a 2 MiB bound, and so is `begin` but for a part's first range.
using ReadPast = std::function<void(uint64_t begin, uint64_t end)>;

// Searches `bytes`, the whole input, in at most `parts` parts (one on the
// calling thread): the hits ReadText and WholeInputSearch give, and the
// error they give, for a sink that can start over (UTF-8 guessed and found
// wrong is read again as GBK). nullopt where it cannot be done this way
// and the input must be read in order: with allowed phrases, whose place
// matters. Fewer parts are searched where no place to cut is found near
// the cut; a part whose thread the system refuses is searched on the
// calling thread.
std::optional<PartsResult> SearchHitsInParts(std::string_view bytes,
                                             EncodingChoice choice,
                                             const MatchRules& rules,
                                             unsigned parts,
                                             const ReadPast& readPast = {});

// The same with parts cut near the places `cuts` (byte offsets, rising):
// each moved back to where a character begins, or (UTF-16) on past a
// surrogate pair's second half. A cut with no such place between it and
// the cut before it is dropped. For tests, to cut anywhere.
std::optional<PartsResult> SearchHitsCutNear(std::string_view bytes,
                                             EncodingChoice choice,
                                             const MatchRules& rules,
                                             const std::vector<uint64_t>& cuts,
                                             const ReadPast& readPast = {});

}  // namespace qalvoren::cli
