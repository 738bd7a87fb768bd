#include "Layouts.h"

#include "ModelLetters.h"

namespace glyphmill {

namespace {

using TLetterMap = std::array<char16_t, 256>;

constexpr bool InRanges(std::span<const TByteRange> ranges, std::uint8_t byte) {
    for (const TByteRange& range : ranges)
        if (byte >= range.first && byte <= range.last)
            return true;
    return false;
}

constexpr bool Unused(const TEncoding& e, std::uint8_t byte) {
    if (e.kind == TEncodingKind::GameLayout)
        return InRanges(e.unused, byte) || Unused(EncodingOf(e.base), byte);
    return !CharacterOf(e, byte).has_value();
}

constexpr bool IsRussian(char16_t c) { return (c >= u'А' && c <= u'я') || c == u'Ё' || c == u'ё'; }

// Ukrainian and Belarusian text cannot be written without і: a code page that lacks it (DOS 866,
// whose Є є Ї ї Ў ў stand where CP1125 has Ґ ґ Є є І і) is not used for them, and its few letters
// of those alphabets are signs to the detection.
constexpr bool HasLetterI(const TEncoding& e) {
    for (int b = 0x80; b < 256; ++b)
        if (CharacterOf(e, static_cast<std::uint8_t>(b)) == u'і')
            return true;
    return false;
}

// A code page's letters are the letters of its mapping that the model knows (ModelLetters.h),
// the Ukrainian and Belarusian ones only where it has і; a game layout reads its bytes in
// its code page after moving them back, and has no letter where it left a byte unused.
constexpr TLetterMap LettersOf(const TEncoding& e) {
    TLetterMap map{};
    const bool ukrainian = e.kind == TEncodingKind::CodePage && HasLetterI(e);
    const TLetterMap base = e.kind == TEncodingKind::GameLayout ? LettersOf(EncodingOf(e.base)) : TLetterMap{};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (e.kind == TEncodingKind::GameLayout) {
            if (!InRanges(e.unused, byte))
                map[byte] = base[ToBaseByte(e, byte)];
        } else if (const auto c = CharacterOf(e, byte); c && LetterSymbol(*c) >= 0 && (IsRussian(*c) || ukrainian)) {
            map[byte] = *c;
        }
    }
    return map;
}

constexpr std::array<TLetterMap, kLayoutCount> kLetterMaps = [] {
    std::array<TLetterMap, kLayoutCount> maps{};
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        maps[l] = LettersOf(EncodingOf(kLayouts[l]));
    return maps;
}();

}  // namespace

std::string_view LayoutName(TLayout layout) { return EncodingOf(layout).name; }

char16_t LetterOf(TLayout layout, std::uint8_t byte) { return kLetterMaps[LayoutIndex(layout)][byte]; }

std::optional<std::uint8_t> ByteOfLetter(TLayout layout, char16_t letter) {
    const auto& map = kLetterMaps[LayoutIndex(layout)];
    for (int b = 0; b < 256; ++b)
        if (map[static_cast<std::size_t>(b)] == letter)
            return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

bool IsUnusedByte(TLayout layout, std::uint8_t byte) { return Unused(EncodingOf(layout), byte); }

std::uint8_t ToDos866(TLayout layout, std::uint8_t byte) { return ToBaseByte(EncodingOf(layout), byte); }

TEncodingId CodePageOf(TLayout layout) {
    const TEncoding& e = EncodingOf(layout);
    return e.kind == TEncodingKind::GameLayout ? e.base : layout;
}

}  // namespace glyphmill
