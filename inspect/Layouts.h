// The five 8-bit layouts of Russian text that the detection tells apart, their names, and which
// Russian letter each byte stands for in each of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glyphmill {

enum class TLayout : std::uint8_t {
    Dos866,
    Win1251,
    Koi8r,
    // DOS 866 with the capital Х at 0xF0 instead of 0x95 (what the "Fargus" rules convert).
    Fargus,
    // DOS 866 with р–я at 0xB0–0xBF instead of 0xE0–0xEF and the capital Х written as the
    // Latin X (what the "RUS; 7Wolf; LevCorp" rules convert).
    Rus,
};

inline constexpr std::size_t kLayoutCount = 5;
inline constexpr std::array<TLayout, kLayoutCount> kLayouts = {TLayout::Dos866, TLayout::Win1251, TLayout::Koi8r,
                                                               TLayout::Fargus, TLayout::Rus};

// "DOS 866", "Windows-1251", "KOI8-R", "Fargus", "RUS".
std::string_view LayoutName(TLayout layout);

// The Russian letter (А–я, Ё, ё) that the byte stands for in the layout, or 0.
char16_t LetterOf(TLayout layout, std::uint8_t byte);

// The byte that writes the letter in the layout; none when the layout has no place for it
// (Fargus has no Ё).
std::optional<std::uint8_t> ByteOfLetter(TLayout layout, char16_t letter);

// Whether the layout uses the byte for anything at all: Windows-1251 leaves 0x98 empty, and the
// game layouts moved letters away from 0x95 (both) and 0xE0–0xEF (RUS).
bool IsUnusedByte(TLayout layout, std::uint8_t byte);

// The bytes of the layout written as DOS 866 bytes: Fargus's Х at 0xF0 goes to 0x95, RUS's
// р–я go to 0xE0–0xEF and its X to 0x95. For the other layouts, the byte itself.
std::uint8_t ToDos866(TLayout layout, std::uint8_t byte);

}  // namespace glyphmill
