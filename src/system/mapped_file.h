// A regular file's bytes seen in place, mapped read-only into memory: a
// large file is searched without the system copying it into a buffer, and
// by several threads at once.
//
// A mapping sees the file as it is, not as it was: bytes written while it
// is read may or may not show. A file cut short after it was mapped would
// end the process (SIGBUS) where a read would only have ended early, so the
// pages past the new end read as zeros instead, and cutShort() tells: the
// caller must then not trust what it read. (The rest of the page the new
// end is in reads as zeros too, without a fault: a character cut there
// looks like bad bytes, and cutShort() tells that as well.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qalvoren {

class MappedFile {
 public:
  // Maps the whole of the regular file open on `fd`, as long as it is now.
  // `fd` must stay open while the MappedFile lives.
  // nullopt where it cannot be or is not worth it: an empty file, not a
  // regular file, the system refuses, too many mappings at once, or a
  // system where this is not done (Windows); the caller then reads it.
  static std::optional<MappedFile> Map(int fd);

  MappedFile(MappedFile&& other) noexcept
      : data_(other.data_),
        size_(other.size_),
        slot_(other.slot_),
        fd_(other.fd_) {
    other.slot_ = -1;
  }
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

  // The bytes, valid while the MappedFile lives.
  std::string_view bytes() const { return {data_, size_}; }

  // Done with bytes [begin, end): the whole pages among them leave the
  // process's memory (reading them again maps them again), so that memory
  // does not grow with the file. The system may hold the file in pages of
  // up to kReleaseStep (large folios), which leave only whole: give ranges
  // on its bounds. Safe from any thread.
  void Release(uint64_t begin, uint64_t end) const;
  static constexpr uint64_t kReleaseStep = 2 * 1024 * 1024;

  // True once a byte past the file's end was read, or when the file is now
  // shorter than it was mapped: it was cut short after it was mapped, and
  // bytes() is no longer what the file holds.
  bool cutShort() const;

 private:
  MappedFile(const char* data, std::size_t size, int slot, int fd)
      : data_(data), size_(size), slot_(slot), fd_(fd) {}

  const char* data_;
  std::size_t size_;
  int slot_;  // where the fault handler finds it; -1 once moved from
  int fd_;    // the file's, not ours
};

}  // namespace qalvoren
