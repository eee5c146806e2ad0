#include "print/line_records.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "print/json_writer.h"

namespace qalvoren {
namespace {

using namespace std::string_view_literals;

// The record of a clean line, {"line":N} and its LF ("file" first when
// given). Most records are nothing but this, one after the other with N
// counted up, so a short one is held as four words in registers: writing
// it is four stores, and counting up mostly one add to the word of its
// last digit. (A record changed a byte at a time in memory and then read
// whole would wait for the bytes each time.)
class CleanRecord {
 public:
  static constexpr std::size_t kShort = 32;

  CleanRecord(const std::string& quotedFile, uint64_t line)
      : prefix_(quotedFile.empty() ? std::string("{\"line\":")
                                   : "{\"file\":" + quotedFile + ",\"line\":") {
    Set(line);
  }

  // The next line is not clean: its record is written elsewhere.
  void Skip() { Set(line_ + 1); }

  // Appends the records of the next `count` lines.
  void AppendRun(uint64_t count, RecordBuffer& out) {
    // The words in locals, so that they stay in registers.
    uint64_t w0 = words_[0], w1 = words_[1], w2 = words_[2], w3 = words_[3];
    uint64_t s0 = steps_[0], s1 = steps_[1], s2 = steps_[2], s3 = steps_[3];
    while (count > 0 && size_ <= kShort) {
      // Until the last digit is 9, or the run ends.
      const uint64_t steps = std::min<uint64_t>(count, 10 - lastDigit_);
      char* at = out.Room(steps * kShort);
      for (uint64_t i = 0; i < steps; ++i) {
        std::memcpy(at, &w0, 8);
        std::memcpy(at + 8, &w1, 8);
        std::memcpy(at + 16, &w2, 8);
        std::memcpy(at + 24, &w3, 8);
        at += size_;
        w0 += s0;
        w1 += s1;
        w2 += s2;
        w3 += s3;
      }
      out.Wrote(steps * size_);
      count -= steps;
      line_ += steps;
      lastDigit_ += unsigned(steps);
      if (lastDigit_ == 10) {
        Set(line_);  // a carry: the words made afresh
        w0 = words_[0], w1 = words_[1], w2 = words_[2], w3 = words_[3];
        s0 = steps_[0], s1 = steps_[1], s2 = steps_[2], s3 = steps_[3];
      }
    }
    words_[0] = w0, words_[1] = w1, words_[2] = w2, words_[3] = w3;
    for (; count > 0; --count) AppendLong(out);
  }

 private:
  // A record longer than kShort bytes (a long file name).
  void AppendLong(RecordBuffer& out) {
    char* at = out.Room(prefix_.size() + 24);
    std::memcpy(at, prefix_.data(), prefix_.size());
    char* end =
        std::to_chars(at + prefix_.size(), at + prefix_.size() + 22, line_).ptr;
    *end++ = '}';
    *end++ = '\n';
    out.Wrote(std::size_t(end - at));
    Set(line_ + 1);
  }

  void Set(uint64_t line) {
    line_ = line;
    lastDigit_ = unsigned(line % 10);
    // (size_ over kShort: only prefix_ and line_ are used.)
    char text[kShort + 24] = {};
    std::memcpy(text, prefix_.data(), std::min(prefix_.size(), kShort));
    char* end = std::to_chars(text + std::min(prefix_.size(), kShort),
                              text + sizeof text - 2, line)
                    .ptr;
    const std::size_t last = std::size_t(end - text) - 1;  // the last digit
    *end++ = '}';
    *end++ = '\n';
    size_ = prefix_.size() + std::size_t(end - text) -
            std::min(prefix_.size(), kShort);
    for (int k = 0; k < 4; ++k) {
      std::memcpy(&words_[k], text + 8 * k, 8);
      steps_[k] = 0;
    }
    // One more at the last digit's byte, in the byte order of the words.
    const std::size_t byte = last % 8;
    const int shift = std::endian::native == std::endian::little
                          ? int(8 * byte)
                          : int(8 * (7 - byte));
    if (last < kShort) steps_[last / 8] = uint64_t{1} << shift;
  }

  std::string prefix_;  // up to the number
  uint64_t line_;
  unsigned lastDigit_;  // of line_
  std::size_t size_;    // of the record
  // The first kShort bytes of the record, and what adds one to its last
  // digit (unless that is 9: the step is then taken by Set).
  uint64_t words_[4];
  uint64_t steps_[4];
};

// The quoted name, or empty when none is shown.
std::string QuotedName(std::string_view name) {
  return name.empty() ? std::string() : JsonWriter::Quote(std::string(name));
}

// A line with matches, after `quotedFile`'s "file" when not empty.
void AppendHitRecord(const JsonWriter& json, std::string& out,
                     const std::string& quotedFile, uint64_t line,
                     const CheckHits& hits,
                     std::span<const MatchRecord> records) {
  out += '{';
  if (!quotedFile.empty()) {
    out += "\"file\":"sv;
    out += quotedFile;
    out += ',';
  }
  out += "\"line\":"sv;
  JsonWriter::AppendNumber(out, line);
  bool any = false;
  for (std::size_t k = 0; k < hits.found.size(); ++k) {
    if (hits.found[k].empty()) continue;
    out += any ? ","sv : ",\"hits\":{"sv;
    any = true;
    out += json.QuotedKey(int(k + 1));
    out += ":["sv;
    bool first = true;
    for (int index : hits.found[k]) {
      if (!first) out += ',';
      first = false;
      out += json.QuotedTerm(int(k + 1), index);
    }
    out += ']';
  }
  if (any) out += '}';
  if (!records.empty()) {
    out += ",\"matches\":["sv;
    json.AppendMatches(out, records, true);
    out += ']';
  }
  out += "}\n"sv;
}

class JsonLineWriter final : public LineRecordWriter {
 public:
  JsonLineWriter(const JsonWriter& json, std::string_view name,
                 uint64_t firstLine, RecordBuffer& out)
      : json_(json),
        quotedFile_(QuotedName(name)),
        clean_(quotedFile_, firstLine),
        out_(out) {}

  void Clean(uint64_t count) override { clean_.AppendRun(count, out_); }

  void Hit(uint64_t line, const CheckHits& hits,
           std::span<const MatchRecord> records) override {
    AppendHitRecord(json_, out_.Settle(), quotedFile_, line, hits, records);
    out_.Resume();
    clean_.Skip();
  }

 private:
  const JsonWriter& json_;
  std::string quotedFile_;
  CleanRecord clean_;
  RecordBuffer& out_;
};

}  // namespace

JsonLineFormat::JsonLineFormat(const TermSet& terms)
    : json_(std::make_unique<const JsonWriter>(terms)) {}

JsonLineFormat::~JsonLineFormat() = default;

std::unique_ptr<LineRecordWriter> JsonLineFormat::Start(
    std::string_view name, uint64_t firstLine, RecordBuffer& out) const {
  return std::make_unique<JsonLineWriter>(*json_, name, firstLine, out);
}

void AppendLineRecord(std::string& out, std::string_view name, uint64_t line,
                      const CheckHits& hits,
                      std::span<const MatchRecord> records,
                      const TermSet& terms) {
  AppendHitRecord(JsonWriter(terms), out, QuotedName(name), line, hits,
                  records);
}

}  // namespace qalvoren
