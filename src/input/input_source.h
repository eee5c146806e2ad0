// One input to check: a file or pipe open for reading, or bytes a caller
// holds in memory. Neither is owned: what it names must outlive it.
#pragma once

#include <string_view>

#include "input/input_file.h"

namespace qalvoren {

class InputSource {
 public:
  // An input open as a file, a pipe or standard input, read from where it
  // is.
  static InputSource Of(InputFile& file) { return InputSource(&file, {}); }
  // The whole of an input, in memory.
  static InputSource Of(std::string_view bytes) {
    return InputSource(nullptr, bytes);
  }

  // The file, or nullptr for bytes in memory.
  InputFile* file() const { return file_; }
  // The bytes in memory (when file() is nullptr).
  std::string_view bytes() const { return bytes_; }

 private:
  InputSource(InputFile* file, std::string_view bytes)
      : file_(file), bytes_(bytes) {}

  InputFile* file_;
  std::string_view bytes_;
};

}  // namespace qalvoren
