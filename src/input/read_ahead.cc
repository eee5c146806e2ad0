/*
 * Two slots are filled in turn: Fill reads into a slot that is not marked ready and then marks it,
 * while Next gives back the slot the caller held and waits for the other one. Without a thread,
 * Next reads each block itself into slot 0.
 */
#include "input/read_ahead.h"

#include <system_error>

namespace qalvoren {

ReadAhead::ReadAhead(InputFile& file, std::size_t blockSize, Check check)
    : file_(file), blockSize_(blockSize), check_(std::move(check)) {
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

bool ReadAhead::ReadInto(Slot& slot) {
  const std::optional<std::size_t> n =
      file_.Read(slot.bytes.data(), blockSize_);
  slot.size = n.value_or(0);
  slot.failed = !n;
  slot.checked.reset();
  if (n && check_) {
    slot.checked = check_(std::string_view(slot.bytes.data(), *n));
  }
  // True only for a full block that was read and checked without error, so Fill stops after a
  // short block, a read error or a failed check.
  return n && *n == blockSize_ && !slot.checked;
}

void ReadAhead::Fill() {
  for (int i = 0;; i ^= 1) {
    Slot& slot = slots_[i];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !slot.ready; });
      if (stopping_) return;
    }
    // The slot is this thread's until it is marked ready.
    const bool more = ReadInto(slot);
    {
      std::lock_guard lock(mutex_);
      slot.ready = true;
    }
    changed_.notify_all();
    if (!more) return;
  }
}

std::optional<ReadAhead::Block> ReadAhead::Next() {
  if (ended_) {
    if (handedOut_ >= 0 && slots_[handedOut_].failed) return std::nullopt;
    return Block{};
  }
  Slot* slot = nullptr;
  if (!thread_.joinable()) {
    handedOut_ = 0;
    slot = &slots_[0];
    ReadInto(*slot);
  } else {
    std::unique_lock lock(mutex_);
    if (handedOut_ >= 0) {
      // Giving back the held slot before waiting lets Fill refill it while the caller works on the
      // next block.
      slots_[handedOut_].ready = false;
      changed_.notify_all();
    }
    slot = &slots_[next_];
    changed_.wait(lock, [&] { return slot->ready; });
    handedOut_ = next_;
    next_ ^= 1;
  }
  // This is the same stopping rule as ReadInto's, so Next never waits on a slot that Fill will no
  // longer fill.
  ended_ = slot->failed || slot->size < blockSize_ || slot->checked;
  if (slot->failed) return std::nullopt;
  return Block{std::string_view(slot->bytes.data(), slot->size), slot->checked};
}

}  // namespace qalvoren
