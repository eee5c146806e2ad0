#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "system/platform.h"

namespace qalvoren {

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

namespace {

DirectoryId IdOf(const struct stat& info) {
  return {uint64_t(info.st_dev), uint64_t(info.st_ino), ""};
}

// Opens `name` in `dir` (AT_FDCWD: the current directory) for reading,
// when it is a regular file. O_NONBLOCK: opening a FIFO must not wait for a
// writer; a regular file's reads never wait anyway.
int OpenRegularAt(int dir, const char* name, std::string* cause,
                  bool* missing) {
  const int fd =
      ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    *cause = std::strerror(errno);
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *cause = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    *cause = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    *cause = "not a regular file";
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::optional<WalkDirectory> WalkDirectory::Open(const std::string& name,
                                                 std::string* cause) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    *cause = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return WalkDirectory(fd, IdOf(info));
}

WalkDirectory::WalkDirectory(WalkDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), id_(std::move(other.id_)) {}

WalkDirectory& WalkDirectory::operator=(WalkDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    id_ = std::move(other.id_);
  }
  return *this;
}

WalkDirectory::~WalkDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<WalkDirectory> WalkDirectory::Enter(const std::string& name,
                                                  std::string* cause) const {
  const int fd = ::openat(fd_, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    *cause = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return WalkDirectory(fd, IdOf(info));
}

std::optional<WalkDirectory> WalkDirectory::Leave(const DirectoryId& parent,
                                                  std::string* cause) const {
  std::optional<WalkDirectory> up = Enter("..", cause);
  if (up &&
      (up->id_.device != parent.device || up->id_.inode != parent.inode)) {
    *cause = "the folder was moved while it was searched";
    return std::nullopt;
  }
  return up;
}

bool WalkDirectory::List(std::vector<DirectoryEntry>* out,
                         std::string* cause) const {
  // Naming anything inside needs the right to enter the directory, which
  // reading its names does not: "." tells whether entries can be examined.
  struct stat info;
  if (::fstatat(fd_, ".", &info, 0) != 0) {
    *cause = std::strerror(errno);
    return false;
  }
  // The stream closes the descriptor it is given: a copy of ours.
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
  if (dir == nullptr) {
    *cause = std::strerror(errno);
    if (copy >= 0) ::close(copy);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;  // hidden, and "." and ".."
    DirectoryEntry found{name, DirectoryEntry::Kind::kOther, ""};
    if (entry->d_type == DT_REG) {
      found.kind = DirectoryEntry::Kind::kFile;
    } else if (entry->d_type == DT_DIR) {
      found.kind = DirectoryEntry::Kind::kDirectory;
    } else if (::fstatat(fd_, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed: nothing to check there any more.
      if (errno != ENOENT) {
        found = {name, DirectoryEntry::Kind::kError, std::strerror(errno)};
      }
    } else if (S_ISDIR(info.st_mode)) {
      found.kind = DirectoryEntry::Kind::kDirectory;
    } else if (S_ISLNK(info.st_mode) && ::fstatat(fd_, name, &info, 0) != 0) {
      // A link to nowhere is not a file; one that cannot be followed
      // otherwise may lead to one.
      if (errno != ENOENT) {
        found = {name, DirectoryEntry::Kind::kError, std::strerror(errno)};
      }
    } else if (S_ISREG(info.st_mode)) {
      found.kind = DirectoryEntry::Kind::kFile;
    }
    out->push_back(std::move(found));
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    *cause = std::strerror(error);
    return false;
  }
  return true;
}

int WalkDirectory::OpenFile(const std::string& name, std::string* cause) const {
  return OpenRegularAt(fd_, name.c_str(), cause, nullptr);
}

int OpenRegularFile(const std::string& name, std::string* cause,
                    bool* missing) {
  *missing = false;
  return OpenRegularAt(AT_FDCWD, name.c_str(), cause, missing);
}

bool StandardOutputShowsColour() { return ::isatty(1) == 1; }

}  // namespace qalvoren
