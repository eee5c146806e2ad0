/*
 * Answers whether a text hits one list: a set holding only that list finds matches in UTF-8, then
 * the list's allowed phrases drop covered ones.
 */
#include "terms/example_check.h"

#include <vector>

#include "check/check.h"
#include "check/matcher.h"

namespace qalvoren {

ExampleChecker::ExampleChecker(const TermList& list)
    : set_(std::vector<TermList>{list}) {}

ExampleChecker::~ExampleChecker() = default;

bool ExampleChecker::Hits(std::string_view utf8) const {
  std::vector<TermMatch> matches =
      set_.Matcher(TextEncoding::kUtf8).FindMatches(utf8);
  AllowedPlaces(set_, TextEncoding::kUtf8, utf8).Filter(matches);
  return !matches.empty();
}

}  // namespace qalvoren
