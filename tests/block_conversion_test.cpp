// One input's conversion between any two registry encodings, block by block, checked against
// glibc iconv: every pair of code pages and Unicode forms (UTF-8, UTF-16, UTF-32), the game
// layouts' rules, the byte options on the 8-bit side, the byte order marks, malformed UTF-16 and
// UTF-32, and the words of every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "BlockConversion.h"
#include "ConvertByte.h"
#include "CyrillicPages.h"
#include "Encodings.h"
#include "IconvSupport.h"

namespace glyphmill {
namespace {

using testing::Iconv;

// Converts `input` in blocks of `block` bytes; `reread` gives the conversion the input again,
// else it follows the places as the blocks pass (standard input).
// Without a reread the conversion stops at its first failure: what it wrote before goes to
// `written`, and the failure is thrown as with a reread.
std::string Transcode(TEncodingId from, TEncodingId to, const std::string& input, std::size_t block, bool reread = true,
                TConvertOptions options = {}, std::string* written = nullptr) {
    options.From = from;
    options.To = to;
    TByteTable table;
    TBlockConversion::TReread again;
    if (reread)
        again = [&](const TBlockConversion::TFeed& feed) {
            // In blocks as well, so that a place is found across them.
            for (std::size_t at = 0; at < input.size(); at += block)
                if (!feed(reinterpret_cast<const std::uint8_t*>(input.data()) + at, std::min(block, input.size() - at)))
                    return;
        };
    TBlockConversion conversion(options, table, again);
    std::string out;
    std::string copy = input;
    for (std::size_t at = 0; at < copy.size(); at += block) {
        const auto o = conversion.Convert(reinterpret_cast<std::uint8_t*>(copy.data()) + at,
                                          std::min(block, copy.size() - at));
        out.append(reinterpret_cast<const char*>(o.data()), o.size());
        if (conversion.Stopped()) {
            if (written)
                *written = out;
            throw EConversionFailure(*conversion.Stopped());
        }
    }
    const auto o = conversion.Finish();
    out.append(reinterpret_cast<const char*>(o.data()), o.size());
    return out;
}

std::string FailureOf(TEncodingId from, TEncodingId to, const std::string& input, std::size_t block,
                      bool reread = true) {
    try {
        Transcode(from, to, input, block, reread);
    } catch (const EConversionFailure& e) {
        return e.what();
    }
    return "(converted)";
}

// The iconv name of an encoding's form; a Unicode form's mark is not in it (see MarkOf).
std::string IconvNameOf(TEncodingId id) { return std::string(EncodingOf(id).iconvName); }

// The byte order mark a target written with one starts with, as iconv writes U+FEFF.
std::string MarkOf(TEncodingId id) {
    const TEncoding& e = EncodingOf(id);
    return e.kind == TEncodingKind::Unicode && e.byteOrderMark ? Iconv("UTF-8", IconvNameOf(id), "\xEF\xBB\xBF").output
                                                               : std::string();
}

// UTF-8 text in the form of a Unicode encoding, by iconv.
std::string InFormOf(TEncodingId id, const std::string& utf8) {
    const auto converted = Iconv("UTF-8", IconvNameOf(id), utf8);
    EXPECT_FALSE(converted.stopped);
    return converted.output;
}

std::vector<TEncodingId> Transcodable() {
    std::vector<TEncodingId> ids;
    for (std::size_t i = 0; i < kEncodingCount; ++i)
        if (kEncodings[i].kind != TEncodingKind::GameLayout)
            ids.push_back(EncodingAt(i));
    return ids;
}

// Every character of the source that iconv converts to the target: converted as iconv does, in
// blocks of any size (so that a UTF-8 character is cut at every place); every one it does not:
// the input fails, naming it.
TEST(BlockConversionTest, EveryPairOfEncodingsConvertsAsIconvDoes) {
    for (const TEncodingId from : Transcodable())
        for (const TEncodingId to : Transcodable()) {
            if (from == to || (EncodingOf(from).kind == TEncodingKind::Unicode &&
                               EncodingOf(to).kind == TEncodingKind::Unicode))
                continue;
            const TEncoding& source = EncodingOf(from);
            // The source's characters: every byte of a code page, or the UTF-8 of every
            // character of the Cyrillic code pages.
            std::vector<std::string> characters;
            if (source.kind == TEncodingKind::CodePage) {
                for (int b = 1; b < 256; ++b)
                    if ((*source.mapping)[b] != kNoCharacter)
                        characters.emplace_back(1, static_cast<char>(b));
            } else {
                for (const auto& page : testing::kPages)
                    for (int b = 1; b < 256; ++b)
                        if ((*page.mapping)[b] != kNoCharacter)
                            characters.push_back(InFormOf(from, testing::Utf8Of((*page.mapping)[b])));
            }
            std::string convertible, expected;
            std::optional<std::string> untranslatable;
            for (const std::string& c : characters) {
                const auto reference = Iconv(IconvNameOf(from), IconvNameOf(to), c);
                if (!reference.stopped) {
                    convertible += c;
                    expected += reference.output;
                } else if (!untranslatable) {
                    untranslatable = c;
                }
            }
            expected = MarkOf(to) + expected;
            const std::string what = std::string(source.key) + " to " + std::string(EncodingOf(to).key);
            for (const std::size_t block : {1, 2, 3, 5, 4096})
                EXPECT_EQ(Transcode(from, to, convertible, block), expected) << what << " in blocks of " << block;
            if (untranslatable) {
                const std::string before = source.kind == TEncodingKind::Unicode ? InFormOf(from, "ab\n") : "ab\n";
                const std::string failure = FailureOf(from, to, before + *untranslatable, 2);
                EXPECT_TRUE(failure.starts_with("line 2, column 1: ")) << what << ": " << failure;
                EXPECT_TRUE(failure.find(" has no place in " + std::string(EncodingOf(to).name)) != std::string::npos)
                    << what << ": " << failure;
            }
        }
}

// The words of a failure: the first three places by line and column, then how many more; found
// by reading the input again or by following it as it passes, alike.
TEST(BlockConversionTest, FailuresNameTheirPlacesInWords) {
    const std::string euros = "Цена\r\nв евро: € и €\n€€€";
    const struct {
        TEncodingId from, to;
        std::string input;
        std::string failure;
    } cases[] = {
        {TEncodingId::Utf8, TEncodingId::Koi8r, "a\nab€",
         "line 2, column 3: '€' (U+20AC) has no place in KOI8-R"},
        {TEncodingId::Utf8, TEncodingId::Koi8r, euros,
         "line 2, column 9: '€' (U+20AC) has no place in KOI8-R; line 2, column 13: '€' (U+20AC) has no place in "
         "KOI8-R; line 3, column 1: '€' (U+20AC) has no place in KOI8-R and 2 more"},
        {TEncodingId::Utf8Bom, TEncodingId::Dos866, "\xEF\xBB\xBFЖ\x01\xE2\x82\xAC",
         "line 1, column 3: '€' (U+20AC) has no place in DOS 866"},
        {TEncodingId::Utf8, TEncodingId::Win1251, "ab\ncd\xD0",
         "line 2, column 3 (byte offset 5): the bytes there are not UTF-8"},
        {TEncodingId::Utf8, TEncodingId::Utf8Bom, "abc\xFF", "line 1, column 4 (byte offset 3): the bytes there are not UTF-8"},
        {TEncodingId::Win1251, TEncodingId::Utf8, "a\r\nb\x98", "line 2, column 2: byte 0x98 has no character in Windows-1251"},
        {TEncodingId::Dos866, TEncodingId::Utf8, "", ""},
        {TEncodingId::Utf8, TEncodingId::Fargus, "Ёж", "line 1, column 1: 'Ё' (U+0401) has no place in Fargus"},
        {TEncodingId::Utf8, TEncodingId::Rus, "a░", "line 1, column 2: '░' (U+2591) has no place in RUS"},
    };
    for (const auto& c : cases)
        for (const std::size_t block : {1, 2, 3, 4096})
            for (const bool reread : {true, false}) {
                const std::string failure = FailureOf(c.from, c.to, c.input, block, reread);
                // Followed as it passes, the input stops at its first place.
                std::string expected = c.failure.empty() ? "(converted)" : c.failure;
                if (!reread)
                    expected = expected.substr(0, std::min(expected.find("; "), expected.find(" and ")));
                EXPECT_EQ(failure, expected)
                    << c.input << " in blocks of " << block << (reread ? ", read again" : ", followed");
            }
}

// Standard input stops where iconv stops: the output is what iconv wrote before the first
// character it could not convert, whatever the blocks, and the place is named by line and column,
// counted block by block (line ends of every kind, long lines, UTF-8 columns, a byte order mark).
TEST(BlockConversionTest, AStreamStopsAtItsFirstUntranslatableCharacterAsIconvDoes) {
    std::string longLine(70000, 'a');
    const struct {
        TEncodingId from, to;
        std::string input;
        std::string failure;
    } cases[] = {
        {TEncodingId::Utf8, TEncodingId::Koi8r, "Цена\r\nв евро: € и €\n€", "line 2, column 9: '€' (U+20AC) has no place in KOI8-R"},
        {TEncodingId::Utf8, TEncodingId::Dos866, "а\rб\r\n\nв\n\rг—д", "line 6, column 2: '—' (U+2014) has no place in DOS 866"},
        {TEncodingId::Utf8, TEncodingId::Dos866, "\xEF\xBB\xBFЖж\n" + longLine + "ы—", "line 2, column 70002: '—' (U+2014) has no place in DOS 866"},
        {TEncodingId::Utf8, TEncodingId::Win1251, longLine + "\n\r\n" + longLine + "ё\xD0x", "line 3, column 70002 (byte offset 140005): the bytes there are not UTF-8"},
        {TEncodingId::Win1251, TEncodingId::Dos866, longLine + "\r\n\xC0\x97", "line 2, column 2: '—' (U+2014) has no place in DOS 866"},
        {TEncodingId::Win1251, TEncodingId::Koi8r, "\xC0\n\xC1\x98", "line 2, column 2: byte 0x98 has no character in Windows-1251"},
    };
    for (const auto& c : cases) {
        // glibc reads a byte order mark as a character the code pages lack; the conversion drops it.
        const bool bom = c.input.starts_with("\xEF\xBB\xBF");
        const auto reference = Iconv(IconvNameOf(c.from), IconvNameOf(c.to), c.input.substr(bom ? 3 : 0));
        ASSERT_TRUE(reference.stopped) << c.failure;
        for (const std::size_t block : {1, 2, 3, 7, 4096, 65536}) {
            std::string written;
            std::string failure;
            try {
                Transcode(c.from, c.to, c.input, block, false, {}, &written);
            } catch (const EConversionFailure& e) {
                failure = e.what();
            }
            EXPECT_EQ(failure, c.failure) << "in blocks of " << block;
            EXPECT_EQ(written, reference.output) << c.failure << " in blocks of " << block;
        }
    }
}

// The command's fold of ё and Ё folds the letters of the text's own code page, as iconv reads
// them: every code page's ё and Ё become its е and Е, and nothing else changes.
TEST(BlockConversionTest, TheFoldOfYoFoldsTheLettersOfTheTextsOwnCodePage) {
    TConvertOptions fold;
    fold.FoldYo = true;
    const std::string text = "ёлки и Ёжик: №, «и» ─┼─\n", folded = "елки и Ежик: №, «и» ─┼─\n";
    for (const TEncodingId page : Transcodable()) {
        const TEncoding& e = EncodingOf(page);
        if (e.kind == TEncodingKind::Unicode)
            continue;
        // The characters of the text this code page holds.
        std::string have, haveFolded;
        for (std::size_t i = 0, j = 0; i < text.size();) {
            const std::size_t n = (static_cast<unsigned char>(text[i]) & 0xE0) == 0xC0 ? 2
                                  : (static_cast<unsigned char>(text[i]) & 0xF0) == 0xE0 ? 3 : 1;
            const std::size_t m = (static_cast<unsigned char>(folded[j]) & 0xE0) == 0xC0 ? 2
                                  : (static_cast<unsigned char>(folded[j]) & 0xF0) == 0xE0 ? 3 : 1;
            if (!Iconv("UTF-8", IconvNameOf(page), text.substr(i, n)).stopped &&
                !Iconv("UTF-8", IconvNameOf(page), folded.substr(j, m)).stopped) {
                have += text.substr(i, n);
                haveFolded += folded.substr(j, m);
            }
            i += n, j += m;
        }
        const std::string bytes = Iconv("UTF-8", IconvNameOf(page), have).output;
        const std::string what(e.key);
        // To the code page from UTF-8 (folded on the way out), and from it to UTF-8 (on the way in).
        EXPECT_EQ(Transcode(TEncodingId::Utf8, page, have, 4096, true, fold),
                  Iconv("UTF-8", IconvNameOf(page), haveFolded).output) << what;
        EXPECT_EQ(Transcode(page, TEncodingId::Utf8, bytes, 4096, true, fold), haveFolded) << what;
    }
    // The issue's case: to DOS 866, whose 0xA8 is и and 0xB8 a box piece, not ё and Ё.
    EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Dos866, "ёлки и Ёжик", 4096, true, fold),
              Iconv("UTF-8", "CP866", "елки и Ежик").output);
}

