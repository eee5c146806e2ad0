#include "terms/term_file.h"

#include <algorithm>
#include <cstddef>

#include "decode/encoding_rule.h"
#include "decode/input_decoder.h"
#include "text/encoding.h"

namespace qalvoren {
namespace {

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // ：

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string LowerAscii(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return lower;
}

// The file's text in UTF-8, without a byte-order mark; or the cause and
// line of the first byte that does not fit.
struct Decoded {
  std::string utf8;
  std::optional<TermFileError> error;
};

Decoded DecodeTermFile(std::string_view file, std::string_view bytes) {
  const EncodingPlan plan = GuessEncoding(bytes);
  // A term file is taken whole or not at all, so the encodings that
  // would pass damage over in a text are checked strictly here.
  SourceEncoding source = plan.source;
  if (source == SourceEncoding::kUtf8Lossy) source = SourceEncoding::kUtf8;
  if (source == SourceEncoding::kGbkAsIs) source = SourceEncoding::kGbkStrict;
  InputDecoder decoder(source, plan.markLength);
  const std::optional<std::string_view> text = decoder.Decode(bytes);
  Decoded decoded;
  if (!text || !decoder.Finish()) {
    const InputError& e = decoder.error();
    // The line of the bad byte, where lines are LF bytes (not in UTF-16).
    uint64_t line = 0;
    if (source == SourceEncoding::kUtf8 ||
        source == SourceEncoding::kGbkStrict) {
      const std::size_t before = std::min<std::size_t>(e.offset, bytes.size());
      line =
          1 + uint64_t(std::count(
                  bytes.begin(), bytes.begin() + std::ptrdiff_t(before), '\n'));
    }
    decoded.error =
        TermFileError{std::string(file), line,
                      e.cause + " at byte " + std::to_string(e.offset)};
    return decoded;
  }
  if (source == SourceEncoding::kGbkStrict) {
    // The decoder's GBK text stands "?" for the one-byte characters 0x80
    // and 0xFF; the converter reads the bytes as they are.
    decoded.utf8 = Utf8FromGbk(bytes);
  } else {
    decoded.utf8.assign(*text);
    decoded.utf8.append(decoder.Rest());
  }
  return decoded;
}

// The GBK form of a term, or nullopt when GBK cannot hold it. The bytes
// 0x80 and 0xFF are characters of code page 936, but a GBK text is
// searched with "?" in their place (decode/input_decoder.h), so a term
// with one of them could never be found there.
std::optional<Text> GbkTerm(std::string_view utf8) {
  Text gbk = GbkFromUtf8(utf8);
  if (Utf8FromGbk(gbk) != utf8) return std::nullopt;
  bool lead = false;
  for (const char c : gbk) {
    const auto byte = static_cast<unsigned char>(c);
    if (!lead && (byte == 0x80 || byte == 0xFF)) return std::nullopt;
    lead = !lead && byte >= 0x80;
  }
  return gbk;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

class Parser {
 public:
  Parser(std::string_view file, std::span<const std::string> takenKeys)
      : file_(file) {
    for (const TermList& list : TermSet::Builtin()->lists()) {
      builtinKeys_.push_back(LowerAscii(list.key));
    }
    for (const std::string& key : takenKeys) {
      takenKeys_.push_back(LowerAscii(key));
    }
  }

  ParsedTermFile Run(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && !out_.error) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(begin, end - begin);
      if (line.ends_with('\r')) line.remove_suffix(1);
      ++line_;
      Line(Trim(line));
      begin = end + 1;
    }
    if (!out_.error) EndList();
    if (out_.error) out_.lists.clear();
    return std::move(out_);
  }

 private:
  void Fail(std::string cause, uint64_t line) {
    if (!out_.error) out_.error = TermFileError{file_, line, std::move(cause)};
  }
  void Fail(std::string cause) { Fail(std::move(cause), line_); }

  void Line(std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    if (line.front() == '[') return Header(line);
    if (line.front() == '@') return Directive(line);
    Term(line);
  }

  // Checks `key` for a list beginning at `line` (0: the list named after
  // the file).
  bool TakeKey(std::string_view key, uint64_t line) {
    const std::string k(key);
    const bool bad =
        key.empty() || key.find_first_of(" \t,[]") != std::string_view::npos;
    if (bad && line == 0) {
      Fail("the file's name gives the list key \"" + k +
               "\", which may not be empty nor hold spaces, tabs, ',', '[' "
               "or ']': put a [KEY] line before the terms",
           0);
      return false;
    }
    if (key.empty()) {
      Fail("a list needs a key: [KEY] or [KEY HEADING]", line);
      return false;
    }
    if (bad) {
      Fail("list key " + k + " may not hold ',', '[' or ']'", line);
      return false;
    }
    if (IsDigits(key)) {
      Fail("list key " + k + " is a number: lists are numbered by order", line);
      return false;
    }
    const std::string lower = LowerAscii(key);
    if (std::find(builtinKeys_.begin(), builtinKeys_.end(), lower) !=
        builtinKeys_.end()) {
      Fail("list " + k + " is a built-in list", line);
      return false;
    }
    const bool twice = std::find(takenKeys_.begin(), takenKeys_.end(), lower) !=
                           takenKeys_.end() ||
                       std::any_of(out_.lists.begin(), out_.lists.end(),
                                   [&](const TermList& l) {
                                     return LowerAscii(l.key) == lower;
                                   });
    if (twice) {
      Fail("list " + k + " is defined twice", line);
      return false;
    }
    return true;
  }

