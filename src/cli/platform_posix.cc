#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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

bool InputReadyNow(int fd) {
  pollfd request{fd, POLLIN, 0};
  return ::poll(&request, 1, 0) != 0;
}

bool IsDirectory(const std::string& name) {
  struct stat info;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ListDirectory(const std::string& name, std::vector<DirectoryEntry>* out,
                   std::string* cause) {
  DIR* dir = ::opendir(name.c_str());
  if (dir == nullptr) {
    *cause = std::strerror(errno);
    return false;
  }
  const std::string prefix = name.ends_with('/') ? name : name + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    struct stat info;
    DirectoryEntry::Kind kind = DirectoryEntry::Kind::kOther;
    if (::lstat((prefix + entryName).c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) kind = DirectoryEntry::Kind::kDirectory;
      if (S_ISLNK(info.st_mode) &&
          ::stat((prefix + entryName).c_str(), &info) != 0) {
        info.st_mode = 0;
      }
      if (S_ISREG(info.st_mode)) kind = DirectoryEntry::Kind::kFile;
    }
    out->push_back({entryName, kind});
  }
  ::closedir(dir);
  return true;
}

bool StandardOutputShowsColour() { return ::isatty(1) == 1; }

}  // namespace qalvoren::cli
