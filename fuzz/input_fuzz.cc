// The input decoding as the command uses it, on any bytes cut into blocks
// anywhere: the text and the error (offset and cause) are those of decoding
// the whole input in one block, and agree with a simple model of each
// encoding; and the rule that weighs UTF-8 against GBK answers the same
// whatever the blocks it is fed.
//
// Input: a byte choosing the encoding (auto, or one of the six, as the
// command settles them), four bytes seeding the block sizes, then the
// input itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decode/encoding_rule.h"
#include "decode/input_decoder.h"
#include "fuzz_input.h"
#include "text/encoding.h"
#include "text/gbk_validator.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

struct Decoded {
  std::string text;
  std::optional<uint64_t> errorAt;
  std::string cause;
  uint64_t replaced = 0;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

// Decodes `input`, cut where `cuts` says (one block when `cuts` is null).
Decoded Decode(SourceEncoding encoding, std::size_t mark,
               std::string_view input, fuzz::BlockCuts* cuts) {
  InputDecoder decoder(encoding, mark);
  Decoded out;
  std::size_t at = 0;
  do {
    const std::size_t block = cuts ? cuts->Next() : input.size();
    const auto text = decoder.Decode(input.substr(at, block));
    at += std::min(block, input.size() - at);
    if (!text) {
      out.text.clear();
      out.errorAt = decoder.error().offset;
      out.cause = decoder.error().cause;
      return out;
    }
    out.text += *text;
  } while (at < input.size());
  if (!decoder.Finish()) {
    out.text.clear();
    out.errorAt = decoder.error().offset;
    out.cause = decoder.error().cause;
  }
  out.text += decoder.Rest();
  out.replaced = decoder.replacedBytes();
  return out;
}

// GBK as the stepping reads it: 0x80 and 0xFF where a character begins
// become "?".
std::string GbkModel(std::string_view input) {
  std::string text(input);
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x80 || byte == 0xFF) text[at] = '?';
    at += byte >= 0x81 && byte <= 0xFE ? 2 : 1;
  }
  return text;
}

// UTF-8 with each byte outside a well-formed character as 0x1A: at each
// place, the character is the one of up to four bytes that alone is valid.
std::string Utf8LossyModel(std::string_view input) {
  std::string text;
  for (std::size_t at = 0; at < input.size();) {
    std::size_t length = 1;
    while (length <= 4 && (at + length > input.size() ||
                           FindInvalidUtf8(input.substr(at, length)))) {
      ++length;
    }
    if (length > 4) {
      text.push_back('\x1A');
      ++at;
    } else {
      text.append(input.substr(at, length));
      at += length;
    }
  }
  return text;
}

// UTF-16 to UTF-8, or where it fails: an unpaired surrogate at its offset,
// else an odd last byte at its offset (the pair or unit it would finish).
std::optional<uint64_t> Utf16Model(std::string_view input, std::size_t mark,
                                   bool big, std::string* text) {
  auto unit = [&](std::size_t at) -> uint32_t {
    const auto b = [&](std::size_t i) {
      return uint32_t(static_cast<unsigned char>(input[i]));
    };
    return big ? (b(at) << 8) | b(at + 1) : b(at) | (b(at + 1) << 8);
  };
  std::size_t at = mark;
  while (at + 2 <= input.size()) {
    const uint32_t first = unit(at);
    if (first >= 0xDC00 && first <= 0xDFFF) return at;
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (at + 4 > input.size()) return at;  // cut short at the end
      const uint32_t second = unit(at + 2);
      if (second < 0xDC00 || second > 0xDFFF) return at;
      AppendUtf8(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), *text);
      at += 4;
    } else {
      AppendUtf8(first, *text);
      at += 2;
    }
  }
  if (at < input.size()) return at;
  return std::nullopt;
}

