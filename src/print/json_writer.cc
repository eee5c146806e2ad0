#include "print/json_writer.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "check/catalogue.h"
#include "text/encoding.h"

namespace qalvoren {

using namespace std::string_view_literals;

const JsonWriter& JsonWriter::Get() {
  static const JsonWriter writer;
  return writer;
}

std::string JsonWriter::Quote(const std::string& text) {
  return nlohmann::ordered_json(text).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void JsonWriter::AppendNumber(std::string& out, uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

JsonWriter::JsonWriter() {
  for (const TermCategory& category : TermCatalogue()) {
    const std::size_t k = std::size_t(category.number - 1);
    std::string_view heading = category.headingUtf8;
    heading.remove_suffix(2);  // its CR LF
    nlohmann::ordered_json fixed = {{"number", category.number},
                                    {"key", std::string(category.keyName)},
                                    {"heading", std::string(heading)},
                                    {"hits", nlohmann::ordered_json::array()}};
    std::string text = fixed.dump();
    text.resize(text.size() - 2);  // reopen the hits: drop "]}"
    categoryPrefix_[k] = std::move(text);
    quotedKey_[k] = Quote(std::string(category.keyName));
    for (std::string_view term : CategoryTermsUtf8(category.number)) {
      terms_[k].push_back(Quote(std::string(term)));
    }
  }
}

void JsonWriter::AppendMatches(std::string& out,
                               std::span<const MatchRecord> records,
                               bool first) const {
  for (const MatchRecord& r : records) {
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
  out += "],\"categories\":["sv;
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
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
