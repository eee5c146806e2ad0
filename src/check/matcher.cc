#include "check/matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <tuple>

#include "check/block_masks.h"
#include "check/catalogue.h"
#include "check/term_set.h"
#include "text/gbk.h"

namespace qalvoren {
namespace {

using detail::BlockMasks;
using detail::ShortTermSet;

using detail::kFilterWords;

// Terms shorter than this are left to the classifier's full comparison.
constexpr std::size_t kShortestWindowed = 4;
// How far past a block the classifier and the lookup stage read.
constexpr std::size_t kSlack = 8;
// Blocks classified in one go, before their places are looked up.
constexpr std::size_t kChunkBlocks = 32;
// Smaller blocks are gathered before being scanned.
constexpr std::size_t kSmallBlock = 256;
// The most distinct terms the windowed layout takes. Past this the
// filter's bits are set at too many places, and a place costs more there
// than a walk of the trie (term_set_bench's Layouts rows: on the corpus's
// own runs the two meet between 1000 and 2000 terms; on rarer terms the
// windowed one leads to about 4000).
constexpr std::size_t kMostWindowedTerms = 2000;
// Up to this many distinct terms, the terms seen are a bitmap (8 KiB at
// most); above it a hash set that grows with what is seen, so that a check
// of one line does not clear a bit per term of a large set.
constexpr std::size_t kMostDenseSeen = 65536;

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Sorts matches as FindMatches gives them. Found mostly in order of
// offset, as the windowed layout finds them, only the few at one offset
// need sorting.
void SortMatches(std::vector<TermMatch>& matches) {
  auto run = matches.begin();
  for (auto m = matches.begin(); m != matches.end(); ++m) {
    if (m->offset == run->offset) continue;
    if (m->offset < run->offset) {
      std::sort(matches.begin(), matches.end());
      return;
    }
    if (m - run > 1) std::sort(run, m);
    run = m;
  }
  if (matches.end() - run > 1) std::sort(run, matches.end());
}

// The terms seen by one scan.
class SeenSet {
 public:
  explicit SeenSet(std::size_t terms) : dense_(terms <= kMostDenseSeen) {
    if (dense_) bits_.assign((terms + 63) / 64, 0);
  }

  bool Contains(uint32_t t) const {
    if (dense_) return (bits_[t >> 6] >> (t & 63)) & 1;
    if (table_.empty()) return false;
    for (std::size_t i = Slot(t);; i = (i + 1) & (table_.size() - 1)) {
      if (table_[i] == t + 1) return true;
      if (table_[i] == 0) return false;
    }
  }

  // False when `t` was seen before.
  bool Insert(uint32_t t) {
    if (dense_) {
      uint64_t& word = bits_[t >> 6];
      const uint64_t bit = uint64_t{1} << (t & 63);
      if (word & bit) return false;
      word |= bit;
      return true;
    }
    if (2 * (count_ + 1) > table_.size()) Grow();
    for (std::size_t i = Slot(t);; i = (i + 1) & (table_.size() - 1)) {
      if (table_[i] == t + 1) return false;
      if (table_[i] == 0) {
        table_[i] = t + 1;
        ++count_;
        return true;
      }
    }
  }

 private:
  std::size_t Slot(uint32_t t) const {
    return std::size_t((t * 0x9E3779B1u) >> shift_) & (table_.size() - 1);
  }

  void Grow() {
    std::vector<uint32_t> old(std::max<std::size_t>(64, 2 * table_.size()), 0);
    old.swap(table_);
    shift_ = 32 - std::countr_zero(table_.size());
    count_ = 0;
    for (uint32_t entry : old) {
      if (entry != 0) Insert(entry - 1);
    }
  }

  bool dense_;
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> table_;  // term + 1, 0 for an empty slot
  std::size_t count_ = 0;
  int shift_ = 26;
};

// A trie of the terms' bytes as a double array: the child of slot s on
// byte c is slot base[s] + c when that slot's check is s. A step is two
// loads from one 8-byte slot, whatever the number of terms; the top bit of
// the check, read with it, says whether a term ends there, and only then
// is `termAt` read. About 12 bytes a distinct prefix in all.
struct ByteTrie {
  static constexpr uint32_t kEnds = uint32_t{1} << 31;
  static constexpr int32_t kParent = int32_t(~kEnds);
  struct Slot {
    int32_t base = 0;  // 0 for a slot without children
    // The parent, with kEnds where a term ends; -1 for a free slot, -2 for
    // the root.
    int32_t check = -1;
  };
  std::vector<Slot> slots;
  std::vector<uint32_t> termAt;  // per slot: distinct term + 1 ending there
  // The first two steps in one load, as every walk takes them: the slot
  // that bytes b0, b1 lead to from the root at afterTwo[b0 << 8 | b1], or
  // -1; and the one-byte terms, by their byte.
  std::vector<int32_t> afterTwo;
  std::array<uint64_t, 4> endsAtOne{};

