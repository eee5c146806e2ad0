#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "system/mapped_file.h"

namespace qalvoren {
namespace {

// The mappings alive, for the SIGBUS handler: it may run on any thread at
// any moment, so it reads only these atomics. A slot is taken by setting
// `begin` last and given back by clearing it first.
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> cutShort{false};
};
constexpr int kSlots = 8;
Slot slots[kSlots];
std::mutex slotsMutex;  // taking and giving back, not the handler

struct sigaction previousAction;

// A read of a mapped page past the file's end: a page of zeros is mapped
// over it and the read goes on. A fault anywhere else is not ours: the
// action before ours is put back, and the fault, met again on return, takes
// it.
void OnBusError(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin ||
        address - begin >= slot.size.load(std::memory_order_relaxed)) {
      continue;
    }
    const long page = sysconf(_SC_PAGESIZE);
    void* at = reinterpret_cast<void*>(address & ~uintptr_t(page - 1));
    if (mmap(at, std::size_t(page), PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.cutShort.store(true, std::memory_order_relaxed);
      return;
    }
    break;
  }
  sigaction(SIGBUS, &previousAction, nullptr);
}

bool InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &previousAction) == 0;
}

}  // namespace

std::optional<MappedFile> MappedFile::Map(int fd) {
  static const bool handled = InstallHandler();
  struct stat status;
  if (!handled || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0 ||
      uint64_t(status.st_size) > uint64_t(SIZE_MAX / 2)) {
    return std::nullopt;
  }
  const auto size = std::size_t(status.st_size);
  std::lock_guard<std::mutex> lock(slotsMutex);
  int free = 0;
  while (free < kSlots && slots[free].begin.load() != 0) ++free;
  if (free == kSlots) return std::nullopt;
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  Slot& slot = slots[free];
  slot.size.store(size);
  slot.cutShort.store(false);
  slot.begin.store(reinterpret_cast<uintptr_t>(data),
                   std::memory_order_release);
  return MappedFile(static_cast<const char*>(data), size, free, fd);
}

MappedFile::~MappedFile() {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(slotsMutex);
  slots[slot_].begin.store(0, std::memory_order_release);
  munmap(const_cast<char*>(data_), size_);
}

void MappedFile::Release(uint64_t begin, uint64_t end) const {
  const auto page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t from = (begin + page - 1) / page * page;
  const uint64_t to = std::min<uint64_t>(end, size_) / page * page;
  if (from < to) {
    madvise(const_cast<char*>(data_) + from, std::size_t(to - from),
            MADV_DONTNEED);
  }
}

bool MappedFile::cutShort() const {
  if (slot_ < 0) return false;
  if (slots[slot_].cutShort.load(std::memory_order_relaxed)) return true;
  struct stat status;
  return fstat(fd_, &status) == 0 && uint64_t(status.st_size) < size_;
}

}  // namespace qalvoren
