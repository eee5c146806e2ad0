// The check: which catalogue terms occur in a text, and the report built
// from that. Text in, hits and report out; no I/O.
//
// The report has one section per category, in catalogue order: the heading
// (which ends with CR LF), then the hit list, then CR LF CR LF, except that
// section 7 ends right after its hit list. It is 20 lines when the sections
// are joined. A hit list holds the category's terms that occur, in list
// order (not the order in the text), joined by "|"; a term listed twice is
// in it twice, and a term that occurs many times is in it once per listing.
//
// A check may search a term set (check/term_set.h) with lists added after
// the seven: each added list is one more section, its heading in GBK, CR
// LF, then its hit list, and every section but the last, section 7
// included, ends with CR LF CR LF. With the seven alone the report is the
// 20 lines above, byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "check/catalogue.h"
#include "text/text.h"
#include "text/text_encoding.h"

namespace qalvoren {

class TermSet;

// Which terms of each category occur in a text. found[k] holds 0-based
// indexes into CategoryTerms(k + 1), ascending.
struct CheckHits {
  // One entry per list searched: the seven unless a caller says otherwise.
  std::vector<std::vector<int>> found =
      std::vector<std::vector<int>>(kCategoryCount);
  friend bool operator==(const CheckHits&, const CheckHits&) = default;
};

// One place where a term of a category occurs. A term listed twice in a
// category gives one match per place; a term in two categories gives one per
// category. Found by the matcher (check/matcher.h).
struct TermMatch {
  uint64_t offset;  // 0-based byte offset of the term's first byte
  int category;     // 1 to 7
  int term;         // 0-based index of its first listing in CategoryTerms
  friend auto operator<=>(const TermMatch&, const TermMatch&) = default;
};

// The check by first-occurrence search: every category's list text is cut
// with SplitNonEmpty and each of the 320 listings is looked up with FindText.
// Simple and obviously right, and slow on long texts; it is the model that
// faster matching is compared against.
CheckHits FindHitsBySearch(std::string_view input);

// The check that front ends use. Same result as FindHitsBySearch.
CheckHits FindHits(std::string_view input);

// Hit list of category `number` (1 to 7), GBK, no "|" at either end.
Text HitList(int number, const std::vector<int>& found);

// The seven report sections in order, GBK; their concatenation is the report.
std::array<Text, kCategoryCount> ReportSections(const CheckHits& hits);
Text Report(const CheckHits& hits);

// The report sections of `hits` of `terms` (one hit list per list of the
// set), GBK, one per list in set order. Terms are written as their GBK
// bytes, so a term GBK cannot hold is never in a hit list (nor is it ever
// found in a GBK text).
std::vector<Text> ReportSections(const CheckHits& hits, const TermSet& terms);

// Adds the hits of `more` to `hits`, list by list: each list stays
// ascending, with no index twice.
void MergeHits(CheckHits& hits, const CheckHits& more);

// Where each list's own allowed phrases (TermList::allow) occur in one
// whole text, in `encoding`, to tell which of that list's matches they
// cover: a match that lies wholly inside an occurrence of a phrase of its
// list does not count. A phrase occurs only where a character begins, as a
// term does. (A text read in pieces is judged as it streams, by the
// search's AllowFilter, under the same rule.) `terms` must outlive it.
class AllowedPlaces {
 public:
  AllowedPlaces(const TermSet& terms, TextEncoding encoding,
                std::string_view text);

  // False when no list has an allowed phrase.
  bool any() const { return any_; }

  // Drops the matches (found in the same text) that an allowed phrase of
  // their own list covers.
  void Filter(std::vector<TermMatch>& matches) const;

 private:
  // A place of a phrase, its end raised to the furthest end of any place
  // that starts no later, so that the last place starting at or before a
  // match tells whether any covers it.
  struct Reach {
    uint64_t start;
    uint64_t end;
  };
  const TermSet& terms_;
  TextEncoding encoding_;
  bool any_ = false;
  std::vector<std::vector<Reach>> reaches_;  // by list index
};

// Where the check reads its input and writes its report: the window's input
// box and result box, or anything standing in for them.
using ReadInputText = std::function<Text()>;
using AppendToResult = std::function<void(const Text&)>;

// One check: reads the input once, finds the hits, and appends the report
// in seven calls, one section each, in category order.
void RunCheck(const ReadInputText& readInputText,
              const AppendToResult& appendToResult);

// RunCheck over the lists of `terms`: one call per list, in set order. A
// match of a list that lies wholly inside an occurrence of one of that
// list's allowed phrases (TermList::allow, found where a character begins)
// does not count. The set must stay alive during the call.
void RunCheck(const ReadInputText& readInputText,
              const AppendToResult& appendToResult, const TermSet& terms);

// What a check read and where its terms are.
struct CheckedInput {
  Text input;                      // GBK, as read
  std::vector<TermMatch> matches;  // by offset, then category, then term
  bool matchesCut = false;         // more matches than the limit were found
};

// RunCheck that also returns the places of the terms, from the same pass
// over the input: the report is the same, and the matches are the first
// `matchLimit` of the input's (the hits are taken from all of them), so that
// memory stays bounded whatever the text. Reads the whole input, where
// RunCheck may stop once every term has been seen.
CheckedInput RunCheckWithMatches(const ReadInputText& readInputText,
                                 const AppendToResult& appendToResult,
                                 std::size_t matchLimit);

// The same over the lists of `terms`, allowed phrases applied as RunCheck
// applies them: the matches (category = list number, 1-based) are those
// that count.
CheckedInput RunCheckWithMatches(const ReadInputText& readInputText,
                                 const AppendToResult& appendToResult,
                                 std::size_t matchLimit, const TermSet& terms);

}  // namespace qalvoren
