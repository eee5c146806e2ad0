// Which inputs a run checks: the names given, with each directory replaced
// by the files under it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qalvoren::cli {

struct InputItem {
  std::string name;    // UTF-8 on Windows; "-" is standard input
  bool found = false;  // found in a directory walk: skipped if binary
  std::string error;   // set when a directory could not be read
};

// `names` in order, each directory replaced by every file under it, in
// path order (the paths compared as bytes), entries whose name starts with
// "." skipped, symbolic links to directories not followed. A directory
// that cannot be read is an item with `error` set, in its place.
std::vector<InputItem> ExpandInputs(const std::vector<std::string>& names);

// The names in the bytes of a --files-from file: one per line (a CR before
// the LF kept: it may be part of a name), or NUL-separated when
// `nulSeparated`; empty names left out.
std::vector<std::string> SplitNames(std::string_view bytes, bool nulSeparated);

// True when `head`, an input's first bytes, holds a NUL byte in its first
// kBinaryProbe bytes, as a file that is not text does.
inline constexpr std::size_t kBinaryProbe = 8 * 1024;
bool LooksBinary(std::string_view head);

}  // namespace qalvoren::cli
