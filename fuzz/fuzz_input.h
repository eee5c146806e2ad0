// Helpers shared by the fuzz targets: stopping on a broken rule, and taking
// parameters off the front of the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qalvoren::fuzz {

// Stops the run when a rule is broken, naming it, so that libFuzzer saves
// the input and a replay fails.
inline void Require(bool ok, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

// The fuzzer's bytes, read from the front; past the end every read gives 0
// or an empty view.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const uint8_t byte = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return byte;
  }
  uint32_t Word() {  // four bytes, little-endian
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= uint32_t(Byte()) << (8 * i);
    return word;
  }
  std::string_view Bytes(std::size_t count) {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }
  std::string_view Rest() { return Bytes(rest_.size()); }

 private:
  std::string_view rest_;
};

// Block sizes for feeding a stream: mostly small, sometimes empty, now and
// then a few hundred bytes, driven by a seed the input chooses.
class BlockCuts {
 public:
  explicit BlockCuts(uint32_t seed) : state_(seed) {}
  std::size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    const uint32_t r = state_ >> 8;
    switch (r % 16) {
      case 0:
        return 0;
      case 1:
        return 200 + (r >> 4) % 400;
      default:
        return 1 + (r >> 4) % 70;
    }
  }

 private:
  uint32_t state_;
};

}  // namespace qalvoren::fuzz