  // `terms`: distinct and sorted.
  void Build(const std::vector<std::string_view>& terms);

 private:
  struct Node {
    int32_t slot;
    uint32_t lo, hi;  // its terms, which share its first `depth` bytes
    uint32_t depth;
  };
  int32_t PlaceChildren(std::span<const uint8_t> children);
  void Reserve(std::size_t size) {
    if (slots.size() < size) slots.resize(std::max(size, 2 * slots.size()));
  }

  std::size_t nextFree_ = 1;
  std::size_t end_ = 1;  // past the last slot a step can reach
};

// The first base at or past nextFree_ that puts every child on a free
// slot. Where the slots scanned past were nearly all taken, later
// searches start further on, so that building stays close to linear.
int32_t ByteTrie::PlaceChildren(std::span<const uint8_t> children) {
  std::size_t pos = std::max<std::size_t>(nextFree_, children[0] + 1);
  std::size_t taken = 0;
  bool firstFree = true;
  for (;; ++pos) {
    Reserve(pos + 257);
    if (slots[pos].check != -1) {
      ++taken;
      continue;
    }
    if (firstFree) {
      nextFree_ = pos;
      firstFree = false;
    }
    const std::size_t base = pos - children[0];
    bool fits = true;
    for (uint8_t c : children.subspan(1)) {
      if (slots[base + c].check != -1) {
        fits = false;
        break;
      }
    }
    if (fits) break;
  }
  if (20 * taken >= 19 * (pos - nextFree_ + 1)) nextFree_ = pos;
  const std::size_t base = pos - children[0];
  end_ = std::max(end_, base + 256);
  return int32_t(base);
}

void ByteTrie::Build(const std::vector<std::string_view>& terms) {
  slots.assign(1024, Slot{});
  slots[0].check = -2;
  std::vector<Node> stack{{0, 0, uint32_t(terms.size()), 0}};
  std::vector<uint8_t> children;
  std::vector<uint32_t> childLo;
  std::vector<std::pair<int32_t, uint32_t>> ends;  // (slot, term + 1)
  while (!stack.empty()) {
    Node node = stack.back();
    stack.pop_back();
    // Sorted: the term that ends here comes first.
    if (node.lo < node.hi && terms[node.lo].size() == node.depth) {
      slots[std::size_t(node.slot)].check =
          int32_t(uint32_t(slots[std::size_t(node.slot)].check) | kEnds);
      ends.emplace_back(node.slot, node.lo + 1);
      ++node.lo;
    }
    if (node.lo == node.hi) continue;
    children.clear();
    childLo.clear();
    for (uint32_t i = node.lo; i < node.hi; ++i) {
      const uint8_t c = uint8_t(terms[i][node.depth]);
      if (children.empty() || children.back() != c) {
        children.push_back(c);
        childLo.push_back(i);
      }
    }
    childLo.push_back(node.hi);
    const int32_t base = PlaceChildren(children);
    slots[std::size_t(node.slot)].base = base;
    for (std::size_t k = children.size(); k-- > 0;) {
      const int32_t child = base + children[k];
      slots[std::size_t(child)].check = node.slot;
      stack.push_back({child, childLo[k], childLo[k + 1], node.depth + 1});
    }
  }
  slots.resize(std::max(end_, std::size_t(256)));
  slots.shrink_to_fit();
  termAt.assign(slots.size(), 0);
  for (const auto& [slot, term] : ends) termAt[std::size_t(slot)] = term;
  afterTwo.assign(std::size_t{1} << 16, -1);
  for (int b0 = 0; b0 < 256; ++b0) {
    const int32_t first = slots[0].base + b0;
    const int32_t check = slots[std::size_t(first)].check;
    if ((check & kParent) != 0) continue;
    if (check < 0) {
      endsAtOne[std::size_t(b0 >> 6)] |= uint64_t{1} << (b0 & 63);
    }
    for (int b1 = 0; b1 < 256; ++b1) {
      const int32_t second = slots[std::size_t(first)].base + b1;
      if ((slots[std::size_t(second)].check & kParent) == first) {
        afterTwo[std::size_t(b0 << 8 | b1)] = second;
      }
    }
  }
}

}  // namespace

// Two layouts. The windowed one, for sets the size of the built-in lists:
// ClassifyBlocks marks the places where a character begins, where a short
// term (打, JB, ...) begins and where the window of a longer one may begin
// (its four bytes from `windowOffset`, hashed, have their bit set in
// `filter`: tested there with AVX-512 gathers, else here), and only at
// those places are the terms compared in full. The trie, for larger sets:
// at every place where a character begins, the text's bytes are followed
// down `trie` for as long as some term goes on.
struct TermMatcher::Impl {
  struct Listing {
    int category;  // list, 1-based
    int index;     // 0-based in its list
  };
  // Listings of distinct term t: listings[listingsBegin[t],
  // listingsBegin[t + 1]), sorted by list then index. The first of each
  // list is the one its matches are given at.
  std::vector<uint32_t> listingsBegin;
  std::vector<Listing> listings;
  // The distinct term of each listing, by list then index; kNone for an
  // index with no listing.
  static constexpr uint32_t kNone = ~uint32_t{0};
  std::vector<std::vector<uint32_t>> termOfIndex;

