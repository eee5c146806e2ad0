/*
 * Six printers, chosen by MakePrinter. The mode picks quiet, file names or counts, and only plain
 * results go on to pick a format: JSON objects, one line per match, or the report. For each input,
 * Start resets per-input state, Matches receives runs of records only from printers whose
 * WantsMatches is true, and Input appends what is left. JsonPrinter builds its objects from
 * JsonWriter's pieces. CountPrinter tallies matches per list between Start and Input.
 * ReportPrinter writes ReportUtf8's sections, with a header per input when headers_ is set.
 */
#include <algorithm>
#include <array>

#include "check/catalogue.h"
#include "print/json_writer.h"
#include "print/printer.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

using namespace std::string_view_literals;

// ANSI escape sequences: bold, bold red for terms, cyan for list keys, and a reset after each.
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kTermColor = "\x1b[1;31m";
constexpr std::string_view kKeyColor = "\x1b[36m";
constexpr std::string_view kReset = "\x1b[0m";

class ReportPrinter : public Printer {
 public:
  ReportPrinter(std::shared_ptr<const TermSet> terms, bool color, bool headers)
      : terms_(std::move(terms)), color_(color), headers_(headers) {}
  bool WantsMatches() const override { return false; }
  void Start(std::string_view, std::string&) override {}
  void Input(const InputResult& r, std::string& out) override {
    if (headers_) {
      // A blank line goes before every header but the first, to separate the inputs' reports.
      if (!first_) out += '\n';
      out += "==> "sv;
      out += r.name;
      out += " <==\n"sv;
    }
    first_ = false;
    if (!color_) {
      out += ReportUtf8(r.hits, *terms_);
      return;
    }
    // The headings stand out; the hit lists are as without colour.
    const std::string report = ReportUtf8(r.hits, *terms_);
    std::size_t at = 0;
    for (int line = 0; at < report.size(); ++line) {
      const std::size_t lf = report.find('\n', at);
      const std::string_view text =
          std::string_view(report).substr(at, lf - at);
      if (line % 3 == 0) {
        out += kBold;
        out += text;
        out += kReset;
      } else {
        out += text;
      }
      out += '\n';
      at = lf + 1;
    }
  }

 private:
  std::shared_ptr<const TermSet> terms_;
  bool color_;
  bool headers_;
  bool first_ = true;
};

class JsonPrinter : public Printer {
 public:
  explicit JsonPrinter(const std::shared_ptr<const TermSet>& terms)
      : terms_(terms), json_(*terms) {}
  bool WantsMatches() const override { return true; }
  void Start(std::string_view name, std::string& out) override {
    JsonWriter::OpenObject(out, JsonWriter::Quote(std::string(name)));
    // Reset for each input, so the first match of every object goes without a leading comma.
    first_ = true;
  }
  void Matches(std::span<const MatchRecord> records,
               std::string& out) override {
    // An empty run is skipped: otherwise first_ would turn false with nothing written, and the
    // next match would get a stray leading comma.
    if (records.empty()) return;
    json_.AppendMatches(out, records, first_);
    first_ = false;
  }
  void Input(const InputResult& r, std::string& out) override {
    json_.CloseObject(out, r);
  }

 private:
  std::shared_ptr<const TermSet> terms_;
  JsonWriter json_;
  bool first_ = true;  // no match of the input written yet
};

class LinesPrinter : public Printer {
 public:
  LinesPrinter(std::shared_ptr<const TermSet> terms, bool color)
      : terms_(std::move(terms)), color_(color) {}
  bool WantsMatches() const override { return true; }
  void Start(std::string_view name, std::string&) override { name_ = name; }
  void Matches(std::span<const MatchRecord> records,
               std::string& out) override {
    for (const MatchRecord& m : records) {
      out += name_;
      out += ':';
      JsonWriter::AppendNumber(out, m.line);
      out += ':';
      JsonWriter::AppendNumber(out, m.column);
      out += ": "sv;
      const TermList& list = terms_->list(m.category);
      const ListedTerm& term = list.terms[std::size_t(m.term)];
      // An added list says how serious a hit is, and what to write
      // instead; the built-in lines are as they have always been.
      if (!list.builtin) {
        out += SeverityName(list.severity);
        out += ": "sv;
      }
      if (color_) out += kTermColor;
      out += term.utf8;
      if (color_) out += kReset;
      out += " ["sv;
      if (color_) out += kKeyColor;
      out += list.key;
      if (color_) out += kReset;
      out += ']';
      if (!term.suggestions.empty()) {
        out += " \u2192 "sv;
        out += term.suggestions.front();
      }
      out += '\n';
    }
  }
  void Input(const InputResult&, std::string&) override {}

