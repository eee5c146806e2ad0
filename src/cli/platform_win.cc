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

#include "cli/platform.h"
#include "text/encoding.h"

namespace qalvoren::cli {
namespace {

UINT savedConsoleOutputCp = 0;

void RestoreConsoleOutputCp() { ::SetConsoleOutputCP(savedConsoleOutputCp); }

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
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
  if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
      ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    savedConsoleOutputCp = ::GetConsoleOutputCP();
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
  const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) *cause = std::strerror(errno);
  return fd;
}

std::string TemporaryFolderOfSystem() {
  wchar_t folder[MAX_PATH + 1];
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
  if (::GetTempFileNameW(WideFromUtf8(folder).c_str(), L"qal", 0, path) == 0) {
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
  if (file == nullptr) ::DeleteFileW(path);
  return file;
}

bool SameRegularFile(int fd, std::FILE* stream) {
  const auto identity = [](int of, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(of));
    return handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(handle, info) &&
           (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  BY_HANDLE_FILE_INFORMATION a, b;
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

bool ListDirectory(const std::string& name, std::vector<DirectoryEntry>* out,
                   std::string* cause) {
  const bool separated = name.ends_with('/') || name.ends_with('\\');
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW(
      WideFromUtf8(name + (separated ? "*" : "\\*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    *cause = ::GetLastError() == ERROR_ACCESS_DENIED ? std::strerror(EACCES)
                                                     : std::strerror(ENOENT);
    return false;
  }
  do {
    const std::string entryName = Utf8FromWide(found.cFileName);
    if (entryName == "." || entryName == "..") continue;
    DirectoryEntry::Kind kind = DirectoryEntry::Kind::kFile;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A junction or a directory link could lead back up: not walked.
      kind = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                 ? DirectoryEntry::Kind::kOther
                 : DirectoryEntry::Kind::kDirectory;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      kind = DirectoryEntry::Kind::kOther;
    }
    out->push_back({entryName, kind});
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return true;
}

bool StandardOutputShowsColour() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!::GetConsoleMode(out, &mode)) return false;
  // ENABLE_VIRTUAL_TERMINAL_PROCESSING: older consoles refuse it.
  return (mode & 0x0004) != 0 || ::SetConsoleMode(out, mode | 0x0004);
}

}  // namespace qalvoren::cli
