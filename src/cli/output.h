// The output of `qalvoren-check`: every report, JSON line and help text goes
// through one Output, which checks every write and flush.
//
// The first failure ends the run: Output throws OutputFailed, the command
// stops reading and checking, and says why in one line. A reader that has
// gone (a closed pipe, as with `| head -1`) is not an error worth a line:
// where SIGPIPE exists and is not ignored, it ends the program at the write
// as for any filter; where the write returns EPIPE instead (SIGPIPE ignored,
// or Windows, where a closed pipe may also give EINVAL), OutputFailed is
// marked quiet.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qalvoren::cli {

struct OutputFailed {
  bool quiet;         // the reader has gone: no message
  std::string cause;  // the system's message, e.g. "No space left on device"
};

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}

  // Writes all of `bytes`, or throws OutputFailed.
  void Write(std::string_view bytes);
  // Hands what is buffered to the system, or throws OutputFailed.
  void Flush();

 private:
  [[noreturn]] void Fail(int error);

  std::FILE* stream_;
};

// Writes the error line for `failure` to `err` ("qalvoren-check: standard
// output: CAUSE"), nothing when it is quiet.
void PrintOutputFailure(const OutputFailed& failure, std::FILE* err);

}  // namespace qalvoren::cli
