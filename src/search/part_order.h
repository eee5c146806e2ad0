// How the threads of an input searched in parts work together: which part
// failed first, and the places of the matches handed on in input order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "search/input_search.h"
#include "search/parts_search.h"
#include "system/temp_file.h"

namespace qalvoren {

// The first part found to have failed so far: the parts after it need not
// go on, as nothing of theirs is taken.
class FirstFailed {
 public:
  void Set(std::size_t index);
  // Whether a part before part `index` has failed.
  bool Before(std::size_t index) const { return first_.load() < index; }

 private:
  std::atomic<std::size_t> first_{SIZE_MAX};
};

// The places a part has found and not handed on yet: the latest in memory,
// those before them in a temporary file.
class HeldRecords {
 public:
  HeldRecords() = default;
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;

 private:
  friend class Relay;
  std::vector<MatchRecord> records_;
  std::unique_ptr<TemporaryFile> file_;
  uint64_t inFile_ = 0;  // records written whole to the file
};

// Hands the places of the parts' matches on to a TakeRecords in input
// order, from one thread at a time. A part places its matches counting its
// own start as line 1, column 1; once every part before it has ended, its
// turn comes, and its places are moved on by where those parts ended.
// Until then its places wait: a few in memory, the rest in a temporary
// file, so that memory stays bounded whatever the number of matches and
// every part goes on at once. Where no file can be made or written (the
// temporary folder is full or missing) the part waits for its turn
// instead: slower, the same result. One that cannot be read back is
// thrown (TemporaryFileFailed), see thrown().
//
// A part waits only for parts before it, so the first part never waits and
// every part gets its turn, unless a part before it failed.
class Relay {
 public:
  // Both must outlive the relay.
  Relay(const TakeRecords& take, const FirstFailed& failed, std::size_t parts);

  // Takes the places `search` holds (and makes it forget them) for part
  // `index`: passes them on if it is the part's turn, else holds them in
  // `held`. Returns false when the part must stop: a part before it
  // failed, or handing on threw.
  bool Hand(std::size_t index, HeldRecords& held, InputSearch& search);

  // Ends part `index`: waits for its turn, passes on what it holds, and
  // gives the turn to the next part, whose lines go on from `end` (where
  // the next part begins, in this part's count; none for a part that failed
  // or the last).
  void Finish(std::size_t index, HeldRecords& held,
              const std::optional<InputSearch::Place>& end);

  // Wakes the parts waiting, after FirstFailed has been set.
  void Failed();

  // What handing on threw, to be thrown again on the calling thread.
  std::exception_ptr thrown() const { return thrown_; }

 private:
  bool Stopped(std::size_t index) const;
  bool WaitTurn(std::size_t index);
  bool Spill(HeldRecords& held) const;
  bool PassOn(HeldRecords& held);
  void Take(std::vector<MatchRecord>& records);

  const TakeRecords& take_;
  const FirstFailed& failed_;
  // Records a part holds in memory before it writes them to its file.
  const std::size_t holdAtMost_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::size_t> turn_{0};
  std::atomic<bool> stopped_{false};
  std::exception_ptr thrown_;
  // Where the part whose turn it is begins.
  InputSearch::Place base_{1, 1};
};

}  // namespace qalvoren
