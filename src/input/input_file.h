// One input of `qalvoren-check`, a file or standard input, read from its
// start in blocks, and read again from the start once the encoding rule
// has settled on what it gave.
//
// A regular file is read again by seeking. An input that cannot seek (a
// pipe, a FIFO, a terminal) is read again from a copy of what it gave,
// which Keep starts: in memory while small, then in a temporary file, so
// memory stays bounded whatever the input's size. Keep, and Read and Rewind
// while keeping or reading the copy, throw TemporaryFileFailed when the
// temporary file cannot be written or read back (temp_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "system/mapped_file.h"

namespace qalvoren {

class InputFile {
 public:
  // Opens `name` ("-" is standard input), or sets `cause` to why it cannot
  // be read (the system's message, such as "No such file or directory"). A
  // closed standard input is "Bad file descriptor", even where a file opened
  // earlier got its descriptor.
  static std::optional<InputFile> Open(const std::string& name,
                                       std::string* cause);

  // The input already open on `fd`, which it then owns (closed even on
  // failure); nullopt with `cause` set as for Open.
  static std::optional<InputFile> Adopt(int fd, std::string* cause);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // True for a regular file, which Rewind reads again by seeking.
  bool seekable() const { return seekable_; }
  // A regular file's size in bytes when it was opened; 0 for any other
  // input.
  uint64_t sizeAtOpen() const { return seekable_ ? uint64_t(sizeAtOpen_) : 0; }

  // True when this input is the regular file `stream` writes to (its
  // output would be read back as input).
  bool SameFileAs(std::FILE* stream) const;

  // Fills `buffer` as far as the input goes; returns the bytes read (fewer
  // than `size` only at the end), or nullopt on a read error (`cause`). A
  // regular file that ends before the size it had when opened, and is now
  // shorter, was cut short while it was read: an error too, where its end
  // would otherwise pass for the file's.
  std::optional<std::size_t> Read(char* buffer, std::size_t size);

  // One read of what the input has, at least a byte unless at its end
  // (then 0): waits for a pipe only until it gives something. Kept, and
  // read again, as Read.
  std::optional<std::size_t> ReadSome(char* buffer, std::size_t size);

  // True when a read would not wait: more bytes, or the end, are there.
  bool ReadyNow() const;

  // For an input that cannot seek: from now on, keeps what Read (and
  // ReadSome) returns, after `head` (bytes read before), so that Rewind
  // can give it again.
  void Keep(std::string_view head);

  // Goes back to the start of the input (of an input that cannot seek:
  // to the first byte of the `head` kept): the next read gives it. Ends
  // keeping. Returns false, with `cause` set, when that cannot
  // be done (a seek failed, or the copy could not be kept).
  bool Rewind();

  // A regular file's bytes, mapped into memory whole (mapped_file.h), when
  // nothing of it has been read yet; nullopt for any other input, or where
  // it cannot be mapped.
  std::optional<MappedFile> Map() const;

  // Why the last Read or Rewind failed.
  const std::string& cause() const { return cause_; }

 private:
  class Copy;

  InputFile(int fd, bool standardInput, bool seekable);
  // Learns what `file` is open on: nullopt for a directory, or where fstat
  // fails.
  static std::optional<InputFile> Start(InputFile file, std::string* cause);
  // At the end of a read: whether it came early, the file being shorter
  // now than when it was opened (then sets `cause_`).
  bool CutShort();
  std::optional<std::size_t> ReadFd(char* buffer, std::size_t size);

  int fd_;
  bool standardInput_;  // the descriptor is not ours to close
  bool seekable_;
  int64_t sizeAtOpen_ = 0;  // a regular file's
  std::unique_ptr<Copy> copy_;
  bool keeping_ = false;    // Read appends to copy_
  bool replaying_ = false;  // Read takes from copy_ first
  std::string cause_;
};

}  // namespace qalvoren
