// Searching a whole input held in memory (a mapped file) for its hits, and
// the places of its matches when wanted, cut into parts that threads
// search at once.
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "input/text_reader.h"
#include "search/match_rules.h"
#include "search/placement.h"

namespace qalvoren {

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
  unsigned parts = 0;     // how many parts were searched
  DecodeSummary decoded;  // as ReadText's, without an error
};

// Told, from a part's thread, that the part has read bytes [begin, end)
// for the last time (another part may still read some of them), and from
// the calling thread, before the parts, of the steps the encoding rule read
// past. `end` is on a 2 MiB bound, and so is `begin` but for a part's first
// range.
using ReadPast = std::function<void(uint64_t begin, uint64_t end)>;

// Takes the places of the matches of an input searched in parts, in
// offset order, a run at a time, on any of the parts' threads but on one
// at a time. What it throws ends the search and is thrown again to the
// caller.
using TakeRecords = std::function<void(std::span<const MatchRecord>)>;

// Searches `bytes`, the whole input, in at most `parts` parts (one on the
// calling thread): the hits ReadText and InputSearch give, and the
// error and the stand-ins they give: the encoding rule settles on a
// prefix before the parts are cut. nullopt where it cannot be done this way
// and the input must be read in order: with allowed phrases, whose place
// matters. Fewer parts are searched where no place to cut is found near
// the cut; a part whose thread the system refuses is searched on the
// calling thread.
//
// When `take` is given, the places of the matches go to it as they are
// found, as InputSearch gives them (records()). On an error, the places
// given are those of matches before it; which of them were given is not
// promised.
std::optional<PartsResult> SearchInParts(std::string_view bytes,
                                         EncodingChoice choice,
                                         const MatchRules& rules,
                                         unsigned parts,
                                         const ReadPast& readPast = {},
                                         const TakeRecords& take = {});

// The same with parts cut near the places `cuts` (byte offsets, rising):
// each moved back to where a character begins (read with stand-ins: right
// after a whole character), or (UTF-16) on past a surrogate pair's second
// half. A cut with no such place between it and
// the cut before it is dropped. For tests, to cut anywhere.
std::optional<PartsResult> SearchCutNear(std::string_view bytes,
                                         EncodingChoice choice,
                                         const MatchRules& rules,
                                         const std::vector<uint64_t>& cuts,
                                         const ReadPast& readPast = {},
                                         const TakeRecords& take = {});

}  // namespace qalvoren
