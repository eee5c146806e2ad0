#include "text/cpu_features.h"

#include <cstdlib>
#include <mutex>

namespace qalvoren {
namespace {

CpuFeatures Detect() {
  CpuFeatures f;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Needed if this runs before the runtime's own constructor has filled in
  // what __builtin_cpu_supports reads (from another static initializer).
  __builtin_cpu_init();
  f.popcnt = __builtin_cpu_supports("popcnt");
  f.bmi = __builtin_cpu_supports("bmi");
  f.bmi2 = __builtin_cpu_supports("bmi2");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512f = __builtin_cpu_supports("avx512f");
  f.avx512bw = __builtin_cpu_supports("avx512bw");
  f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
  f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
  return f;
}

struct Cap {
  std::mutex mutex;
  bool settled = false;
  std::optional<KernelLevel> forced;
};

Cap& TheCap() {
  static Cap cap;
  return cap;
}

}  // namespace

const CpuFeatures& DetectedCpuFeatures() {
  static const CpuFeatures features = Detect();
  return features;
}

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::kPortable:
      return "portable";
    case KernelLevel::kSse2:
      return "sse2";
    case KernelLevel::kAvx2:
      return "avx2";
    case KernelLevel::kAvx512:
      return "avx512";
  }
  return "?";
}

std::optional<KernelLevel> KernelLevelNamed(std::string_view name) {
  for (KernelLevel level : {KernelLevel::kPortable, KernelLevel::kSse2,
                            KernelLevel::kAvx2, KernelLevel::kAvx512}) {
    if (name == KernelLevelName(level)) return level;
  }
  return std::nullopt;
}

KernelLevel MaxKernelLevel() {
  static const KernelLevel max = [] {
    Cap& cap = TheCap();
    const std::lock_guard lock(cap.mutex);
    cap.settled = true;
    if (cap.forced) return *cap.forced;
    const char* name = std::getenv("QALVOREN_KERNEL");
    return KernelLevelNamed(name ? name : "").value_or(KernelLevel::kAvx512);
  }();
  return max;
}

bool ForceKernelLevel(KernelLevel level) {
  Cap& cap = TheCap();
  const std::lock_guard lock(cap.mutex);
  if (cap.settled) return false;
  cap.forced = level;
  return true;
}

}  // namespace qalvoren
