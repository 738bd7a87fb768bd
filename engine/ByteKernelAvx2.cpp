// The AVX2 block kernel: a 256-entry look-up from sixteen vpshufb look-ups of 16 entries each.
#include "ByteKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define GLYPHMILL_AVX2 __attribute__((target("avx2,popcnt")))

namespace glyphmill {
namespace {

// vpshufb answers slice[i & 15] for an index i below 128 and 0 for the rest. For a byte
// x = 16h + l below 128, the index x - 16k is below 128 exactly for the slices k = 0..h, so XORing
// the answers of slices 0..7 leaves sliceXor's slices 0..h XORed together: result's slice h at l.
// Bytes from 128 take slices 8..15 the same way (x - 16k for k = 8..15 is x - 128 - 16(k - 8)),
// and the top bit of x picks between the two.
struct TAvx2Tables {
    __m256i slice[16];
    __m256i failLow, failHigh;  // failBits' two halves, for bytes below 128 and from 128
};

GLYPHMILL_AVX2 inline __m256i Broadcast16(const std::uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

GLYPHMILL_AVX2 inline __m256i LookUp(const TAvx2Tables& t, __m256i x) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i lowAt = x, highAt = _mm256_sub_epi8(x, _mm256_set1_epi8(-128));
    __m256i low = _mm256_shuffle_epi8(t.slice[0], lowAt);
    __m256i high = _mm256_shuffle_epi8(t.slice[8], highAt);
#pragma GCC unroll 7
    for (int k = 1; k < 8; ++k) {
        lowAt = _mm256_sub_epi8(lowAt, sixteen);
        highAt = _mm256_sub_epi8(highAt, sixteen);
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(t.slice[k], lowAt));
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(t.slice[8 + k], highAt));
    }
    return _mm256_blendv_epi8(low, high, x);
}

// Nonzero in the lanes whose byte fails.
GLYPHMILL_AVX2 inline __m256i FailLanes(const TAvx2Tables& t, __m256i x) {
    // Byte x's bit sits in byte (x >> 3) & 15 of the half its top bit picks, at bit x & 7.
    const __m256i at = _mm256_and_si256(_mm256_srli_epi16(x, 3), _mm256_set1_epi8(15));
    const __m256i bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(t.failLow, at), _mm256_shuffle_epi8(t.failHigh, at), x);
    const __m256i bit = _mm256_shuffle_epi8(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                                             1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
                                            _mm256_and_si256(x, _mm256_set1_epi8(7)));
    return _mm256_and_si256(bits, bit);
}

template <bool CheckFails, bool CountChanges>
GLYPHMILL_AVX2 TKernelResult Run(const TLookup& lookup, std::uint8_t* data, std::size_t size) {
    TAvx2Tables t;
    for (int k = 0; k < 16; ++k)
        t.slice[k] = Broadcast16(lookup.sliceXor.data() + 16 * k);
    t.failLow = Broadcast16(lookup.failBits.data());
    t.failHigh = Broadcast16(lookup.failBits.data() + 16);

    TKernelResult out;
    __m256i failing = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        auto* p = reinterpret_cast<__m256i*>(data + i);
        const __m256i x = _mm256_loadu_si256(p);
        const __m256i y = LookUp(t, x);
        _mm256_storeu_si256(p, y);
        if constexpr (CheckFails)
            failing = _mm256_or_si256(failing, FailLanes(t, x));
        if constexpr (CountChanges) {
            const auto same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
            out.changed += 32 - static_cast<unsigned>(__builtin_popcount(same));
        }
    }
    if constexpr (CheckFails)
        out.failed = !_mm256_testz_si256(failing, failing);
    if (i < size) {
        const TKernelResult tail = ConvertScalar(lookup, data + i, size - i, CheckFails, CountChanges);
        out.changed += tail.changed;
        out.failed = out.failed || tail.failed;
    }
    return out;
}

}  // namespace

GLYPHMILL_AVX2 TKernelResult ConvertAvx2(const TLookup& lookup, std::uint8_t* data, std::size_t size,
                                         bool checkFails, bool countChanges) {
    if (checkFails)
        return countChanges ? Run<true, true>(lookup, data, size) : Run<true, false>(lookup, data, size);
    return countChanges ? Run<false, true>(lookup, data, size) : Run<false, false>(lookup, data, size);
}

}  // namespace glyphmill

#endif