  std::size_t termCount() const { return listingsBegin.size() - 1; }
  std::span<const Listing> ListingsOf(std::size_t t) const {
    return {listings.data() + listingsBegin[t],
            listings.data() + listingsBegin[t + 1]};
  }

  bool trie = false;
  ByteTrie byteTrie;

  // The windowed layout.
  struct Windowed {
    std::string_view bytes;
    bool isShort = false;
    uint32_t hash = 0;  // of its window, when not short
  };
  std::vector<Windowed> windowed;  // per distinct term
  ShortTermSet shortTerms;
  std::array<uint16_t, ShortTermSet::kCapacity> shortTermIds{};
  detail::WindowFilter windowFilter;  // its bits are `filter`
  std::array<uint64_t, kFilterWords> filter{};
  std::vector<std::pair<uint32_t, uint16_t>> byHash;  // (hash, term), sorted
  // The terms of a hash whose filter bit is set, found without a search:
  // the set bits before it (those of the words before its word, and of its
  // own word below it) number its bucket, and the buckets' terms lie in
  // `byHash` from bucketBegin[bucket] to bucketBegin[bucket + 1].
  std::array<uint16_t, kFilterWords> bitsBefore{};
  std::vector<uint16_t> bucketBegin;

  std::span<const std::pair<uint32_t, uint16_t>> TermsOfHash(
      uint32_t hash) const {
    const uint32_t word = hash >> 6;
    const std::size_t bucket =
        bitsBefore[word] +
        std::size_t(
            std::popcount(filter[word] & ((uint64_t{1} << (hash & 63)) - 1)));
    return {byHash.data() + bucketBegin[bucket],
            byHash.data() + bucketBegin[bucket + 1]};
  }

