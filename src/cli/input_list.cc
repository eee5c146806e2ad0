#include "cli/input_list.h"

#include <algorithm>
#include <utility>

namespace qalvoren::cli {
namespace {

// Entries in the order of their paths: a directory's name is compared as
// if "/" ended it, which is where the paths of the files under it sort
// ("a-b" before "a/c", "a/c" before "ab").
bool InPathOrder(const DirectoryEntry& a, const DirectoryEntry& b) {
  const auto at = [](const DirectoryEntry& e, std::size_t i) -> int {
    if (i < e.name.size()) return static_cast<unsigned char>(e.name[i]);
    if (i == e.name.size() && e.kind == DirectoryEntry::Kind::kDirectory) {
      return '/';
    }
    return -1;
  };
  for (std::size_t i = 0;; ++i) {
    const int x = at(a, i);
    const int y = at(b, i);
    if (x != y) return x < y;
    if (x < 0) return false;
  }
}

}  // namespace

TreeWalk::TreeWalk(std::string root) : root_(std::move(root)) {}

bool TreeWalk::Push(WalkDirectory dir, const std::string& name,
                    std::string* cause) {
  std::vector<DirectoryEntry> entries;
  if (!dir.List(&entries, cause)) return false;
  std::sort(entries.begin(), entries.end(), InPathOrder);
  const bool separated = name.ends_with('/') || name.ends_with('\\');
  frames_.push_back(
      {separated ? name : name + "/", dir.id(), std::move(entries), 0});
  at_ = std::move(dir);
  return true;
}

bool TreeWalk::Next(WalkedFile* file) {
  *file = WalkedFile{};
  std::string cause;
  if (!started_) {
    started_ = true;
    std::optional<WalkDirectory> root = WalkDirectory::Open(root_, &cause);
    if (!root || !Push(std::move(*root), root_, &cause)) {
      *file = {root_, -1, cause};
      return true;
    }
  }
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    if (frame.next == frame.entries.size()) {
      frames_.pop_back();
      if (frames_.empty()) break;
      // Back up from the directory just done: only one is ever held open.
      std::optional<WalkDirectory> up = at_->Leave(frames_.back().id, &cause);
      if (!up) {
        // What is left of the walk cannot be reached safely.
        std::string name = frames_.back().prefix;
        name.pop_back();
        frames_.clear();
        at_.reset();
        *file = {name, -1, cause};
        return true;
      }
      at_ = std::move(up);
      continue;
    }
    const DirectoryEntry& entry = frame.entries[frame.next++];
    std::string name = frame.prefix + entry.name;
    switch (entry.kind) {
      case DirectoryEntry::Kind::kFile: {
        const int fd = at_->OpenFile(entry.name, &cause);
        *file = {std::move(name), fd, fd < 0 ? cause : ""};
        return true;
      }
      case DirectoryEntry::Kind::kError:
        *file = {std::move(name), -1, entry.cause};
        return true;
      case DirectoryEntry::Kind::kDirectory: {
        std::optional<WalkDirectory> down = at_->Enter(entry.name, &cause);
        // On failure the directory held stays the one above.
        if (!down || !Push(std::move(*down), name, &cause)) {
          *file = {std::move(name), -1, cause};
          return true;
        }
        continue;
      }
      case DirectoryEntry::Kind::kOther:
        continue;
    }
  }
  at_.reset();
  return false;
}

std::vector<std::string> SplitNames(std::string_view bytes, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> names;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find(separator);
    std::string_view name = bytes.substr(0, end);
    if (!nulSeparated && end != std::string_view::npos &&
        name.ends_with('\r')) {
      name.remove_suffix(1);
    }
    if (!name.empty()) names.emplace_back(name);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return names;
}

bool LooksBinary(std::string_view head) {
  for (std::string_view mark : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"}) {
    if (head.starts_with(mark)) return false;
  }
  return head.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

}  // namespace qalvoren::cli
