// The block kernels behind TByteTable: one scalar loop and, on x86-64, two vector table look-ups
// compiled for processors the build does not assume, in one list, best first (the first one the
// processor can run is chosen at run time).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace glyphmill {

// A byte table in the forms the kernels look up.
struct TLookup {
    // result[b] is what byte b becomes.
    alignas(64) std::array<std::uint8_t, 256> result{};
    // Sixteen 16-byte slices of result, each XORed with the slice before it except slices 0 and 8:
    // a vpshufb look-up then answers for every slice up to the byte's own, and XORing the
    // answers of slices 0..7 (8..15) leaves the byte's entry (see ByteKernelAvx2.cpp).
    alignas(32) std::array<std::uint8_t, 256> sliceXor{};
    // Bit b % 8 of failBits[b / 8] is set when byte b fails.
    alignas(32) std::array<std::uint8_t, 32> failBits{};

    // Derives sliceXor from result.
    void DeriveSlices();
};

struct TKernelResult {
    std::size_t changed = 0;  // counted only when asked for
    bool failed = false;      // checked only when asked for
};

// Each converts data[0..size) in place and, when asked, counts the bytes that changed value and
// reports whether any byte fails. A block holding a failing byte is converted all the same.
using TKernelFunction = TKernelResult (*)(const TLookup& lookup, std::uint8_t* data, std::size_t size,
                                          bool checkFails, bool countChanges);

TKernelResult ConvertScalar(const TLookup& lookup, std::uint8_t* data, std::size_t size, bool checkFails,
                            bool countChanges);

#if defined(__x86_64__)
// Callable only where the processor has AVX2 (resp. AVX-512 F, BW and VBMI).
TKernelResult ConvertAvx2(const TLookup& lookup, std::uint8_t* data, std::size_t size, bool checkFails,
                          bool countChanges);
TKernelResult ConvertAvx512Vbmi(const TLookup& lookup, std::uint8_t* data, std::size_t size, bool checkFails,
                                bool countChanges);
#endif

enum class TKernelId : std::uint8_t { Scalar, Avx2, Avx512Vbmi };

struct TKernelEntry {
    TKernelId id;
    const char* name;   // "Avx512Vbmi": an identifier, for the tests' names
    const char* title;  // "AVX-512 VBMI": for people
    bool (*supported)();  // whether this processor (and its system) can run it
    TKernelFunction function;
};

// Every kernel of this build, best first; the scalar one, which every processor runs, is last.
std::span<const TKernelEntry> Kernels();
// The kernel's entry; null when this build does not have it.
const TKernelEntry* FindKernel(TKernelId id);

}  // namespace glyphmill
