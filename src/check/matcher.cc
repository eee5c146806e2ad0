#include "check/matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <span>
#include <string>

#include "check/block_masks.h"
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

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

// The two stages of a scan: ClassifyBlocks marks the places where a
// character begins, where a short term (打, JB, ...) begins and where the
// window of a longer one may begin (its four bytes from `windowOffset`,
// hashed, have their bit set in `filter`: tested there with AVX-512
// gathers, else here), and only at those places are the terms compared in
// full.
struct TermMatcher::Impl {
  struct Listing {
    int category;  // 1 to 7
    int index;     // 0-based in CategoryTerms(category)
  };
  struct Term {
    std::string_view bytes;
    // Its listings in catalogue order, and the first of them in each of
    // its categories (one match per category), in `listings`.
    uint16_t listingsBegin = 0, listingsEnd = 0;
    uint16_t firstBegin = 0, firstEnd = 0;
    bool isShort = false;
    uint32_t hash = 0;  // of its window, when not short
  };
  std::vector<Term> terms;  // distinct terms
  std::vector<Listing> listings;
  // (list, index) of each listing to its distinct term.
  std::map<std::pair<int, int>, std::size_t> termOfListing;

  std::span<const Listing> ListingsOf(const Term& term) const {
    return {listings.data() + term.listingsBegin,
            listings.data() + term.listingsEnd};
  }
  std::span<const Listing> FirstListingsOf(const Term& term) const {
    return {listings.data() + term.firstBegin, listings.data() + term.firstEnd};
  }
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
};

TermMatcher::TermMatcher(std::span<const MatcherTerm> listed,
                         std::size_t listCount, TextEncoding encoding)
    : encoding_(encoding),
      listCount_(listCount),
      impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  // Every listing, grouped by its bytes (in list order within a group); a
  // few allocations in all, as a one-line check pays for this.
  struct Entry {
    std::string_view bytes;
    Impl::Listing listing;
  };
  std::vector<Entry> entries;
  entries.reserve(listed.size());
  for (const MatcherTerm& term : listed) {
    entries.push_back({term.bytes, {term.list, term.index}});
    maxTermLength_ = std::max(maxTermLength_, term.bytes.size());
  }
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
  impl.terms.reserve(entries.size());
  impl.listings.reserve(2 * entries.size());
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t end = i;
    while (end < entries.size() && entries[end].bytes == entries[i].bytes) {
      ++end;
    }
    Impl::Term term;
    term.bytes = entries[i].bytes;
    term.listingsBegin = uint16_t(impl.listings.size());
    for (std::size_t j = i; j < end; ++j) {
      impl.listings.push_back(entries[j].listing);
    }
    term.listingsEnd = term.firstBegin = uint16_t(impl.listings.size());
    for (std::size_t j = i; j < end; ++j) {
      if (j == i ||
          entries[j].listing.category != entries[j - 1].listing.category) {
        impl.listings.push_back(entries[j].listing);
      }
    }
    term.firstEnd = uint16_t(impl.listings.size());
    for (std::size_t j = i; j < end; ++j) {
      impl.termOfListing.emplace(
          std::pair{entries[j].listing.category, entries[j].listing.index},
          impl.terms.size());
    }
    impl.terms.push_back(term);
    i = end;
  }
  // In UTF-8 the window skips the first byte, the lead byte of a Chinese
  // character, which is nearly the same in all of them, for a byte of the
  // next character; every term that is not short must then be longer than
  // the window.
  detail::WindowFilter& window = impl.windowFilter;
  window.windowOffset = encoding == TextEncoding::kUtf8 ? 1 : 0;
  for (const Impl::Term& term : impl.terms) {
    if (term.bytes.size() >= kShortestWindowed && term.bytes.size() < 5) {
      window.windowOffset = 0;
    }
  }
  for (std::size_t t = 0; t < impl.terms.size(); ++t) {
    Impl::Term& term = impl.terms[t];
    if (term.bytes.size() < kShortestWindowed) {
      term.isShort = true;
      impl.shortTermIds.at(std::size_t(impl.shortTerms.count)) = uint16_t(t);
      impl.shortTerms.Add(Bytes(term.bytes), term.bytes.size());
      continue;
    }
    term.hash = detail::WindowHash(
        detail::LoadWindow(Bytes(term.bytes), window.windowOffset));
    impl.filter[term.hash >> 6] |= uint64_t{1} << (term.hash & 63);
    impl.byHash.emplace_back(term.hash, uint16_t(t));
  }
  std::sort(impl.byHash.begin(), impl.byHash.end());
  uint16_t before = 0;
  for (std::size_t w = 0; w < kFilterWords; ++w) {
    impl.bitsBefore[w] = before;
    before = uint16_t(before + std::popcount(impl.filter[w]));
  }
  for (std::size_t i = 0; i < impl.byHash.size(); ++i) {
    if (i == 0 || impl.byHash[i].first != impl.byHash[i - 1].first) {
      impl.bucketBegin.push_back(uint16_t(i));
    }
  }
  impl.bucketBegin.push_back(uint16_t(impl.byHash.size()));

  // In GBK the first byte mostly rules out ASCII and the third byte (the
  // second character's lead byte) some Chinese; in UTF-8 every Chinese
  // character passes any one byte, so only ASCII is ruled out.
  const std::vector<uint8_t> offsets = encoding == TextEncoding::kGbk
                                           ? std::vector<uint8_t>{0, 2}
                                           : std::vector<uint8_t>{0};
  for (uint8_t offset : offsets) {
    const std::size_t k = std::size_t(window.count++);
    window.offset[k] = offset;
    for (const Impl::Term& term : impl.terms) {
      if (!term.isShort) window.sets[k].Add(uint8_t(term.bytes[offset]));
    }
  }
  window.bits = impl.filter.data();
}

