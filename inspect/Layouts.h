// The 8-bit layouts of Russian (and Ukrainian) text that the detection tells apart: every encoding
// of the registry (Encodings.h) marked detected that writes a letter as one byte, a code page or a
// game layout. Their names, and which letter each byte stands for in each of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Encodings.h"

namespace glyphmill {

using TLayout = TEncodingId;

constexpr bool IsLayout(const TEncoding& encoding) {
    return encoding.detected && (encoding.kind == TEncodingKind::CodePage || encoding.kind == TEncodingKind::GameLayout);
}

inline constexpr std::size_t kLayoutCount = [] {
    std::size_t count = 0;
    for (const TEncoding& e : kEncodings)
        count += IsLayout(e);
    return count;
}();

// In the registry's order.
inline constexpr std::array<TLayout, kLayoutCount> kLayouts = [] {
    std::array<TLayout, kLayoutCount> layouts{};
    std::size_t next = 0;
    for (std::size_t i = 0; i < kEncodingCount; ++i)
        if (IsLayout(kEncodings[i]))
            layouts[next++] = EncodingAt(i);
    return layouts;
}();

// The layout's place in kLayouts.
constexpr std::size_t LayoutIndex(TLayout layout) {
    std::size_t index = 0;
    while (index < kLayoutCount && kLayouts[index] != layout)
        ++index;
    return index;
}

// "DOS 866", "Windows-1251", "KOI8-U", "Mac Cyrillic"...: the registry's names.
std::string_view LayoutName(TLayout layout);

// The letter that the byte stands for in the layout, or 0: А–я, Ё, ё, and the Ukrainian and
// Belarusian і ї є ґ ў and their capitals where the layout has them (ModelLetters.h).
char16_t LetterOf(TLayout layout, std::uint8_t byte);

// The byte that writes the letter in the layout; none when the layout has no place for it
// (Fargus has no Ё).
std::optional<std::uint8_t> ByteOfLetter(TLayout layout, char16_t letter);

// Whether the layout uses the byte for anything at all: Windows-1251 leaves 0x98 empty, and the
// game layouts moved letters away from 0x95 (both) and 0xE0–0xEF (RUS).
bool IsUnusedByte(TLayout layout, std::uint8_t byte);

// The bytes of the layout written in its code page (the game layouts are written in DOS 866):
// Fargus's Х at 0xF0 goes to 0x95, RUS's р–я go to 0xE0–0xEF and its X to 0x95. For the code
// pages, the byte itself.
std::uint8_t ToDos866(TLayout layout, std::uint8_t byte);

// The code page a layout's bytes are read in after ToDos866: a game layout's base, or the code
// page itself.
TEncodingId CodePageOf(TLayout layout);

}  // namespace glyphmill
