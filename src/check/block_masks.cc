#include "check/block_masks.h"

#include <bit>
#include <cstring>
#include <utility>

#include "check/block_masks_x86.h"
#include "text/cpu_features.h"

namespace qalvoren::detail {

void ShortTermSet::Add(const uint8_t* term, std::size_t size) {
  std::memcpy(bytes[std::size_t(count)].data(), term, size);
  length[std::size_t(count)] = uint8_t(size);
  uint8_t padded[4] = {}, ones[4] = {};
  std::memcpy(padded, term, size);
  std::memset(ones, 0xFF, size);
  value[std::size_t(count)] = LoadWindow(padded, 0);
  mask[std::size_t(count)] = LoadWindow(ones, 0);
  ++count;
  AddBytes(term, size);
}

void ShortTermSet::AddBytes(const uint8_t* term, std::size_t size) {
  ++(size == 2 ? pairCount : tripleCount);
  for (std::size_t i = 0; i < size; ++i) {
    (size == 2 ? pairBytes[i] : tripleBytes[i]).Add(term[i]);
  }
}

void ShortTermSet::Remove(int slot) {
  --count;
  bytes[std::size_t(slot)] = bytes[std::size_t(count)];
  length[std::size_t(slot)] = length[std::size_t(count)];
  value[std::size_t(slot)] = value[std::size_t(count)];
  mask[std::size_t(slot)] = mask[std::size_t(count)];
  pairCount = tripleCount = 0;
  pairBytes = {};
  tripleBytes = {};
  for (int k = 0; k < count; ++k) {
    AddBytes(bytes[std::size_t(k)].data(), length[std::size_t(k)]);
  }
}

int ShortTermSet::Find(const uint8_t* at, std::size_t available) const {
  for (int k = 0; k < count; ++k) {
    const std::size_t size = length[std::size_t(k)];
    if (size <= available &&
        std::memcmp(at, bytes[std::size_t(k)].data(), size) == 0) {
      return k;
    }
  }
  return -1;
}

void ByteSet::Add(uint8_t byte) {
  const int h = byte >> 4;
  (h < 8 ? low : high)[byte & 15] |= uint8_t(1 << (h & 7));
  bits[byte >> 3] |= uint8_t(1 << (byte & 7));
}

bool ByteSet::Contains(uint8_t byte) const {
  const int h = byte >> 4;
  return ((h < 8 ? low : high)[byte & 15] >> (h & 7)) & 1;
}

namespace {

template <bool kGbk>
void ClassifyPortable(const uint8_t* data, std::size_t blocks, bool& start,
                      const ShortTermSet& terms, const WindowFilter& filter,
                      BlockMasks* out) {
  // Kept in a register through the blocks, whose chain it is.
  bool startsNext = start;
  for (std::size_t b = 0; b < blocks; ++b) {
    const uint8_t* p = data + 64 * b;
    uint64_t flagged = 0;  // GBK: high bytes; UTF-8: 10xxxxxx bytes
    uint64_t shortTerms = 0;
    uint64_t prefiltered = 0;
    for (int j = 0; j < 64; ++j) {
      const bool flag = kGbk ? p[j] >= 0x80 : (p[j] & 0xC0) == 0x80;
      flagged |= uint64_t(flag) << j;
      if (terms.Find(p + j, 3) >= 0) shortTerms |= uint64_t{1} << j;
      bool pass = true;
      for (int k = 0; k < filter.count; ++k) {
        pass = pass && filter.sets[std::size_t(k)].Contains(
                           p[j + filter.offset[std::size_t(k)]]);
      }
      prefiltered |= uint64_t(pass) << j;
    }
    const uint64_t starts = kGbk ? GbkStarts(flagged, startsNext) : ~flagged;
    uint64_t windowed = 0;
    for (uint64_t rest = starts & prefiltered; rest != 0; rest &= rest - 1) {
      const int j = std::countr_zero(rest);
      const uint32_t hash = WindowHash(LoadWindow(p + j, filter.windowOffset));
      windowed |= uint64_t(FilterHas(filter.bits, hash)) << j;
    }
    out[b].starts = starts;
    out[b].shortTerms = shortTerms;
    out[b].windowed = windowed;
  }
  start = startsNext;
}

Functions FunctionsOf(Classifier classifier) {
  switch (classifier) {
    case Classifier::kPortable:
      return {ClassifyPortable<true>, ClassifyPortable<false>};
    case Classifier::kSse2:
    case Classifier::kAvx2:
    case Classifier::kAvx512:
      return X86Functions(classifier);
  }
  return {};
}

struct Chosen {
  Classifier classifier;
  Functions functions;
};

const Chosen& TheChosen() {
  static const Chosen chosen = [] {
    const std::pair<Classifier, KernelLevel> classifiers[] = {
        {Classifier::kAvx512, KernelLevel::kAvx512},
        {Classifier::kAvx2, KernelLevel::kAvx2},
        {Classifier::kSse2, KernelLevel::kSse2}};
    for (const auto& [c, level] : classifiers) {
      if (KernelLevelAllowed(level) && FunctionsOf(c).gbk) {
        return Chosen{c, FunctionsOf(c)};
      }
    }
    return Chosen{Classifier::kPortable, FunctionsOf(Classifier::kPortable)};
  }();
  return chosen;
}

}  // namespace

void ClassifyBlocks(TextEncoding encoding, const uint8_t* data,
                    std::size_t blocks, bool& start, const ShortTermSet& terms,
                    const WindowFilter& filter, BlockMasks* out) {
  const Functions& f = TheChosen().functions;
  (encoding == TextEncoding::kGbk ? f.gbk : f.utf8)(data, blocks, start, terms,
                                                    filter, out);
}

Classifier ChosenClassifier() { return TheChosen().classifier; }

const char* ClassifierName(Classifier classifier) {
  switch (classifier) {
    case Classifier::kPortable:
      return "portable";
    case Classifier::kSse2:
      return "sse2";
    case Classifier::kAvx2:
      return "avx2";
    case Classifier::kAvx512:
      return "avx512";
  }
  return "?";
}

bool ClassifierRuns(Classifier classifier) {
  return FunctionsOf(classifier).gbk != nullptr;
}

void ClassifyBlocksWith(Classifier classifier, TextEncoding encoding,
                        const uint8_t* data, std::size_t blocks, bool& start,
                        const ShortTermSet& terms, const WindowFilter& filter,
                        BlockMasks* out) {
  const Functions f = FunctionsOf(classifier);
  (encoding == TextEncoding::kGbk ? f.gbk : f.utf8)(data, blocks, start, terms,
                                                    filter, out);
}

}  // namespace qalvoren::detail
