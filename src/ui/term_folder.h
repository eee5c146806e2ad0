// The user's term folder: every term file in it read when a window opens,
// its lists searched after the seven. Toolkit-free; each window finds the
// folder its own way (Qt's configuration location, Windows' roaming
// application data) and names it here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "check/term_set.h"

namespace qalvoren::ui {

struct FolderTerms {
  // The seven, then the lists of every file that loaded, in file order;
  // TermSet::Builtin() itself when no file added any.
  std::shared_ptr<const TermSet> set = TermSet::Builtin();
  // One line per file not taken, UTF-8, in file order: "FILE:LINE: CAUSE"
  // (FILE as its full path), or "FILE: cannot be read".
  std::vector<std::string> errors;
};

// The term files of `folder`: its regular files (links to them included)
// whose names do not begin with '.' (nor, on Windows, marked hidden), in
// the order of their names, whatever the names are. A file is taken if it
// loads together with the files taken before it (terms/term_set_builder.h,
// examples tried), so one bad file, or one that repeats a key of an earlier
// file, costs only itself. No folder, or an empty one, gives the seven and
// no errors.
FolderTerms LoadTermFolder(const std::filesystem::path& folder);

// The text of a message naming the files not taken, UTF-8: a line saying
// so, then `errors`, one a line.
std::string TermFolderMessage(const std::vector<std::string>& errors);

}  // namespace qalvoren::ui