 private:
  std::shared_ptr<const TermSet> terms_;
  bool color_;
  std::string name_;
};

class QuietPrinter : public Printer {
 public:
  bool WantsMatches() const override { return false; }
  void Start(std::string_view, std::string&) override {}
  void Input(const InputResult&, std::string&) override {}
};

class FilesWithHitsPrinter : public Printer {
 public:
  bool WantsMatches() const override { return false; }
  void Start(std::string_view, std::string&) override {}
  void Input(const InputResult& r, std::string& out) override {
    // The name is written once, at the first list with any hit, and the loop then returns; an
    // input with no hits writes nothing.
    for (const auto& found : r.hits.found) {
      if (found.empty()) continue;
      out += r.name;
      out += '\n';
      return;
    }
  }
};

class CountPrinter : public Printer {
 public:
  CountPrinter(std::shared_ptr<const TermSet> terms, bool json)
      : terms_(std::move(terms)), json_(json) {}
  bool WantsMatches() const override { return true; }
  void Start(std::string_view, std::string&) override {
    // One zero per list, set afresh at each Start, so counts never carry from one input to the
    // next.
    counts_.assign(terms_->size(), 0);
  }
  void Matches(std::span<const MatchRecord> records, std::string&) override {
    // category is 1-based, so list k's matches are counted at index k - 1.
    for (const MatchRecord& m : records) ++counts_[std::size_t(m.category - 1)];
  }
  void Input(const InputResult& r, std::string& out) override {
    const std::vector<uint64_t>& counts = counts_;
    const std::string quotedName = JsonWriter::Quote(std::string(r.name));
    if (json_) {
      out += "{\"file\":"sv;
      out += quotedName;
      out += ",\"counts\":{"sv;
    }
    bool first = true;
    for (std::size_t k = 0; k < counts.size(); ++k) {
      // Lists without matches are left out in both forms. Example, plain: "a.txt:KEY:2" per listed
      // line, and nothing at all for an input with no matches. JSON:
      // {"file":"a.txt","counts":{"KEY":2},"encoding":"gbk"}, with empty counts when nothing
      // matched.
      if (counts[k] == 0) continue;
      const std::string_view key = terms_->lists()[k].key;
      if (json_) {
        if (!first) out += ',';
        out += '"';
        out += key;
        out += "\":"sv;
      } else {
        out += r.name;
        out += ':';
        out += key;
        out += ':';
      }
      JsonWriter::AppendNumber(out, counts[k]);
      if (!json_) out += '\n';
      first = false;
    }
    if (json_) {
      out += '}';
      JsonWriter::AppendEncoding(out, r);
      out += "}\n"sv;
    }
  }

 private:
  std::shared_ptr<const TermSet> terms_;
  bool json_;
  std::vector<uint64_t> counts_;
};

}  // namespace

std::unique_ptr<Printer> MakePrinter(const PrinterOptions& o) {
  // The mode outranks the format. -q and -l ignore it, and -c keeps only whether it is JSON, so
  // lines format with -c gives plain count lines. Anything not handled falls through to the
  // report.
  switch (o.mode) {
    case OutputMode::kQuiet:
      return std::make_unique<QuietPrinter>();
    case OutputMode::kFilesWithHits:
      return std::make_unique<FilesWithHitsPrinter>();
    case OutputMode::kCount:
      return std::make_unique<CountPrinter>(o.terms,
                                            o.format == OutputFormat::kJson);
    case OutputMode::kResults:
      break;
  }
  switch (o.format) {
    case OutputFormat::kJson:
      return std::make_unique<JsonPrinter>(o.terms);
    case OutputFormat::kLines:
      return std::make_unique<LinesPrinter>(o.terms, o.color);
    case OutputFormat::kReport:
      break;
  }
  return std::make_unique<ReportPrinter>(o.terms, o.color, o.manyInputs);
}

// Lists are separated by "\n\n", and one final LF ends the report, so n lists give 3n - 1 lines.
// Example: lists A and B with A's terms 0 and 2 found give "HA\nt0|t2\n\nHB\n\n".
std::string ReportUtf8(const CheckHits& hits, const TermSet& terms) {
  std::string report;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const TermList& list = terms.lists()[k];
    if (k > 0) report += "\n\n"sv;
    report += list.heading;
    report += '\n';
    bool first = true;
    // found[k] holds indexes into list k's terms, joined in the order they are stored.
    for (const int index : hits.found[k]) {
      if (!first) report += '|';
      first = false;
      report += list.terms[std::size_t(index)].utf8;
    }
  }
  report += '\n';
  return report;
}

}  // namespace qalvoren
