// Placing matches against a walk one character at a time, on any text in
// any encoding: the placer given the text in random pieces, with random
// safe points, the placer on a whole text, and the walker to random
// targets, over or before a character they cut.
//
// Input: a byte choosing the encoding (low three bits) and how many of the
// characters are matches (the rest), a seed for the pieces, the safe points
// and the targets (four bytes), the offset and line where the text starts
// (four bytes, a shift, four bytes), and the text. For a Unicode encoding
// the text is made valid UTF-8 from the bytes: a byte below 0x80 is itself,
// any other takes two more to make a code point.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "search/placement.h"
#include "search/placement_model.h"
#include "search/position_walker.h"

namespace {

using namespace qalvoren;
using fuzz::Require;

using Place = models::WalkPlace;
using Model = models::WalkModel;

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string ValidUtf8(fuzz::FuzzInput& in) {
  std::string text;
  for (std::string_view rest = in.Rest(); !rest.empty();) {
    const uint8_t first = static_cast<uint8_t>(rest[0]);
    if (first < 0x80) {
      text += char(first);
      rest.remove_prefix(1);
      continue;
    }
    uint32_t cp = first & 0x7F;
    for (int k = 1; k < 3; ++k) {
      cp = (cp << 8) | (k < int(rest.size()) ? uint8_t(rest[k]) : 0);
    }
    rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
    cp = 0x80 + cp % (0x110000 - 0x80 - 0x800);
    if (cp >= 0xD800) cp += 0x800;  // past the surrogates
    AppendUtf8(text, cp);
  }
  return text;
}

// A little generator driven by the input's seed.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }

 private:
  uint32_t state_;
};

void RequireSame(const MatchRecord& got, const Place& want, const char* rule) {
  Require(got.offset == want.inputOffset && got.line == want.line &&
              got.column == want.column,
          rule);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const SourceEncoding source = SourceEncoding((flags & 7) % 5);
  const uint32_t density = flags >> 3;  // one character in density + 1
  const uint32_t seed = in.Word();
  uint64_t startOffset = in.Word();
  startOffset <<= in.Byte() % 32;
  const uint64_t startLine = 1 + uint64_t(in.Word()) * 3;
  const std::string text = TextEncodingOf(source) == TextEncoding::kGbk
                               ? std::string(in.Rest())
                               : ValidUtf8(in);

  // The matches, each at a character start, and where the model puts them.
  Random random(seed);
  std::vector<TermMatch> matches;
  std::vector<Place> want;
  Model model(source, startOffset, startLine);
  for (std::size_t at = 0; at < text.size();
       at += models::CharLength(text, at,
                                TextEncodingOf(source) == TextEncoding::kGbk)) {
    if (random.Next() % (density + 1) != 0) continue;
    model.Walk(text, at, true);
    matches.push_back({at, 1, 0});
    want.push_back(model.place());
  }

  std::vector<MatchRecord> whole;
  MatchPlacer::PlaceIn(text, source, startOffset, startLine, matches, whole);
  Require(whole.size() == want.size(), "PlaceIn places every match");
  for (std::size_t k = 0; k < whole.size(); ++k) {
    RequireSame(whole[k], want[k], "PlaceIn places as the model");
  }

  // In pieces; the safe point stays before the last byte given.
  MatchPlacer placer(source, startOffset, startLine);
  fuzz::BlockCuts cuts(seed);
  std::vector<MatchRecord> got;
  std::size_t fed = 0, safe = 0, next = 0;
  while (fed < text.size()) {
    const std::size_t piece = std::min(cuts.Next(), text.size() - fed);
    placer.Text(std::string_view(text).substr(fed, piece));
    fed += piece;
    if (fed == 0) continue;
    safe = std::max(safe, fed - 1 - random.Next() % fed);
    std::size_t end = next;
    while (end < matches.size() && matches[end].offset < safe) ++end;
    placer.Place({matches.begin() + next, matches.begin() + end}, safe, got);
    next = end;
  }
  placer.Place({matches.begin() + next, matches.end()}, text.size(), got);
  Require(got.size() == want.size(), "Place places every match");
  for (std::size_t k = 0; k < got.size(); ++k) {
    RequireSame(got[k], want[k], "Place places as the model");
  }

  // The walker to any target, over or before the character it cuts.
  PositionWalker walker(source, startOffset, startLine);
  Model walkModel(source, startOffset, startLine);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t target = at + random.Next() % 200;
    const bool overCrossing = random.Next() % 2;
    at = walker.Walk(text, at, target, overCrossing);
    walkModel.Walk(text, target, overCrossing);
    const Place& p = walkModel.place();
    Require(at == p.at && walker.inputOffset() == p.inputOffset &&
                walker.line() == p.line && walker.column() == p.column,
            "Walk stops where the model does");
    if (at < std::min(target, text.size()) && !overCrossing) {
      at = walker.Walk(text, at, target, true);
      walkModel.Walk(text, target, true);
    }
  }
  if (source == SourceEncoding::kUtf16LE ||
      source == SourceEncoding::kUtf16BE) {
    Model all(source, 0, 1);
    all.Walk(text, text.size(), true);
    Require(InputLengthOf(source, text) == all.place().inputOffset,
            "InputLengthOf counts UTF-16 bytes");
  }
  return 0;
}
