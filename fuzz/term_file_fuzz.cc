// Term files of arbitrary bytes: a file that loads holds only lists the
// rest of the program can take, and a file that does not gives one error
// that names it; trying the examples while loading agrees with trying them
// afterwards.
//
// The first byte chooses the file's name (so that the list named after
// the file varies too); the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/matcher.h"
#include "fuzz_input.h"
#include "terms/term_set_builder.h"
#include "text/encoding.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  static const char* const kNames[] = {"terms.txt",       "dir/AdLaw.list.txt",
                                       ".qalvoren-terms", "bad name.txt",
                                       "12.txt",          "general.txt"};
  const std::string name = kNames[in.Byte() % std::size(kNames)];
  const std::string_view rest = in.Bytes(size);
  const std::vector<NamedBytes> files = {{name, std::string(rest)}};

  const LoadedTermSet skipped = LoadTermSet(files, true, ExampleCheck::kSkip);
  const LoadedTermSet checked = LoadTermSet(files, true);
  if (skipped.error) {
    Require(!skipped.set && skipped.error->file == name &&
                !skipped.error->cause.empty(),
            "a failed load gives one error naming the file");
    Require(
        checked.error && checked.error->Message() == skipped.error->Message(),
        "a fault of the file comes before any example's");
    return 0;
  }
  const std::vector<FailedExample> failed = RunExamples(*skipped.set);
  Require(failed.empty() == !checked.error,
          "the load fails exactly when an example fails");
  if (checked.error) {
    Require(checked.error->Message() == failed.front().Error().Message(),
            "the load reports the first example that fails");
  }

  const TermSet& set = *skipped.set;
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < set.size(); ++k) {
    const TermList& list = set.lists()[k];
    keys.push_back(Lower(list.key));
    if (k < 7) continue;
    Require(!list.builtin && list.file == name, "a file's list names it");
    Require(!list.key.empty() && !list.heading.empty() && !list.terms.empty(),
            "a list has a key, a heading and terms");
    for (const ListedTerm& term : list.terms) {
      Require(!term.utf8.empty() && term.utf8.find("=>") == std::string::npos &&
                  term.utf8.find("::") == std::string::npos,
              "a term is not empty and holds no => or ::");
      Require(!term.gbk.empty() && Utf8FromGbk(term.gbk) == term.utf8,
              "a term's GBK is the same characters");
      Require(!FindInvalidUtf8(term.utf8), "a term is UTF-8");
    }
  }
  std::sort(keys.begin(), keys.end());
  Require(std::adjacent_find(keys.begin(), keys.end()) == keys.end(),
          "no key twice, ignoring case");

  // The set's matchers take any terms a file gives.
  for (const TermList& list : set.lists()) {
    for (const TermList::Example& e : list.examples) {
      set.Matcher(TextEncoding::kUtf8).FindMatches(e.text);
      set.Matcher(TextEncoding::kGbk).FindMatches(GbkFromUtf8(e.text));
    }
  }
  return 0;
}
