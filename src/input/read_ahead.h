// Reading a seekable input's next block on a thread of its own while the
// caller works on the block before: on a large file the system's copy of
// the bytes, and the check of their encoding, then cost no time of the
// thread that searches them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "decode/input_decoder.h"
#include "input/input_file.h"

namespace qalvoren {

class ReadAhead {
 public:
  // Checks a block, in input order, on the reading thread: its error, if
  // any. No block is checked after one that failed.
  using Check = std::function<std::optional<InputError>(std::string_view)>;

  // Reads `file` on from where it is, in blocks of `blockSize` bytes, each
  // checked by `check` when given. Where the system refuses a thread, each
  // block is read when asked for. The file is not to be touched by anyone
  // else until the ReadAhead is gone.
  ReadAhead(InputFile& file, std::size_t blockSize, Check check = nullptr);
  // Stops the thread; the file is then wherever the reading got to.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  struct Block {
    std::string_view bytes;
    std::optional<InputError> checked;  // the check's error
  };
  // The next block: `blockSize` bytes, fewer only at the end, empty after
  // it (or after a block that failed its check). Valid until the next call.
  // nullopt on a read error (the file's cause() tells it), and at every
  // call after.
  std::optional<Block> Next();

 private:
  struct Slot {
    std::string bytes;
    std::size_t size = 0;
    bool ready = false;  // filled, not yet handed out and given back
    bool failed = false;
    std::optional<InputError> checked;
  };
  void Fill();  // the reading thread
  // Reads and checks the next block into `slot`; false once nothing follows.
  bool ReadInto(Slot& slot);

  InputFile& file_;
  std::size_t blockSize_;
  Check check_;
  Slot slots_[2];
  int handedOut_ = -1;  // the slot the caller holds
  int next_ = 0;        // the slot the caller gets next
  bool ended_ = false;  // a short block or an error was handed out
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace qalvoren