// RUS writes Х as X, as its fonts have it, and reads X as Х beside its letters (with no Latin
// letter beside it) and as X elsewhere: the same whichever way, and from --rus-to-fargus's
// layout to Fargus as well.
TEST(BlockConversionTest, RusWritesXForХAndReadsItBesideItsLetters) {
    const struct {
        std::string rus;   // RUS bytes
        std::string text;  // UTF-8
    } cases[] = {
        {"\x95\xAE\xA4", "Ход"},          // Х at 0x95 as RUS files were written before
        {"\x80X\xA0", "АХа"},              // between letters
        {"X\xAE\xA4 \xAF\xAEX", "Ход поХ"},  // beside one letter, a space on the other side
        {"X-COM, XX \xA2\xA5\xAA, X", "X-COM, XX век, X"},  // no letter of the layout beside it
        {"\x80XY", "АXY"},                 // a Latin letter beside it
    };
    for (const auto& c : cases)
        for (const std::size_t block : {1, 2, 4096}) {
            EXPECT_EQ(Transcode(TEncodingId::Rus, TEncodingId::Utf8, c.rus, block), c.text) << c.text;
            // Written back: Х is X.
            std::string written = c.rus;
            for (char& b : written)
                if (b == '\x95')
                    b = 'X';
            EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Rus, c.text, block), written) << c.text;
        }
    EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Rus, "Х", 1), "X");
    // To Fargus: Х at 0xF0, the Latin X as it is.
    EXPECT_EQ(Transcode(TEncodingId::Rus, TEncodingId::Fargus, "X\xAE\xA4 X-COM", 4096), "\xF0\xAE\xA4 X-COM");
}