  void StartList(std::string_view key, std::string_view heading,
                 uint64_t line) {
    if (!TakeKey(key, line)) return;
    TermList list;
    list.key = key;
    list.heading = heading.empty()
                       ? std::string(key) + std::string(kFullWidthColon)
                       : std::string(heading);
    list.file = file_;
    out_.lists.push_back(std::move(list));
    listLine_ = line;
    open_ = true;
  }

  // The list before the next one, or before the end, must have terms.
  void EndList() {
    if (open_ && out_.lists.back().terms.empty()) {
      Fail("list " + out_.lists.back().key + " has no terms", listLine_);
    }
  }

  void Header(std::string_view line) {
    if (!line.ends_with(']')) {
      return Fail("a list line ends with ']': [KEY] or [KEY HEADING]");
    }
    EndList();
    if (out_.error) return;
    line = Trim(line.substr(1, line.size() - 2));
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, blank);
    const std::string_view heading =
        blank == std::string_view::npos ? "" : Trim(line.substr(blank));
    StartList(key, heading, line_);
  }

  void Directive(std::string_view line) {
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view name =
        line.substr(1, blank == std::string_view::npos ? std::string_view::npos
                                                       : blank - 1);
    const std::string_view value =
        blank == std::string_view::npos ? "" : Trim(line.substr(blank));
    static constexpr std::string_view kNames[] = {"severity", "heading",
                                                  "allow", "hit", "clean"};
    if (std::find(std::begin(kNames), std::end(kNames), name) ==
        std::end(kNames)) {
      return Fail("unknown directive @" + std::string(name));
    }
    const std::string at = "@" + std::string(name);
    // The list named after the file is the plain word list: what a
    // directive sets belongs under a [KEY] line.
    if (!open_ || listLine_ == 0) {
      return Fail(at + " comes before any [KEY] line");
    }
    if (value.empty()) return Fail(at + " needs a value");
    TermList& list = out_.lists.back();
    if (name == "severity") {
      const std::string lower = LowerAscii(value);
      if (lower == "error") {
        list.severity = Severity::kError;
      } else if (lower == "warning") {
        list.severity = Severity::kWarning;
      } else if (lower == "info") {
        list.severity = Severity::kInfo;
      } else {
        Fail("unknown severity " + std::string(value) +
             ": error, warning or info");
      }
    } else if (name == "heading") {
      list.heading = value;
    } else if (name == "allow") {
      list.allow.emplace_back(value);
    } else {
      list.examples.push_back({std::string(value), name == "hit", line_});
    }
  }

  void Term(std::string_view line) {
    std::string_view note;
    const std::size_t colons = line.find("::");
    if (colons != std::string_view::npos) {
      note = Trim(line.substr(colons + 2));
      line = Trim(line.substr(0, colons));
    }
    std::vector<std::string> suggestions;
    const std::size_t arrow = line.find("=>");
    if (arrow != std::string_view::npos) {
      std::string_view rest = line.substr(arrow + 2);
      line = Trim(line.substr(0, arrow));
      while (true) {
        const std::size_t bar = rest.find('|');
        const std::string_view one = Trim(rest.substr(0, bar));
        if (one.empty()) return Fail("empty suggestion");
        suggestions.emplace_back(one);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
    }
    // The characters that would begin a comment, a directive or a list
    // line begin a term when escaped.
    if (line.size() >= 2 && line[0] == '\\' &&
        (line[1] == '#' || line[1] == '@' || line[1] == '[')) {
      line.remove_prefix(1);
    }
    if (line.empty()) return Fail("empty term");
    const std::optional<Text> gbk = GbkTerm(line);
    if (!gbk) {
      return Fail("term " + std::string(line) + " cannot be held in GBK");
    }
    if (!open_) {
      // The terms before any list line: a list named after the file.
      StartList(DefaultListKey(file_), "", 0);
      if (out_.error) return;
    }
    out_.lists.back().terms.push_back(
        {std::string(line), *gbk, std::move(suggestions), std::string(note)});
  }

  std::string file_;
  uint64_t line_ = 0;
  bool open_ = false;      // a list has begun
  uint64_t listLine_ = 0;  // of its [KEY] line; 0 when named after the file
  std::vector<std::string> builtinKeys_;  // all lower-cased
  std::vector<std::string> takenKeys_;
  ParsedTermFile out_;
};

}  // namespace

std::string TermFileError::Message() const {
  if (line == 0) return file + ": " + cause;
  return file + ":" + std::to_string(line) + ": " + cause;
}

std::string DefaultListKey(std::string_view file) {
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  return std::string(file);
}

ParsedTermFile ParseTermFile(std::string_view file, std::string_view bytes,
                             std::span<const std::string> takenKeys) {
  Decoded decoded = DecodeTermFile(file, bytes);
  if (decoded.error) {
    ParsedTermFile failed;
    failed.error = std::move(decoded.error);
    return failed;
  }
  return Parser(file, takenKeys).Run(decoded.utf8);
}

}  // namespace qalvoren
