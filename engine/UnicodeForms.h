// One character of UTF-16 or UTF-32 in either byte order read and written, and their byte order
// marks: what the transcoder, the line and column count and the detection share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace glyphmill {

// A Unicode form of code units wider than a byte.
struct TWideForm {
    std::uint8_t unitSize = 2;  // 2 (UTF-16) or 4 (UTF-32)
    bool bigEndian = false;

    bool operator==(const TWideForm&) const = default;
};

inline constexpr TWideForm kUtf16Le{2, false}, kUtf16Be{2, true}, kUtf32Le{4, false}, kUtf32Be{4, true};

// The code unit at `in` (unitSize bytes there).
constexpr char32_t UnitAt(TWideForm form, const std::uint8_t* in) {
    if (form.unitSize == 2)
        return form.bigEndian ? char32_t{in[0]} << 8 | in[1] : char32_t{in[1]} << 8 | in[0];
    return form.bigEndian ? char32_t{in[0]} << 24 | char32_t{in[1]} << 16 | char32_t{in[2]} << 8 | in[3]
                          : char32_t{in[3]} << 24 | char32_t{in[2]} << 16 | char32_t{in[1]} << 8 | in[0];
}

constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The one character at in[0..size): its length in bytes, or 0 when the input ends inside a
// character valid so far, or -1 when the bytes are not that form (a lone surrogate; in UTF-32 a
// surrogate or a value beyond U+10FFFF); `character` receives it.
constexpr int DecodeOneWide(TWideForm form, const std::uint8_t* in, std::size_t size, char32_t& character) {
    if (size < form.unitSize)
        return 0;
    const char32_t unit = UnitAt(form, in);
    if (form.unitSize == 4) {
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF))
            return -1;
        character = unit;
        return 4;
    }
    if (IsLowSurrogate(unit))
        return -1;
    if (!IsHighSurrogate(unit)) {
        character = unit;
        return 2;
    }
    if (size < 4)
        return 0;
    const char32_t low = UnitAt(form, in + 2);
    if (!IsLowSurrogate(low))
        return -1;
    character = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    return 4;
}

// Writes the character (any of U+0000..U+10FFFF but the surrogates) at out and returns its bytes.
constexpr std::size_t EncodeOneWide(TWideForm form, char32_t c, std::uint8_t* out) {
    const auto unit = [&form](char32_t u, std::uint8_t* at) {
        for (std::size_t k = 0; k < form.unitSize; ++k) {
            const std::size_t shift = 8 * (form.bigEndian ? form.unitSize - 1 - k : k);
            at[k] = static_cast<std::uint8_t>(u >> shift);
        }
    };
    if (form.unitSize == 4 || c < 0x10000) {
        unit(c, out);
        return form.unitSize;
    }
    unit(0xD800 + ((c - 0x10000) >> 10), out);
    unit(0xDC00 + ((c - 0x10000) & 0x3FF), out + 2);
    return 4;
}

// Writes the character's UTF-8 form at out and returns its bytes (1 to 4).
constexpr std::size_t EncodeOneUtf8(char32_t c, std::uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

// The byte order mark of the form: U+FEFF as its first character.
std::span<const std::uint8_t> ByteOrderMarkOf(TWideForm form);
// UTF-8's (EF BB BF).
std::span<const std::uint8_t> Utf8ByteOrderMark();

}  // namespace glyphmill
