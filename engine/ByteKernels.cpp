#include "ByteKernels.h"

namespace glyphmill {

namespace {

#if defined(__x86_64__)
// The checks include the system's support for the wider registers. __builtin_cpu_init makes them
// safe even from another static object's constructor.
bool HasAvx512Vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("popcnt");
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
#endif

bool Always() { return true; }

constexpr TKernelEntry kKernels[] = {
#if defined(__x86_64__)
    {TKernelId::Avx512Vbmi, "Avx512Vbmi", "AVX-512 VBMI", HasAvx512Vbmi, ConvertAvx512Vbmi},
    {TKernelId::Avx2, "Avx2", "AVX2", HasAvx2, ConvertAvx2},
#endif
    {TKernelId::Scalar, "Scalar", "scalar", Always, ConvertScalar},
};

}  // namespace

std::span<const TKernelEntry> Kernels() { return kKernels; }

const TKernelEntry* FindKernel(TKernelId id) {
    for (const TKernelEntry& entry : kKernels)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

}  // namespace glyphmill
