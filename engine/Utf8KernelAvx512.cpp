// The AVX-512 kernels between an 8-bit code page and UTF-8: 64 bytes at a time, with vpermi2b
// looking up each byte's UTF-8 bytes (or each two-byte character's code page byte) and
// vpcompressb packing the bytes kept. ASCII and two-byte characters take the vector path; any
// other character, and every fault, goes through the one-character scalar step.
#include "Utf8Kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define GLYPHMILL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

namespace glyphmill {
namespace {

struct TTable256 {
    __m512i quarter[4];
};

GLYPHMILL_AVX512 inline TTable256 Load(const std::array<std::uint8_t, 256>& table) {
    TTable256 t;
    for (int q = 0; q < 4; ++q)
        t.quarter[q] = _mm512_load_si512(table.data() + 64 * q);
    return t;
}

GLYPHMILL_AVX512 inline __m512i LookUp(const TTable256& t, __m512i x) {
    const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], x, t.quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], x, t.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// Entries 0x80..0xFF only, for lanes whose byte is from 0x80 (vpermi2b reads its low seven bits).
GLYPHMILL_AVX512 inline __m512i LookUpHigh(const TTable256& t, __m512i x) {
    return _mm512_permutex2var_epi8(t.quarter[2], x, t.quarter[3]);
}

// The lanes below `count` (at most 64).
inline __mmask64 Lanes(std::size_t count) {
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// The low 32 bits of a lane mask spread onto the even (or odd) bits of a mask twice as long.
GLYPHMILL_AVX512 inline __mmask64 Spread(unsigned long long bits, unsigned long long pattern) {
    return static_cast<__mmask64>(_pdep_u64(bits & 0xFFFFFFFFULL, pattern));
}

GLYPHMILL_AVX512 inline std::size_t StoreKept(std::uint8_t* out, __mmask64 keep, __m512i bytes) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
    return static_cast<std::size_t>(__builtin_popcountll(keep));
}

}  // namespace

GLYPHMILL_AVX512 TUtf8Step EncodeUtf8Avx512(const TUtf8EncodeTable& table, const std::uint8_t* in,
                                            std::size_t size, std::uint8_t* out) {
    if (!table.asciiSame)
        return EncodeUtf8Scalar(table, in, size, out);
    const TTable256 lead = Load(table.lead), second = Load(table.second);
    // Lanes 0..31 (32..63) interleaved with their second bytes: lead k, second k, ...
    alignas(64) std::uint8_t order[2][64];
    for (int k = 0; k < 32; ++k)
        for (int half = 0; half < 2; ++half) {
            order[half][2 * k] = static_cast<std::uint8_t>(32 * half + k);
            order[half][2 * k + 1] = static_cast<std::uint8_t>(64 + 32 * half + k);
        }
    const __m512i orderLow = _mm512_load_si512(order[0]), orderHigh = _mm512_load_si512(order[1]);
    constexpr unsigned long long kEven = 0x5555555555555555ULL, kOdd = 0xAAAAAAAAAAAAAAAAULL;

    TUtf8Step step;
    std::size_t i = 0, o = 0;
    while (i < size) {
        const std::size_t limit = size - i < 64 ? size - i : 64;
        const __mmask64 lanes = Lanes(limit);
        const __m512i x = _mm512_maskz_loadu_epi8(lanes, in + i);
        const __mmask64 high = _mm512_movepi8_mask(x);
        if (high == 0) {
            _mm512_storeu_si512(out + o, x);
            i += limit, o += limit;
            continue;
        }
        const __m512i first = _mm512_mask_blend_epi8(high, x, LookUpHigh(lead, x));
        // Two-byte forms lead with 0xC2..0xDF; anything else above 0x7F takes the scalar step.
        const __mmask64 two =
            _mm512_mask_cmple_epu8_mask(high, _mm512_sub_epi8(first, _mm512_set1_epi8(static_cast<char>(0xC2))),
                                        _mm512_set1_epi8(0xDF - 0xC2));
        const __mmask64 other = high & ~two;
        // A branch, not a select: the next load then waits for no look-up.
        std::size_t fast = limit;
        if (__builtin_expect(other != 0, 0))
            fast = static_cast<std::size_t>(__builtin_ctzll(other));
        if (fast > 0) {
            const __mmask64 prefix = Lanes(fast) & lanes, wide = two & prefix;
            const __m512i next = LookUpHigh(second, x);
            const __mmask64 keepLow = Spread(prefix, kEven) | Spread(wide, kOdd);
            const __mmask64 keepHigh = Spread(prefix >> 32, kEven) | Spread(wide >> 32, kOdd);
            o += StoreKept(out + o, keepLow, _mm512_permutex2var_epi8(first, orderLow, next));
            o += StoreKept(out + o, keepHigh, _mm512_permutex2var_epi8(first, orderHigh, next));
            i += fast;
        }
        if (fast < limit) {
            const std::uint8_t b = in[i];
            if (table.length[b] == 0) {
                step.stop = TUtf8Stop::NoCharacter;
                break;
            }
            __builtin_memcpy(out + o, &table.packed[b], 4);
            o += table.length[b];
            ++i;
        }
    }
    step.read = i;
    step.written = o;
    return step;
}

