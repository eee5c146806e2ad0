// The matcher against the simple model on real Chinese text (bench/corpus,
// made by bench/make_corpus): 4 KiB, 1 MiB and 100 MiB, GBK and UTF-8.
// Throughput is per byte of input; the simple model runs few iterations on
// 100 MiB, where it takes seconds.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "check/block_masks.h"
#include "check/check.h"
#include "check/matcher.h"

namespace qalvoren {
namespace {

const std::string& Corpus(const std::string& name) {
  static std::map<std::string, std::string> loaded;
  auto [it, added] = loaded.try_emplace(name);
  if (added) {
    std::ifstream in(std::string(QALVOREN_CORPUS_DIR) + "/" + name,
                     std::ios::binary);
    it->second.assign(std::istreambuf_iterator<char>(in),
                      std::istreambuf_iterator<char>());
  }
  return it->second;
}

// Runs `body` over corpus file `name`, or skips when it is missing.
template <typename Body>
void OnCorpus(benchmark::State& state, const std::string& name, Body body) {
  const std::string& text = Corpus(name);
  if (text.empty()) {
    state.SkipWithError(
        ("missing bench/corpus/" + name + "; run bench/make_corpus").c_str());
    return;
  }
  for (auto _ : state) body(text);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.SetLabel(detail::ClassifierName(detail::ChosenClassifier()));
}

void MatcherHits(benchmark::State& state, const char* name,
                 TextEncoding encoding) {
  const TermMatcher& matcher = TermMatcher::For(encoding);
  OnCorpus(state, name, [&](const std::string& text) {
    benchmark::DoNotOptimize(matcher.FindHits(text));
  });
}

void MatcherMatches(benchmark::State& state, const char* name,
                    TextEncoding encoding) {
  const TermMatcher& matcher = TermMatcher::For(encoding);
  OnCorpus(state, name, [&](const std::string& text) {
    benchmark::DoNotOptimize(matcher.FindMatches(text));
  });
}

// Hits through a stream fed in 64 KiB blocks, as a file is read.
void StreamHits(benchmark::State& state, const char* name,
                TextEncoding encoding) {
  const TermMatcher& matcher = TermMatcher::For(encoding);
  OnCorpus(state, name, [&](const std::string& text) {
    MatchStream stream(matcher, false);
    const std::string_view all(text);
    for (std::size_t at = 0; at < all.size() && !stream.Saturated();
         at += 65536) {
      stream.Feed(all.substr(at, 65536));
    }
    stream.Finish();
    benchmark::DoNotOptimize(stream.Hits());
  });
}

void SimpleModel(benchmark::State& state, const char* name) {
  OnCorpus(state, name, [&](const std::string& text) {
    benchmark::DoNotOptimize(FindHitsBySearch(text));
  });
}

// The report as the window builds it, for a paragraph-sized text.
void ReportOf4K(benchmark::State& state) {
  OnCorpus(state, "gbk-4k.txt", [&](const std::string& text) {
    benchmark::DoNotOptimize(Report(FindHits(text)));
  });
}

constexpr TextEncoding kGbk = TextEncoding::kGbk;
constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;

BENCHMARK_CAPTURE(MatcherHits, gbk_4k, "gbk-4k.txt", kGbk);
BENCHMARK_CAPTURE(MatcherHits, utf8_4k, "utf8-4k.txt", kUtf8);
BENCHMARK_CAPTURE(MatcherMatches, gbk_4k, "gbk-4k.txt", kGbk);
BENCHMARK_CAPTURE(SimpleModel, gbk_4k, "gbk-4k.txt");
BENCHMARK(ReportOf4K);

BENCHMARK_CAPTURE(MatcherHits, gbk_1m, "gbk-1m.txt", kGbk);
BENCHMARK_CAPTURE(MatcherHits, utf8_1m, "utf8-1m.txt", kUtf8);
BENCHMARK_CAPTURE(MatcherMatches, gbk_1m, "gbk-1m.txt", kGbk);
BENCHMARK_CAPTURE(MatcherMatches, utf8_1m, "utf8-1m.txt", kUtf8);
BENCHMARK_CAPTURE(SimpleModel, gbk_1m, "gbk-1m.txt");

BENCHMARK_CAPTURE(MatcherHits, gbk_100m, "gbk-100m.txt", kGbk)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherHits, utf8_100m, "utf8-100m.txt", kUtf8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherMatches, gbk_100m, "gbk-100m.txt", kGbk)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherMatches, utf8_100m, "utf8-100m.txt", kUtf8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamHits, gbk_100m, "gbk-100m.txt", kGbk)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SimpleModel, gbk_100m, "gbk-100m.txt")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace qalvoren
