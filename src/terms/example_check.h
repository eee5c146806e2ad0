// Trying a list's examples against the list alone.
#pragma once

#include <memory>
#include <string_view>

#include "check/term_set.h"

namespace qalvoren {

// Tells whether a text gives a hit of one list: its own terms searched in
// UTF-8, with its allowed phrases applied (check.h's AllowedPlaces).
class ExampleChecker {
 public:
  explicit ExampleChecker(const TermList& list);
  ~ExampleChecker();

  // True when `utf8` holds a term of the list that no allowed phrase
  // covers.
  bool Hits(std::string_view utf8) const;

 private:
  TermSet set_;  // the list alone
};

}  // namespace qalvoren
