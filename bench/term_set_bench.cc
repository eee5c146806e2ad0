// Large term sets: the matcher against a Hyperscan literal set of the same
// terms, in the same run, on the bench corpus (bench/make_corpus), GBK and
// UTF-8, hits alone and every match; and the cost of building each.
//
// Two sets: 10,000 distinct two- to four-character runs of Chinese taken
// from the corpus itself, and the 349,046 words of Debian's python3-jieba
// dictionary (its first column; skipped where the package is missing, and
// the few words GBK cannot hold are left out of both encodings).
//
// Hyperscan reports where each literal ends and does not know where
// characters begin, so it does less than the matcher: its hits are the
// literals seen, its matches every (end, literal) it reports. The build
// rows give the matcher's MemoryUsed() and Hyperscan's database plus
// scratch size as the counter `bytes`.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/matcher.h"
#include "text/encoding.h"
#include "text/gbk.h"

#ifdef QALVOREN_HAVE_HYPERSCAN
#include <hs/hs.h>
#endif

namespace qalvoren {
namespace {

// If this file is absent, JiebaTerms comes out empty, and Missing turns that into a skip for the
// jieba rows.
constexpr const char* kJiebaDict =
    "/usr/lib/python3/dist-packages/jieba/dict.txt";

// An unopenable path reads as an empty string; callers treat empty as missing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each file is read once and cached; std::map nodes never move, so the returned reference stays
// valid as other names are added.
const std::string& Corpus(const std::string& name) {
  static std::map<std::string, std::string> loaded;
  auto [it, added] = loaded.try_emplace(name);
  if (added)
    it->second = ReadFile(std::string(QALVOREN_CORPUS_DIR) + "/" + name);
  return it->second;
}

// A set's terms in both encodings, the same words in the same order.
struct TermSetBytes {
  // Parallel lists: index i in gbk and in utf8 is the same word, which Layouts relies on when it
  // reverses gbk[i].
  std::vector<std::string> gbk, utf8;
  const std::vector<std::string>& In(TextEncoding e) const {
    return e == TextEncoding::kGbk ? gbk : utf8;
  }
};

// 10,000 distinct runs of 2 to 4 two-byte characters of the GBK corpus,
// from places spread through its first megabyte.
const TermSetBytes& CorpusTerms() {
  static const TermSetBytes set = [] {
    TermSetBytes out;
    const std::string& text = Corpus("gbk-1m.txt");
    std::vector<std::size_t> starts;
    // Byte offset of every character start, stepping by the length given by each lead byte.
    for (std::size_t i = 0; i < text.size();
         i += GbkCharLength(uint8_t(text[i]))) {
      starts.push_back(i);
    }
    std::set<std::string> seen;
    uint32_t seed = 1;
    // Stops at 10,000 distinct terms or after ten million tries; more than 8 starts keeps k +
    // chars inside starts below.
    for (int tries = 0;
         tries < 10000000 && seen.size() < 10000 && starts.size() > 8;
         ++tries) {
      // A linear congruential step with a fixed seed of 1, so every run picks the same terms.
      seed = seed * 1103515245u + 12345u;
      // k lies in 0 to starts.size() - 6, and chars = 2 + (top 4 bits mod 3) lies in 2 to 4, so
      // starts[k + chars] is at most starts[size - 2].
      const std::size_t k = (seed >> 4) % (starts.size() - 5);
      const std::size_t chars = 2 + (seed >> 28) % 3;
      bool chinese = true;
      for (std::size_t c = 0; c < chars; ++c) {
        // A character counts as Chinese here when the next start lies exactly 2 bytes on; every
        // character of the run must pass.
        chinese = chinese && starts[k + c + 1] - starts[k + c] == 2;
      }
      if (!chinese) continue;
      // 2 * chars bytes from the first start, e.g. 3 characters give a 6-byte term.
      std::string term = text.substr(starts[k], 2 * chars);
      // Duplicates are dropped; the UTF-8 form is made before term is moved into the GBK list.
      if (seen.insert(term).second) {
        out.utf8.push_back(Utf8FromGbk(term));
        out.gbk.push_back(std::move(term));
      }
    }
    return out;
  }();
  return set;
}

const TermSetBytes& JiebaTerms() {
  static const TermSetBytes set = [] {
    TermSetBytes out;
    const std::string dict = ReadFile(kJiebaDict);
    std::size_t at = 0;
    while (at < dict.size()) {
      std::size_t end = dict.find('\n', at);
      if (end == dict.npos) end = dict.size();
      // Everything up to the first space is the word; a line without a space is taken whole, and
      // an empty line gives an empty word, which is skipped.
      const std::string line = dict.substr(at, end - at);
      at = end + 1;
      const std::string word = line.substr(0, line.find(' '));
      if (word.empty()) continue;
      std::string gbk = GbkFromUtf8(word);
      // A '?' that appears in the GBK form but not in the word marks a character GBK could not
      // hold; such a word is dropped from both lists so they stay aligned.
      if (gbk.find('?') != std::string::npos &&
          word.find('?') == std::string::npos) {
        continue;
      }
      out.utf8.push_back(word);
      out.gbk.push_back(std::move(gbk));
    }
    return out;
  }();
  return set;
}

const TermSetBytes* SetNamed(const std::string& name) {
  // Any name other than "jieba", including "corpus10k", selects the corpus set.
  return name == "jieba" ? &JiebaTerms() : &CorpusTerms();
}

std::vector<MatcherTerm> Listing(const std::vector<std::string>& terms) {
  std::vector<MatcherTerm> listing;
  listing.reserve(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // Every term gets 1 and its own index in the list as its last field.
    listing.push_back({terms[i], 1, int(i)});
  }
  return listing;
}

const TermMatcher& MatcherOf(const std::string& set, TextEncoding encoding) {
  static std::map<
      std::pair<std::string, TextEncoding>,
      std::pair<std::vector<MatcherTerm>, std::unique_ptr<TermMatcher>>>
      built;
  // Built once per set and encoding, so the Scan rows time scanning only; the listing lives in the
  // same entry as the matcher, for as long as the matcher does.
  auto [it, added] = built.try_emplace({set, encoding});
  if (added) {
    it->second.first = Listing(SetNamed(set)->In(encoding));
    it->second.second = TermMatcher::Build(it->second.first, 1, encoding);
  }
  return *it->second.second;
}

const char* CorpusOf(TextEncoding encoding) {
  return encoding == TextEncoding::kGbk ? "gbk-1m.txt" : "utf8-1m.txt";
}

// Why a row cannot run, or empty.
std::string Missing(const std::string& set, TextEncoding encoding) {
  if (Corpus(CorpusOf(encoding)).empty()) {
    return "missing bench/corpus; run bench/make_corpus";
  }
  // The GBK list is checked; it always has the same length as the UTF-8 one.
  if (SetNamed(set)->gbk.empty()) return std::string("no ") + kJiebaDict;
  return {};
}

void Scan(benchmark::State& state, std::string set, TextEncoding encoding,
          bool matches) {
  if (const std::string why = Missing(set, encoding); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::string& text = Corpus(CorpusOf(encoding));
  // The first call builds the matcher here, before the timed loop starts.
  const TermMatcher& matcher = MatcherOf(set, encoding);
  std::size_t found = 0;
  for (auto _ : state) {
    if (matches) {
      const auto all = matcher.FindMatches(text);
      // found keeps the count from the last iteration; passing the data to DoNotOptimize keeps the
      // result from being optimized away.
      found = all.size();
      benchmark::DoNotOptimize(all.data());
    } else {
      const CheckHits hits = matcher.FindHits(text);
      // In hits mode, found is the size of found[0].
      found = hits.found[0].size();
      benchmark::DoNotOptimize(hits.found.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["found"] = double(found);
}

void Build(benchmark::State& state, std::string set, TextEncoding encoding) {
  if (const std::string why = Missing(set, encoding); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  // The listing is made once, outside the loop, so only TermMatcher::Build is timed; bytes reports
  // the MemoryUsed of the last build.
  const std::vector<MatcherTerm> listing = Listing(SetNamed(set)->In(encoding));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto matcher = TermMatcher::Build(listing, 1, encoding);
    bytes = matcher->MemoryUsed();
    benchmark::DoNotOptimize(matcher.get());
  }
  state.counters["terms"] = double(listing.size());
  state.counters["bytes"] = double(bytes);
}

// Where the layouts cross: the first `count` corpus terms (or, rare, the
// same backwards), each layout, every match of the megabyte (hits alone
// would stop early, the terms being the corpus's own).
void Layouts(benchmark::State& state, TextEncoding encoding) {
  if (const std::string why = Missing("corpus10k", encoding); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const TermSetBytes& set = CorpusTerms();
  std::vector<std::string> terms;
  // range(0) is how many of the corpus terms to take, in order, counted from the start of the set.
  for (std::size_t i = 0;
       i < set.gbk.size() && terms.size() < std::size_t(state.range(0)); ++i) {
    if (state.range(2) == 0) {
      terms.push_back(set.In(encoding)[i]);
      continue;
    }
    // Rare: the term's characters backwards, which mostly does not occur.
    std::string backwards;
    // Reverses by 2-byte steps; corpus terms are whole two-byte characters, so e.g. bytes AB CD EF
    // come out as EF CD AB, and the size being even ends the loop at 0.
    for (std::size_t c = set.gbk[i].size(); c >= 2; c -= 2) {
      backwards += set.gbk[i].substr(c - 2, 2);
    }
    // The reversal is done on GBK and converted afterwards, so both encodings get the same
    // reversed word.
    terms.push_back(encoding == TextEncoding::kGbk ? backwards
                                                   : Utf8FromGbk(backwards));
  }
  const std::vector<MatcherTerm> listing = Listing(terms);
  // range(1) chooses the layout: 0 gives windowed, 1 gives trie; the matcher is built before the
  // loop, so the build is not timed.
  const auto layout = state.range(1) == 0 ? TermMatcher::Layout::kWindowed
                                          : TermMatcher::Layout::kTrie;
  const auto matcher = TermMatcher::Build(listing, 1, encoding, layout);
  const std::string& text = Corpus(CorpusOf(encoding));
  for (auto _ : state) benchmark::DoNotOptimize(matcher->FindMatches(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.SetLabel(
      std::string(layout == TermMatcher::Layout::kTrie ? "trie" : "windowed") +
      (state.range(2) != 0 ? ", rare" : ""));
}

#ifdef QALVOREN_HAVE_HYPERSCAN

// Owns a compiled database and its scratch and frees both when destroyed; bytes is their combined
// size, reported as the counter of the build rows.
struct HsSet {
  hs_database_t* db = nullptr;
  hs_scratch_t* scratch = nullptr;
  std::size_t bytes = 0;
  ~HsSet() {
    hs_free_scratch(scratch);
    hs_free_database(db);
  }
};

// Literal ids are positions in terms, and explicit lengths let each pattern point straight into
// its string; the strings must outlive the compile call.
std::unique_ptr<HsSet> CompileHs(const std::vector<std::string>& terms) {
  std::vector<const char*> patterns;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags(terms.size(), 0), ids;
  for (const std::string& t : terms) {
    patterns.push_back(t.data());
    lengths.push_back(t.size());
    ids.push_back(unsigned(ids.size()));
  }
  auto set = std::make_unique<HsSet>();
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(patterns.data(), flags.data(), ids.data(),
                           lengths.data(), unsigned(patterns.size()),
                           HS_MODE_BLOCK, nullptr, &set->db,
                           &error) != HS_SUCCESS) {
    // On failure the error is freed and the half-made set is destroyed; callers read nullptr as a
    // failed compile.
    hs_free_compile_error(error);
    return nullptr;
  }
  hs_alloc_scratch(set->db, &set->scratch);
  std::size_t db = 0, scratch = 0;
  hs_database_size(set->db, &db);
  hs_scratch_size(set->scratch, &scratch);
  set->bytes = db + scratch;
  return set;
}

const HsSet* HsOf(const std::string& set, TextEncoding encoding) {
  static std::map<std::pair<std::string, TextEncoding>, std::unique_ptr<HsSet>>
      built;
  // Compiled once per set and encoding; a failed compile is cached as null and not retried, and
  // HsScan then skips the row.
  auto [it, added] = built.try_emplace({set, encoding});
  if (added) it->second = CompileHs(SetNamed(set)->In(encoding));
  return it->second.get();
}

// seen has one flag per literal id; count is how many distinct literals have been reported.
struct HsHits {
  std::vector<bool> seen;
  std::size_t count = 0;
};

void HsScan(benchmark::State& state, std::string set, TextEncoding encoding,
            bool matches) {
  if (const std::string why = Missing(set, encoding); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::string& text = Corpus(CorpusOf(encoding));
  const HsSet* hs = HsOf(set, encoding);
  if (hs == nullptr) {
    state.SkipWithError("hyperscan compile failed");
    return;
  }
  // Sizes seen so every id Hyperscan reports can index it.
  const std::size_t terms = SetNamed(set)->In(encoding).size();
  std::size_t found = 0;
  for (auto _ : state) {
    if (matches) {
      // Pairs of end offset and literal id; Hyperscan gives no start, so none is recorded.
      std::vector<std::pair<unsigned long long, unsigned>> all;
      hs_scan(
          hs->db, text.data(), unsigned(text.size()), 0, hs->scratch,
          [](unsigned id, unsigned long long, unsigned long long to, unsigned,
             void* context) {
            static_cast<decltype(all)*>(context)->emplace_back(to, id);
            return 0;
          },
          &all);
      found = all.size();
      benchmark::DoNotOptimize(all.data());
    } else {
      // A fresh record each iteration, so the count covers a single pass.
      HsHits hits{std::vector<bool>(terms), 0};
      hs_scan(
          hs->db, text.data(), unsigned(text.size()), 0, hs->scratch,
          [](unsigned id, unsigned long long, unsigned long long, unsigned,
             void* context) {
            auto& h = *static_cast<HsHits*>(context);
            // Only the first report of each literal counts, so found is the number of distinct
            // literals seen.
            if (!h.seen[id]) {
              h.seen[id] = true;
              ++h.count;
            }
            return 0;
          },
          &hits);
      found = hits.count;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["found"] = double(found);
}

void HsBuild(benchmark::State& state, std::string set, TextEncoding encoding) {
  if (const std::string why = Missing(set, encoding); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const auto& terms = SetNamed(set)->In(encoding);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto hs = CompileHs(terms);
    // Times the compile together with scratch allocation and the size queries; bytes is 0 if the
    // compile fails.
    bytes = hs ? hs->bytes : 0;
    benchmark::DoNotOptimize(hs.get());
  }
  state.counters["terms"] = double(terms.size());
  state.counters["bytes"] = double(bytes);
}

#endif

constexpr TextEncoding kGbk = TextEncoding::kGbk;
constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;

// Four rows per set, GBK or UTF-8 by hits or matches; #set passes the set's name as a string, e.g.
// SCAN_ROWS(Scan, jieba) gives the row jieba_gbk_hits for the set "jieba".
#define SCAN_ROWS(Fn, set)                                     \
  BENCHMARK_CAPTURE(Fn, set##_gbk_hits, #set, kGbk, false)     \
      ->Unit(benchmark::kMillisecond);                         \
  BENCHMARK_CAPTURE(Fn, set##_gbk_matches, #set, kGbk, true)   \
      ->Unit(benchmark::kMillisecond);                         \
  BENCHMARK_CAPTURE(Fn, set##_utf8_hits, #set, kUtf8, false)   \
      ->Unit(benchmark::kMillisecond);                         \
  BENCHMARK_CAPTURE(Fn, set##_utf8_matches, #set, kUtf8, true) \
      ->Unit(benchmark::kMillisecond)

// Two build rows per set, one for each encoding, with the set's name passed as a string as in
// SCAN_ROWS.
#define BUILD_ROWS(Fn, set)                                                    \
  BENCHMARK_CAPTURE(Fn, set##_gbk, #set, kGbk)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(Fn, set##_utf8, #set, kUtf8)->Unit(benchmark::kMillisecond)

// 5 term counts by 2 layouts by common or rare terms gives 20 rows for each encoding.
BENCHMARK_CAPTURE(Layouts, gbk, kGbk)
    ->ArgsProduct({{300, 1000, 2000, 4000, 8000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Layouts, utf8, kUtf8)
    ->ArgsProduct({{300, 1000, 2000, 4000, 8000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

SCAN_ROWS(Scan, corpus10k);
SCAN_ROWS(Scan, jieba);
BUILD_ROWS(Build, corpus10k);
BUILD_ROWS(Build, jieba);
#ifdef QALVOREN_HAVE_HYPERSCAN
SCAN_ROWS(HsScan, corpus10k);
SCAN_ROWS(HsScan, jieba);
BUILD_ROWS(HsBuild, corpus10k);
BUILD_ROWS(HsBuild, jieba);
#endif

}  // namespace
}  // namespace qalvoren
