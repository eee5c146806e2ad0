/*
 * Loads term files into one searchable set and tries their examples. LoadTermSet parses each file
 * in order, passing the keys already taken so that a repeated key fails, optionally checks each
 * list's examples, and stops at the first fault. RunExamples collects every failing example of a
 * finished set. Both go through TryExamples, which builds one ExampleChecker per list.
 */
#include "terms/term_set_builder.h"

#include <utility>

#include "terms/example_check.h"

namespace qalvoren {
namespace {

// The examples of `list` that fail, all of them or the first only.
void TryExamples(const TermList& list, bool firstOnly,
                 std::vector<FailedExample>& failed) {
  if (list.examples.empty()) return;
  const ExampleChecker checker(list);
  for (const TermList::Example& example : list.examples) {
    // An example passes when its hit result equals what it claims: a @hit example must hit, a
    // @clean one must not.
    if (checker.Hits(example.text) == example.hits) continue;
    failed.push_back(
        {list.file, example.line, list.key, example.text, example.hits});
    if (firstOnly) return;
  }
}

}  // namespace

TermFileError FailedExample::Error() const {
  return {
      file, line,
      (wanted ? "example does not hit " : "example hits ") + key + ": " + text};
}

LoadedTermSet LoadTermSet(const std::vector<NamedBytes>& files, bool builtin,
                          ExampleCheck examples) {
  if (files.empty() && builtin) return {TermSet::Builtin(), std::nullopt};
  std::vector<TermList> lists;
  if (builtin) lists = TermSet::Builtin()->lists();
  std::vector<std::string> keys;  // of the files' lists so far
  for (const NamedBytes& file : files) {
    ParsedTermFile parsed = ParseTermFile(file.name, file.bytes, keys);
    if (parsed.error) return {nullptr, std::move(parsed.error)};
    for (TermList& list : parsed.lists) {
      if (examples == ExampleCheck::kCheck) {
        std::vector<FailedExample> failed;
        TryExamples(list, true, failed);
        if (!failed.empty()) return {nullptr, failed.front().Error()};
      }
      // The key is recorded only after the list passes, so that later files reject it as taken.
      keys.push_back(list.key);
      lists.push_back(std::move(list));
    }
  }
  return {std::make_shared<const TermSet>(std::move(lists)), std::nullopt};
}

std::vector<FailedExample> RunExamples(const TermSet& set) {
  std::vector<FailedExample> failed;
  for (const TermList& list : set.lists()) TryExamples(list, false, failed);
  return failed;
}

}  // namespace qalvoren
