// The AVX-512 VBMI block kernel: vpermi2b looks up 64 bytes at a time in each 128-entry half of
// the table, and the top bit of each byte picks the half.
#include "ByteKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define GLYPHMILL_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt")))

namespace glyphmill {
namespace {

constexpr __mmask64 kAll = ~__mmask64{0};

struct TAvx512Tables {
    __m512i result[4];  // the table's four quarters
    __m512i failBits;   // failBits twice over: vpermb reads six index bits and the sixth may be stray
    __m512i bitOf;      // entry i is 1 << (i & 7)
};

GLYPHMILL_AVX512VBMI inline __m512i LookUp(const TAvx512Tables& t, __m512i x) {
    const __m512i low = _mm512_permutex2var_epi8(t.result[0], x, t.result[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.result[2], x, t.result[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

GLYPHMILL_AVX512VBMI inline __mmask64 FailLanes(const TAvx512Tables& t, __mmask64 lanes, __m512i x) {
    // Byte x's bit sits in failBits[x >> 3] at bit x & 7. The 16-bit shift carries bit 0 of the
    // next byte into bit 5 of the index, which the doubled bitmap ignores.
    // (The zero-masking forms with every lane set only spare GCC's false warning on the plain ones.)
    const __m512i bits = _mm512_maskz_permutexvar_epi8(kAll, _mm512_srli_epi16(x, 3), t.failBits);
    const __m512i bit = _mm512_maskz_permutexvar_epi8(kAll, x, t.bitOf);
    return _mm512_mask_test_epi8_mask(lanes, bits, bit);
}

template <bool CheckFails, bool CountChanges>
GLYPHMILL_AVX512VBMI inline void Step(const TAvx512Tables& t, std::uint8_t* p, __mmask64 lanes, __mmask64& failing,
                                      std::size_t& changed) {
    const __m512i x = _mm512_maskz_loadu_epi8(lanes, p);
    const __m512i y = LookUp(t, x);
    _mm512_mask_storeu_epi8(p, lanes, y);
    if constexpr (CheckFails)
        failing |= FailLanes(t, lanes, x);
    if constexpr (CountChanges)
        changed += static_cast<std::size_t>(__builtin_popcountll(_mm512_mask_cmpneq_epi8_mask(lanes, x, y)));
}

template <bool CheckFails, bool CountChanges>
GLYPHMILL_AVX512VBMI TKernelResult Run(const TLookup& lookup, std::uint8_t* data, std::size_t size) {
    TAvx512Tables t;
    for (int q = 0; q < 4; ++q)
        t.result[q] = _mm512_load_si512(lookup.result.data() + 64 * q);
    t.failBits = _mm512_maskz_broadcast_i64x4(0xFF, _mm256_load_si256(reinterpret_cast<const __m256i*>(lookup.failBits.data())));
    t.bitOf = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ULL));

    TKernelResult out;
    __mmask64 failing = 0;
    std::size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        Step<CheckFails, CountChanges>(t, data + i, kAll, failing, out.changed);
        Step<CheckFails, CountChanges>(t, data + i + 64, kAll, failing, out.changed);
    }
    for (; i < size; i += 64) {
        const std::size_t left = size - i;
        const __mmask64 lanes = left >= 64 ? kAll : (__mmask64{1} << left) - 1;
        Step<CheckFails, CountChanges>(t, data + i, lanes, failing, out.changed);
    }
    out.failed = failing != 0;
    return out;
}

}  // namespace

GLYPHMILL_AVX512VBMI TKernelResult ConvertAvx512Vbmi(const TLookup& lookup, std::uint8_t* data, std::size_t size,
                                                     bool checkFails, bool countChanges) {
    if (checkFails)
        return countChanges ? Run<true, true>(lookup, data, size) : Run<true, false>(lookup, data, size);
    return countChanges ? Run<false, true>(lookup, data, size) : Run<false, false>(lookup, data, size);
}

}  // namespace glyphmill

#endif