GLYPHMILL_AVX512 TUtf8Step DecodeUtf8Avx512(const TUtf8DecodeTable& table, const std::uint8_t* in,
                                            std::size_t size, std::uint8_t* out) {
    if (!table.asciiSame)
        return DecodeUtf8Scalar(table, in, size, out);
    const TTable256 latin = Load(table.latinPage), cyrillic = Load(table.cyrillicPage);

    TUtf8Step step;
    std::size_t i = 0, o = 0;
    while (i < size) {
        const std::size_t left = size - i;
        const std::size_t limit = left < 64 ? left : 64;
        const __mmask64 lanes = Lanes(limit);
        const __m512i x = _mm512_maskz_loadu_epi8(lanes, in + i);
        const __mmask64 high = _mm512_movepi8_mask(x);
        if (high == 0) {
            _mm512_storeu_si512(out + o, x);
            i += limit, o += limit;
            continue;
        }
        // Each lane's following byte, for the lead bytes' continuation.
        const __m512i y = _mm512_maskz_loadu_epi8(Lanes(left - 1), in + i + 1);
        const __mmask64 continuation =
            _mm512_mask_cmpeq_epi8_mask(lanes, _mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                        _mm512_set1_epi8(static_cast<char>(0x80)));
        // Leads of U+0080..U+00FF (0xC2, 0xC3) and of U+0400..U+04FF (0xD0..0xD3).
        const __mmask64 leadLatin =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xFE))),
                                   _mm512_set1_epi8(static_cast<char>(0xC2)));
        const __mmask64 leadCyrillic =
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0xFC))),
                                   _mm512_set1_epi8(static_cast<char>(0xD0)));
        const __mmask64 leads = leadLatin | leadCyrillic;
        // The character's low eight bits: two from the lead, six from the continuation.
        const __m512i index = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x, _mm512_set1_epi8(3)), 6),
                                              _mm512_and_si512(y, _mm512_set1_epi8(0x3F)));
        // The latin page is asked only for U+0080..U+00FF, all at indexes from 0x80.
        const __m512i mapped = _mm512_mask_blend_epi8(leadCyrillic, LookUpHigh(latin, index), LookUp(cyrillic, index));
        // A lane the vector path cannot take: another byte above 0x7F, a continuation without its
        // lead or a lead without its continuation, a character the pages do not hold.
        const __mmask64 stray = (high & ~continuation & ~leads) | (continuation ^ ((leads << 1) & lanes)) |
                                (leads & _mm512_testn_epi8_mask(mapped, mapped));
        std::size_t fast = stray != 0 ? static_cast<std::size_t>(__builtin_ctzll(stray)) : limit;
        // A lead just before that lane belongs to the scalar step too.
        if (fast > 0 && ((leads >> (fast - 1)) & 1))
            --fast;
        if (fast > 0) {
            const __mmask64 keep = ~continuation & Lanes(fast);
            o += StoreKept(out + o, keep, _mm512_mask_blend_epi8(leads, x, mapped));
            i += fast;
            continue;
        }
        const TUtf8Step one = DecodeOneCharacter(table, in + i, left, out + o);
        if (one.stop != TUtf8Stop::Done) {
            step.stop = one.stop;
            step.character = one.character;
            break;
        }
        i += one.read, o += one.written;
    }
    step.read = i;
    step.written = o;
    return step;
}

}  // namespace glyphmill

#endif
