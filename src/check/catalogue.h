// The built-in vocabulary: seven term categories, searched and reported in
// this order. The table is part of the program, read-only, and never loaded
// from anywhere.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace qalvoren {

enum class CategoryKey {
  Uncivil,
  SuspectedDeceptive,
  UrgesBuying,
  General,
  Discriminatory,
  CosmeticsClaims,
  GeneralGoodsBanned,
};

// One category of the catalogue.
//
// A list text begins and ends with "|" and has one "|" between neighbouring
// terms; cutting it at "|" gives the terms in list order. Terms are kept as
// written, odd wording included, and a term may be listed twice (category 7
// lists 活血, 脱敏 and 治疗 twice each); each listing is a term of its own.
// A heading ends with CR LF and is used whole, although heading 7 contains
// "|".
struct TermCategory {
  int number;  // 1 to 7
  CategoryKey key;
  std::string_view keyName;       // "Uncivil", ...
  std::string_view heading;       // GBK, ends with CR LF
  std::string_view listText;      // GBK
  std::string_view headingUtf8;   // the same characters in UTF-8
  std::string_view listTextUtf8;  // the same characters in UTF-8
};

inline constexpr int kCategoryCount = 7;

// The seven categories, number 1 first.
const std::array<TermCategory, kCategoryCount>& TermCatalogue();

// The terms of a category in list order, each listing once (so a doubled
// term appears twice), as views into the catalogue's GBK or UTF-8 list text.
// Built once, on first use.
const std::vector<std::string_view>& CategoryTerms(int number);
const std::vector<std::string_view>& CategoryTermsUtf8(int number);

}  // namespace qalvoren
