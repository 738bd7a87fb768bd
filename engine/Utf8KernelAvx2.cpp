// The AVX2 kernels between an 8-bit code page and UTF-8: 32 bytes at a time. Table look-ups are
// vpshufb over XORed slices (as in ByteKernelAvx2.cpp), and the bytes kept are packed eight at
// a time by a shuffle chosen from a 256-entry table by the eight lanes' mask. ASCII and
// two-byte characters take the vector path; to UTF-8, a chunk holding anything else goes through
// the scalar kernel, and from UTF-8, any other character through the one-character step.
#include "Utf8Kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#define GLYPHMILL_AVX2 __attribute__((target("avx2,popcnt")))

namespace glyphmill {
namespace {

struct TShuffle {
    alignas(16) std::uint8_t order[16];
    std::uint8_t count;
};

// For eight lanes whose mask of bytes kept is m: where the kept bytes come from, in order.
constexpr std::array<TShuffle, 256> MakePackTable() {
    std::array<TShuffle, 256> table{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if (m & (1 << lane))
                table[m].order[n++] = static_cast<std::uint8_t>(lane);
        table[m].count = static_cast<std::uint8_t>(n);
        for (int k = n; k < 16; ++k)
            table[m].order[k] = 0x80;
    }
    return table;
}

// For eight lanes of (lead, second) pairs where bit j of m says lane j has a second byte: each
// lead, followed by its second byte where there is one.
constexpr std::array<TShuffle, 256> MakePairTable() {
    std::array<TShuffle, 256> table{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane) {
            table[m].order[n++] = static_cast<std::uint8_t>(2 * lane);
            if (m & (1 << lane))
                table[m].order[n++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        table[m].count = static_cast<std::uint8_t>(n);
        for (int k = n; k < 16; ++k)
            table[m].order[k] = 0x80;
    }
    return table;
}

constexpr std::array<TShuffle, 256> kPack = MakePackTable();
constexpr std::array<TShuffle, 256> kPairs = MakePairTable();

GLYPHMILL_AVX2 inline __m256i Broadcast16(const std::uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// A 128-entry table as eight XORed slices: vpshufb answers slice k for an index x - 16k below
// 128 and 0 above, so XORing the answers of slices 0..7 leaves the entry of x (for x < 128).
struct TSlices8 {
    __m256i slice[8];
};

GLYPHMILL_AVX2 inline TSlices8 LoadSlices(const std::uint8_t* p) {
    TSlices8 t;
    for (int k = 0; k < 8; ++k)
        t.slice[k] = Broadcast16(p + 16 * k);
    return t;
}

// Entry `at` (below 128 in every lane whose answer is used).
GLYPHMILL_AVX2 inline __m256i LookUp128(const TSlices8& t, __m256i at) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i r = _mm256_shuffle_epi8(t.slice[0], at);
#pragma GCC unroll 7
    for (int k = 1; k < 8; ++k) {
        at = _mm256_sub_epi8(at, sixteen);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.slice[k], at));
    }
    return r;
}

GLYPHMILL_AVX2 inline std::uint32_t Mask(__m256i x) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
}

}  // namespace

GLYPHMILL_AVX2 TUtf8Step EncodeUtf8Avx2(const TUtf8EncodeTable& table, const std::uint8_t* in, std::size_t size,
                                        std::uint8_t* out) {
    if (!table.asciiSame)
        return EncodeUtf8Scalar(table, in, size, out);
    const TSlices8 lead = LoadSlices(table.leadSlices.data()), second = LoadSlices(table.secondSlices.data());
    std::size_t i = 0, o = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const std::uint32_t high = Mask(x);
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), x);
            o += 32;
            continue;
        }
        // Bytes from 0x80 look up entry x - 0x80; ASCII lanes keep their byte.
        const __m256i at = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
        const __m256i first = _mm256_blendv_epi8(x, LookUp128(lead, at), x);
        // Two-byte forms lead with 0xC2..0xDF (signed: -62..-33); a chunk with anything else
        // above 0x7F takes the scalar kernel.
        const __m256i fromC2 = _mm256_sub_epi8(first, _mm256_set1_epi8(static_cast<char>(0xC2)));
        const std::uint32_t two = high & ~Mask(_mm256_cmpgt_epi8(
                                             _mm256_xor_si256(fromC2, _mm256_set1_epi8(static_cast<char>(0x80))),
                                             _mm256_set1_epi8(static_cast<char>((0xDF - 0xC2) ^ 0x80))));
        if (two != high) {
            const TUtf8Step rest = EncodeUtf8Scalar(table, in + i, 32, out + o);
            o += rest.written;
            if (rest.stop != TUtf8Stop::Done)
                return {i + rest.read, o, rest.stop, 0};
            continue;
        }
        const __m256i next = LookUp128(second, at);
        // Per 128-bit lane, pairs of input bytes 0..7 and 8..15.
        const __m256i pairsLow = _mm256_unpacklo_epi8(first, next), pairsHigh = _mm256_unpackhi_epi8(first, next);
        const __m128i groups[4] = {_mm256_castsi256_si128(pairsLow), _mm256_castsi256_si128(pairsHigh),
                                   _mm256_extracti128_si256(pairsLow, 1), _mm256_extracti128_si256(pairsHigh, 1)};
        for (int g = 0; g < 4; ++g) {
            const TShuffle& s = kPairs[(two >> (8 * g)) & 0xFF];
            const __m128i packed = _mm_shuffle_epi8(groups[g], _mm_load_si128(reinterpret_cast<const __m128i*>(s.order)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), packed);
            o += s.count;
        }
    }
    TUtf8Step tail = EncodeUtf8Scalar(table, in + i, size - i, out + o);
    tail.read += i;
    tail.written += o;
    return tail;
}

