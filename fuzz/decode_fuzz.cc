// The GBK validator and the UTF-16 transcoder on arbitrary bytes, fed in
// blocks of arbitrary sizes, wide and plain paths, against simple models
// that read the whole input a unit at a time.
//
// The first byte chooses the path (GBK, UTF-16LE, UTF-16BE) and seeds the
// block sizes; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/gbk_validator.h"
#include "text/simple_models.h"
#include "text/utf16_transcoder.h"

namespace {

using namespace qalvoren;

void Check(bool ok) {
  if (!ok) std::abort();
}

using models::FirstNonGbk;
using models::Transcoded;

Transcoded TranscodeBySteps(std::string_view bytes, bool big) {
  return models::TranscodeUtf16(bytes, big);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned path = data[0] % 3;
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  for (const bool wide : {true, false}) {
    uint32_t seed = data[0];
    const auto nextBlock = [&] {
      seed = seed * 1103515245u + 12345u;
      // Mostly small blocks, sometimes ones of several wide chunks.
      return (seed >> 16) % 4 == 0 ? 64 + (seed >> 8) % 300
                                   : 1 + (seed >> 16) % 40;
    };
    if (path == 0) {
      GbkValidator validator(wide);
      std::optional<uint64_t> got;
      for (std::size_t at = 0; at < input.size() && !got;) {
        const std::size_t block = nextBlock();
        got = validator.Feed(input.substr(at, block));
        at += block;
      }
      if (!got) got = validator.Finish();
      Check(got == FirstNonGbk(input));
      continue;
    }
    const bool big = path == 2;
    // The widest kernel this processor runs, or one unit at a time.
    Utf16Transcoder transcoder(big, wide ? Utf16Transcoder::Kernel::kBest
                                         : Utf16Transcoder::Kernel::kPlain);
    Transcoded got;
    for (std::size_t at = 0; at < input.size() && !got.error;) {
      const std::size_t block = nextBlock();
      if (auto text = transcoder.Feed(input.substr(at, block))) {
        got.utf8 += *text;
      } else {
        got.error = transcoder.error().offset;
      }
      at += block;
    }
    if (!got.error && !transcoder.Finish()) {
      got.error = transcoder.error().offset;
    }
    if (got.error) got.utf8.clear();
    const Transcoded want = TranscodeBySteps(input, big);
    Check(got.error == want.error && got.utf8 == want.utf8);
  }
  return 0;
}
