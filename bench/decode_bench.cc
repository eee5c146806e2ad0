// Validating and transcoding input on the corpus (bench/corpus, made by
// bench/make_corpus): GBK validation of 100 MiB and UTF-16 to UTF-8 of the
// same text, fed in 64 KiB blocks as a file is read, wide and plain paths.
// Throughput is per byte of input.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "text/gbk_validator.h"
#include "text/utf16_transcoder.h"

namespace qalvoren {
namespace {

// Block size the corpus is fed in; 65536 is even, so in the UTF-16 rows no block ends inside a
// 16-bit unit, and 100 MiB splits into exactly 1600 blocks.
constexpr std::size_t kBlock = 65536;

std::string Load(const char* name) {
  // A missing corpus file opens as a failed stream and yields an empty string, which the
  // benchmarks turn into a skip.
  std::ifstream in(std::string(QALVOREN_CORPUS_DIR) + "/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// The UTF-8 corpus as UTF-16LE (it holds no character above U+FFFF).
const std::string& Utf16Corpus() {
  // Built once, on first use, and shared by the three kernel rows, so the conversion stays outside
  // every timed loop.
  static const std::string text = [] {
    const std::string utf8 = Load("utf8-100m.txt");
    std::string out;
    // The output never exceeds twice the input: an ASCII byte becomes 2 bytes, and a 3-byte
    // character also becomes 2.
    out.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
      const auto b = [&](std::size_t k) {
        return uint32_t(static_cast<unsigned char>(utf8[i + k]));
      };
      uint32_t cp;
      if (b(0) < 0x80) {
        cp = b(0), i += 1;
      } else if (b(0) < 0xE0) {
        // Two-byte form, e.g. C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F), i += 2;
      } else {
        // Three-byte form, e.g. E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D.
        cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        i += 3;
      }
      // Low byte first, as UTF-16LE needs: U+4E2D is written 2D 4E.
      out.push_back(char(cp & 0xFF));
      out.push_back(char(cp >> 8));
    }
    return out;
  }();
  return text;
}

void GbkValidation(benchmark::State& state, bool wide) {
  static const std::string text = Load("gbk-100m.txt");
  // The corpus is loaded once for both rows; if it is empty, the row is skipped rather than timing
  // nothing.
  if (text.empty()) return state.SkipWithError("run bench/make_corpus");
  for (auto _ : state) {
    // A fresh validator each iteration, so no state carries over from the previous pass.
    GbkValidator validator(wide);
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
      benchmark::DoNotOptimize(
          validator.Feed(std::string_view(text).substr(at, kBlock)));
    }
    benchmark::DoNotOptimize(validator.Finish());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void Utf16ToUtf8(benchmark::State& state, Utf16Transcoder::Kernel kernel) {
  const std::string& text = Utf16Corpus();
  if (text.empty()) return state.SkipWithError("run bench/make_corpus");
  // Kernels this processor cannot run are skipped instead of timed.
  if (!Utf16Transcoder::KernelRuns(kernel)) {
    return state.SkipWithError("not on this processor");
  }
  for (auto _ : state) {
    Utf16Transcoder transcoder(false, kernel);
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
      benchmark::DoNotOptimize(
          transcoder.Feed(std::string_view(text).substr(at, kBlock)));
    }
    benchmark::DoNotOptimize(transcoder.Finish());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK_CAPTURE(GbkValidation, wide, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GbkValidation, plain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Utf16ToUtf8, avx512, Utf16Transcoder::Kernel::kAvx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Utf16ToUtf8, avx2, Utf16Transcoder::Kernel::kAvx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Utf16ToUtf8, plain, Utf16Transcoder::Kernel::kPlain)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qalvoren