GLYPHMILL_AVX2 TUtf8Step DecodeUtf8Avx2(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size,
                                        std::uint8_t* out) {
    if (!table.asciiSame)
        return DecodeUtf8Scalar(table, in, size, out);
    const TSlices8 latin = LoadSlices(table.latinSlices.data());
    const TSlices8 cyrillicLow = LoadSlices(table.cyrillicSlices.data());
    const TSlices8 cyrillicHigh = LoadSlices(table.cyrillicSlices.data() + 128);
    std::size_t i = 0, o = 0;
    // The following byte is read too, so the vector path stops 33 bytes before the end.
    while (i + 33 <= size) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const std::uint32_t high = Mask(x);
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), x);
            i += 32, o += 32;
            continue;
        }
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 1));
        const std::uint32_t continuation = Mask(_mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xC0))),
                                                                  _mm256_set1_epi8(static_cast<char>(0x80))));
        const std::uint32_t leadLatin = Mask(_mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                                               _mm256_set1_epi8(static_cast<char>(0xC2))));
        const __m256i isCyrillic = _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFC))),
                                                     _mm256_set1_epi8(static_cast<char>(0xD0)));
        const std::uint32_t leads = leadLatin | Mask(isCyrillic);
        // The character's low eight bits: two from the lead, six from the continuation.
        const __m256i index = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(x, _mm256_set1_epi8(3)), 6),
                                              _mm256_and_si256(y, _mm256_set1_epi8(0x3F)));
        const __m256i low7 = _mm256_and_si256(index, _mm256_set1_epi8(0x7F));
        // Russian text needs U+0400..U+047F only: the other pages are looked up when a lead asks.
        __m256i mapped = LookUp128(cyrillicLow, low7);
        const std::uint32_t cyrillicHighLeads =
            Mask(_mm256_and_si256(isCyrillic, _mm256_slli_epi16(x, 6)));  // 0xD2, 0xD3
        if (cyrillicHighLeads != 0)
            mapped = _mm256_blendv_epi8(mapped, LookUp128(cyrillicHigh, low7), index);
        if (leadLatin != 0)
            mapped = _mm256_blendv_epi8(LookUp128(latin, low7), mapped, isCyrillic);
        // A lane the vector path cannot take: another byte above 0x7F, a continuation without its
        // lead or a lead without its continuation, a character the pages do not hold.
        const std::uint32_t stray = (high & ~continuation & ~leads) | (continuation ^ (leads << 1)) |
                                    (leads & Mask(_mm256_cmpeq_epi8(mapped, _mm256_setzero_si256())));
        std::size_t fast = stray != 0 ? static_cast<std::size_t>(__builtin_ctz(stray)) : 32;
        // A lead just before that lane (or on the last lane) goes with the next step.
        if (fast > 0 && ((leads >> (fast - 1)) & 1))
            --fast;
        if (fast > 0) {
            const __m256i bytes = _mm256_blendv_epi8(x, mapped, _mm256_cmpgt_epi8(_mm256_setzero_si256(), x));
            const std::uint32_t keep = ~continuation & (fast == 32 ? ~0u : (1u << fast) - 1);
            const __m128i halves[2] = {_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)};
            for (int g = 0; g < 4; ++g) {
                const TShuffle& s = kPack[(keep >> (8 * g)) & 0xFF];
                __m128i part = halves[g / 2];
                if (g % 2)
                    part = _mm_srli_si128(part, 8);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o),
                                 _mm_shuffle_epi8(part, _mm_load_si128(reinterpret_cast<const __m128i*>(s.order))));
                o += s.count;
            }
            i += fast;
            continue;
        }
        const TUtf8Step one = DecodeOneCharacter(table, in + i, size - i, out + o);
        if (one.stop != TUtf8Stop::Done)
            return {i, o, one.stop, one.character};
        i += one.read, o += one.written;
    }
    TUtf8Step tail = DecodeUtf8Scalar(table, in + i, size - i, out + o);
    tail.read += i;
    tail.written += o;
    return tail;
}

}  // namespace glyphmill

#endif
