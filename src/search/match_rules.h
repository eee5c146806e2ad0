// Which matches count: the chosen lists (--category, --exclude-category)
// and the allowed phrases (--allow, --allow-phrase, .qalvoren-allow).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/catalogue.h"
#include "check/check.h"
#include "check/matcher.h"
#include "check/term_set.h"

namespace qalvoren {

// The lists reported: index k is list k + 1 of the term set.
using CategorySet = std::vector<bool>;

// Parses "1,CosmeticsClaims,7" (numbers or keys of the lists of `terms`,
// keys case-insensitive) into the lists named. Returns nullopt, with `bad`
// set to the item that names no list, on an error; an empty item is an
// error too.
std::optional<CategorySet> ParseCategories(std::string_view text,
                                           const TermSet& terms,
                                           std::string* bad);

// Allowed phrases, each held in both encodings the matcher reads.
class AllowList {
 public:
  // Adds a phrase given in UTF-8; an empty one is ignored. A phrase with a
  // character GBK lacks is left out of GBK texts.
  void AddUtf8(std::string_view phrase);
  // Adds every phrase of an allow file's bytes (UTF-8, GBK, or as a
  // byte-order mark says): one per line, a CR before the LF dropped, blank
  // lines and lines starting with # ignored. Returns an error cause
  // ("invalid UTF-16 at byte N") when the bytes do not decode.
  std::optional<std::string> AddFile(std::string_view bytes);

  bool empty() const { return utf8_.empty(); }
  const std::vector<std::string>& Phrases(TextEncoding encoding) const {
    return encoding == TextEncoding::kUtf8 ? utf8_ : gbk_;
  }

 private:
  std::vector<std::string> utf8_;
  std::vector<std::string> gbk_;
};

// Finds the allowed phrases of one text given in pieces and tells which
// matches lie wholly inside an occurrence of one. A phrase occurs only
// where a character of the text begins, by the matcher's rule.
class AllowFilter {
 public:
  // `list` and `terms` (whose matches are judged) must outlive the filter.
  AllowFilter(const AllowList& list, TextEncoding encoding,
              const TermSet& terms);

  void Feed(std::string_view text);
  void Finish();

  // Every match that starts before this offset can be judged now.
  uint64_t settled() const {
    return finished_ || phrases_.empty() ? UINT64_MAX : scanned_;
  }

  // True when `m` lies wholly inside an occurrence of an allowed phrase.
  // Calls must come in ascending offset order, each below settled().
  bool Allowed(const TermMatch& m);

  // Removes the allowed matches from `matches` (sorted, below settled()).
  void Filter(std::vector<TermMatch>& matches);

  // No match before `offset` will be asked about any more: the phrases
  // found before it are folded into what Allowed knows, so that a text
  // full of phrases and without matches holds few of them.
  void Pass(uint64_t offset);

 private:
  struct Span {
    uint64_t start;
    uint64_t end;
  };
  void Scan(bool toEnd);

  const std::vector<std::string>& phrases_;
  TextEncoding encoding_;
  const TermSet& terms_;
  std::size_t longest_ = 0;
  std::string tail_;      // text from scanned_ on
  uint64_t scanned_ = 0;  // the next character start to look at
  bool finished_ = false;
  std::deque<Span> found_;  // by start
  uint64_t reach_ = 0;      // furthest end of the spans already passed
};

}  // namespace qalvoren

namespace qalvoren {

// What counts in a search: the term set searched, the lists chosen, the
// allowed phrases (the run's and each list's own), and which severities
// make a hit count for the exit status.
struct MatchRules {
  MatchRules() { SetTerms(TermSet::Builtin()); }

  // Searches `terms`, every list chosen, each with its own allowed phrases.
  void SetTerms(std::shared_ptr<const TermSet> terms);

  std::shared_ptr<const TermSet> terms;
  CategorySet categories;  // one entry per list of `terms`
  AllowList allow;         // the run's allowed phrases, for every list
  std::vector<AllowList> listAllow;  // each list's own, by list index
  // A hit counts for the exit status when its list is at least this
  // serious (kInfo: any hit).
  Severity failOn = Severity::kInfo;

  bool Chosen(int list) const { return categories[std::size_t(list - 1)]; }
  // True when any allowed phrase applies: matches must then be judged one
  // by one.
  bool AnyAllowed() const;
  // Clears the hit lists of the lists not chosen.
  void KeepChosen(CheckHits& hits) const;
  // True when `hits` hold a hit that counts for the exit status.
  bool Counts(const CheckHits& hits) const;
  bool Counts(const std::vector<TermMatch>& matches) const;
};

// The allowed phrases of a search together: a match is dropped when it
// lies wholly inside an occurrence of one of the run's phrases or of its
// own list's. Used as AllowFilter.
class RuleFilter {
 public:
  // `rules` must outlive the filter.
  RuleFilter(const MatchRules& rules, TextEncoding encoding);

  void Feed(std::string_view text);
  void Finish();
  uint64_t settled() const;
  void Pass(uint64_t offset);
  // Drops the matches of lists not chosen and those an allowed phrase
  // holds (the filter has seen the text up to past the last of them).
  void Filter(std::vector<TermMatch>& matches);

 private:
  const MatchRules& rules_;
  AllowFilter all_;
  std::vector<std::unique_ptr<AllowFilter>> lists_;  // null: no phrases
};

}  // namespace qalvoren
