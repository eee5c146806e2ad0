/*
 * Both readers go through ReadAll, which appends 64 KiB reads to one string until a read comes
 * back short. ReadFileIfPresent opens the file itself, so a missing file gives nullopt with an
 * empty cause. Any other failure to open passes nullopt to ReadAll, with the cause as
 * OpenRegularFile set it.
 */
#include "cli/whole_file.h"

#include "input/input_file.h"
#include "system/platform.h"

namespace qalvoren::cli {
namespace {

std::optional<std::string> ReadAll(std::optional<InputFile> file,
                                   std::string* cause) {
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (true) {
    const std::optional<std::size_t> got = file->Read(buffer, sizeof buffer);
    if (!got) {
      *cause = file->cause();
      return std::nullopt;
    }
    bytes.append(buffer, *got);
    // A read shorter than the buffer, 0 included, is taken as the end of the file.
    if (*got < sizeof buffer) return bytes;
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& name,
                                         std::string* cause) {
  return ReadAll(InputFile::Open(name, cause), cause);
}

std::optional<std::string> ReadFileIfPresent(const std::string& name,
                                             std::string* cause) {
  cause->clear();
  bool missing = false;
  const int fd = OpenRegularFile(name, cause, &missing);
  if (missing) {
    cause->clear();
    return std::nullopt;
  }
  return ReadAll(fd >= 0 ? InputFile::Adopt(fd, cause) : std::nullopt, cause);
}

}  // namespace qalvoren::cli