// A game layout's text is its code page's after its rule, and a layout target is its code page
// with the rule applied: checked against iconv and the window's own rules (ConvertByte).
TEST(BlockConversionTest, GameLayoutsConvertThroughTheirCodePageAndRule) {
    std::string dos;  // every byte of DOS 866 above ASCII
    for (int b = 0x80; b < 256; ++b)
        dos += static_cast<char>(b);
    const std::string dosText = Iconv("CP866", "UTF-8", dos).output;
    TConvertOptions fargusToDos, rusToDos, dosToFargus;
    fargusToDos.FargusToDos = rusToDos.RusToDos = dosToFargus.DosToFargus = true;
    const auto by = [](const std::string& bytes, const TConvertOptions& o) {
        std::string out = bytes;
        for (char& c : out)
            c = static_cast<char>(ConvertByte(static_cast<std::uint8_t>(c), o));
        return out;
    };
    for (const std::size_t block : {1, 3, 4096}) {
        EXPECT_EQ(Transcode(TEncodingId::Fargus, TEncodingId::Utf8, dos, block),
                  Iconv("CP866", "UTF-8", by(dos, fargusToDos)).output);
        EXPECT_EQ(Transcode(TEncodingId::Rus, TEncodingId::Win1251, "X-\xB0\xBF\xE5", block),
                  "X-" + Iconv("CP866", "CP1251", by("\xB0\xBF\xE5", rusToDos)).output);
        // Ё has no place in Fargus, whose 0xF0 is Х; every other character is DOS 866's.
        std::string noYo = dos;
        noYo.erase(noYo.find('\xF0'), 1);
        EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Fargus, Iconv("CP866", "UTF-8", noYo).output, block),
                  by(noYo, dosToFargus));
        // RUS writes р–я at 0xB0–0xBF, where DOS 866 draws boxes.
        EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Rus, "Xрсяё", block), "X\xB0\xB1\xBF\xF1");
        EXPECT_EQ(Transcode(TEncodingId::Fargus, TEncodingId::Rus, "\xF0\xE0", block), "X\xB0");
    }
    EXPECT_FALSE(dosText.empty());
}

