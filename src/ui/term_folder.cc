#include "ui/term_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "terms/term_set_builder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qalvoren::ui {
namespace {

namespace fs = std::filesystem;

bool Hidden(const fs::path& file) {
  const fs::path::string_type name = file.filename().native();
  if (name.empty() || name.front() == '.') return true;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
    return true;
  }
#endif
  return false;
}

std::string Utf8Name(const fs::path& file) {
  const std::u8string name = file.u8string();
  return std::string(name.begin(), name.end());
}

bool ReadWhole(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

FolderTerms LoadTermFolder(const fs::path& folder) {
  FolderTerms result;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && !Hidden(it->path())) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) {
              return a.filename().native() < b.filename().native();
            });

  std::vector<NamedBytes> taken;
  for (const fs::path& file : files) {
    NamedBytes named{Utf8Name(file), {}};
    if (!ReadWhole(file, named.bytes)) {
      result.errors.push_back(named.name + ": cannot be read");
      continue;
    }
    taken.push_back(std::move(named));
    LoadedTermSet loaded = LoadTermSet(taken, true);
    if (loaded.error) {
      result.errors.push_back(loaded.error->Message());
      taken.pop_back();
    } else {
      result.set = std::move(loaded.set);
    }
  }
  return result;
}

std::string TermFolderMessage(const std::vector<std::string>& errors) {
  std::string message = "这些词表文件未能读取，其中的词不在检测之列：";
  for (const std::string& line : errors) {
    message += '\n';
    message += line;
  }
  return message;
}

}  // namespace qalvoren::ui
