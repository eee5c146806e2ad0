#include "search/part_order.h"

#include <algorithm>

namespace qalvoren {

void FirstFailed::Set(std::size_t index) {
  std::size_t seen = first_.load();
  while (index < seen && !first_.compare_exchange_weak(seen, index)) {
  }
}

Relay::Relay(const TakeRecords& take, const FirstFailed& failed,
             std::size_t parts)
    : take_(take),
      failed_(failed),
      // About 1 MiB held in memory by all the parts together.
      holdAtMost_(
          std::max<std::size_t>(4096, (1u << 20) / sizeof(MatchRecord) /
                                          std::max<std::size_t>(parts, 1))) {}

bool Relay::Hand(std::size_t index, HeldRecords& held, InputSearch& search) {
  held.records_.insert(held.records_.end(), search.records().begin(),
                       search.records().end());
  search.ForgetRecords();
  if (Stopped(index)) return false;
  if (turn_.load() == index) return PassOn(held);
  if (held.records_.size() < holdAtMost_ || Spill(held)) return true;
  return WaitTurn(index) && PassOn(held);
}

void Relay::Finish(std::size_t index, HeldRecords& held,
                   const std::optional<InputSearch::Place>& end) {
  if (!WaitTurn(index) || !PassOn(held)) return;
  if (end) {
    base_ = end->line == 1
                ? InputSearch::Place{base_.line, base_.column + end->column - 1}
                : InputSearch::Place{base_.line + end->line - 1, end->column};
  }
  {
    std::lock_guard lock(mutex_);
    turn_.store(index + 1);
  }
  changed_.notify_all();
}

void Relay::Failed() {
  // Taking the lock orders this after a waiter's check of its condition.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool Relay::Stopped(std::size_t index) const {
  return stopped_.load() || failed_.Before(index);
}

bool Relay::WaitTurn(std::size_t index) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return turn_.load() == index || Stopped(index); });
  return !Stopped(index);
}

// Moves the records held in memory to the part's file; false, with them
// still in memory, where that cannot be done.
bool Relay::Spill(HeldRecords& held) const {
  std::vector<MatchRecord>& records = held.records_;
  try {
    if (!held.file_) held.file_ = std::make_unique<TemporaryFile>();
    held.file_->Write(
        std::string_view(reinterpret_cast<const char*>(records.data()),
                         records.size() * sizeof(MatchRecord)));
  } catch (const TemporaryFileFailed&) {
    // The records stay in memory; those in the file before are whole.
    return false;
  }
  held.inFile_ += records.size();
  records.clear();
  return true;
}

// Moves `records` on by where the part begins and hands them on.
void Relay::Take(std::vector<MatchRecord>& records) {
  for (MatchRecord& r : records) {
    if (r.line == 1) r.column += base_.column - 1;
    r.line += base_.line - 1;
  }
  if (!records.empty()) take_(records);
  records.clear();
}

// Called only by the part whose turn it is: its file first, then what it
// holds in memory.
bool Relay::PassOn(HeldRecords& held) {
  try {
    if (held.file_) {
      held.file_->Rewind();
      std::vector<MatchRecord> some;
      while (held.inFile_ > 0) {
        some.resize(std::size_t(
            std::min<uint64_t>(held.inFile_, uint64_t(holdAtMost_))));
        held.file_->Read(reinterpret_cast<char*>(some.data()),
                         some.size() * sizeof(MatchRecord));
        held.inFile_ -= some.size();
        Take(some);
      }
      held.file_.reset();
    }
    Take(held.records_);
  } catch (...) {
    thrown_ = std::current_exception();
    {
      std::lock_guard lock(mutex_);
      stopped_.store(true);
    }
    changed_.notify_all();
    return false;
  }
  return true;
}

}  // namespace qalvoren
