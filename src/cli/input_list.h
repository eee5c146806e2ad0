// Which inputs a run checks: the names given, with each directory replaced
// by the files under it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/platform.h"

namespace qalvoren::cli {

// One file found in a walk, or what went wrong on the way to it.
struct WalkedFile {
  std::string name;   // the root as given, then "/" and each name under it
  int fd = -1;        // open for reading; the caller's to close
  std::string error;  // set (and fd -1) when it could not be opened, or a
                      // directory on the way could not be read or entered
};

// The files under a directory, one at a time, in path order (the paths
// compared as bytes), entries whose name starts with "." skipped, symbolic
// links to directories not followed. Each directory is entered, and each
// file opened, from the directory holding it, so that the depth has no
// limit; one directory is held open at a time, whatever the depth. Never
// leaves out silently what it cannot read: each such directory or file is
// a WalkedFile with `error` set, in its place, and the walk goes on.
class TreeWalk {
 public:
  explicit TreeWalk(std::string root);

  // The next file, or error; false at the end.
  bool Next(WalkedFile* file);

 private:
  struct Frame {
    std::string prefix;  // the directory's name, ending with a separator
    DirectoryId id;
    std::vector<DirectoryEntry> entries;  // in path order
    std::size_t next = 0;
  };

  // Lists `dir`, which `name` names, into a new frame; false with `*cause`
  // set when it cannot be listed.
  bool Push(WalkDirectory dir, const std::string& name, std::string* cause);

  std::string root_;
  bool started_ = false;
  std::vector<Frame> frames_;        // the root first
  std::optional<WalkDirectory> at_;  // the last frame's directory
};

// The names in the bytes of a --files-from file: one per line (a CR before
// the LF dropped, as a list written on Windows has it), or NUL-separated
// when `nulSeparated` (every byte kept); empty names left out.
std::vector<std::string> SplitNames(std::string_view bytes, bool nulSeparated);

// True when `head`, an input's first bytes, holds a NUL byte in its first
// kBinaryProbe bytes, as a file that is not text does, and does not start
// with a byte-order mark: UTF-16 text, which is full of NUL bytes, says
// what it is with one.
inline constexpr std::size_t kBinaryProbe = 8 * 1024;
bool LooksBinary(std::string_view head);

}  // namespace qalvoren::cli
