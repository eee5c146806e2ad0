// What this processor can run, and which kernels the program may use: the
// one place where the program asks the processor for its features.
//
// Each family of kernels (UTF-8 and GBK validation, UTF-16 transcoding,
// character counting, block classification) lists its kernels in priority
// order, widest first, each with the level it belongs to and the features
// it needs; it uses the first one that is built in, that the processor
// supports, and whose level is allowed. A family without a kernel at some
// level skips it (the validators have AVX2 and plain C++ only).
//
// The levels allowed are every one up to a cap: none by default, the one
// the environment variable QALVOREN_KERNEL names (portable, sse2, avx2 or
// avx512; another value is ignored), or the one a test or benchmark sets
// with ForceKernelLevel before any kernel is chosen. So QALVOREN_KERNEL=avx2
// keeps the AVX-512 kernels out, and QALVOREN_KERNEL=portable leaves plain
// C++ alone. Whether a given kernel can run (for comparing kernels with each
// other) does not depend on the cap.
#pragma once

#include <optional>
#include <string_view>

namespace qalvoren {

// Features the kernels need beyond SSE2 (which every x86-64 processor has),
// as the processor reports them (all false where they cannot be asked for:
// not x86-64, or not GCC or Clang). Detected on
// first use, once; safe to call from any thread.
struct CpuFeatures {
  bool popcnt = false;
  bool bmi = false;
  bool bmi2 = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vbmi = false;
  bool avx512vbmi2 = false;
};
const CpuFeatures& DetectedCpuFeatures();

// The kernel levels, narrowest first.
enum class KernelLevel { kPortable, kSse2, kAvx2, kAvx512 };

// "portable", "sse2", "avx2", "avx512"; and back (nullopt for another name).
const char* KernelLevelName(KernelLevel level);
std::optional<KernelLevel> KernelLevelNamed(std::string_view name);

// The widest level allowed: what ForceKernelLevel set, else what
// QALVOREN_KERNEL names, else kAvx512. Settled on the first call (from any
// thread) and the same for the rest of the process.
KernelLevel MaxKernelLevel();
inline bool KernelLevelAllowed(KernelLevel level) {
  return level <= MaxKernelLevel();
}

// Caps the levels at `level`, in place of QALVOREN_KERNEL, for the rest of
// the process. Only before the cap has been settled (first thing in a test
// or benchmark's main); afterwards it returns false and changes nothing.
// Thread-safe.
bool ForceKernelLevel(KernelLevel level);

}  // namespace qalvoren
