// Where the bytes a check prints go: a stream (standard output, for the
// command) or a string (for a caller that wants the output in hand).
//
// With a stream, every write and flush is checked, and the first failure
// ends the run: Output throws OutputFailed, the command stops reading and
// checking, and says why in one line. A reader that has gone (a closed
// pipe, as with `| head -1`) is not an error worth a line: where SIGPIPE
// exists and is not ignored, it ends the program at the write as for any
// filter; where the write returns EPIPE instead (SIGPIPE ignored, or
// Windows, where a closed pipe may also give EINVAL), OutputFailed is
// marked quiet.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qalvoren {

struct OutputFailed {
  bool quiet;         // the reader has gone: no message
  std::string cause;  // the system's message, e.g. "No space left on device"
};

// Writes all of `bytes` to `stream`; false, with errno set where the
// system gave a cause (else 0), when it cannot.
bool WriteAllTo(std::FILE* stream, std::string_view bytes);

// Takes output bytes in order. Not for use by two threads at once.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes`, or throws OutputFailed.
  virtual void Write(std::string_view bytes) = 0;
  // Hands what is held to the system, or throws OutputFailed.
  virtual void Flush() {}
};

// Writes to a C stream, which must outlive it.
class Output final : public ByteSink {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}

  void Write(std::string_view bytes) override;
  void Flush() override;

 private:
  [[noreturn]] void Fail(int error);

  std::FILE* stream_;
};

// Appends to a string, which must outlive it. Never fails.
class StringOutput final : public ByteSink {
 public:
  explicit StringOutput(std::string& text) : text_(text) {}
  void Write(std::string_view bytes) override { text_ += bytes; }

 private:
  std::string& text_;
};

}  // namespace qalvoren
