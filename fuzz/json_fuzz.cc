// The command's JSON output, in-process, on any bytes: a file of them is
// checked with `--format json` (or `--per-line`) and each encoding choice,
// and the output must be valid JSON holding exactly the matches in the
// text as a simple model decodes it, each with the offset, line and column
// of its term in the input as read; an input that does not fit its
// encoding gives one error line with the model's offset, and exit status 2.
//
// Input: a byte choosing the encoding (bits 0-1: auto, gbk, utf-8, utf-16),
// per-line (bit 2) and one or two threads (bit 3), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/catalogue.h"
#include "check/matcher.h"
#include "cli/check_command.h"
#include "decode/encoding_rule.h"
#include "fuzz_input.h"
#include "text/encoding.h"
#include "text/gbk_validator.h"

namespace {

using namespace qalvoren;
using fuzz::Require;
using Json = nlohmann::ordered_json;

// The input as the model reads it: its text (GBK or UTF-8), and for each
// character of the text where it begins in the text and in the input.
struct ModelInput {
  TextEncoding encoding = TextEncoding::kUtf8;
  bool utf16 = false, bigEndian = false;
  std::string text;
  std::vector<std::size_t> textStarts;  // of each character
  std::vector<uint64_t> inputStarts;    // of each character
  std::optional<uint64_t> errorAt;
  // UTF-8 read with stand-ins: how many, and where the first stands.
  uint64_t replaced = 0;
  uint64_t firstReplaced = 0;
};

// The name "encoding" of the JSON gives for `m`.
std::string EncodingName(const ModelInput& m) {
  if (m.utf16) return m.bigEndian ? "utf-16be" : "utf-16le";
  return m.encoding == TextEncoding::kGbk ? "gbk" : "utf-8";
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void ReadGbk(std::string_view input, bool strict, ModelInput& m) {
  m.encoding = TextEncoding::kGbk;
  if (strict) {
    GbkValidator validator;
    m.errorAt = validator.Feed(input);
    if (!m.errorAt) m.errorAt = validator.Finish();
  }
  // 0x80 and 0xFF are characters of their own, read as "?"; a lead byte
  // right before an LF is a character of its own too.
  m.text = input;
  for (std::size_t at = 0; at < input.size();) {
    const unsigned char byte = static_cast<unsigned char>(input[at]);
    std::size_t length = 1;
    if (byte == 0x80 || byte == 0xFF) {
      m.text[at] = '?';
    } else if (byte > 0x80 && at + 1 < input.size() && input[at + 1] != '\n') {
      length = 2;
    }
    m.textStarts.push_back(at);
    m.inputStarts.push_back(at);
    at += length;
  }
}

void ReadUtf8(std::string_view input, std::size_t mark, ModelInput& m) {
  m.errorAt = FindInvalidUtf8(input.substr(mark));
  if (m.errorAt) *m.errorAt += mark;
  m.text = input.substr(mark);
  for (std::size_t at = 0; at < m.text.size(); ++at) {
    if ((static_cast<unsigned char>(m.text[at]) & 0xC0) != 0x80) {
      m.textStarts.push_back(at);
      m.inputStarts.push_back(at + mark);
    }
  }
}

// UTF-8 whose every byte outside a well-formed character becomes one
// stand-in byte 0x1A.
void ReadUtf8Lossy(std::string_view input, std::size_t mark, ModelInput& m) {
  m.text = input.substr(mark);
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(m.text[i]);
  };
  for (std::size_t at = 0; at < m.text.size();) {
    const unsigned char b = byte(at);
    std::size_t length = b < 0x80                 ? 1
                         : b >= 0xC2 && b <= 0xDF ? 2
                         : b >= 0xE0 && b <= 0xEF ? 3
                         : b >= 0xF0 && b <= 0xF4 ? 4
                                                  : 0;
    if (length > 1) {
      if (at + length > m.text.size()) length = 0;
      for (std::size_t k = 1; length > 0 && k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) length = 0;
      }
      if (length > 0) {
        const unsigned char second = byte(at + 1);
        if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) ||
            (b == 0xF0 && second < 0x90) || (b == 0xF4 && second > 0x8F)) {
          length = 0;
        }
      }
    }
    m.textStarts.push_back(at);
    m.inputStarts.push_back(at + mark);
    if (length == 0) {
      if (m.replaced++ == 0) m.firstReplaced = at + mark;
      m.text[at] = '\x1A';
      length = 1;
    }
    at += length;
  }
}