  void BuildWindowed(const std::vector<std::string_view>& terms,
                     TextEncoding encoding);
};

void TermMatcher::Impl::BuildWindowed(
    const std::vector<std::string_view>& terms, TextEncoding encoding) {
  windowed.resize(terms.size());
  for (std::size_t t = 0; t < terms.size(); ++t) windowed[t].bytes = terms[t];
  // In UTF-8 the window skips the first byte, the lead byte of a Chinese
  // character, which is nearly the same in all of them, for a byte of the
  // next character; every term that is not short must then be longer than
  // the window.
  detail::WindowFilter& window = windowFilter;
  window.windowOffset = encoding == TextEncoding::kUtf8 ? 1 : 0;
  for (std::string_view term : terms) {
    if (term.size() >= kShortestWindowed && term.size() < 5) {
      window.windowOffset = 0;
    }
  }
  for (std::size_t t = 0; t < terms.size(); ++t) {
    Windowed& term = windowed[t];
    if (term.bytes.size() < kShortestWindowed) {
      term.isShort = true;
      shortTermIds.at(std::size_t(shortTerms.count)) = uint16_t(t);
      shortTerms.Add(Bytes(term.bytes), term.bytes.size());
      continue;
    }
    term.hash = detail::WindowHash(
        detail::LoadWindow(Bytes(term.bytes), window.windowOffset));
    filter[term.hash >> 6] |= uint64_t{1} << (term.hash & 63);
    byHash.emplace_back(term.hash, uint16_t(t));
  }
  std::sort(byHash.begin(), byHash.end());
  uint16_t before = 0;
  for (std::size_t w = 0; w < kFilterWords; ++w) {
    bitsBefore[w] = before;
    before = uint16_t(before + std::popcount(filter[w]));
  }
  for (std::size_t i = 0; i < byHash.size(); ++i) {
    if (i == 0 || byHash[i].first != byHash[i - 1].first) {
      bucketBegin.push_back(uint16_t(i));
    }
  }
  bucketBegin.push_back(uint16_t(byHash.size()));

  // In GBK the first byte mostly rules out ASCII and the third byte (the
  // second character's lead byte) some Chinese; in UTF-8 every Chinese
  // character passes any one byte, so only ASCII is ruled out.
  const std::vector<uint8_t> offsets = encoding == TextEncoding::kGbk
                                           ? std::vector<uint8_t>{0, 2}
                                           : std::vector<uint8_t>{0};
  for (uint8_t offset : offsets) {
    const std::size_t k = std::size_t(window.count++);
    window.offset[k] = offset;
    for (const Windowed& term : windowed) {
      if (!term.isShort) window.sets[k].Add(uint8_t(term.bytes[offset]));
    }
  }
  window.bits = filter.data();
}

TermMatcher::TermMatcher(std::span<const MatcherTerm> listed,
                         std::size_t listCount, TextEncoding encoding,
                         Layout layout)
    : encoding_(encoding),
      listCount_(listCount),
      impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  // Every listing, grouped by its bytes (then by list and index); a few
  // allocations in all, as a one-line check pays for this.
  struct Entry {
    std::string_view bytes;
    Impl::Listing listing;
  };
  std::vector<Entry> entries;
  entries.reserve(listed.size());
  impl.termOfIndex.resize(listCount);
  for (const MatcherTerm& term : listed) {
    entries.push_back({term.bytes, {term.list, term.index}});
    maxTermLength_ = std::max(maxTermLength_, term.bytes.size());
    auto& ofIndex = impl.termOfIndex.at(std::size_t(term.list - 1));
    if (ofIndex.size() <= std::size_t(term.index)) {
      ofIndex.resize(std::size_t(term.index) + 1, Impl::kNone);
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.bytes, a.listing.category, a.listing.index) <
           std::tie(b.bytes, b.listing.category, b.listing.index);
  });
  std::vector<std::string_view> terms;  // distinct, sorted
  impl.listings.reserve(entries.size());
  impl.listingsBegin.reserve(entries.size() + 1);
  std::size_t shortCount = 0;
  bool singleBytes = false;  // which the short-term classifier cannot take
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].bytes != entries[i - 1].bytes) {
      impl.listingsBegin.push_back(uint32_t(impl.listings.size()));
      terms.push_back(entries[i].bytes);
      if (entries[i].bytes.size() < kShortestWindowed) ++shortCount;
      if (entries[i].bytes.size() == 1) singleBytes = true;
    }
    const Impl::Listing& listing = entries[i].listing;
    impl.listings.push_back(listing);
    impl.termOfIndex[std::size_t(listing.category - 1)]
                    [std::size_t(listing.index)] = uint32_t(terms.size() - 1);
  }
  impl.listingsBegin.push_back(uint32_t(impl.listings.size()));
  std::vector<Entry>().swap(entries);

  const bool windowedFits = terms.size() <= 65535 && !singleBytes &&
                            shortCount <= std::size_t(ShortTermSet::kCapacity);
  impl.trie = layout == Layout::kTrie || !windowedFits ||
              (layout == Layout::kAuto && terms.size() > kMostWindowedTerms);
  if (impl.trie) {
    impl.byteTrie.Build(terms);
  } else {
    impl.BuildWindowed(terms, encoding);
  }
}

TermMatcher::~TermMatcher() = default;

std::unique_ptr<TermMatcher> TermMatcher::Build(
    std::span<const MatcherTerm> terms, std::size_t listCount,
    TextEncoding encoding, Layout layout) {
  return std::unique_ptr<TermMatcher>(
      new TermMatcher(terms, listCount, encoding, layout));
}

const TermMatcher& TermMatcher::For(TextEncoding encoding) {
  return TermSet::Builtin()->Matcher(encoding);
}

TermMatcher::Layout TermMatcher::layout() const {
  return impl_->trie ? Layout::kTrie : Layout::kWindowed;
}

