#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/platform.h"

namespace qalvoren::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest descriptor free is `fd`: those below it are open by now.
    const int filler = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (filler >= 0 && filler != fd) ::close(filler);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

int OpenForReading(const std::string& name, std::string* cause) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) *cause = std::strerror(errno);
  return fd;
}

std::string TemporaryFolderOfSystem() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != 0 ? folder : "/tmp";
}

std::FILE* OpenTemporaryFile(const std::string& folder) {
  int fd = -1;
#ifdef O_TMPFILE
  // A file without a name: nothing is left behind, however the run ends.
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Systems and file systems without unnamed files say so in these ways.
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return nullptr;
  }
#endif
  if (fd < 0) {
    std::string path = folder;
    if (!path.ends_with('/')) path += '/';
    path += "qalvoren-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(path.c_str());
  }
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool SameRegularFile(int fd, std::FILE* stream) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::fstat(::fileno(stream), &b) == 0 &&
         S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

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