// The byte order mark: dropped for an 8-bit target, written once for UTF-8 with BOM, never
// doubled; an input that is only a BOM, or nothing, converts too.
TEST(BlockConversionTest, ByteOrderMarkIsDroppedOrWrittenOnce) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        TEncodingId from, to;
        std::string input, output;
    } cases[] = {
        {TEncodingId::Utf8, TEncodingId::Win1251, bom + "Ж", "\xC6"},
        {TEncodingId::Utf8Bom, TEncodingId::Win1251, bom, ""},
        {TEncodingId::Utf8, TEncodingId::Utf8Bom, bom + "Ж", bom + "Ж"},
        {TEncodingId::Utf8, TEncodingId::Utf8Bom, "Ж", bom + "Ж"},
        {TEncodingId::Utf8Bom, TEncodingId::Utf8, bom + "Ж" + bom, "Ж\xEF\xBB\xBF"},
        {TEncodingId::Dos866, TEncodingId::Utf8Bom, "", bom},
        {TEncodingId::Dos866, TEncodingId::Utf8, "", ""},
        {TEncodingId::Utf8, TEncodingId::Dos866, "", ""},
        {TEncodingId::Utf8Bom, TEncodingId::Koi8r, "\xEF\xBB", "(fails)"},
    };
    for (const auto& c : cases)
        for (const std::size_t block : {1, 2, 4096}) {
            std::string out;
            try {
                out = Transcode(c.from, c.to, c.input, block);
            } catch (const EConversionFailure&) {
                out = "(fails)";
            }
            EXPECT_EQ(out, c.output) << c.input << " in blocks of " << block;
        }
}

