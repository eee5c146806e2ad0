// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/platform.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

// The console's output code page as it was before PrepareStandardStreams switched it to UTF-8, put
// back by RestoreConsoleOutputCp at exit.
UINT savedConsoleOutputCp = 0;

void RestoreConsoleOutputCp() { ::SetConsoleOutputCP(savedConsoleOutputCp); }

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  // Arguments come from the UTF-16 command line, so count, not argc, says how many; the array is
  // freed after conversion.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // When the line cannot be split, argv is taken as the C library gave it.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void PrepareStandardStreams() {
  // Fails harmlessly for a stream that is closed.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // Output and messages are UTF-8; a console set to code page 936 would
  // show them as mojibake. Pipes and files get the same bytes either way.
  DWORD mode;
  // Either stream being a console is enough; GetConsoleMode fails for a pipe or file, so fully
  // redirected output leaves the code page alone.
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
      ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    savedConsoleOutputCp = ::GetConsoleOutputCP();
    // The exit handler is registered only when the code page was actually changed.
    if (savedConsoleOutputCp != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
      std::atexit(RestoreConsoleOutputCp);
    }
  }
}

int OpenForReading(const std::string& name, std::string* cause) {
  const std::wstring wide = WideFromUtf8(name);
  // Opening a directory fails with EACCES, which would read as a missing
  // permission.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *cause = std::strerror(EISDIR);
    return -1;
  }
  // _O_NOINHERIT keeps the descriptor out of child processes, and _O_BINARY reads CR and 0x1A as
  // plain bytes.
  const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) *cause = std::strerror(errno);
  return fd;
}

std::string TemporaryFolderOfSystem() {
  wchar_t folder[MAX_PATH + 1];
  // GetTempPathW returns 0 on failure, or the size it needs when MAX_PATH + 1 is too small; either
  // gives an empty folder, which OpenTemporaryFile refuses.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "";
  std::wstring wide(folder, length);
  // Named without its last backslash, unless it is a drive's root.
  if (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  return Utf8FromWide(wide);
}

std::FILE* OpenTemporaryFile(const std::string& folder) {
  wchar_t path[MAX_PATH];
  if (folder.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // With 0 as its number, GetTempFileNameW creates a new empty file named from the prefix qal, so
  // the name is taken before it is opened below.
  if (::GetTempFileNameW(WideFromUtf8(folder).c_str(), L"qal", 0, path) == 0) {
    // The system's cause is turned into the nearest errno so the caller's message reads as on
    // POSIX; any cause not listed becomes EACCES.
    switch (::GetLastError()) {
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
      case ERROR_PATH_NOT_FOUND:
      case ERROR_FILE_NOT_FOUND:
      case ERROR_DIRECTORY:
        errno = ENOENT;
        break;
      default:
        errno = EACCES;
    }
    return nullptr;
  }
  // T: not written to disk where the system can avoid it; D: removed when
  // closed.
  std::FILE* file = _wfopen(path, L"w+bTD");
  // The empty file made above is deleted when it cannot be opened, so nothing is left behind.
  if (file == nullptr) ::DeleteFileW(path);
  return file;
}

bool SameRegularFile(int fd, std::FILE* stream) {
  // A descriptor counts only when it is a disk file that is not a directory; pipes, consoles and
  // invalid descriptors give false.
  const auto identity = [](int of, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(of));
    return handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(handle, info) &&
           (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  BY_HANDLE_FILE_INFORMATION a, b;
  // The volume serial number and the 64-bit file index together tell one file apart, as device and
  // inode do on POSIX.
  return identity(fd, &a) && identity(_fileno(stream), &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool InputReadyNow(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD available = 0;
  if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
    return true;  // not a pipe, or its writer has gone: the read will tell
  }
  return available > 0;
}

bool IsDirectory(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || IsSeparator(folder.back()) ? folder + name
                                                      : folder + "\\" + name;
}

}  // namespace

// Windows has no openat: a directory is its path, and a walk only as deep
// as the system's longest path.
std::optional<WalkDirectory> WalkDirectory::Open(const std::string& name,
                                                 std::string* cause) {
  if (!IsDirectory(name)) {
    *cause = std::strerror(ENOTDIR);
    return std::nullopt;
  }
  // The id carries only the path, device and inode staying 0; Enter joins names onto it and Leave
  // reopens the parent by its path.
  return WalkDirectory(-1, {0, 0, name});
}

WalkDirectory::WalkDirectory(WalkDirectory&& other) noexcept
    : fd_(-1), id_(std::move(other.id_)) {}

WalkDirectory& WalkDirectory::operator=(WalkDirectory&& other) noexcept {
  id_ = std::move(other.id_);
  return *this;
}

WalkDirectory::~WalkDirectory() = default;

std::optional<WalkDirectory> WalkDirectory::Enter(const std::string& name,
                                                  std::string* cause) const {
  return Open(Joined(id_.path, name), cause);
}

std::optional<WalkDirectory> WalkDirectory::Leave(const DirectoryId& parent,
                                                  std::string* cause) const {
  return Open(parent.path, cause);
}

bool WalkDirectory::List(std::vector<DirectoryEntry>* out,
                         std::string* cause) const {
  WIN32_FIND_DATAW found;
  const HANDLE find =
      ::FindFirstFileW(WideFromUtf8(Joined(id_.path, "*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    *cause = ::GetLastError() == ERROR_ACCESS_DENIED ? std::strerror(EACCES)
                                                     : std::strerror(ENOENT);
    return false;
  }
  do {
    const std::string entryName = Utf8FromWide(found.cFileName);
    // In a do-while, continue goes to the condition, so FindNextFileW still moves past a skipped
    // name.
    if (entryName.starts_with('.')) continue;  // hidden, and "." and ".."
    DirectoryEntry::Kind kind = DirectoryEntry::Kind::kFile;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A junction or a directory link could lead back up: not walked.
      kind = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                 ? DirectoryEntry::Kind::kOther
                 : DirectoryEntry::Kind::kDirectory;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      kind = DirectoryEntry::Kind::kOther;
    }
    out->push_back({entryName, kind, ""});
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return true;
}

int WalkDirectory::OpenFile(const std::string& name, std::string* cause) const {
  bool missing = false;
  return OpenRegularFile(Joined(id_.path, name), cause, &missing);
}

int OpenRegularFile(const std::string& name, std::string* cause,
                    bool* missing) {
  const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(name).c_str());
  *missing = false;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    *cause = std::strerror(*missing ? ENOENT : EACCES);
    return -1;
  }
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    *cause = "not a regular file";
    return -1;
  }
  return OpenForReading(name, cause);  // EISDIR for a directory
}

bool StandardOutputShowsColour() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  // Not a console, such as a pipe or file: no colours.
  if (!::GetConsoleMode(out, &mode)) return false;
  // ENABLE_VIRTUAL_TERMINAL_PROCESSING: older consoles refuse it.
  return (mode & 0x0004) != 0 || ::SetConsoleMode(out, mode | 0x0004);
}

}  // namespace qalvoren