void ReadUtf16(std::string_view input, std::size_t mark, bool big,
               ModelInput& m) {
  m.utf16 = true;
  m.bigEndian = big;
  auto unit = [&](std::size_t at) -> uint32_t {
    const uint32_t a = static_cast<unsigned char>(input[at]);
    const uint32_t b = static_cast<unsigned char>(input[at + 1]);
    return big ? (a << 8) | b : a | (b << 8);
  };
  std::size_t at = mark;
  while (at + 2 <= input.size()) {
    uint32_t cp = unit(at);
    std::size_t length = 2;
    if (cp >= 0xDC00 && cp <= 0xDFFF) break;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (at + 4 > input.size()) break;
      const uint32_t second = unit(at + 2);
      if (second < 0xDC00 || second > 0xDFFF) break;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
      length = 4;
    }
    m.textStarts.push_back(m.text.size());
    m.inputStarts.push_back(at);
    AppendUtf8(cp, m.text);
    at += length;
  }
  if (at < input.size()) m.errorAt = at;
}

ModelInput Read(std::string_view input, EncodingChoice choice) {
  ModelInput m;
  const bool utf8Mark = StartsWith(input, "\xEF\xBB\xBF");
  const bool leMark = StartsWith(input, "\xFF\xFE");
  const bool beMark = StartsWith(input, "\xFE\xFF");
  switch (choice) {
    case EncodingChoice::kGbk:
      ReadGbk(input, true, m);
      break;
    case EncodingChoice::kUtf8:
      ReadUtf8(input, utf8Mark ? 3 : 0, m);
      break;
    case EncodingChoice::kUtf16:
      ReadUtf16(input, leMark || beMark ? 2 : 0, beMark, m);
      break;
    case EncodingChoice::kAuto:
      // Which of GBK and UTF-8 is the rule's answer (its own tests hold
      // it); how the input is then read is the model's.
      if (utf8Mark) {
        ReadUtf8Lossy(input, 3, m);
      } else if (leMark || beMark) {
        ReadUtf16(input, 2, beMark, m);
      } else if (DecideEncoding(input) == SourceEncoding::kGbkAsIs) {
        ReadGbk(input, false, m);
      } else {
        ReadUtf8Lossy(input, 0, m);
      }
      break;
  }
  return m;
}

