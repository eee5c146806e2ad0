// Reading a seekable input's next block on a thread of its own while the
// caller works on the block before: on a large file the system's copy of
// the bytes then costs no time of the thread that searches them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/input_file.h"

namespace qalvoren::cli {

class ReadAhead {
 public:
  // Reads `file` on from where it is, in blocks of `blockSize` bytes. Where
  // the system refuses a thread, each block is read when asked for. The
  // file is not to be touched by anyone else until the ReadAhead is gone.
  ReadAhead(InputFile& file, std::size_t blockSize);
  // Stops the thread; the file is then wherever the reading got to.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block: `blockSize` bytes, fewer only at the end, empty after
  // it. Valid until the next call. nullopt on a read error (the file's
  // cause() tells it), and at every call after.
  std::optional<std::string_view> Next();

 private:
  struct Slot {
    std::string bytes;
    std::size_t size = 0;
    bool ready = false;  // filled, not yet handed out and given back
    bool failed = false;
  };
  void Fill();  // the reading thread

  InputFile& file_;
  std::size_t blockSize_;
  Slot slots_[2];
  int handedOut_ = -1;  // the slot the caller holds
  int next_ = 0;        // the slot the caller gets next
  bool ended_ = false;  // a short block or an error was handed out
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace qalvoren::cli