// The byte options act on the 8-bit side: the source's bytes before the conversion, or the
// target's after it when the source is UTF-8; line ends and ASCII stay.
TEST(BlockConversionTest, ByteOptionsActOnTheEightBitSide) {
    TConvertOptions fold;
    fold.FoldYo = true;
    EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Win1251, "ёЁ\r\n", 2, true, fold), "\xE5\xC5\r\n");
    EXPECT_EQ(Transcode(TEncodingId::Win1251, TEncodingId::Utf8, "\xB8\xA8\n", 2, true, fold), "еЕ\n");
    EXPECT_EQ(Transcode(TEncodingId::Win1251, *EncodingOfKey("koi8-u"), "\xB8", 1, true, fold),
              Iconv("CP1251", "KOI8-U", "\xE5").output);
    TConvertOptions replace;
    replace.ReplaceEnabled = true;
    replace.ReplaceFromText = "65";
    replace.ReplaceToText = "66";
    EXPECT_EQ(Transcode(TEncodingId::Utf8, TEncodingId::Dos866, "AЖ", 4096, true, replace), "B\x86");
    EXPECT_EQ(Transcode(TEncodingId::Dos866, TEncodingId::Utf8, "A\x86", 4096, true, replace), "BЖ");
}

// From an 8-bit code page every byte above ASCII is rewritten and counted as changed, at any
// length and any share of such bytes (runs of thousands of them too, which a count kept in a
// byte per place would overflow).
TEST(BlockConversionTest, TheChangedCountIsTheBytesAboveAsciiAtAnyLength) {
    std::uint32_t seed = 7;
    for (const std::size_t length : {0, 1, 7, 8, 9, 2039, 2040, 2041, 2048, 4095, 70003})
        for (const int percentHigh : {0, 3, 50, 100}) {
            std::string input(length, 'a');
            std::uint64_t high = 0;
            for (char& c : input) {
                seed = seed * 1664525 + 1013904223;
                if (static_cast<int>(seed >> 8) % 100 < percentHigh) {
                    c = static_cast<char>(0x80 | ((seed >> 16) & 0x2F));  // DOS 866 letters
                    ++high;
                }
            }
            TConvertOptions options;
            options.From = TEncodingId::Dos866;
            options.To = TEncodingId::Utf8;
            TByteTable table;
            TBlockConversion conversion(options, table, {});
            std::uint64_t changed = 0;
            conversion.Convert(reinterpret_cast<std::uint8_t*>(input.data()), input.size(), &changed);
            conversion.Finish(&changed);
            EXPECT_EQ(changed, high) << length << " bytes, " << percentHigh << " % above ASCII";
        }
}


