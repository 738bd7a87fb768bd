// The portable block kernel, and the slices the AVX2 kernel looks up.
#include "ByteKernels.h"

namespace glyphmill {

// Stores each slice as its difference from the one before, so that XORing a run of slices cancels
// all but the last. For byte 0x25, slices 0 to 2 at position 5 give result[0x05] ^ (result[0x15] ^
// result[0x05]) ^ (result[0x25] ^ result[0x15]) = result[0x25]. Has to run again after a change to
// result.
void TLookup::DeriveSlices() {
    for (int slice = 0; slice < 16; ++slice)
        for (int low = 0; low < 16; ++low) {
            const int at = slice * 16 + low;
            // Slices 0 and 8 stay plain, so bytes from 0x80 up have a chain of their own and at -
            // 16 is never negative.
            sliceXor[at] = slice % 8 == 0 ? result[at] : result[at] ^ result[at - 16];
        }
}

namespace {

bool Fails(const TLookup& lookup, std::uint8_t byte) {
    // Byte 0xB8, for example, is bit 0 of failBits[23].
    return (lookup.failBits[byte >> 3] >> (byte & 7)) & 1;
}

template <bool CheckFails, bool CountChanges>
TKernelResult Run(const TLookup& lookup, std::uint8_t* data, std::size_t size) {
    TKernelResult out;
    const auto& result = lookup.result;
    // Eight look-ups before eight stores: a store can then never hold up the next load.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint8_t* p = data + i;
        const std::uint8_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3], a4 = p[4], a5 = p[5], a6 = p[6], a7 = p[7];
        const std::uint8_t b0 = result[a0], b1 = result[a1], b2 = result[a2], b3 = result[a3];
        const std::uint8_t b4 = result[a4], b5 = result[a5], b6 = result[a6], b7 = result[a7];
        p[0] = b0, p[1] = b1, p[2] = b2, p[3] = b3, p[4] = b4, p[5] = b5, p[6] = b6, p[7] = b7;
        // Tests the saved input bytes, as p already holds the results. A failure is only recorded:
        // the loop goes on converting.
        if constexpr (CheckFails)
            out.failed = out.failed || Fails(lookup, a0) || Fails(lookup, a1) || Fails(lookup, a2) ||
                         Fails(lookup, a3) || Fails(lookup, a4) || Fails(lookup, a5) || Fails(lookup, a6) ||
                         Fails(lookup, a7);
        if constexpr (CountChanges)
            out.changed += (a0 != b0) + (a1 != b1) + (a2 != b2) + (a3 != b3) + (a4 != b4) + (a5 != b5) +
                           (a6 != b6) + (a7 != b7);
    }
    // The last size % 8 bytes: of 19, the loop above takes 16 and this one 3.
    for (; i < size; ++i) {
        const std::uint8_t a = data[i], b = result[a];
        data[i] = b;
        if constexpr (CheckFails)
            out.failed = out.failed || Fails(lookup, a);
        if constexpr (CountChanges)
            out.changed += a != b;
    }
    return out;
}

}  // namespace

TKernelResult ConvertScalar(const TLookup& lookup, std::uint8_t* data, std::size_t size, bool checkFails,
                            bool countChanges) {
    // The flags become template arguments, so the loops never test them at run time.
    if (checkFails)
        return countChanges ? Run<true, true>(lookup, data, size) : Run<true, false>(lookup, data, size);
    return countChanges ? Run<false, true>(lookup, data, size) : Run<false, false>(lookup, data, size);
}

}  // namespace glyphmill
