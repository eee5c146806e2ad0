#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/platform.h"

namespace qalvoren::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {}

int OpenForReading(const std::string& name, std::string* cause) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) *cause = std::strerror(errno);
  return fd;
}

std::FILE* OpenTemporaryFile() { return std::tmpfile(); }

bool StandardOutputShowsColour() { return ::isatty(1) == 1; }

}  // namespace qalvoren::cli
