// Counts of the byte kinds (NUL, control, above 0x7F, runs of one such byte) over a whole sample, in
// vectors.
#include "ByteStats.h"

#include <cstring>
#include <type_traits>

namespace glyphmill {

namespace {

// Sixteen or thirty-two bytes at a time with the compiler's vector types: every file of a folder
// passes through here whole, and a byte-wise loop would cost more than reading the file.
using TVector16 = std::uint8_t __attribute__((vector_size(16)));
using TVector32 = std::uint8_t __attribute__((vector_size(32)));
template <std::size_t kLanes>
using TVector = std::conditional_t<kLanes == 16, TVector16, TVector32>;

// The counts of the first `vectors` * kLanes bytes; the runs look two bytes further, which the caller
// leaves after them.
// Inlined whole into each caller, so that the AVX2 one runs on 32-byte registers throughout.
template <std::size_t kLanes>
__attribute__((always_inline)) inline TByteStats CountVectors(const std::uint8_t* data, std::size_t vectors) {
    using V = TVector<kLanes>;
    const auto sum = [](const V& v) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < kLanes; ++i)
            total += v[i];
        return total;
    };
    TByteStats counts;
    // A lane counts to at most 255 before it is added up.
    while (vectors > 0) {
        const std::size_t run = vectors < 255 ? vectors : 255;
        V nul{}, control{}, high{}, highRuns{};
        for (std::size_t i = 0; i < run; ++i) {
            V v, next, afterNext;
            std::memcpy(&v, data + i * kLanes, kLanes);
            std::memcpy(&next, data + i * kLanes + 1, kLanes);
            std::memcpy(&afterNext, data + i * kLanes + 2, kLanes);
            // A comparison gives 0xFF (minus one) in each lane where it holds.
            nul -= reinterpret_cast<V>(v == 0);
            // TAB, LF, FF, CR, SUB and ESC: three pairs of neighbours, each one unsigned comparison.
            const auto text = (static_cast<V>(v - 9) < 2) | (static_cast<V>(v - 12) < 2) | (static_cast<V>(v - 26) < 2);
            control -= reinterpret_cast<V>(((v < 0x20) & ~text) | (v == 0x7F));
            high += v >> 7;
            highRuns -= reinterpret_cast<V>((v >= 0x80) & (v == next) & (v == afterNext));
        }
        counts.nul += sum(nul), counts.control += sum(control), counts.high += sum(high);
        counts.highRuns += sum(highRuns);
        data += run * kLanes;
        vectors -= run;
    }
    return counts;
}

TByteStats CountVectors16(const std::uint8_t* data, std::size_t vectors) { return CountVectors<16>(data, vectors); }

__attribute__((target("avx2"))) TByteStats CountVectors32(const std::uint8_t* data, std::size_t vectors) {
    return CountVectors<32>(data, vectors);
}

bool IsTextControlByte(std::uint8_t b) {
    return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == 0x1A || b == 0x1B;
}

}  // namespace

TByteStats CountByteKinds(std::span<const std::uint8_t> bytes) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::size_t lanes = avx2 ? 32 : 16;
    const std::size_t vectors = bytes.size() > 2 ? (bytes.size() - 2) / lanes : 0;
    TByteStats counts = avx2 ? CountVectors32(bytes.data(), vectors) : CountVectors16(bytes.data(), vectors);
    for (std::size_t i = vectors * lanes; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        counts.nul += b == 0;
        counts.control += (b < 0x20 && !IsTextControlByte(b)) || b == 0x7F;
        counts.high += b >> 7;
        counts.highRuns += b >= 0x80 && i + 2 < bytes.size() && bytes[i + 1] == b && bytes[i + 2] == b;
    }
    return counts;
}

}  // namespace glyphmill
