/*
 * Holds the built-in table of seven term categories and cuts each category's GBK or UTF-8 list
 * text into views of its terms. `kCatalogue` pairs each category's number, key and name with the
 * heading and list arrays from the included data. `CutAtBars` splits one list at "|", and `CutAll`
 * applies it to every category through a field picker. `CategoryTerms` and `CategoryTermsUtf8`
 * keep the cut lists in function-local statics, built on the first call, and hand out references
 * to them.
 */
#include "check/catalogue.h"

namespace qalvoren {
namespace {

#include "check/catalogue_data.inc"

// Entries are in number order, so kCatalogue[k] is category k + 1; CutAll and the `number - 1`
// lookups rely on that.
constexpr std::array<TermCategory, kCategoryCount> kCatalogue = {{
    {1, CategoryKey::Uncivil, "Uncivil", kUncivilHeadingGbk, kUncivilListGbk,
     kUncivilHeadingUtf8, kUncivilListUtf8},
    {2, CategoryKey::SuspectedDeceptive, "SuspectedDeceptive",
     kSuspectedDeceptiveHeadingGbk, kSuspectedDeceptiveListGbk,
     kSuspectedDeceptiveHeadingUtf8, kSuspectedDeceptiveListUtf8},
    {3, CategoryKey::UrgesBuying, "UrgesBuying", kUrgesBuyingHeadingGbk,
     kUrgesBuyingListGbk, kUrgesBuyingHeadingUtf8, kUrgesBuyingListUtf8},
    {4, CategoryKey::General, "General", kGeneralHeadingGbk, kGeneralListGbk,
     kGeneralHeadingUtf8, kGeneralListUtf8},
    {5, CategoryKey::Discriminatory, "Discriminatory",
     kDiscriminatoryHeadingGbk, kDiscriminatoryListGbk,
     kDiscriminatoryHeadingUtf8, kDiscriminatoryListUtf8},
    {6, CategoryKey::CosmeticsClaims, "CosmeticsClaims",
     kCosmeticsClaimsHeadingGbk, kCosmeticsClaimsListGbk,
     kCosmeticsClaimsHeadingUtf8, kCosmeticsClaimsListUtf8},
    {7, CategoryKey::GeneralGoodsBanned, "GeneralGoodsBanned",
     kGeneralGoodsBannedHeadingGbk, kGeneralGoodsBannedListGbk,
     kGeneralGoodsBannedHeadingUtf8, kGeneralGoodsBannedListUtf8},
}};

// Terms contain no "|", and no character of a list text has "|" as its
// trail byte (in GBK or UTF-8), so a plain byte cut gives the terms.
std::vector<std::string_view> CutAtBars(std::string_view list) {
  std::vector<std::string_view> terms;
  std::size_t begin = 0;
  // The loop runs to size() inclusive so the last term is flushed at the end, and `i > begin`
  // drops the empty pieces left by the leading and trailing bars: "|ab|c|" gives "ab", "c".
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == '|') {
      if (i > begin) terms.push_back(list.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return terms;
}

template <typename ListOf>
std::array<std::vector<std::string_view>, kCategoryCount> CutAll(ListOf list) {
  std::array<std::vector<std::string_view>, kCategoryCount> all;
  for (int k = 0; k < kCategoryCount; ++k)
    all[k] = CutAtBars(list(kCatalogue[k]));
  return all;
}

}  // namespace

const std::array<TermCategory, kCategoryCount>& TermCatalogue() {
  return kCatalogue;
}

const std::vector<std::string_view>& CategoryTerms(int number) {
  // A static local is initialised once, even with concurrent first calls, and the views point into
  // the catalogue's constant list texts.
  static const auto terms =
      CutAll([](const TermCategory& c) { return c.listText; });
  // at() throws std::out_of_range for a number outside 1 to 7; 0 wraps to a huge index.
  return terms.at(std::size_t(number - 1));
}

const std::vector<std::string_view>& CategoryTermsUtf8(int number) {
  static const auto terms =
      CutAll([](const TermCategory& c) { return c.listTextUtf8; });
  return terms.at(std::size_t(number - 1));
}

}  // namespace qalvoren
