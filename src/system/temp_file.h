// Temporary files: the copy of a pipe kept to be read again, and the
// places of matches a part of a large input holds until its turn. All are
// made in one folder, TemporaryFolder(), and are gone once closed or the
// process has ended.
//
// A temporary file that cannot be made, written or read back throws
// TemporaryFileFailed. A run ends on it (the command says why in one
// line), except where a caller can do without the file and says so.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qalvoren {

struct TemporaryFileFailed {
  std::string folder;  // as TemporaryFolder() gave it, not escaped
  std::string cause;   // the system's message, e.g. "No space left on device"
};

// Where temporary files are made (UTF-8): on POSIX systems TMPDIR when it is
// set and not empty, else /tmp; on Windows the user's temporary folder (TMP,
// TEMP, as GetTempPath finds it). Read once, at the first call.
const std::string& TemporaryFolder();

// One temporary file, written from its start and then read back from its
// start. Not for use by two threads at once.
class TemporaryFile {
 public:
  // Makes a new, empty one in TemporaryFolder(). Throws TemporaryFileFailed
  // (the folder is missing, not writable, and so on).
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Appends all of `bytes`, handed to the system before this returns, so
  // that a failure (a full disk, a file size limit) is known here and the
  // bytes of the writes before it are in the file. Throws
  // TemporaryFileFailed; what the failed write left in the file is then
  // undefined. Only before the first Rewind.
  void Write(std::string_view bytes);

  // Goes back to the first byte, to read. Throws TemporaryFileFailed.
  void Rewind();

  // Reads exactly `size` bytes, which must have been written. Throws
  // TemporaryFileFailed when they cannot be read back.
  void Read(char* buffer, std::size_t size);

 private:
  [[noreturn]] void Fail(int error) const;

  std::FILE* file_;
};

}  // namespace qalvoren
