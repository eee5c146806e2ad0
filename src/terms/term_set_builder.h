// Building the term set a check searches from the built-in lists and the
// term files a user names, and trying the files' examples.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/term_set.h"
#include "terms/term_file.h"

namespace qalvoren {

// A term file read by the caller: the name the user gave and its bytes.
struct NamedBytes {
  std::string name;
  std::string bytes;
};

// Whether LoadTermSet tries each list's examples. --test-terms skips them
// there so that RunExamples can report every one that fails, not just the
// first.
enum class ExampleCheck { kCheck, kSkip };

struct LoadedTermSet {
  std::shared_ptr<const TermSet> set;  // null when `error` is set
  std::optional<TermFileError> error;
};

// The seven built-in lists (unless `builtin` is false), then the lists of
// each file in the order given. The first fault stops the load: any fault
// ParseTermFile finds, a key that an earlier list (of any file) has
// already taken ("list KEY is defined twice", keys compared ignoring ASCII
// case), and, with ExampleCheck::kCheck, the first example that does not
// behave as it says. With no files and `builtin` true the result is
// TermSet::Builtin() itself; with neither, a set of no lists.
LoadedTermSet LoadTermSet(const std::vector<NamedBytes>& files, bool builtin,
                          ExampleCheck examples = ExampleCheck::kCheck);

// An example of a term file that does not behave as it says.
struct FailedExample {
  std::string file;  // as named
  uint64_t line;     // 1-based
  std::string key;   // its list's
  std::string text;  // UTF-8
  bool wanted;       // true: it should give a hit (@hit) and gives none
  // "example does not hit KEY: TEXT" or "example hits KEY: TEXT", at its
  // file and line.
  TermFileError Error() const;
};

// Every example of every list of `set` that does not behave as it says, in
// list order, then example order. An example is searched as UTF-8 text for
// its own list's terms only, and a match that lies wholly inside an
// occurrence of one of the list's allowed phrases does not count.
std::vector<FailedExample> RunExamples(const TermSet& set);

}  // namespace qalvoren
