// Printers: how the results of a search are written, apart from the
// searching. A printer is told of one input at a time, in input order, and
// appends its bytes to a string that the caller writes: Start, then (when
// it wants them) the input's matches in offset order, in runs, as they are
// found, then Input with its hits. Start may come again before Input when
// the input starts over: the caller drops what was appended since the
// earlier Start.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "cli/placement.h"
#include "decode/input_decoder.h"

namespace qalvoren::cli {

enum class OutputFormat { kReport, kJson, kLines };
// What is printed per input: its results, nothing (-q), its name when it
// has a hit (-l), or its count of matches per list (-c).
enum class OutputMode { kResults, kQuiet, kFilesWithHits, kCount };

// The end of one whole input.
struct InputResult {
  std::string_view name;  // as shown: escaped (file_name.h), or the label
  const CheckHits& hits;
  SourceEncoding source = SourceEncoding::kGbkAsIs;  // what it was read as
  uint64_t replaced = 0;  // its bytes read as stand-ins (kUtf8Lossy)
};

class Printer {
 public:
  virtual ~Printer() = default;
  // True when Matches must be called.
  virtual bool WantsMatches() const = 0;
  // An input named `name` (as in InputResult) starts, or starts over.
  virtual void Start(std::string_view name, std::string& out) = 0;
  // The next matches of the input, none before one given earlier.
  virtual void Matches(std::span<const MatchRecord>, std::string&) {}
  // The input has ended with `result`.
  virtual void Input(const InputResult& result, std::string& out) = 0;
};

struct PrinterOptions {
  OutputFormat format = OutputFormat::kReport;
  OutputMode mode = OutputMode::kResults;
  bool color = false;       // ANSI colours (report headings; lines' terms)
  bool manyInputs = false;  // report: a "==> FILE <==" header per input
};

std::unique_ptr<Printer> MakePrinter(const PrinterOptions& options);

// The report of the window, in UTF-8 with LF line ends, the last line too:
// 20 lines.
std::string ReportUtf8(const CheckHits& hits);

// JSON pieces shared by the printers and the per-line records.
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

  // The compact per-line record and its LF: {"line":N} for a clean line;
  // "file" first when `quotedFile` is not empty; "hits" keyed by list key
  // holding only the lists with hits, and "matches" when there are any.
  void WriteCompactLine(std::string& out, const std::string& quotedFile,
                        uint64_t line, const CheckHits& hits,
                        const std::vector<MatchRecord>& records) const;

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

}  // namespace qalvoren::cli
