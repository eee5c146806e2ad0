// Placing matches on the corpus (bench/corpus, made by bench/make_corpus):
// the character counter over 100 MiB of GBK and of UTF-8 text with each
// implementation this processor runs, and the walker stopping every 3000
// bytes, about as often as the matches of `--format json` on that text.
// Throughput is per byte of text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "search/position_walker.h"
#include "text/char_counter.h"

namespace qalvoren {
namespace {

std::string Load(const char* name) {
  std::ifstream in(std::string(QALVOREN_CORPUS_DIR) + "/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

const std::string& Corpus(bool gbk) {
  static const std::string gbkText = Load("gbk-100m.txt");
  static const std::string utf8Text = Load("utf8-100m.txt");
  return gbk ? gbkText : utf8Text;
}

void Count(benchmark::State& state, bool gbk, CharCounter counter) {
  const std::string& text = Corpus(gbk);
  if (text.empty()) return state.SkipWithError("run bench/make_corpus");
  if (!CharCounterRuns(counter)) return state.SkipWithError("not here");
  for (auto _ : state) {
    benchmark::DoNotOptimize(gbk ? CountGbkCharsWith(counter, text)
                                 : CountUtf8CharsWith(counter, text));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void Walk(benchmark::State& state, bool gbk) {
  const std::string& text = Corpus(gbk);
  if (text.empty()) return state.SkipWithError("run bench/make_corpus");
  const SourceEncoding source =
      gbk ? SourceEncoding::kGbkAsIs : SourceEncoding::kUtf8;
  for (auto _ : state) {
    PositionWalker walker(source, 0, 1);
    for (std::size_t at = 0; at < text.size();) {
      at = walker.Walk(text, at, at + 3000, true);
    }
    benchmark::DoNotOptimize(walker.column());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK_CAPTURE(Count, gbk_portable, true, CharCounter::kPortable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, gbk_sse2, true, CharCounter::kSse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, gbk_avx2, true, CharCounter::kAvx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, utf8_portable, false, CharCounter::kPortable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, utf8_sse2, false, CharCounter::kSse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, utf8_avx2, false, CharCounter::kAvx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, gbk, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, utf8, false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qalvoren
