#include "input/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "system/platform.h"
#include "system/temp_file.h"

namespace qalvoren {
namespace {

// The copy of an input that cannot seek stays in memory up to this size.
constexpr std::size_t kCopyInMemory = 1024 * 1024;
// The most one read() call is asked for (Windows takes an unsigned int).
constexpr std::size_t kMaxRead = std::size_t(1) << 30;

std::string SystemCause() { return std::strerror(errno); }

}  // namespace

// What an input that cannot seek gave, kept to be read again.
class InputFile::Copy {
 public:
  // Keeps `bytes` after those kept before. Throws TemporaryFileFailed.
  void Append(std::string_view bytes) {
    size_ += bytes.size();
    if (!file_ && memory_.size() + bytes.size() <= kCopyInMemory) {
      memory_.append(bytes);
      return;
    }
    try {
      if (!file_) {
        file_ = std::make_unique<TemporaryFile>();
        file_->Write(memory_);
        inFile_ = memory_.size();
        std::string().swap(memory_);
      }
      file_->Write(bytes);
    } catch (const TemporaryFileFailed&) {
      // Given back at once: the folder may be full, and the run's other
      // temporary files need the room.
      file_.reset();
      std::string().swap(memory_);
      throw;
    }
    inFile_ += bytes.size();
  }

  // Starts reading the copy from its first byte. Throws
  // TemporaryFileFailed.
  void StartReading() {
    if (file_) file_->Rewind();
    at_ = 0;
    read_ = 0;
  }

  // Whether reading has given every byte kept.
  bool usedUp() const { return read_ == size_; }

  // Reads the next bytes of the copy: fewer than `size` only at its end.
  // Throws TemporaryFileFailed.
  std::size_t Read(char* buffer, std::size_t size) {
    if (!file_) {
      const std::size_t n = std::min(size, memory_.size() - at_);
      std::memcpy(buffer, memory_.data() + at_, n);
      at_ += n;
      read_ += n;
      return n;
    }
    const auto n = std::size_t(std::min<uint64_t>(size, inFile_ - at_));
    file_->Read(buffer, n);
    at_ += n;
    read_ += n;
    return n;
  }

 private:
  std::string memory_;
  std::unique_ptr<TemporaryFile> file_;  // once the copy outgrows memory
  uint64_t inFile_ = 0;                  // bytes in file_
  uint64_t at_ = 0;                      // read position
  uint64_t size_ = 0;                    // bytes kept
  uint64_t read_ = 0;                    // bytes read again
};

InputFile::InputFile(int fd, bool standardInput, bool seekable)
    : fd_(fd), standardInput_(standardInput), seekable_(seekable) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      standardInput_(other.standardInput_),
      seekable_(other.seekable_),
      sizeAtOpen_(other.sizeAtOpen_),
      copy_(std::move(other.copy_)),
      keeping_(other.keeping_),
      replaying_(other.replaying_),
      cause_(std::move(other.cause_)) {}

InputFile::~InputFile() {
  // A descriptor of ours may be 0 when standard input was closed at start;
  // it is closed all the same, so that "-" cannot read it again.
  if (fd_ >= 0 && !standardInput_) ::close(fd_);
}

std::optional<InputFile> InputFile::Open(const std::string& name,
                                         std::string* cause) {
  const bool standardInput = name == "-";
  int fd = 0;
  if (!standardInput) {
    fd = OpenForReading(name, cause);
    if (fd < 0) return std::nullopt;
  }
  // From here on the descriptor is closed by the InputFile, if it is ours.
  return Start(InputFile(fd, standardInput, false), cause);
}

std::optional<InputFile> InputFile::Adopt(int fd, std::string* cause) {
  return Start(InputFile(fd, false, false), cause);
}

std::optional<InputFile> InputFile::Start(InputFile file, std::string* cause) {
  const int fd = file.fd_;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *cause = SystemCause();
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    *cause = std::strerror(EISDIR);
    return std::nullopt;
  }
  file.seekable_ = S_ISREG(info.st_mode);
  file.sizeAtOpen_ = info.st_size;
  return file;
}

bool InputFile::CutShort() {
  if (!seekable_) return false;
  // Files that give less than their size says (some of /sys) are not cut
  // short: their size stays.
  const auto at = ::lseek(fd_, 0, SEEK_CUR);
  struct stat info;
  if (at < 0 || at >= sizeAtOpen_ || ::fstat(fd_, &info) != 0 ||
      info.st_size >= sizeAtOpen_) {
    return false;
  }
  cause_ = "the file was cut short while it was read";
  return true;
}

std::optional<std::size_t> InputFile::ReadFd(char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const auto n =
        ::read(fd_, buffer + got,
               static_cast<unsigned>(std::min(size - got, kMaxRead)));
    if (n == 0) {
      if (CutShort()) return std::nullopt;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      cause_ = SystemCause();
      return std::nullopt;
    }
    got += std::size_t(n);
  }
  return got;
}

std::optional<std::size_t> InputFile::ReadSome(char* buffer, std::size_t size) {
  if (replaying_) {
    const std::size_t n = copy_->Read(buffer, size);
    if (n > 0) return n;
    replaying_ = false;  // the copy is used up: on with the input itself
    copy_.reset();
  }
  while (true) {
    const auto n =
        ::read(fd_, buffer, static_cast<unsigned>(std::min(size, kMaxRead)));
    if (n >= 0) {
      if (keeping_) copy_->Append(std::string_view(buffer, std::size_t(n)));
      return std::size_t(n);
    }
    if (errno == EINTR) continue;
    cause_ = SystemCause();
    return std::nullopt;
  }
}

bool InputFile::SameFileAs(std::FILE* stream) const {
  return SameRegularFile(fd_, stream);
}

bool InputFile::ReadyNow() const {
  return (replaying_ && !copy_->usedUp()) || InputReadyNow(fd_);
}

std::optional<std::size_t> InputFile::Read(char* buffer, std::size_t size) {
  std::size_t got = 0;
  if (replaying_) {
    got = copy_->Read(buffer, size);
    if (got < size) {  // the copy is used up: on with the input itself
      replaying_ = false;
      copy_.reset();
    }
  }
  if (got == size) return got;
  const std::optional<std::size_t> n = ReadFd(buffer + got, size - got);
  if (!n) return std::nullopt;
  if (keeping_) copy_->Append(std::string_view(buffer + got, *n));
  return got + *n;
}

void InputFile::Keep(std::string_view head) {
  copy_ = std::make_unique<Copy>();
  copy_->Append(head);
  keeping_ = true;
  replaying_ = false;
}

std::optional<MappedFile> InputFile::Map() const {
  // Only from the start: standard input may be a file another program has
  // read part of, and then the rest is the input.
  if (!seekable_ || keeping_ || replaying_ || ::lseek(fd_, 0, SEEK_CUR) != 0) {
    return std::nullopt;
  }
  return MappedFile::Map(fd_);
}

bool InputFile::Rewind() {
  if (seekable_) {
    if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
    cause_ = SystemCause();
    return false;
  }
  keeping_ = false;
  if (!copy_) {
    cause_ = "cannot be read again";
    return false;
  }
  copy_->StartReading();
  replaying_ = true;
  return true;
}

}  // namespace qalvoren
