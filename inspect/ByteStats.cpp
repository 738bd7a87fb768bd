#include "ByteStats.h"

#include <cstring>

namespace glyphmill {

namespace {

// Sixteen bytes at a time with the compiler's vector types: every file of a folder passes
// through here whole, and a byte-wise loop would cost more than reading the file.
using TVector = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(TVector);

struct TCounts {
    std::size_t nul = 0, below32 = 0, textControl = 0, del = 0, high = 0;
};

std::size_t Sum(TVector v) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < kLanes; ++i)
        sum += v[i];
    return sum;
}

TCounts CountVectors(const std::uint8_t* data, std::size_t vectors) {
    TCounts counts;
    // A lane counts to at most 255 before it is added up.
    while (vectors > 0) {
        const std::size_t run = vectors < 255 ? vectors : 255;
        TVector nul{}, below32{}, textControl{}, del{}, high{};
        for (std::size_t i = 0; i < run; ++i) {
            TVector v;
            std::memcpy(&v, data + i * kLanes, kLanes);
            // A comparison gives 0xFF (minus one) in each lane where it holds.
            nul -= reinterpret_cast<TVector>(v == 0);
            below32 -= reinterpret_cast<TVector>(v < 0x20);
            textControl -= reinterpret_cast<TVector>((v == '\t') | (v == '\n') | (v == '\f') | (v == '\r') |
                                                     (v == 0x1A) | (v == 0x1B));
            del -= reinterpret_cast<TVector>(v == 0x7F);
            high += v >> 7;
        }
        counts.nul += Sum(nul), counts.below32 += Sum(below32), counts.textControl += Sum(textControl);
        counts.del += Sum(del), counts.high += Sum(high);
        data += run * kLanes;
        vectors -= run;
    }
    return counts;
}

bool IsTextControl(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == 0x1A || b == 0x1B; }

}  // namespace

TByteStats CountByteKinds(std::span<const std::uint8_t> bytes) {
    const std::size_t vectors = bytes.size() / kLanes;
    TCounts counts = CountVectors(bytes.data(), vectors);
    for (std::size_t i = vectors * kLanes; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        counts.nul += b == 0, counts.below32 += b < 0x20, counts.textControl += IsTextControl(b);
        counts.del += b == 0x7F, counts.high += b >> 7;
    }
    return {counts.nul, counts.below32 - counts.textControl + counts.del, counts.high};
}

}  // namespace glyphmill
