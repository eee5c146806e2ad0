// The JSON the printers write, piece by piece, without a JSON library in
// the loop: every output is built from these, so one shape is written
// once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/term_set.h"
#include "print/printer.h"
#include "search/placement.h"

namespace qalvoren {

// JSON pieces shared by the printers and the per-line records: the
// texts that never change (the lists' headings and keys, every term, and
// what an added list says of it) quoted once per term set. Immutable once
// built: threads may share one.
class JsonWriter {
 public:
  explicit JsonWriter(const TermSet& terms);

  // `text` as a JSON string, quotes included.
  static std::string Quote(const std::string& text);
  static void AppendNumber(std::string& out, uint64_t value);

  // One object of --format json, written in three parts as the input
  // streams: `{"file":F,"matches":[` (`quotedFile` already quoted), the
  // matches (`first` tells whether one was written before), and
  // `],"categories":[...]` with every list, `,"encoding":E` and
  // `,"replaced":N` when N > 0 (AppendEncoding), `}`, then LF.
  static void OpenObject(std::string& out, const std::string& quotedFile);
  void AppendMatches(std::string& out, std::span<const MatchRecord> records,
                     bool first) const;
  void CloseObject(std::string& out, const InputResult& result) const;
  // `,"encoding":E`, E one of "gbk", "utf-8", "utf-16le", "utf-16be", and
  // `,"replaced":N` when the input had N > 0 bytes read as stand-ins.
  static void AppendEncoding(std::string& out, const InputResult& result);

  // The quoted key of list `category`.
  const std::string& QuotedKey(int category) const {
    return quotedKey_[std::size_t(category - 1)];
  }
  // The quoted term `term` of list `category`.
  const std::string& QuotedTerm(int category, int term) const {
    return terms_[std::size_t(category - 1)][std::size_t(term)];
  }

 private:
  std::vector<std::string> categoryPrefix_;
  std::vector<std::string> quotedKey_;
  std::vector<std::vector<std::string>> terms_;
  // What follows a match's place for a term of an added list:
  // `,"list":K,"severity":S`, then `,"suggestions":[...]` and `,"note":N`
  // when it has them. Empty for the built-in lists, whose matches are as
  // they have always been.
  std::vector<std::vector<std::string>> matchExtra_;
};

}  // namespace qalvoren
