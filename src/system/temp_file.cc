#include "system/temp_file.h"

#include <cerrno>
#include <cstring>

#include "system/output.h"
#include "system/platform.h"

namespace qalvoren {

const std::string& TemporaryFolder() {
  static const std::string folder = TemporaryFolderOfSystem();
  return folder;
}

TemporaryFile::TemporaryFile() : file_(OpenTemporaryFile(TemporaryFolder())) {
  if (file_ == nullptr) Fail(errno);
  // Unbuffered: a write that fails is this one, and the bytes written
  // before it are in the file, not in a buffer flushed later. Every caller
  // writes and reads large pieces.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

TemporaryFile::~TemporaryFile() {
  if (file_) std::fclose(file_);
}

void TemporaryFile::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!WriteAllTo(file_, bytes)) Fail(errno);
}

void TemporaryFile::Rewind() {
  errno = 0;
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    Fail(errno);
  }
}

void TemporaryFile::Read(char* buffer, std::size_t size) {
  errno = 0;
  if (std::fread(buffer, 1, size, file_) != size) {
    // Short without an error: the file lost bytes it was given.
    Fail(std::ferror(file_) && errno != 0 ? errno : EIO);
  }
}

void TemporaryFile::Fail(int error) const {
  throw TemporaryFileFailed{TemporaryFolder(),
                            error != 0 ? std::strerror(error) : "write error"};
}

}  // namespace qalvoren