std::vector<TEncodingId> UnicodeForms() {
    std::vector<TEncodingId> ids;
    for (std::size_t i = 0; i < kEncodingCount; ++i)
        if (kEncodings[i].kind == TEncodingKind::Unicode)
            ids.push_back(EncodingAt(i));
    return ids;
}

// Between any two Unicode forms, with and without their marks: what iconv gives, for text with
// characters of one, two, three and four bytes of UTF-8 (surrogate pairs in UTF-16), line ends,
// and a U+FEFF inside the text, which stays; in blocks of any size, so that a block ends inside
// every unit, pair and mark. A mark at the source's start is dropped, one is written where the
// target has one.
TEST(BlockConversionTest, UnicodeFormsConvertAmongThemselvesAsIconvDoes) {
    const std::string text = "Ёлка – №5 ░█\r\nsmile 😀, 𠀀 and \xEF\xBB\xBF inside\n€";
    for (const TEncodingId from : UnicodeForms())
        for (const TEncodingId to : UnicodeForms()) {
            if (from == to)
                continue;
            const std::string what = std::string(EncodingOf(from).key) + " to " + std::string(EncodingOf(to).key);
            const std::string source = InFormOf(from, text);
            const auto reference = Iconv(IconvNameOf(from), IconvNameOf(to), source);
            ASSERT_FALSE(reference.stopped) << what;
            const std::string expected = MarkOf(to) + reference.output;
            for (const std::size_t block : {1, 2, 3, 5, 4096}) {
                EXPECT_EQ(Transcode(from, to, source, block), expected) << what << " in blocks of " << block;
                // The source's own mark at its start is dropped, whether or not its form has one.
                const std::string mark = InFormOf(from, "\xEF\xBB\xBF");
                EXPECT_EQ(Transcode(from, to, mark + source, block), expected) << what << " marked, in blocks of " << block;
            }
        }
}

