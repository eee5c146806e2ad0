/*
 * Builds the JSON of the printers by appending pieces that were quoted in advance to a caller's
 * string. The constructor quotes each list's fixed category object, its key and every term once
 * per term set. For an added list it also prepares the fields that follow each match.
 * AppendMatches, CloseObject and AppendEncoding then only join those pieces with numbers from
 * AppendNumber. An object is opened by OpenObject, filled by AppendMatches as runs of matches
 * arrive, and closed by CloseObject, which writes every list's hits and the encoding.
 */
#include "print/json_writer.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "check/catalogue.h"
#include "text/encoding.h"

namespace qalvoren {

using namespace std::string_view_literals;

std::string JsonWriter::Quote(const std::string& text) {
  // Indent -1 gives compact output, and ensure_ascii false keeps bytes of 0x80 and above as they
  // are. The replace handler writes U+FFFD for invalid UTF-8 instead of throwing, so any name can
  // be quoted.
  return nlohmann::ordered_json(text).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void JsonWriter::AppendNumber(std::string& out, uint64_t value) {
  // 24 chars hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room and
  // only its end pointer is used.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

namespace {

// `text` (valid UTF-8) as a JSON string: as nlohmann-json writes it, but
// without its checks, for the many terms of a large set.
std::string QuoteUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

JsonWriter::JsonWriter(const TermSet& set) {
  const std::size_t lists = set.size();
  categoryPrefix_.resize(lists);
  quotedKey_.resize(lists);
  terms_.resize(lists);
  matchExtra_.resize(lists);
  for (std::size_t k = 0; k < lists; ++k) {
    const TermList& list = set.lists()[k];
    // "number" is k + 1, the 1-based category that MatchRecord carries, which is why the lookups
    // by category subtract one.
    nlohmann::ordered_json fixed = {
        {"number", k + 1}, {"key", list.key}, {"heading", list.heading}};
    if (!list.builtin) fixed["severity"] = SeverityName(list.severity);
    fixed["hits"] = nlohmann::ordered_json::array();
    std::string text = fixed.dump();
    // ordered_json keeps insertion order, so "hits" is written last. Example: `...,"hits":[]}`
    // loses its last two characters and leaves `...,"hits":[`, to which CloseObject appends the
    // found terms and then "]}".
    text.resize(text.size() - 2);  // reopen the hits: drop "]}"
    categoryPrefix_[k] = std::move(text);
    quotedKey_[k] = QuoteUtf8(list.key);
    terms_[k].reserve(list.terms.size());
    for (const ListedTerm& term : list.terms) {
      terms_[k].push_back(QuoteUtf8(term.utf8));
    }
    // A built-in list leaves matchExtra_[k] empty, and AppendMatches tests for that before
    // indexing it by term.
    if (list.builtin) continue;
    const std::string common = ",\"list\":" + quotedKey_[k] +
                               ",\"severity\":\"" +
                               std::string(SeverityName(list.severity)) + '"';
    matchExtra_[k].reserve(list.terms.size());
    // One extra per term, in list.terms order, so a match's term index selects its own suggestions
    // and note.
    for (const ListedTerm& term : list.terms) {
      std::string extra = common;
      if (!term.suggestions.empty()) {
        extra += ",\"suggestions\":[";
        for (std::size_t i = 0; i < term.suggestions.size(); ++i) {
          if (i > 0) extra += ',';
          extra += QuoteUtf8(term.suggestions[i]);
        }
        extra += ']';
      }
      if (!term.note.empty()) {
        extra += ",\"note\":";
        extra += QuoteUtf8(term.note);
      }
      matchExtra_[k].push_back(std::move(extra));
    }
  }
}

void JsonWriter::AppendMatches(std::string& out,
                               std::span<const MatchRecord> records,
                               bool first) const {
  for (const MatchRecord& r : records) {
    // `first` carries over between calls, so only the first match of the whole object goes without
    // a leading comma.
    if (!first) out += ',';
    first = false;
    out += "{\"category\":"sv;
    AppendNumber(out, uint64_t(r.category));
    out += ",\"term\":"sv;
    out += QuotedTerm(r.category, r.term);
    out += ",\"offset\":"sv;
    AppendNumber(out, r.offset);
    out += ",\"line\":"sv;
    AppendNumber(out, r.line);
    out += ",\"column\":"sv;
    AppendNumber(out, r.column);
    const auto& extra = matchExtra_[std::size_t(r.category - 1)];
    if (!extra.empty()) out += extra[std::size_t(r.term)];
    out += '}';
  }
}

void JsonWriter::OpenObject(std::string& out, const std::string& quotedFile) {
  out += "{\"file\":"sv;
  out += quotedFile;
  out += ",\"matches\":["sv;
}

void JsonWriter::CloseObject(std::string& out,
                             const InputResult& result) const {
  const CheckHits& hits = result.hits;
  // Closes the matches array that OpenObject opened. Every list is written, even one with no hits:
  // its prefix, its found terms joined by commas, then "]}".
  out += "],\"categories\":["sv;
  for (std::size_t k = 0; k < categoryPrefix_.size(); ++k) {
    if (k > 0) out += ',';
    out += categoryPrefix_[k];
    bool first = true;
    for (int index : hits.found[k]) {
      if (!first) out += ',';
      first = false;
      out += terms_[k][std::size_t(index)];
    }
    out += "]}"sv;
  }
  out += ']';
  AppendEncoding(out, result);
  out += "}\n"sv;
}

void JsonWriter::AppendEncoding(std::string& out, const InputResult& result) {
  out += ",\"encoding\":"sv;
  // Both GBK kinds are written as "gbk" and both UTF-8 kinds as "utf-8". A lossy read shows only
  // in "replaced".
  switch (result.source) {
    case SourceEncoding::kGbkAsIs:
    case SourceEncoding::kGbkStrict:
      out += "\"gbk\""sv;
      break;
    case SourceEncoding::kUtf8:
    case SourceEncoding::kUtf8Lossy:
      out += "\"utf-8\""sv;
      break;
    case SourceEncoding::kUtf16LE:
      out += "\"utf-16le\""sv;
      break;
    case SourceEncoding::kUtf16BE:
      out += "\"utf-16be\""sv;
      break;
  }
  if (result.replaced > 0) {
    out += ",\"replaced\":"sv;
    AppendNumber(out, result.replaced);
  }
}

}  // namespace qalvoren