std::size_t TermMatcher::MemoryUsed() const {
  const Impl& impl = *impl_;
  std::size_t bytes = sizeof(TermMatcher) + sizeof(Impl) +
                      impl.listingsBegin.capacity() * sizeof(uint32_t) +
                      impl.listings.capacity() * sizeof(Impl::Listing) +
                      impl.byteTrie.slots.capacity() * sizeof(ByteTrie::Slot) +
                      impl.byteTrie.afterTwo.capacity() * sizeof(int32_t) +
                      impl.byteTrie.termAt.capacity() * sizeof(uint32_t) +
                      impl.windowed.capacity() * sizeof(Impl::Windowed) +
                      impl.byHash.capacity() * sizeof(impl.byHash[0]) +
                      impl.bucketBegin.capacity() * sizeof(uint16_t);
  for (const auto& ofIndex : impl.termOfIndex) {
    bytes += ofIndex.capacity() * sizeof(uint32_t);
  }
  return bytes;
}

CheckHits TermMatcher::HitsOf(const std::vector<TermMatch>& matches) const {
  CheckHits hits;
  hits.found.assign(listCount_, {});
  // A match is given at the first listing of its term in its list; every
  // listing of those bytes in that list is a hit.
  for (const TermMatch& m : matches) {
    if (m.category < 1 || std::size_t(m.category) > listCount_) continue;
    const auto& ofIndex = impl_->termOfIndex[std::size_t(m.category - 1)];
    if (m.term < 0 || std::size_t(m.term) >= ofIndex.size() ||
        ofIndex[std::size_t(m.term)] == Impl::kNone) {
      continue;
    }
    auto& found = hits.found[std::size_t(m.category - 1)];
    for (const Impl::Listing& listing :
         impl_->ListingsOf(ofIndex[std::size_t(m.term)])) {
      if (listing.category == m.category) found.push_back(listing.index);
    }
  }
  for (auto& found : hits.found) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
  return hits;
}

struct MatchStream::State {
  using Impl = TermMatcher::Impl;

  State(const TermMatcher& m, bool wantMatches)
      : matcher(&m),
        impl(&m.impl()),
        wantMatches(wantMatches),
        seen(impl->termCount()),
        unseen(impl->termCount()),
        shortTerms(impl->shortTerms),
        shortTermIds(impl->shortTermIds),
        filter(impl->filter.data()),
        windowFilter(impl->windowFilter) {}

  const TermMatcher* matcher;
  const Impl* impl;
  bool wantMatches;
  bool finished = false;
  SeenSet seen;                     // distinct terms
  std::vector<uint32_t> seenOrder;  // the terms seen, in the order seen
  std::size_t unseen;
  // What is still looked for in the windowed layout. With only hits
  // wanted, a term is dropped once seen; the filter is then copied first.
  ShortTermSet shortTerms;
  std::array<uint16_t, ShortTermSet::kCapacity> shortTermIds;
  const uint64_t* filter;
  detail::WindowFilter windowFilter;  // with `filter`
  std::unique_ptr<uint64_t[]> ownFilter;
  std::vector<TermMatch> matches;
  // The end of what was fed, whose places have not been looked at because
  // a term there may go on in the next block. Shorter than the longest term.
  std::string pending;
  uint64_t pendingOffset = 0;
  bool pendingStart = true;  // whether pending[0] begins a character
  uint64_t fed = 0;

  bool Saturated() const { return !wantMatches && unseen == 0; }

  // Records term `t` at `offset`. False once every term has been seen and
  // only hits are wanted: scanning can stop.
  bool Found(std::size_t t, uint64_t offset) {
    if (wantMatches) {
      Matched(uint32_t(t), offset);
      return true;
    }
    if (!seen.Insert(uint32_t(t))) return true;
    seenOrder.push_back(uint32_t(t));
    --unseen;
    if (impl->trie) return unseen != 0;
    const Impl::Windowed& term = impl->windowed[t];
    if (term.isShort) {
      for (int k = 0; k < shortTerms.count; ++k) {
        if (shortTermIds[std::size_t(k)] != t) continue;
        shortTerms.Remove(k);
        shortTermIds[std::size_t(k)] =
            shortTermIds[std::size_t(shortTerms.count)];
        break;
      }
    } else {
      Drop(term.hash);
    }
    return unseen != 0;
  }

  // A match of term `t` at `offset`, when matches are wanted: one per list
  // it is in, at its first listing there.
  [[gnu::always_inline]] void Matched(uint32_t t, uint64_t offset) {
    int list = 0;
    for (const Impl::Listing& listing : impl->ListingsOf(t)) {
      if (listing.category == list) continue;
      list = listing.category;
      matches.push_back({offset, listing.category, listing.index});
    }
    if (seen.Insert(t)) {
      seenOrder.push_back(t);
      --unseen;
    }
  }

