#include "Layouts.h"

#include "LetterTables.h"

namespace glyphmill {

namespace {

using TLetterMap = std::array<char16_t, 256>;

constexpr TLetterMap FromUpperHalf(const std::array<char16_t, 128>& upper) {
    TLetterMap map{};
    for (std::size_t i = 0; i < 128; ++i)
        map[128 + i] = upper[i];
    return map;
}

constexpr std::array<TLetterMap, kLayoutCount> BuildLetterMaps() {
    const TLetterMap dos = FromUpperHalf(kDos866Letters);
    TLetterMap fargus = dos;
    fargus[0xF0] = u'Х';
    fargus[0x95] = 0;
    TLetterMap rus = dos;
    for (int i = 0; i < 16; ++i) {
        rus[0xB0 + i] = dos[0xE0 + i];
        rus[0xE0 + i] = 0;
    }
    rus[0x95] = 0;
    rus['X'] = u'Х';
    return {dos, FromUpperHalf(kWin1251Letters), FromUpperHalf(kKoi8rLetters), fargus, rus};
}

constexpr std::array<TLetterMap, kLayoutCount> kLetterMaps = BuildLetterMaps();

}  // namespace

std::string_view LayoutName(TLayout layout) {
    switch (layout) {
    case TLayout::Dos866:
        return "DOS 866";
    case TLayout::Win1251:
        return "Windows-1251";
    case TLayout::Koi8r:
        return "KOI8-R";
    case TLayout::Fargus:
        return "Fargus";
    case TLayout::Rus:
        return "RUS";
    }
    return "?";
}

char16_t LetterOf(TLayout layout, std::uint8_t byte) { return kLetterMaps[static_cast<std::size_t>(layout)][byte]; }

std::optional<std::uint8_t> ByteOfLetter(TLayout layout, char16_t letter) {
    const auto& map = kLetterMaps[static_cast<std::size_t>(layout)];
    for (int b = 0; b < 256; ++b)
        if (map[static_cast<std::size_t>(b)] == letter)
            return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

bool IsUnusedByte(TLayout layout, std::uint8_t byte) {
    switch (layout) {
    case TLayout::Win1251:
        return byte == 0x98;
    case TLayout::Fargus:
        return byte == 0x95;
    case TLayout::Rus:
        return byte == 0x95 || (byte >= 0xE0 && byte <= 0xEF);
    default:
        return false;
    }
}

std::uint8_t ToDos866(TLayout layout, std::uint8_t byte) {
    if (layout == TLayout::Fargus && byte == 0xF0)
        return 0x95;
    if (layout == TLayout::Rus) {
        if (byte >= 0xB0 && byte <= 0xBF)
            return static_cast<std::uint8_t>(byte + 0x30);
        if (byte == 'X')
            return 0x95;
    }
    return byte;
}

}  // namespace glyphmill
