// Text values and the two routines the check is built on: cutting a list
// text into its terms and finding where one text occurs in another.
//
// A Text is a string of GBK (code page 936) bytes. It may hold any byte,
// NUL included: a NUL is an ordinary one-byte character, never the end of the
// text. Lengths and positions count bytes; positions returned to callers are
// 1-based, and -1 means "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qalvoren {

using Text = std::string;

// An ordered list of texts. Callers number its elements from 1 when they talk
// about them; the vector itself is indexed from 0.
using TextArray = std::vector<Text>;

// Empties `target`, then fills it with the non-empty pieces of `source` cut at
// `delimiter`, and returns how many elements `target` holds.
//
// A delimiter is recognised only where a character of `source` begins, never
// inside a two-byte character. An empty `delimiter` is replaced by "," (the
// caller's variable is changed). `count` > 0 stops after that many raw pieces,
// empty ones included, and drops the rest of `source`; 0 means no limit; a
// negative `count` produces nothing.
int32_t SplitNonEmpty(std::string_view source, Text& delimiter, int32_t count,
                      TextArray& target);

// Returns the 1-based byte position of the first occurrence of `needle` in
// `haystack` at or after byte position `start`, or -1.
//
// An occurrence counts only where a character of `haystack` begins (so the
// trail byte of 对 followed by the lead byte of 一 does not spell 砸). `start`
// 0 means 1; a `start` outside 1 to length+1 gives -1, as do an empty
// `haystack` or `needle`. With `ignoreCase` the one-byte letters A-Z of both
// texts compare equal to a-z; trail bytes of two-byte characters are always
// compared exactly.
int32_t FindText(std::string_view haystack, std::string_view needle,
                 int32_t start = 0, bool ignoreCase = false);

// The raw search behind FindText: exact bytes, character starts only,
// from `start` (1-based). Gives -1 for an empty haystack or needle, or a
// `start` outside 1 to length+1.
int32_t LocateFrom(std::string_view haystack, std::string_view needle,
                   int32_t start);

// Returns a copy of `text` with the one-byte letters A-Z lower-cased; the
// two bytes of every two-byte character are left as they are.
Text LowerAsciiLetters(std::string_view text);

}  // namespace qalvoren