  // Found for the trie, kept small enough to be inlined in its walk.
  bool FoundInTrie(uint32_t t, uint64_t offset) {
    if (wantMatches) {
      Matched(t, offset);
      return true;
    }
    if (!seen.Insert(t)) return true;
    seenOrder.push_back(t);
    return --unseen != 0;
  }

  // Clears the filter bit of `hash` once all of its terms have been seen.
  void Drop(uint32_t hash) {
    for (const auto& [termHash, t] : impl->TermsOfHash(hash)) {
      if (!seen.Contains(t)) return;
    }
    if (!ownFilter) {
      ownFilter = std::make_unique<uint64_t[]>(kFilterWords);
      std::memcpy(ownFilter.get(), impl->filter.data(),
                  kFilterWords * sizeof(uint64_t));
      filter = windowFilter.bits = ownFilter.get();
    }
    ownFilter[hash >> 6] &= ~(uint64_t{1} << (hash & 63));
  }

  // Compares the terms whose window hashes to `hash` at data[at].
  // Out of line: it runs at few places, and the loop that calls it stays
  // tight.
  [[gnu::noinline]] bool VerifyWindowed(const uint8_t* data, std::size_t size,
                                        std::size_t at, uint32_t hash,
                                        uint64_t offset) {
    for (const auto& [termHash, term] : impl->TermsOfHash(hash)) {
      const std::size_t t = term;
      if (!wantMatches && seen.Contains(term)) continue;
      const std::string_view bytes = impl->windowed[t].bytes;
      if (bytes.size() <= size - at &&
          std::memcmp(data + at, bytes.data(), bytes.size()) == 0 &&
          !Found(t, offset + at)) {
        return false;
      }
    }
    return true;
  }

  // Looks up the places of one block, data[at] onwards: `starts` are those
  // where a character begins and the classifier's filter passes (the bit is
  // tested again: it may have been cleared since, or not tested),
  // `shortHits` those where a short term may begin.
  bool LookUp(const uint8_t* data, std::size_t size, std::size_t at,
              uint64_t starts, uint64_t shortHits, uint64_t offset) {
    const int windowOffset = windowFilter.windowOffset;
    const uint64_t* bits = filter;
    while (starts != 0) {
      const std::size_t j = std::size_t(std::countr_zero(starts));
      starts &= starts - 1;
      const uint32_t hash =
          detail::WindowHash(detail::LoadWindow(data + at + j, windowOffset));
      if (detail::FilterHas(bits, hash)) {
        if (!VerifyWindowed(data, size, at + j, hash, offset)) return false;
        bits = filter;  // may have been copied
      }
    }
    while (shortHits != 0) {
      const std::size_t j = at + std::size_t(std::countr_zero(shortHits));
      shortHits &= shortHits - 1;
      // Four bytes are readable at any place of a block.
      const uint32_t first = detail::LoadWindow(data + j, 0);
      // Downwards, as finding a term may move the last one into its slot.
      for (int k = shortTerms.count - 1; k >= 0; --k) {
        const auto slot = std::size_t(k);
        if (((first ^ shortTerms.value[slot]) & shortTerms.mask[slot]) == 0 &&
            shortTerms.length[slot] <= size - j &&
            !Found(shortTermIds[slot], offset + j)) {
          return false;
        }
      }
    }
    return true;
  }

  // Classifies `blocks` blocks from data[pos] and looks up their places
  // before `startsEnd`. `start` is advanced to the last place looked at or
  // past the blocks, whichever comes first.
  bool ScanBlocks(const uint8_t* data, std::size_t size, std::size_t pos,
                  std::size_t blocks, std::size_t startsEnd, bool& start,
                  uint64_t offset) {
    BlockMasks masks[kChunkBlocks];
    bool startAfter = start;
    detail::ClassifyBlocks(matcher->encoding(), data + pos, blocks, startAfter,
                           shortTerms, windowFilter, masks);
    // Only the last block can reach startsEnd; its places from there on are
    // left to the next scan.
    BlockMasks& last = masks[blocks - 1];
    const std::size_t left = startsEnd - (pos + 64 * (blocks - 1));
    if (left < 64) {
      start = (last.starts >> left) & 1;
      last.starts &= (uint64_t{1} << left) - 1;
    } else {
      start = startAfter;
    }
    for (std::size_t b = 0; b < blocks; ++b) {
      const uint64_t windowed = masks[b].starts & masks[b].windowed;
      const uint64_t shortHits = masks[b].starts & masks[b].shortTerms;
      if ((windowed | shortHits) != 0 &&
          !LookUp(data, size, pos + 64 * b, windowed, shortHits, offset)) {
        return false;
      }
    }
    return true;
  }

