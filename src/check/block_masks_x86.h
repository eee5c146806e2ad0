// The x86 implementations of ClassifyBlocks (block_masks.h), for the one
// file that chooses among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/block_masks.h"

namespace qalvoren::detail {

using ClassifyFunction = void (*)(const uint8_t*, std::size_t, bool&,
                                  const ShortTermSet&, const WindowFilter&,
                                  BlockMasks*);

// One implementation's functions for GBK and for UTF-8 text.
struct Functions {
  ClassifyFunction gbk = nullptr;
  ClassifyFunction utf8 = nullptr;
};

// Those of `classifier` (SSE2, AVX2 or AVX-512), or nulls when it is not
// built in or this processor cannot run it.
Functions X86Functions(Classifier classifier);

}  // namespace qalvoren::detail