TermMatcher::~TermMatcher() = default;

std::unique_ptr<TermMatcher> TermMatcher::Build(
    std::span<const MatcherTerm> terms, std::size_t listCount,
    TextEncoding encoding) {
  return std::unique_ptr<TermMatcher>(
      new TermMatcher(terms, listCount, encoding));
}

const TermMatcher& TermMatcher::For(TextEncoding encoding) {
  return TermSet::Builtin()->Matcher(encoding);
}

CheckHits TermMatcher::HitsOf(const std::vector<TermMatch>& matches) const {
  CheckHits hits;
  hits.found.assign(listCount_, {});
  // A match is given at the first listing of its term in its list; every
  // listing of those bytes in that list is a hit.
  for (const TermMatch& m : matches) {
    auto& found = hits.found[std::size_t(m.category - 1)];
    const auto term = impl_->termOfListing.find({m.category, m.term});
    if (term == impl_->termOfListing.end()) continue;
    for (const Impl::Listing& listing :
         impl_->ListingsOf(impl_->terms[term->second])) {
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
        seen(impl->terms.size(), false),
        unseen(impl->terms.size()),
        shortTerms(impl->shortTerms),
        shortTermIds(impl->shortTermIds),
        filter(impl->filter.data()),
        windowFilter(impl->windowFilter) {}

  const TermMatcher* matcher;
  const Impl* impl;
  bool wantMatches;
  bool finished = false;
  std::vector<bool> seen;           // per distinct term
  std::vector<uint16_t> seenOrder;  // the terms seen, in the order seen
  std::size_t unseen;
  // What is still looked for. With only hits wanted, a term is dropped
  // once seen; the filter is then copied first.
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
    const Impl::Term& term = impl->terms[t];
    if (wantMatches) {
      for (const Impl::Listing& listing : impl->FirstListingsOf(term)) {
        matches.push_back({offset, listing.category, listing.index});
      }
      if (!seen[t]) {
        seen[t] = true;
        seenOrder.push_back(uint16_t(t));
        --unseen;
      }
      return true;
    }
    seen[t] = true;
    seenOrder.push_back(uint16_t(t));
    --unseen;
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

  // Clears the filter bit of `hash` once all of its terms have been seen.
  void Drop(uint32_t hash) {
    for (const auto& [termHash, t] : impl->TermsOfHash(hash)) {
      if (!seen[t]) return;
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
      if (!wantMatches && seen[t]) continue;
      const std::string_view bytes = impl->terms[t].bytes;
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

  // Looks up the places data[0, startsEnd); a term found must lie within
  // data[0, size). `start` says whether data[0] begins a character and is
  // advanced to say it of data[startsEnd]. False once saturated.
  bool Scan(const uint8_t* data, std::size_t size, std::size_t startsEnd,
            bool& start, uint64_t offset) {
    if (Saturated()) return false;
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
    for (const std::size_t t : seenOrder) {
      for (const Impl::Listing& listing : impl->ListingsOf(impl->terms[t])) {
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
  std::sort(state.matches.begin(), state.matches.end());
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
  std::sort(taken.begin(), taken.end());
  return taken;
}

uint64_t MatchStream::BytesFed() const { return state_->fed; }

std::vector<TermMatch> FindMatchesBySearch(std::string_view text,
                                           TextEncoding encoding) {
  const bool utf8 = encoding == TextEncoding::kUtf8;
  std::vector<bool> charStart(text.size() + 1, utf8);
  for (std::size_t i = 0; !utf8 && i < text.size();
       i += GbkCharLength(static_cast<unsigned char>(text[i]))) {
    charStart[i] = true;
  }
  std::vector<TermMatch> matches;
  for (int k = 1; k <= kCategoryCount; ++k) {
    const auto& terms = utf8 ? CategoryTermsUtf8(k) : CategoryTerms(k);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      // A doubled term gives one match per place, at its first listing.
      if (std::find(terms.begin(), terms.begin() + long(i), terms[i]) !=
          terms.begin() + long(i)) {
        continue;
      }
      for (std::size_t at = text.find(terms[i]); at != text.npos;
           at = text.find(terms[i], at + 1)) {
        if (charStart[at]) matches.push_back({at, k, int(i)});
      }
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

CheckHits HitsOfMatches(const std::vector<TermMatch>& matches) {
  return TermMatcher::For(TextEncoding::kGbk).HitsOf(matches);
}

}  // namespace qalvoren
