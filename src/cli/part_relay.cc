#include "cli/part_relay.h"

#include <algorithm>

namespace qalvoren::cli {

void FirstFailed::Set(std::size_t index) {
  std::size_t seen = first_.load();
  while (index < seen && !first_.compare_exchange_weak(seen, index)) {
  }
}

Relay::Relay(const TakeRecords& take, const FirstFailed& failed,
             std::size_t parts)
    : take_(take),
      failed_(failed),
      // A few MiB held by all the parts together.
      holdAtMost_(
          std::max<std::size_t>(4096, (8u << 20) / sizeof(MatchRecord) /
                                          std::max<std::size_t>(parts, 1))) {}

bool Relay::Hand(std::size_t index, std::vector<MatchRecord>& held,
                 WholeInputSearch& search) {
  held.insert(held.end(), search.records().begin(), search.records().end());
  search.ForgetRecords();
  if (held.empty() || (turn_.load() != index && held.size() < holdAtMost_)) {
    return !Stopped(index);
  }
  return WaitTurn(index) && PassOn(held);
}

void Relay::Finish(std::size_t index, std::vector<MatchRecord>& held,
                   const std::optional<WholeInputSearch::Place>& end) {
  if (!WaitTurn(index) || !PassOn(held)) return;
  if (end) {
    base_ =
        end->line == 1
            ? WholeInputSearch::Place{base_.line,
                                      base_.column + end->column - 1}
            : WholeInputSearch::Place{base_.line + end->line - 1, end->column};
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

// Called only by the part whose turn it is.
bool Relay::PassOn(std::vector<MatchRecord>& held) {
  for (MatchRecord& r : held) {
    if (r.line == 1) r.column += base_.column - 1;
    r.line += base_.line - 1;
  }
  try {
    if (!held.empty()) take_(held);
  } catch (...) {
    thrown_ = std::current_exception();
    {
      std::lock_guard lock(mutex_);
      stopped_.store(true);
    }
    changed_.notify_all();
    return false;
  }
  held.clear();
  return true;
}

}  // namespace qalvoren::cli
