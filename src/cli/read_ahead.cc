/*
 * Two slots alternate between the reading thread and the caller. Fill reads into a slot once the
 * caller has given it back, marks it ready under the mutex, and stops after a short or failed
 * read. Next gives back the slot it handed out and waits for the other. Where no thread started,
 * Next reads into slot 0 itself.
 */
#include "cli/read_ahead.h"

#include <system_error>

namespace qalvoren::cli {

ReadAhead::ReadAhead(InputFile& file, std::size_t blockSize)
    : file_(file), blockSize_(blockSize) {
  for (Slot& slot : slots_) slot.bytes.resize(blockSize);
  try {
    thread_ = std::thread([this] { Fill(); });
  } catch (const std::system_error&) {
    // Read in the caller's thread instead.
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::Fill() {
  for (int i = 0;; i ^= 1) {
    Slot& slot = slots_[i];
    {
      std::unique_lock lock(mutex_);
      // Waits until the caller has given this slot back, so a block not yet taken or still held is
      // never overwritten.
      changed_.wait(lock, [&] { return stopping_ || !slot.ready; });
      if (stopping_) return;
    }
    // The slot is this thread's until it is marked ready.
    const std::optional<std::size_t> n =
        file_.Read(slot.bytes.data(), blockSize_);
    {
      std::lock_guard lock(mutex_);
      slot.size = n.value_or(0);
      slot.failed = !n;
      slot.ready = true;
    }
    changed_.notify_all();
    // A short or failed read ends the file, so no slot is filled after it.
    if (!n || *n < blockSize_) return;
  }
}

std::optional<std::string_view> ReadAhead::Next() {
  if (ended_) {
    // After a failed block, every later call returns nullopt again; after a short one, an empty
    // view.
    if (handedOut_ >= 0 && slots_[handedOut_].failed) return std::nullopt;
    return std::string_view();
  }
  if (!thread_.joinable()) {
    Slot& slot = slots_[0];
    handedOut_ = 0;
    const std::optional<std::size_t> n =
        file_.Read(slot.bytes.data(), blockSize_);
    slot.failed = !n;
    ended_ = !n || *n < blockSize_;
    if (!n) return std::nullopt;
    return std::string_view(slot.bytes.data(), *n);
  }
  std::unique_lock lock(mutex_);
  if (handedOut_ >= 0) {
    // Giving the held slot back lets Fill reuse it, which is why the previous view is invalid from
    // here.
    slots_[handedOut_].ready = false;
    changed_.notify_all();
  }
  Slot& slot = slots_[next_];
  changed_.wait(lock, [&] { return slot.ready; });
  handedOut_ = next_;
  next_ ^= 1;
  ended_ = slot.failed || slot.size < blockSize_;
  if (slot.failed) return std::nullopt;
  return std::string_view(slot.bytes.data(), slot.size);
}

}  // namespace qalvoren::cli