// Malformed UTF-16 and UTF-32 (a lone surrogate of either half, a high one at the end, an odd
// length, a UTF-32 value beyond U+10FFFF or in the surrogates) fails at the place iconv stops
// at, named by line and column and byte offset, whether the input is read again or followed.
TEST(BlockConversionTest, MalformedUtf16AndUtf32FailWithTheirPlace) {
    const struct {
        TEncodingId from;
        std::string input;
        std::string failure;
    } cases[] = {
        {TEncodingId::Utf16Le, std::string("a\0\n\0b\0\x00\xD8" "c\0", 10),
         "line 2, column 2 (byte offset 6): the bytes there are not UTF-16LE"},
        {TEncodingId::Utf16Le, std::string("\xFF\xFE" "a\0\x00\xDC", 6),
         "line 1, column 2 (byte offset 4): the bytes there are not UTF-16LE"},
        {TEncodingId::Utf16LeBom, std::string("\xFF\xFE" "a\0\x3D\xD8", 6),
         "line 1, column 2 (byte offset 4): the bytes there are not UTF-16LE"},
        {TEncodingId::Utf16Be, std::string("\0a\0\r\0\n\0b\0", 9),
         "line 2, column 2 (byte offset 8): the bytes there are not UTF-16BE"},
        {TEncodingId::Utf16BeBom, std::string("\xD8\x3D\xD8\x3D\xDE\x00", 6),
         "line 1, column 1 (byte offset 0): the bytes there are not UTF-16BE"},
        {TEncodingId::Utf32Le, std::string("a\0\0\0\0\0\x11\0", 8),
         "line 1, column 2 (byte offset 4): the bytes there are not UTF-32LE"},
        {TEncodingId::Utf32Be, std::string("\0\0\0a\0\0\xD8\x00", 8),
         "line 1, column 2 (byte offset 4): the bytes there are not UTF-32BE"},
        {TEncodingId::Utf32LeBom, std::string("\xFF\xFE\0\0" "a\0\0\0b\0", 10),
         "line 1, column 2 (byte offset 8): the bytes there are not UTF-32LE"},
    };
    for (const auto& c : cases) {
        const auto reference = Iconv(IconvNameOf(c.from), "UTF-8", c.input);
        ASSERT_TRUE(reference.stopped) << c.failure;
        // iconv reads the mark as U+FEFF: its stop is at the same byte.
        EXPECT_NE(c.failure.find("(byte offset " + std::to_string(*reference.stopped) + ")"), std::string::npos)
            << c.failure << ": iconv stops at " << *reference.stopped;
        for (const TEncodingId to : {TEncodingId::Utf8, TEncodingId::Win1251, TEncodingId::Utf32Be})
            for (const std::size_t block : {1, 3, 4096})
                for (const bool reread : {true, false})
                    EXPECT_EQ(FailureOf(c.from, to, c.input, block, reread), c.failure)
                        << EncodingOf(to).key << " in blocks of " << block << (reread ? ", read again" : ", followed");
    }
}

// What a Unicode form holds and a code page lacks fails at its line and column, counted in
// characters (a surrogate pair is one, the mark none): every place of a file read again, the
// first of a stream, which stops there.
TEST(BlockConversionTest, UnmappableCharactersOfUtf16AreNamedByLineAndColumn) {
    const std::string input = InFormOf(TEncodingId::Utf16LeBom, "\xEF\xBB\xBFЁ😀ж€\r\nж€");
    const std::string first = "line 1, column 2: '😀' (U+1F600) has no place in KOI8-R";
    for (const std::size_t block : {1, 2, 3, 4096}) {
        EXPECT_EQ(FailureOf(TEncodingId::Utf16LeBom, TEncodingId::Koi8r, input, block, true),
                  first + "; line 1, column 4: '€' (U+20AC) has no place in KOI8-R; line 2, column 2: '€' (U+20AC) "
                          "has no place in KOI8-R")
            << "blocks of " << block;
        EXPECT_EQ(FailureOf(TEncodingId::Utf16LeBom, TEncodingId::Koi8r, input, block, false), first)
            << "blocks of " << block;
    }
    // A stream stopped at a later place counts the lines and columns of the blocks it passed.
    const std::string later = InFormOf(TEncodingId::Utf16LeBom, "\xEF\xBB\xBFЁж\r\nжж\nж€");
    for (const std::size_t block : {1, 2, 3, 4096})
        EXPECT_EQ(FailureOf(TEncodingId::Utf16LeBom, TEncodingId::Koi8r, later, block, false),
                  "line 3, column 2: '€' (U+20AC) has no place in KOI8-R")
            << "blocks of " << block;
}

}  // namespace
}  // namespace glyphmill
