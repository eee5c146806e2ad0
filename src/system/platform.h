// What differs between POSIX systems and Windows for qalvoren-check: how
// the arguments arrive, how the standard streams carry bytes, and how a file
// named in UTF-8 is opened. The rest of the command is the same everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qalvoren {

// The program's arguments, argv[0] first, in UTF-8. On Windows they are
// taken from the UTF-16 command line, so that a file name in any script
// arrives intact whatever the ANSI code page; elsewhere they are argv as
// given (bytes, not checked to be UTF-8).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes standard input, output and error carry bytes unchanged. Windows
// otherwise writes LF as CR LF, drops CR from input and ends input at byte
// 0x1A. Where standard output or error is a Windows console, the console
// shows UTF-8 until the program exits. Call before any input or output,
// and before any file is opened: on POSIX systems a standard stream that
// was closed is given /dev/null, opened so that using it still fails with
// EBADF (standard input for writing only, output and error for reading
// only), so that no file opened later takes its place; and a file size
// limit (ulimit -f) makes a write fail with EFBIG instead of ending the
// process by SIGXFSZ.
void PrepareStandardStreams();

// Opens the file named `name` (UTF-8) for reading its bytes, closed in
// child processes. Returns its descriptor, or -1 with `*cause` set to the
// system's message: for a directory, the message for EISDIR where the
// system would only say that opening it was refused. A directory that the
// system opens is left to the caller to recognise.
int OpenForReading(const std::string& name, std::string* cause);

// The folder temporary files go in, UTF-8 (temp_file.h says which).
std::string TemporaryFolderOfSystem();

// A new temporary file in `folder` (UTF-8) for reading and writing bytes,
// removed when it is closed; nullptr, with errno set, if none can be made
// there. (On Windows the C library's tmpfile() would make it in the root
// of the current drive, where only administrators may write; elsewhere it
// ignores TMPDIR.)
std::FILE* OpenTemporaryFile(const std::string& folder);

// True when descriptor `fd` and `stream` are open on the same regular file
// (the same file, not only the same name).
bool SameRegularFile(int fd, std::FILE* stream);

// True when standard output is a terminal that shows ANSI colours. On
// Windows that is a console, switched to take escape sequences (false when
// it cannot be).
bool StandardOutputShowsColour();

// One entry of a directory: its name (UTF-8) and what it is. A symbolic
// link is what it points to; one that points to a directory, or nowhere,
// is `other`, so that a walk never loops. `error` where what it is cannot
// be told (a link into a folder that may not be entered), with `cause` the
// system's message.
struct DirectoryEntry {
  enum class Kind { kFile, kDirectory, kOther, kError };
  std::string name;
  Kind kind;
  std::string cause;  // for kError
};

// What tells a directory apart from every other: its device and inode
// (POSIX), its path (Windows).
struct DirectoryId {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string path;
};

// A directory open for a walk of the tree under it. Its entries are listed,
// and the files and directories in it opened, by their names relative to
// it (openat), so that no path grows with the depth: a tree deeper than the
// system's longest path is walked whole. One descriptor is held, closed in
// child processes. On Windows it holds its path instead. Move-only.
class WalkDirectory {
 public:
  // Opens the directory `name` (UTF-8), through links; nullopt with
  // `*cause` set to the system's message when it cannot be.
  static std::optional<WalkDirectory> Open(const std::string& name,
                                           std::string* cause);

  WalkDirectory(WalkDirectory&& other) noexcept;
  WalkDirectory& operator=(WalkDirectory&& other) noexcept;
  ~WalkDirectory();

  const DirectoryId& id() const { return id_; }

  // Opens the directory `name` in this one, not through a link.
  std::optional<WalkDirectory> Enter(const std::string& name,
                                     std::string* cause) const;

  // Opens the directory this one was entered from, which is `parent`
  // (its id() then); a cause when it is not that one any more (moved
  // meanwhile) or cannot be opened.
  std::optional<WalkDirectory> Leave(const DirectoryId& parent,
                                     std::string* cause) const;

  // The entries, in no particular order: "." and "..", and every name that
  // starts with "." (hidden), left out. False with `*cause` set when the
  // directory cannot be read, or its entries cannot be examined (it may
  // be read but not entered).
  bool List(std::vector<DirectoryEntry>* out, std::string* cause) const;

  // Opens the entry `name` for reading its bytes when it is a regular file
  // (through a link), closed in child processes. Never waits, as opening a
  // FIFO put there meanwhile would. -1 with `*cause` set otherwise.
  int OpenFile(const std::string& name, std::string* cause) const;

 private:
  WalkDirectory(int fd, DirectoryId id) : fd_(fd), id_(std::move(id)) {}

  int fd_;  // -1 on Windows, and once moved from
  DirectoryId id_;
};

// Opens `name` (UTF-8) as OpenForReading does, only when it is a regular
// file: a file found by its name alone, where a FIFO would make the command
// wait for ever. Returns the descriptor; -1 with `*cause` set ("not a
// regular file" for a FIFO, the message for EISDIR for a directory) and
// `*missing` telling whether nothing has that name.
int OpenRegularFile(const std::string& name, std::string* cause, bool* missing);

// True when reading descriptor `fd` would not wait: bytes or the end are
// there. True as well where the system cannot tell.
bool InputReadyNow(int fd);

// True when `name` (UTF-8) names a directory (through links too).
bool IsDirectory(const std::string& name);

}  // namespace qalvoren