Decoded Model(SourceEncoding encoding, std::size_t mark,
              std::string_view input) {
  Decoded out;
  std::optional<uint64_t> bad;
  switch (encoding) {
    case SourceEncoding::kGbkAsIs:
      out.text = GbkModel(input);
      break;
    case SourceEncoding::kGbkStrict: {
      GbkValidator validator;
      bad = validator.Feed(input);
      if (!bad) bad = validator.Finish();
      out.text = GbkModel(input);
      out.cause = "not valid GBK";
      break;
    }
    case SourceEncoding::kUtf8:
      bad = FindInvalidUtf8(input.substr(mark));
      if (bad) *bad += mark;
      out.text = input.substr(mark);
      out.cause = "not valid UTF-8";
      break;
    case SourceEncoding::kUtf8Lossy:
      out.text = Utf8LossyModel(input.substr(mark));
      out.replaced =
          uint64_t(std::count(out.text.begin(), out.text.end(), '\x1A') -
                   std::count(input.begin() + mark, input.end(), '\x1A'));
      break;
    case SourceEncoding::kUtf16LE:
    case SourceEncoding::kUtf16BE:
      bad = Utf16Model(input, mark, encoding == SourceEncoding::kUtf16BE,
                       &out.text);
      break;
  }
  if (bad) {
    out.text.clear();
    out.errorAt = bad;
  } else {
    out.cause.clear();
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput fuzzInput(data, size);
  const uint8_t choice = fuzzInput.Byte();
  const uint32_t seed = fuzzInput.Word();
  const std::string_view input = fuzzInput.Rest();

  // How the command settles an input's encoding: forced, or auto (a mark,
  // else the bytes weighed as UTF-8, damaged or not, against GBK).
  SourceEncoding encoding;
  std::size_t mark = 0;
  switch (choice % 7) {
    case 0: {
      const EncodingPlan guess = GuessEncoding(input);
      encoding = guess.source;
      mark = guess.markLength;
      break;
    }
    case 1:
      encoding = SourceEncoding::kGbkAsIs;
      break;
    case 2:
      encoding = SourceEncoding::kGbkStrict;
      break;
    case 3:
      encoding = SourceEncoding::kUtf8;
      mark = StartsWith(input, "\xEF\xBB\xBF") ? 3 : 0;
      break;
    case 4:
      encoding = SourceEncoding::kUtf16LE;
      mark = StartsWith(input, "\xFF\xFE") ? 2 : 0;
      break;
    case 5:
      encoding = SourceEncoding::kUtf16BE;
      mark = StartsWith(input, "\xFE\xFF") ? 2 : 0;
      break;
    default:
      encoding = SourceEncoding::kUtf8Lossy;
      mark = StartsWith(input, "\xEF\xBB\xBF") ? 3 : 0;
      break;
  }

  // The rule's answer depends on the bytes alone, not on the blocks.
  if (choice % 7 == 0) {
    const SourceEncoding answer = DecideEncoding(input);
    EncodingEvidence evidence;
    fuzz::BlockCuts evidenceCuts(seed ^ 0x5A5A5A5Au);
    std::optional<SourceEncoding> settled;
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t block = evidenceCuts.Next();
      evidence.Feed(input.substr(at, block));
      at += std::min(block, input.size() - at);
      if (settled) {
        Require(evidence.Answer() == *settled, "a settled answer stays");
      } else if (evidence.Settled()) {
        settled = evidence.Answer();
      }
    }
    Require(evidence.fed() == input.size(), "every byte counted as fed");
    evidence.Finish();
    Require(evidence.Settled() && evidence.Answer() == answer,
            "the answer in blocks is the whole input's");
  }

  const Decoded whole = Decode(encoding, mark, input, nullptr);
  fuzz::BlockCuts cuts(seed);
  Require(Decode(encoding, mark, input, &cuts) == whole,
          "decoding in blocks gives the text and error of one block");

  const Decoded model = Model(encoding, mark, input);
  Require(whole.errorAt == model.errorAt, "error offset as the model's");
  Require(whole.text == model.text, "text as the model's");
  Require(whole.replaced == model.replaced, "bytes replaced as the model's");
  if (encoding != SourceEncoding::kUtf16LE &&
      encoding != SourceEncoding::kUtf16BE) {
    Require(whole.cause == model.cause, "cause as the model's");
  }
  if (!whole.errorAt && TextEncodingOf(encoding) == TextEncoding::kUtf8) {
    Require(!FindInvalidUtf8(whole.text), "UTF-8 text is valid");
  }
  return 0;
}
