// Reading a small file the command is told of (a list of allowed phrases,
// a term file, a --files-from list) whole into memory.
#pragma once

#include <optional>
#include <string>

namespace qalvoren::cli {

// The bytes of the file named `name` ("-" is standard input), or nullopt
// with `*cause` set to why it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& name,
                                         std::string* cause);

// The same for a file found by its name alone in the current folder
// (.qalvoren-allow, .qalvoren-terms): nullopt with `*cause` empty when
// there is none, and only a regular file is read, where a FIFO of that
// name would make the command wait for ever.
std::optional<std::string> ReadFileIfPresent(const std::string& name,
                                             std::string* cause);

}  // namespace qalvoren::cli
