// How `qalvoren-check` shows a file name: the same in the `==> FILE <==`
// header, in error lines and in JSON's "file".
#pragma once

#include <string>
#include <string_view>

namespace qalvoren::cli {

// `name` as one line of valid UTF-8 that gives the name's bytes back:
// a backslash is doubled (except on Windows, where it separates folders);
// LF, CR and tab become \n, \r and \t; every other byte of a control
// character (C0, DEL, C1, U+2028 and U+2029 included) and every byte that is
// not part of valid UTF-8 becomes \xNN (two upper-case hex digits). Other
// characters are kept as they are.
std::string EscapeFileName(std::string_view name);

// The name that error lines use: "standard input" for "-", else the name
// escaped.
std::string DisplayName(std::string_view name);

}  // namespace qalvoren::cli
