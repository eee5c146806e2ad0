// The figures of the encoding rule (decode/encoding_rule.h) on real Chinese
// text: how often GBK reads as UTF-8, and damaged UTF-8 as GBK. Prints
// counts, "N texts -> M misread"; run by hand.
//
//   encoding_rule_bench [--show] [PATH...]
//
// --show prints each text misread, bytes beyond ASCII escaped.
// PATHs are files or folders (walked), gzip-compressed or not; by default
// the Chinese fortunes and manual pages that tools/install-deps --bench
// installs. Texts that are not valid UTF-8, or hold no character beyond
// ASCII, are left out; the GBK versions are made by iconv, and texts it
// cannot convert are left out of the GBK counts. Random choices use a
// fixed seed, so runs compare.
#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decode/encoding_rule.h"
#include "text/encoding.h"

namespace {

using qalvoren::EncodingEvidence;
using qalvoren::SourceEncoding;
namespace fs = std::filesystem;

std::optional<std::string> ReadGzip(const fs::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0)
    out.append(buffer, got);
  const bool ok = got == 0;
  gzclose(file);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> ReadPlain(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> ToGbk(std::string_view utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == iconv_t(-1)) return std::nullopt;
  std::string out(utf8.size() + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
  iconv_close(cd);
  if (done == std::size_t(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
}

struct Count {
  const char* name;
  SourceEncoding want;
  uint64_t texts = 0;
  uint64_t misread = 0;
  uint64_t atEnd = 0;      // not settled before the input ended
  uint64_t validUtf8 = 0;  // GBK that is valid UTF-8 as well (no way to tell)
  uint64_t settleSum = 0;  // bytes fed when settled, over those settled
  uint64_t settleMax = 0;
  uint64_t misreadMaxSize = 0;  // the longest text misread
  bool show = false;            // print each text misread

  void Add(std::string_view bytes) {
    ++texts;
    EncodingEvidence evidence;
    // Fed a byte at a time, to see where the answer settles.
    std::size_t at = 0;
    while (at < bytes.size() && !evidence.Settled()) {
      evidence.Feed(bytes.substr(at++, 1));
    }
    if (evidence.Settled()) {
      const uint64_t settledAt = std::min<uint64_t>(at, bytes.size());
      settleSum += settledAt;
      settleMax = std::max(settleMax, settledAt);
    } else {
      ++atEnd;
    }
    evidence.Finish();
    if (evidence.Answer() != want) {
      ++misread;
      misreadMaxSize = std::max<uint64_t>(misreadMaxSize, bytes.size());
      if (show) {
        std::printf("misread (%s): ", name);
        for (const char c : bytes) {
          const auto b = static_cast<unsigned char>(c);
          if (b >= 0x20 && b < 0x7F) {
            std::putchar(c);
          } else {
            std::printf("\\x%02X", b);
          }
        }
        std::printf("\n");
      }
      if (want == SourceEncoding::kGbkAsIs &&
          !qalvoren::FindInvalidUtf8(bytes)) {
        ++validUtf8;
      }
    }
  }

  void Print() const {
    const uint64_t settled = texts - atEnd;
    std::printf("%-44s %7llu texts -> %5llu misread", name,
                (unsigned long long)texts, (unsigned long long)misread);
    if (validUtf8) {
      std::printf(" (%llu valid UTF-8)", (unsigned long long)validUtf8);
    }
    if (misread) {
      std::printf(", none longer than %llu bytes",
                  (unsigned long long)misreadMaxSize);
    }
    std::printf("; %llu decided at the end", (unsigned long long)atEnd);
    if (settled) {
      std::printf("; settled within %llu bytes (mean), %llu (most)",
                  (unsigned long long)(settleSum / settled),
                  (unsigned long long)settleMax);
    }
    std::printf("\n");
  }
};

// The sayings of a fortune file: the texts between lines of "%".
std::vector<std::string_view> Sayings(std::string_view file) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  while (begin < file.size()) {
    std::size_t end = file.find("\n%\n", begin);
    if (end == std::string_view::npos) end = file.size();
    const std::string_view saying = file.substr(begin, end + 1 - begin);
    if (HasHighByte(saying)) out.push_back(saying);
    begin = end + 3;
  }
  return out;
}

std::string Damaged(std::string text, int bytes, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> place(0, text.size() - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (int i = 0; i < bytes; ++i) text[place(random)] = char(value(random));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> roots;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--show") {
      show = true;
    } else {
      roots.emplace_back(argv[i]);
    }
  }
  if (roots.empty()) {
    roots = {"/usr/share/games/fortunes", "/usr/share/man/zh_CN",
             "/usr/share/man/zh_TW"};
  }
  struct Text {
    std::string bytes;
    bool fortunes;
  };
  std::vector<Text> texts;
  std::set<fs::path> seen;
  uint64_t leftOut = 0;
  const auto take = [&](const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error || !seen.insert(real).second) return;
    if (real.extension() == ".dat") return;  // a fortune file's index
    const bool gz = real.extension() == ".gz";
    std::optional<std::string> bytes = gz ? ReadGzip(real) : ReadPlain(real);
    if (!bytes || !HasHighByte(*bytes) || qalvoren::FindInvalidUtf8(*bytes)) {
      ++leftOut;
      return;
    }
    const bool fortunes = real.string().find("fortunes") != std::string::npos;
    texts.push_back({std::move(*bytes), fortunes});
  };
  for (const fs::path& root : roots) {
    std::error_code error;
    if (fs::is_directory(root, error)) {
      for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (entry.is_regular_file(error)) take(entry.path());
      }
    } else {
      take(root);
    }
  }
  if (texts.empty()) {
    std::fprintf(stderr, "encoding_rule_bench: no Chinese UTF-8 text found\n");
    return 2;
  }

