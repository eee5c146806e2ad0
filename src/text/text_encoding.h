// Which encoding a text the matcher reads is in. Only two: every input is
// read as GBK or turned into UTF-8 (UTF-16 input becomes UTF-8), so offsets
// in a match are byte offsets in text of one of these.
#pragma once

namespace qalvoren {

enum class TextEncoding { kGbk, kUtf8 };

}  // namespace qalvoren
