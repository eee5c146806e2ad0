#include "cli/input_list.h"

#include <algorithm>

#include "cli/platform.h"

namespace qalvoren::cli {
namespace {

void Walk(const std::string& dir, std::vector<InputItem>& out) {
  std::vector<DirectoryEntry> entries;
  std::string cause;
  if (!ListDirectory(dir, &entries, &cause)) {
    out.push_back({dir, false, cause});
    return;
  }
  const std::string prefix =
      dir.ends_with('/') || dir.ends_with('\\') ? dir : dir + "/";
  for (const DirectoryEntry& entry : entries) {
    if (entry.name.starts_with('.')) continue;
    if (entry.kind == DirectoryEntry::Kind::kDirectory) {
      Walk(prefix + entry.name, out);
    } else if (entry.kind == DirectoryEntry::Kind::kFile) {
      out.push_back({prefix + entry.name, true, ""});
    }
  }
}

}  // namespace

std::vector<InputItem> ExpandInputs(const std::vector<std::string>& names) {
  std::vector<InputItem> items;
  for (const std::string& name : names) {
    if (name == "-" || !IsDirectory(name)) {
      items.push_back({name, false, ""});
      continue;
    }
    const std::size_t first = items.size();
    Walk(name, items);
    std::sort(
        items.begin() + long(first), items.end(),
        [](const InputItem& a, const InputItem& b) { return a.name < b.name; });
  }
  return items;
}

std::vector<std::string> SplitNames(std::string_view bytes, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(separator);
    const std::string_view name = bytes.substr(0, end);
    if (!name.empty()) names.emplace_back(name);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return names;
}

bool LooksBinary(std::string_view head) {
  return head.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

}  // namespace qalvoren::cli