  // Follows the trie from data[at] for as long as a term goes on. The
  // matches of one place are sorted here, so that the trie's matches are
  // in order as found.
  bool Walk(const uint8_t* data, std::size_t size, std::size_t at,
            uint64_t offset) {
    const ByteTrie& trie = impl->byteTrie;
    const ByteTrie::Slot* slots = trie.slots.data();
    const std::size_t before = matches.size();
    int32_t s = 0;
    std::size_t j = at;
    if (at + 1 < size) {
      const uint8_t b0 = data[at];
      if (((trie.endsAtOne[b0 >> 6] >> (b0 & 63)) & 1) != 0 &&
          !FoundInTrie(trie.termAt[std::size_t(slots[0].base + b0)] - 1,
                       offset + at)) {
        return false;
      }
      s = trie.afterTwo[std::size_t(b0) << 8 | data[at + 1]];
      if (s < 0) return true;
      if (slots[s].check < 0 &&
          !FoundInTrie(trie.termAt[std::size_t(s)] - 1, offset + at)) {
        return false;
      }
      j = at + 2;
    }
    for (; j < size; ++j) {
      const int32_t next = slots[s].base + data[j];
      const int32_t check = slots[next].check;
      if ((check & ByteTrie::kParent) != s) break;
      s = next;
      if (check < 0 &&
          !FoundInTrie(trie.termAt[std::size_t(s)] - 1, offset + at)) {
        return false;
      }
    }
    if (matches.size() - before > 1) {
      std::sort(matches.begin() + std::ptrdiff_t(before), matches.end());
    }
    return true;
  }

  // Scan for the trie layout: every character start is walked from.
  bool ScanTrie(const uint8_t* data, std::size_t size, std::size_t startsEnd,
                bool& start, uint64_t offset) {
    if (matcher->encoding() == TextEncoding::kUtf8) {
      for (std::size_t at = 0; at < startsEnd; ++at) {
        if ((data[at] & 0xC0) != 0x80 && !Walk(data, size, at, offset)) {
          return false;
        }
      }
      return true;
    }
    std::size_t at = start ? 0 : 1;
    for (; at < startsEnd; at += GbkCharLength(data[at])) {
      if (!Walk(data, size, at, offset)) return false;
    }
    start = at == startsEnd;
    return true;
  }

  // Looks up the places data[0, startsEnd); a term found must lie within
  // data[0, size). `start` says whether data[0] begins a character and is
  // advanced to say it of data[startsEnd]. False once saturated.
  bool Scan(const uint8_t* data, std::size_t size, std::size_t startsEnd,
            bool& start, uint64_t offset) {
    if (Saturated()) return false;
    if (impl->trie) return ScanTrie(data, size, startsEnd, start, offset);
    std::size_t pos = 0;
    while (pos < startsEnd && pos + 64 + kSlack <= size) {
      const std::size_t blocks =
          std::min({kChunkBlocks, (size - kSlack - pos) / 64,
                    (startsEnd - pos + 63) / 64});
      if (!ScanBlocks(data, size, pos, blocks, startsEnd, start, offset)) {
        return false;
      }
      pos += 64 * blocks;
    }
    if (pos >= startsEnd) return true;
    // The last places, copied so that blocks and windows can be read whole
    // (the zeros after the text match no term).
    uint8_t tail[2 * 64 + kSlack + 8] = {};
    const std::size_t rest = size - pos;  // < 64 + kSlack
    std::memcpy(tail, data + pos, rest);
    return ScanBlocks(tail, rest, 0, (startsEnd - pos + 63) / 64,
                      startsEnd - pos, start, offset + pos);
  }

  void Feed(std::string_view block) {
    fed += block.size();
    if (finished || block.empty() || Saturated()) return;
    const std::size_t keep = matcher->MaxTermLength() - 1;
    if (block.size() < kSmallBlock) {
      pending += block;
      if (pending.size() > keep) {
        const std::size_t end = pending.size() - keep;
        if (!Scan(Bytes(pending), pending.size(), end, pendingStart,
                  pendingOffset)) {
          return;
        }
        pending.erase(0, end);
        pendingOffset += end;
      }
      return;
    }
    // The places left from before, with enough of this block to finish any
    // term that begins there.
    if (!pending.empty()) {
      const std::size_t end = pending.size();
      pending += block.substr(0, keep);
      if (!Scan(Bytes(pending), pending.size(), end, pendingStart,
                pendingOffset)) {
        return;
      }
      pendingOffset += end;
    }
    const std::size_t end = block.size() - keep;
    if (!Scan(Bytes(block), block.size(), end, pendingStart, pendingOffset)) {
      return;
    }
    pending.assign(block.substr(end));
    pendingOffset += end;
  }

