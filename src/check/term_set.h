// A term set: the lists a check searches, in report order, each with its
// terms and what it says of them. The seven built-in lists are one term
// set (TermSet::Builtin()); lists read from term files are added after
// them, or stand alone. A term set is a value built at run time and
// immutable once built, so one may be shared by every thread.
//
// Lists are numbered from 1 in set order: a TermMatch's `category` and the
// index into CheckHits::found (minus one) are that number, and `term` is
// the 0-based index of the term's first listing in its list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "text/text.h"
#include "text/text_encoding.h"

namespace qalvoren {

class TermMatcher;

// How serious a hit of a list is. The built-in lists are errors.
enum class Severity { kError, kWarning, kInfo };

// "error", "warning", "info".
std::string_view SeverityName(Severity severity);

struct ListedTerm {
  std::string utf8;  // as written
  // The same characters in GBK; empty when GBK cannot hold one of them
  // (the term is then not searched in GBK texts).
  Text gbk;
  std::vector<std::string> suggestions;  // what to write instead, UTF-8
  std::string note;  // why: a reason, a law article, a link; may be empty
};

struct TermList {
  std::string key;      // "Uncivil", "AdLaw": ASCII letters, digits, - _ .
  std::string heading;  // UTF-8, no line end: "不文明用语检测："
  Severity severity = Severity::kError;
  std::vector<ListedTerm> terms;   // listing order; a term may be listed twice
  std::vector<std::string> allow;  // allowed phrases, UTF-8
  struct Example {
    std::string text;   // UTF-8
    bool hits;          // whether it must give a hit of this list
    uint64_t line = 0;  // in its term file, 1-based
  };
  std::vector<Example> examples;
  bool builtin = false;  // one of the seven
  std::string file;      // the term file it was read from, as named
};

class TermSet {
 public:
  // The seven built-in lists, in catalogue order.
  static const std::shared_ptr<const TermSet>& Builtin();

  explicit TermSet(std::vector<TermList> lists);
  ~TermSet();
  TermSet(const TermSet&) = delete;
  TermSet& operator=(const TermSet&) = delete;

  const std::vector<TermList>& lists() const { return lists_; }
  std::size_t size() const { return lists_.size(); }
  // List `number` (1-based).
  const TermList& list(int number) const {
    return lists_[std::size_t(number - 1)];
  }
  // True when the set is the seven built-in lists and nothing else: every
  // output is then exactly as it has always been.
  bool onlyBuiltin() const { return onlyBuiltin_; }

  // Hits with one empty entry per list.
  CheckHits NoHits() const;

  // The matcher for texts in `encoding`, built on first use; safe to call
  // from several threads at once.
  const TermMatcher& Matcher(TextEncoding encoding) const;

 private:
  std::vector<TermList> lists_;
  bool onlyBuiltin_ = false;
  mutable std::array<std::once_flag, 2> built_;
  mutable std::array<std::unique_ptr<TermMatcher>, 2> matchers_;
};

}  // namespace qalvoren