  constexpr SourceEncoding kGbk = SourceEncoding::kGbkAsIs;
  constexpr SourceEncoding kUtf8 = SourceEncoding::kUtf8Lossy;
  Count gbkFiles{"GBK, whole files", kGbk};
  Count gbkSayings{"GBK, each saying", kGbk};
  Count gbkPieces{"GBK, pieces of 20-200 bytes cut anywhere", kGbk};
  Count utf8Files{"UTF-8, whole files", kUtf8};
  Count damaged1{"UTF-8 files, 1 random byte damaged", kUtf8};
  Count damaged10{"UTF-8 files, 10 random bytes damaged", kUtf8};
  Count damaged100{"UTF-8 files, 100 random bytes damaged", kUtf8};
  Count sayings1{"UTF-8 sayings, 1 random byte damaged", kUtf8};
  for (Count* count : {&gbkFiles, &gbkSayings, &gbkPieces, &utf8Files,
                       &damaged1, &damaged10, &damaged100, &sayings1}) {
    count->show = show;
  }
  uint64_t notGbk = 0;
  std::mt19937 random(20240601);
  for (const Text& text : texts) {
    utf8Files.Add(text.bytes);
    damaged1.Add(Damaged(text.bytes, 1, random));
    damaged10.Add(Damaged(text.bytes, 10, random));
    damaged100.Add(Damaged(text.bytes, 100, random));
    if (text.fortunes) {
      for (std::string_view saying : Sayings(text.bytes)) {
        sayings1.Add(Damaged(std::string(saying), 1, random));
        if (const auto gbk = ToGbk(saying)) gbkSayings.Add(*gbk);
      }
    }
    const std::optional<std::string> gbk = ToGbk(text.bytes);
    if (!gbk) {
      ++notGbk;
      continue;
    }
    gbkFiles.Add(*gbk);
    // One piece for every 500 bytes, of pieces that hold GBK at all.
    std::uniform_int_distribution<std::size_t> length(20, 200);
    for (std::size_t n = gbk->size() / 500 + 1; n > 0; --n) {
      const std::size_t size = std::min(length(random), gbk->size());
      std::uniform_int_distribution<std::size_t> start(0, gbk->size() - size);
      const std::string_view piece =
          std::string_view(*gbk).substr(start(random), size);
      if (HasHighByte(piece)) gbkPieces.Add(piece);
    }
  }
  std::printf(
      "%zu UTF-8 texts with Chinese (%llu files left out: not UTF-8 or "
      "ASCII only); %llu of them iconv cannot make GBK\n",
      texts.size(), (unsigned long long)leftOut, (unsigned long long)notGbk);
  for (const Count* count : {&gbkFiles, &gbkSayings, &gbkPieces, &utf8Files,
                             &damaged1, &damaged10, &damaged100, &sayings1}) {
    count->Print();
  }
  return 0;
}