// A term as it stands in the input.
std::string InInput(const ModelInput& m, int category, int term) {
  if (m.encoding == TextEncoding::kGbk) {
    return std::string(CategoryTerms(category)[std::size_t(term)]);
  }
  const std::string_view utf8 = CategoryTermsUtf8(category)[std::size_t(term)];
  if (!m.utf16) return std::string(utf8);
  std::string bytes;
  for (char16_t unit :
       Utf16FromGbk(CategoryTerms(category)[std::size_t(term)])) {
    const char high = char(unit >> 8), low = char(unit & 0xFF);
    bytes += m.bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// The JSON object the model expects for the characters [first, last) of
// the input, numbered `line` when non-zero (per line), with the matches
// that start in them.
Json Expected(const ModelInput& m, std::string_view input,
              const std::string& file, uint64_t line,
              const std::vector<TermMatch>& all, std::size_t first,
              std::size_t last) {
  const std::size_t textBegin =
      first < m.textStarts.size() ? m.textStarts[first] : m.text.size();
  const std::size_t textEnd =
      last < m.textStarts.size() ? m.textStarts[last] : m.text.size();
  std::vector<TermMatch> matches;
  for (const TermMatch& match : all) {
    if (match.offset >= textBegin && match.offset < textEnd) {
      matches.push_back(match);
    }
  }
  // Per line, the compact record: the line, and "hits" (keyed by list key)
  // and "matches" only when there are any; one input, so no "file".
  Json object = line != 0 ? Json{{"line", line}} : Json{{"file", file}};
  const CheckHits hits = HitsOfMatches(matches);
  Json categories = Json::array();
  Json hitsByKey = Json::object();
  for (const TermCategory& category : TermCatalogue()) {
    Json found = Json::array();
    for (int index : hits.found[std::size_t(category.number - 1)]) {
      found.push_back(CategoryTermsUtf8(category.number)[std::size_t(index)]);
    }
    if (!found.empty()) hitsByKey[std::string(category.keyName)] = found;
    std::string_view heading = category.headingUtf8;
    heading.remove_suffix(2);  // CR LF
    categories.push_back({{"number", category.number},
                          {"key", category.keyName},
                          {"heading", heading},
                          {"hits", found}});
  }
  // The whole input's categories come last, after its matches.
  if (line != 0 && !hitsByKey.empty()) object["hits"] = hitsByKey;
  // Line and column of each character, counted from the first.
  Json placed = Json::array();
  uint64_t lineNumber = 1, column = 1;
  std::size_t next = 0;
  for (std::size_t c = 0; c < m.textStarts.size() && next < matches.size();
       ++c) {
    while (next < matches.size() && matches[next].offset == m.textStarts[c]) {
      const TermMatch& match = matches[next++];
      const uint64_t offset = m.inputStarts[c];
      const std::string term = InInput(m, match.category, match.term);
      Require(input.substr(offset, term.size()) == term,
              "the model's match is its term in the input");
      placed.push_back(
          {{"category", match.category},
           {"term", CategoryTermsUtf8(match.category)[std::size_t(match.term)]},
           {"offset", offset},
           {"line", lineNumber},
           {"column", column}});
    }
    if (m.text[m.textStarts[c]] == '\n') {
      ++lineNumber;
      column = 1;
    } else {
      ++column;
    }
  }
  Require(next == matches.size(), "every match begins a character");
  if (line == 0 || !placed.empty()) object["matches"] = placed;
  if (line == 0) {
    object["categories"] = categories;
    object["encoding"] = EncodingName(m);
    if (m.replaced > 0) object["replaced"] = m.replaced;
  }
  return object;
}

// The name of a temporary file for the inputs of this process (each is
// removed once checked: libFuzzer ends without running destructors).
const std::string& InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("qalvoren-json-fuzz-" + std::to_string(std::random_device()())))
          .string();
  return path;
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, n);
  }
  std::fclose(file);
  return text;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    Require(lf != std::string_view::npos, "output lines end with LF");
    lines.emplace_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput fuzzInput(data, size);
  const uint8_t flags = fuzzInput.Byte();
  const std::string_view input = fuzzInput.Rest();

  cli::CommandOptions options;
  options.format = OutputFormat::kJson;
  options.encoding = EncodingChoice(flags & 3);
  options.perLine = flags & 4;
  options.jobs = 1 + (flags >> 3) % 2;
  const std::string& file = InputPath();
  options.files = {file};
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(input.data(), std::streamsize(input.size()));
    Require(bool(out), "the input file is written");
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Require(out && err, "temporary files open");
  const int status = cli::RunChecks(options, out, err);
  std::remove(file.c_str());
  const std::vector<std::string> lines = Lines(ReadAll(out));
  const std::string errors = ReadAll(err);

  const ModelInput m = Read(input, options.encoding);
  // Which terms occur where in the text is the matcher's answer (the
  // matcher's own target holds it to the simple model); what is checked
  // here is how the command reads, places and writes the matches.
  const std::vector<TermMatch> matches =
      m.errorAt ? std::vector<TermMatch>{}
                : TermMatcher::For(m.encoding).FindMatches(m.text);

  // What the model expects: one object, or one per line.
  std::vector<Json> expected;
  if (!options.perLine) {
    expected.push_back(
        Expected(m, input, file, 0, matches, 0, m.textStarts.size()));
  } else {
    std::size_t first = 0;
    uint64_t line = 1;
    for (std::size_t c = 0; c < m.textStarts.size(); ++c) {
      if (m.text[m.textStarts[c]] != '\n') continue;
      expected.push_back(Expected(m, input, file, line++, matches, first, c));
      first = c + 1;
    }
    if (first < m.textStarts.size()) {
      expected.push_back(
          Expected(m, input, file, line, matches, first, m.textStarts.size()));
    }
  }

  // Whether output line `i` is valid JSON with the value the model expects.
  // A line spelled as the model's own serialization is both; only others
  // need parsing.
  auto lineIsExpected = [&](std::size_t i) {
    if (lines[i] == expected[i].dump()) return true;
    Json got;
    try {
      got = Json::parse(lines[i]);
    } catch (const Json::exception&) {
      Require(false, "every output line is valid JSON");
    }
    return got == expected[i];
  };

  if (m.errorAt) {
    Require(status == cli::kExitError, "an error exits with status 2");
    Require(errors.ends_with(" at byte " + std::to_string(*m.errorAt) + "\n") &&
                errors.find('\n') == errors.size() - 1,
            "one error line with the model's offset");
    // Per line, lines checked before the error may have been written.
    Require(lines.size() <= (options.perLine ? expected.size() : 0),
            "no output after an error but lines checked before it");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Require(lineIsExpected(i), "lines before an error as the model's");
    }
    return 0;
  }
  if (m.replaced > 0) {
    Require(errors.ends_with(": not valid UTF-8 at byte " +
                             std::to_string(m.firstReplaced) + " (" +
                             std::to_string(m.replaced) +
                             (m.replaced == 1 ? " byte" : " bytes") +
                             "), read as UTF-8\n") &&
                errors.find('\n') == errors.size() - 1,
            "one warning line for stand-ins, with the model's offset");
  } else {
    Require(errors.empty(), "no error line for input that fits");
  }
  Require(status == (matches.empty() ? cli::kExitClean : cli::kExitFound),
          "exit status 0 without matches, 1 with");
  Require(lines.size() == expected.size(), "one line for each object");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lineIsExpected(i)) {
      std::fprintf(stderr, "expected: %s\ngot:      %s\n",
                   expected[i].dump().c_str(), lines[i].c_str());
    }
    Require(lineIsExpected(i), "the output is the model's");
  }
  return 0;
}
