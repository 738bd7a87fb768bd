// The portable kernels between an 8-bit code page and UTF-8, and the one-character decoder that
// every kernel falls back to for what its fast path does not take.
#include <cstring>

#include "Utf8Kernels.h"

namespace glyphmill {

int DecodeOneUtf8(const std::uint8_t* in, std::size_t size, char32_t& character) {
    const std::uint8_t b0 = in[0];
    if (b0 < 0x80) {
        character = b0;
        return 1;
    }
    // The well-formed sequences: the lead byte fixes the length and the range of the second
    // byte, which shuts out overlong forms, surrogates and characters beyond U+10FFFF.
    int length;
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        if (static_cast<std::size_t>(k) >= size)
            return 0;
        const std::uint8_t b = in[k];
        if (b < low || b > high)
            return -1;
        low = 0x80, high = 0xBF;
        c = (c << 6) | (b & 0x3F);
    }
    character = c;
    return length;
}

namespace {

bool AllAscii8(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

TUtf8Step EncodeUtf8Scalar(const TUtf8EncodeTable& table, const std::uint8_t* in, std::size_t size,
                           std::uint8_t* out) {
    TUtf8Step step;
    std::size_t i = 0, o = 0;
    while (i < size) {
        if (table.asciiSame && i + 8 <= size && AllAscii8(in + i)) {
            std::memcpy(out + o, in + i, 8);
            i += 8, o += 8;
            continue;
        }
        const std::uint8_t b = in[i];
        const std::uint8_t length = table.length[b];
        if (length == 0) {
            step.stop = TUtf8Stop::NoCharacter;
            break;
        }
        // Four bytes stored, `length` of them kept: the room asked for covers the extra one.
        std::memcpy(out + o, &table.packed[b], 4);
        o += length;
        ++i;
    }
    step.read = i;
    step.written = o;
    return step;
}

TUtf8Step DecodeOneCharacter(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size,
                             std::uint8_t* out) {
    TUtf8Step step;
    char32_t c = 0;
    const int length = DecodeOneUtf8(in, size, c);
    if (length <= 0) {
        step.stop = length == 0 ? TUtf8Stop::Incomplete : TUtf8Stop::Invalid;
        return step;
    }
    const std::uint16_t b = c < 0x10000 ? table.byteOf[c] : TUtf8DecodeTable::kNone;
    if (b == TUtf8DecodeTable::kNone) {
        step.stop = TUtf8Stop::Unmappable;
        step.character = c;
        return step;
    }
    out[0] = static_cast<std::uint8_t>(b);
    step.read = static_cast<std::size_t>(length);
    step.written = 1;
    return step;
}

TUtf8Step DecodeUtf8Scalar(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size,
                           std::uint8_t* out) {
    TUtf8Step step;
    std::size_t i = 0, o = 0;
    while (i < size) {
        if (table.asciiSame && i + 8 <= size && AllAscii8(in + i)) {
            std::memcpy(out + o, in + i, 8);
            i += 8, o += 8;
            continue;
        }
        const TUtf8Step one = DecodeOneCharacter(table, in + i, size - i, out + o);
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
