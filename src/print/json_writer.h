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
#include "print/printer.h"
#include "search/placement.h"

namespace qalvoren {

// JSON pieces shared by the printers and the per-line records: the
// texts that never change (the lists' headings and keys, every term)
// quoted once.
class JsonWriter {
 public:
  static const JsonWriter& Get();

  // `text` as a JSON string, quotes included.
  static std::string Quote(const std::string& text);
  static void AppendNumber(std::string& out, uint64_t value);

  // One object of --format json, written in three parts as the input
  // streams: `{"file":F,"matches":[` (`quotedFile` already quoted), the
  // matches (`first` tells whether one was written before), and
  // `],"categories":[...]` with all seven lists, `,"encoding":E` and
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
  JsonWriter();

  std::array<std::string, kCategoryCount> categoryPrefix_;
  std::array<std::string, kCategoryCount> quotedKey_;
  std::array<std::vector<std::string>, kCategoryCount> terms_;
};

}  // namespace qalvoren
