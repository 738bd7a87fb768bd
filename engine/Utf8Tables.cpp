// A code page's mapping turned into the tables the UTF-8 kernels look up, and the list of kernels.
#include "Utf8Kernels.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace glyphmill {

namespace {

// Slices of 16 entries from `from`, each but the first of a run of eight XORed with the one before.
template <std::size_t N>
void Slice(const std::uint8_t* from, std::array<std::uint8_t, N>& slices) {
    for (std::size_t at = 0; at < N; ++at)
        slices[at] = (at / 16) % 8 == 0 ? from[at] : from[at] ^ from[at - 16];
}

// The tables made last, by mapping: a run has one or two mappings, the pages a few more; the
// oldest goes once there are more (a transcoder holding it keeps it alive).
template <typename TTable>
std::shared_ptr<const TTable> Shared(const TByteMapping& mapping) {
    static std::mutex mutex;
    static std::vector<std::pair<TByteMapping, std::shared_ptr<const TTable>>> made;
    constexpr std::size_t kKept = 16;
    const std::lock_guard lock(mutex);
    const auto found = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == mapping; });
    if (found != made.end())
        return found->second;
    if (made.size() == kKept)
        made.erase(made.begin());
    return made.emplace_back(mapping, std::make_shared<const TTable>(mapping)).second;
}

}  // namespace

TUtf8EncodeTable::TUtf8EncodeTable(const TByteMapping& mapping) {
    asciiSame = true;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = mapping[b];
        if (b < 0x80 && c != b)
            asciiSame = false;
        std::uint8_t bytes[3] = {0, 0, 0};
        std::uint8_t count = 0;
        if (c == kNoCharacter) {
            count = 0;
        } else if (c < 0x80) {
            bytes[0] = static_cast<std::uint8_t>(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            bytes[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            count = 2;
        } else {
            bytes[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
            bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            count = 3;
        }
        lead[b] = bytes[0];
        second[b] = bytes[1];
        third[b] = bytes[2];
        length[b] = count;
        packed[b] = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
    }
    Slice(lead.data() + 128, leadSlices);
    Slice(second.data() + 128, secondSlices);
}

TUtf8DecodeTable::TUtf8DecodeTable(const TByteMapping& mapping) : byteOf(0x10000, kNone) {
    asciiSame = true;
    // Where two bytes share a character (no published Cyrillic page does), the lower byte wins.
    for (int b = 255; b >= 0; --b) {
        const char16_t c = mapping[b];
        if (b < 0x80 && c != b)
            asciiSame = false;
        if (c != kNoCharacter)
            byteOf[c] = static_cast<std::uint16_t>(b);
    }
    for (int low = 0; low < 256; ++low) {
        const std::uint16_t latin = byteOf[low], cyrillic = byteOf[0x400 + low];
        latinPage[low] = latin == kNone ? 0 : static_cast<std::uint8_t>(latin);
        cyrillicPage[low] = cyrillic == kNone ? 0 : static_cast<std::uint8_t>(cyrillic);
    }
    Slice(latinPage.data() + 128, latinSlices);
    Slice(cyrillicPage.data(), cyrillicSlices);
}

namespace {

bool Always() { return true; }

#if defined(__x86_64__)
// The checks include the system's support for the wider registers.
bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// VBMI looks up bytes in 128-entry tables, VBMI2 packs the bytes kept; BMI2's pdep spreads masks.
bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

constexpr TUtf8Kernel kKernels[] = {
#if defined(__x86_64__)
    {"Avx512Vbmi", HasAvx512, EncodeUtf8Avx512, DecodeUtf8Avx512},
    {"Avx2", HasAvx2, EncodeUtf8Avx2, DecodeUtf8Avx2},
#endif
    {"Scalar", Always, EncodeUtf8Scalar, DecodeUtf8Scalar},
};

}  // namespace

std::span<const TUtf8Kernel> Utf8Kernels() {
    return kKernels;
}

const TUtf8Kernel& BestUtf8Kernel() {
    static const TUtf8Kernel& best = [] () -> const TUtf8Kernel& {
        for (const TUtf8Kernel& kernel : kKernels)
            if (kernel.available())
                return kernel;
        return kKernels[std::size(kKernels) - 1];
    }();
    return best;
}

std::shared_ptr<const TUtf8EncodeTable> SharedEncodeTable(const TByteMapping& mapping) {
    return Shared<TUtf8EncodeTable>(mapping);
}

std::shared_ptr<const TUtf8DecodeTable> SharedDecodeTable(const TByteMapping& mapping) {
    return Shared<TUtf8DecodeTable>(mapping);
}

}  // namespace glyphmill
