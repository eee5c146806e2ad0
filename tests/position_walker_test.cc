// The bulk walk against a walk one character at a time, on random text
// cut at random places.
#include "cli/position_walker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qalvoren::cli {
namespace {

struct Place {
  std::size_t at;
  uint64_t inputOffset, line, column;
  friend bool operator==(const Place&, const Place&) = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "at " << p.at << ", offset " << p.inputOffset << ", line "
             << p.line << ", column " << p.column;
}

// The rules, one character at a time.
class ModelWalker {
 public:
  explicit ModelWalker(SourceEncoding source) : source_(source) {}

  void Walk(const std::string& text, std::size_t target, bool overCrossing) {
    while (p_.at < std::min(target, text.size())) {
      const unsigned char lead = static_cast<unsigned char>(text[p_.at]);
      std::size_t length = 1;
      if (TextEncodingOf(source_) == TextEncoding::kGbk) {
        if (lead >= 0x80 && p_.at + 1 < text.size() &&
            text[p_.at + 1] != '\n') {
          length = 2;
        }
      } else {
        length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      }
      if (p_.at + length > target && !overCrossing) return;
      p_.inputOffset += InputCharLength(source_, lead, length);
      if (lead == '\n') {
        ++p_.line;
        p_.column = 1;
      } else {
        ++p_.column;
      }
      p_.at += length;
    }
  }

  const Place& place() const { return p_; }

 private:
  SourceEncoding source_;
  Place p_{0, 0, 1, 1};
};

// Random text with many line ends, as the decoder gives it: valid UTF-8
// for Unicode inputs, any bytes for GBK.
std::string RandomText(std::mt19937& random, SourceEncoding source,
                       std::size_t size) {
  static const char* const kPieces[] = {"a",
                                        "\n",
                                        "\n\n",
                                        "abcdefghijkl",
                                        "\xC3\xA9",
                                        "\xE7\xA7\x92",
                                        "\xF0\x9F\x98\x80"};
  std::string text;
  while (text.size() < size) {
    if (TextEncodingOf(source) == TextEncoding::kGbk) {
      const unsigned roll = random() % 8;
      text += roll < 3   ? char(0x81 + random() % 0x7E)
              : roll < 4 ? '\n'
                         : char('a' + random() % 26);
    } else {
      text += kPieces[random() % std::size(kPieces)];
    }
  }
  return text;
}

TEST(PositionWalker, BulkWalkAgreesWithOneCharacterAtATime) {
  std::mt19937 random(8);
  const SourceEncoding sources[] = {SourceEncoding::kGbkAsIs,
                                    SourceEncoding::kUtf8,
                                    SourceEncoding::kUtf16LE};
  for (const SourceEncoding source : sources) {
    for (int round = 0; round < 200; ++round) {
      const std::string text = RandomText(random, source, 1 + random() % 300);
      SCOPED_TRACE("encoding " + std::to_string(int(source)) + ", round " +
                   std::to_string(round));
      PositionWalker walker(source, 0, 1);
      ModelWalker model(source);
      std::size_t at = 0;
      while (at < text.size()) {
        const std::size_t target = at + random() % 40;
        const bool overCrossing = random() % 2;
        at = walker.Walk(text, at, target, overCrossing);
        model.Walk(text, target, overCrossing);
        ASSERT_EQ(
            (Place{at, walker.inputOffset(), walker.line(), walker.column()}),
            model.place())
            << "to " << target << (overCrossing ? " over" : " before");
        if (at < std::min(target, text.size()) && !overCrossing) {
          at = walker.Walk(text, at, target, true);  // step the cut one
          model.Walk(text, target, true);
        }
      }
    }
  }
}

TEST(PositionWalker, InputLengthOfUtf16CountsUnits) {
  // a, 秒 (one unit each) and 😀 (a surrogate pair).
  EXPECT_EQ(
      InputLengthOf(SourceEncoding::kUtf16LE, "a\xE7\xA7\x92\xF0\x9F\x98\x80"),
      8u);
  EXPECT_EQ(InputLengthOf(SourceEncoding::kUtf8, "a\xE7\xA7\x92"), 4u);
}

}  // namespace
}  // namespace qalvoren::cli