  void Finish() {
    if (!finished && !Saturated()) {
      Scan(Bytes(pending), pending.size(), pending.size(), pendingStart,
           pendingOffset);
    }
    pending.clear();
    finished = true;
  }

  CheckHits Hits() const {
    CheckHits hits;
    hits.found.assign(matcher->listCount(), {});
    for (const uint32_t t : seenOrder) {
      for (const Impl::Listing& listing : impl->ListingsOf(t)) {
        hits.found[std::size_t(listing.category - 1)].push_back(listing.index);
      }
    }
    for (auto& found : hits.found) std::sort(found.begin(), found.end());
    return hits;
  }
};

CheckHits TermMatcher::FindHits(std::string_view text) const {
  MatchStream::State state(*this, false);
  bool start = true;
  state.Scan(Bytes(text), text.size(), text.size(), start, 0);
  return state.Hits();
}

std::vector<TermMatch> TermMatcher::FindMatches(std::string_view text) const {
  MatchStream::State state(*this, true);
  bool start = true;
  state.Scan(Bytes(text), text.size(), text.size(), start, 0);
  if (!impl_->trie) SortMatches(state.matches);
  return std::move(state.matches);
}

MatchStream::MatchStream(const TermMatcher& matcher, bool wantMatches)
    : state_(std::make_unique<State>(matcher, wantMatches)) {}
MatchStream::~MatchStream() = default;
MatchStream::MatchStream(MatchStream&&) noexcept = default;
MatchStream& MatchStream::operator=(MatchStream&&) noexcept = default;

void MatchStream::Feed(std::string_view block) { state_->Feed(block); }

void MatchStream::Finish() { state_->Finish(); }

bool MatchStream::Saturated() const { return state_->Saturated(); }

CheckHits MatchStream::Hits() const { return state_->Hits(); }

std::vector<TermMatch> MatchStream::TakeMatches() {
  std::vector<TermMatch> taken;
  taken.swap(state_->matches);
  if (!state_->impl->trie) SortMatches(taken);
  return taken;
}

uint64_t MatchStream::BytesFed() const { return state_->fed; }

std::vector<TermMatch> FindMatchesBySearch(std::string_view text,
                                           std::span<const MatcherTerm> terms,
                                           TextEncoding encoding) {
  const bool utf8 = encoding == TextEncoding::kUtf8;
  std::vector<bool> charStart(text.size() + 1, utf8);
  for (std::size_t i = 0; !utf8 && i < text.size();
       i += GbkCharLength(static_cast<unsigned char>(text[i]))) {
    charStart[i] = true;
  }
  // Bytes listed more than once in a list give one match per place, at
  // their listing of lowest index there.
  std::vector<MatcherTerm> firsts(terms.begin(), terms.end());
  const auto key = [](const MatcherTerm& t) {
    return std::tie(t.bytes, t.list, t.index);
  };
  std::sort(firsts.begin(), firsts.end(),
            [&](const MatcherTerm& a, const MatcherTerm& b) {
              return key(a) < key(b);
            });
  std::vector<TermMatch> matches;
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    if (i > 0 && firsts[i].bytes == firsts[i - 1].bytes &&
        firsts[i].list == firsts[i - 1].list) {
      continue;
    }
    const std::string_view bytes = firsts[i].bytes;
    for (std::size_t at = text.find(bytes); at != text.npos;
         at = text.find(bytes, at + 1)) {
      if (charStart[at])
        matches.push_back({at, firsts[i].list, firsts[i].index});
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

std::vector<TermMatch> FindMatchesBySearch(std::string_view text,
                                           TextEncoding encoding) {
  const bool utf8 = encoding == TextEncoding::kUtf8;
  std::vector<MatcherTerm> terms;
  for (int k = 1; k <= kCategoryCount; ++k) {
    const auto& listed = utf8 ? CategoryTermsUtf8(k) : CategoryTerms(k);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      terms.push_back({listed[i], k, int(i)});
    }
  }
  return FindMatchesBySearch(text, terms, encoding);
}

CheckHits HitsOfMatches(const std::vector<TermMatch>& matches) {
  return TermMatcher::For(TextEncoding::kGbk).HitsOf(matches);
}

}  // namespace qalvoren
