// The registry of encodings checked against the C library's converters (iconv): each code page's
// mapping byte for byte, and each of the window's choices against the two encodings it names.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <iconv.h>

#include "Encodings.h"

namespace glyphmill {
namespace {

// The character iconv decodes the one byte to, or nothing when the code page has none.
std::optional<char32_t> DecodeOne(const std::string& charset, std::uint8_t byte) {
    // Naming the byte order keeps iconv from putting a byte order mark before the character; with
    // a mark, the four-byte check below would reject every result.
    iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
    // iconv_open fails with -1 cast to its handle type, not with null. Throwing keeps a charset
    // unknown to iconv from passing for a code page without characters.
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed for " + charset);
    char in = static_cast<char>(byte);
    // Room for two UTF-32 units, so a byte that decodes to more than one character shows as a
    // length other than 4.
    std::array<unsigned char, 8> out{};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t inLeft = 1, outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv moved outPtr and lowered outLeft, so the difference is the number of bytes written. A
    // byte without a character makes iconv return -1.
    if (rc == static_cast<std::size_t>(-1) || out.size() - outLeft != 4)
        return std::nullopt;
    // Lowest byte first: 0x80 in DOS 866 gives 10 04 00 00, which becomes U+0410.
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(EncodingsTest, EveryCodePageMapsEveryByteAsIconvDoes) {
    int codePages = 0;
    for (const TEncoding& e : kEncodings) {
        if (e.kind != TEncodingKind::CodePage)
            continue;
        ++codePages;
        // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
        // not end.
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const std::optional<char16_t> ours = CharacterOf(e, byte);
            const std::optional<char32_t> theirs = DecodeOne(std::string(e.iconvName), byte);
            // A byte undefined on both sides agrees; one defined on a single side fails here and
            // skips the comparison below.
            EXPECT_EQ(ours.has_value(), theirs.has_value()) << e.name << " byte " << b;
            if (ours && theirs) {
                EXPECT_EQ(static_cast<char32_t>(*ours), *theirs) << e.name << " byte " << b;
            }
        }
    }
    // Without this, a registry with no code page entries would pass with nothing compared.
    EXPECT_GE(codePages, 3);
}

TEST(EncodingsTest, GameLayoutsReadTheirMovedBytesAsTheirCodePageDoes) {
    const TEncoding& fargus = EncodingOf(TEncodingId::Fargus);
    const TEncoding& rus = EncodingOf(TEncodingId::Rus);
    const TEncoding& dos = EncodingOf(TEncodingId::Dos866);
    EXPECT_EQ(fargus.base, TEncodingId::Dos866);
    EXPECT_EQ(rus.base, TEncodingId::Dos866);
    // The expected letter is the Cyrillic one, 0x95 in DOS 866. Left unmoved, 0xF0 would read as Ё
    // there.
    EXPECT_EQ(CharacterOf(dos, ToBaseByte(fargus, 0xF0)), u'Х');
    EXPECT_EQ(ToBaseByte(fargus, 0xF1), 0xF1);
    // DOS 866 has р to я at 0xE0 to 0xEF; this layout has them 0x30 lower.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ToBaseByte(rus, static_cast<std::uint8_t>(0xB0 + i)), 0xE0 + i);
    // The byte is the Latin X and the expected character the Cyrillic letter that looks like it.
    EXPECT_EQ(CharacterOf(dos, ToBaseByte(rus, 'X')), u'Х');
    EXPECT_EQ(ToBaseByte(rus, 'Y'), 'Y');
}

// Each letters-only table carries every Russian letter of its item's source, by the registry's
// mappings, to the same letter of its target: the item pairs the right two encodings.
TEST(EncodingsTest, EachChoiceConvertsTheLettersOfItsTwoEncodings) {
    // А to я is one unbroken run of 64 code points; Ё and ё lie outside it and are named apart.
    const auto isLetter = [](char16_t c) { return (c >= u'А' && c <= u'я') || c == u'Ё' || c == u'ё'; };
    EXPECT_EQ(kCodePageChoices[cpNone].table, nullptr);
    EXPECT_FALSE(kCodePageChoices[cpNone].from.has_value());
    for (std::size_t i = 1; i < kCodePageChoiceCount; ++i) {
        const TCodePageChoice& choice = kCodePageChoices[i];
        // ASSERT rather than EXPECT, since the lines below dereference all three.
        ASSERT_TRUE(choice.from && choice.to && choice.table) << choice.caption;
        const TEncoding& from = EncodingOf(*choice.from);
        const TEncoding& to = EncodingOf(*choice.to);
        int letters = 0;
        for (int b = 0x80; b < 256; ++b) {
            const auto c = CharacterOf(from, static_cast<std::uint8_t>(b));
            if (!c || !isLetter(*c))
                continue;
            ++letters;
            // Both sides are compared as characters: for DOS 866 to Windows-1251, 0x80 is А, the
            // table gives 0xC0, and that is А again.
            EXPECT_EQ(CharacterOf(to, (*choice.table)[static_cast<std::size_t>(b)]), c)
                << choice.caption << " byte " << b;
        }
        // 64 letters plus Ё and ё; a source mapping that lacks some would otherwise just skip
        // them.
        EXPECT_EQ(letters, 66) << choice.caption;
        // The pair must lead back to its own item, so two items with the same pair would fail.
        EXPECT_EQ(CodePageModeOf(*choice.from, *choice.to), static_cast<TCodePageMode>(i));
    }
}

TEST(EncodingsTest, NamesFindTheirEntries) {
    const struct {
        const char* name;
        std::optional<TEncodingId> argument;
    } cases[] = {
        {"dos", TEncodingId::Dos866},   {"CP866", TEncodingId::Dos866}, {"win", TEncodingId::Win1251},
        {"cp1251", TEncodingId::Win1251}, {"Koi8-R", TEncodingId::Koi8r}, {"KOI", TEncodingId::Koi8r},
        {"fargus", TEncodingId::Fargus}, {"RUS", TEncodingId::Rus},     {"utf8", TEncodingId::Utf8},
        {"UTF-8-BOM", TEncodingId::Utf8Bom}, {"utf8-bom", TEncodingId::Utf8Bom}, {"855", EncodingOfKey("cp855")},
        {"mac", EncodingOfKey("mac-cyrillic")}, {"auto", std::nullopt},
        {"UTF-16LE", TEncodingId::Utf16Le}, {"utf16le", TEncodingId::Utf16Le}, {"utf-16be", TEncodingId::Utf16Be},
        {"utf-16", TEncodingId::Utf16LeBom}, {"UTF16", TEncodingId::Utf16LeBom}, {"utf-16be-bom", TEncodingId::Utf16BeBom},
        {"UTF-32LE", TEncodingId::Utf32Le}, {"utf32be", TEncodingId::Utf32Be}, {"utf-32", TEncodingId::Utf32LeBom},
        {"utf32be-bom", TEncodingId::Utf32BeBom}, {"ucs-2", std::nullopt},
        {"latin1", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodingOfArgument(c.name), c.argument) << c.name;
    // Each key must find its own position, which also catches a key used twice.
    for (std::size_t i = 0; i < kEncodingCount; ++i)
        EXPECT_EQ(EncodingOfKey(kEncodings[i].key), EncodingAt(i)) << kEncodings[i].key;
    // Keys are matched exactly, while EncodingOfArgument above takes the same name in capitals.
    EXPECT_FALSE(EncodingOfKey("CP866").has_value());
}

}  // namespace
}  // namespace glyphmill
