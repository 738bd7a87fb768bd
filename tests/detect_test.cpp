// Encoding detection: the letter tables against iconv, a table of files and what they are, and
// reading a file from a folder.
#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AutoSource.h"
#include "ByteStats.h"
#include "Detect.h"
#include "InspectSupport.h"
#include "Posix.h"
#include "TargetFile.h"
#include "TestSupport.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

// The code pages that have no name of their own in TEncodingId.
const TLayout kIso = *EncodingOfKey("iso-8859-5");
const TLayout kKoi8u = *EncodingOfKey("koi8-u");
const TLayout kCp1125 = *EncodingOfKey("cp1125");
const TLayout kMac = *EncodingOfKey("mac-cyrillic");
const TLayout kCp855 = *EncodingOfKey("cp855");

const std::string kGermanParagraph =
    "Größere Änderungen an der Übersetzung müssen geprüft werden. Für jede Datei gilt: öffnen, ändern, "
    "schließen. Die Qualität der Schrift hängt davon ab, daß alle Zeichen übernommen werden.\n";
// Ukrainian, with і ї є but no ґ (which ISO-8859-5 and CP855 lack).
const std::string kUkrainianParagraph =
    "Хороший перекладач спочатку читає весь текст, а потім береться до роботи. Він перевіряє кожне слово, "
    "звіряє назви з оригіналом і стежить, щоб шрифт гри показував усі її літери. Якщо рядок не вміщується у "
    "вікно, його доводиться скорочувати, зберігаючи зміст.\n";

std::string UpperCase(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // а–п (D0 B0–BF) → А–П (D0 90–9F), р–я (D1 80–8F) → Р–Я (D0 A0–AF), ё (D1 91) → Ё (D0 81).
        if (b == 0xD0 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0xB0) {
            out += '\xD0';
            out += static_cast<char>(static_cast<unsigned char>(utf8[i + 1]) - 0x20);
            i += 2;
        } else if (b == 0xD1 && i + 1 < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[i + 1]);
            out += '\xD0';
            out += static_cast<char>(c == 0x91 ? 0x81 : c + 0x20);
            i += 2;
        } else {
            out += static_cast<char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
            ++i;
        }
    }
    return out;
}

// The letters the model knows: Russian, and the Ukrainian and Belarusian ones Russian lacks.
bool IsModelLetter(char32_t c) {
    return (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё' ||
           std::u32string_view(U"іІїЇєЄґҐўЎ").find(c) != std::u32string_view::npos;
}

TEST(LetterTables, AgreeWithIconvOnEveryLetterOfEveryCodePage) {
    for (const TLayout layout : kLayouts) {
        const TEncoding& page = EncodingOf(layout);
        if (page.kind != TEncodingKind::CodePage)
            continue;
        const std::string charset(page.iconvName);
        std::array<char32_t, 256> characters{};
        for (int b = 0; b < 256; ++b) {
            try {
                const auto utf32 = Iconv(std::string(1, static_cast<char>(b)), "UTF-32LE", charset.c_str());
                ASSERT_EQ(utf32.size(), 4u);
                characters[static_cast<std::size_t>(b)] =
                    utf32[0] | utf32[1] << 8 | utf32[2] << 16 | static_cast<char32_t>(utf32[3]) << 24;
            } catch (const std::runtime_error&) {
                // A byte that the code page leaves undefined is no letter.
            }
        }
        // Without і no Ukrainian or Belarusian text can be written: the other letters of those
        // alphabets are letters only in a code page that has it.
        const bool ukrainian = std::find(characters.begin(), characters.end(), U'і') != characters.end();
        int russian = 0;
        for (int b = 0; b < 256; ++b) {
            const char32_t c = characters[static_cast<std::size_t>(b)];
            const bool isRussian = (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё';
            const char32_t expected = isRussian || (ukrainian && IsModelLetter(c)) ? c : 0;
            EXPECT_EQ(static_cast<char32_t>(LetterOf(layout, static_cast<std::uint8_t>(b))), expected)
                << charset << " byte " << b;
            russian += isRussian;
        }
        EXPECT_EQ(russian, 66) << charset << ": every Russian letter, each once";
    }
}

TEST(LetterTables, GameLayoutsMoveTheirLettersAsTheirRulesSay) {
    EXPECT_EQ(LetterOf(TLayout::Fargus, 0xF0), u'Х');
    EXPECT_EQ(LetterOf(TLayout::Fargus, 0x95), 0);
    EXPECT_FALSE(ByteOfLetter(TLayout::Fargus, u'Ё').has_value());
    EXPECT_EQ(LetterOf(TLayout::Rus, 'X'), u'Х');
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(LetterOf(TLayout::Rus, static_cast<std::uint8_t>(0xB0 + i)),
                  LetterOf(TLayout::Dos866, static_cast<std::uint8_t>(0xE0 + i)));
        EXPECT_EQ(LetterOf(TLayout::Rus, static_cast<std::uint8_t>(0xE0 + i)), 0);
        EXPECT_EQ(ToDos866(TLayout::Rus, static_cast<std::uint8_t>(0xB0 + i)), 0xE0 + i);
    }
    EXPECT_EQ(ToDos866(TLayout::Fargus, 0xF0), 0x95);
    EXPECT_EQ(ToDos866(TLayout::Rus, 'X'), 0x95);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Game text: each line starts with a colour code and an escape sequence.
std::vector<std::uint8_t> WithControlCodes(const std::vector<std::uint8_t>& text) {
    std::vector<std::uint8_t> out = Bytes("\x01\x1b[1;33m");
    for (const std::uint8_t b : text) {
        out.push_back(b);
        if (b == ' ' && out.size() % 7 == 0)
            for (const std::uint8_t code : Bytes("\x1b[0m\x02"))
                out.push_back(code);
    }
    return out;
}

// Mostly NUL bytes and machine code, with a few Russian strings among them.
std::vector<std::uint8_t> BinaryWithStrings() {
    std::vector<std::uint8_t> out = RandomBytes(4096, 9);
    for (std::size_t i = 0; i < out.size(); i += 5)
        out[i] = 0;
    const auto text = Encode("Сохранить игру", TLayout::Win1251);
    for (std::size_t at = 512; at + text.size() < out.size(); at += 1024)
        std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

TEST(DetectBytes, TellsWhatEachKindOfFileIs) {
    const std::string shortText = "Привет, как дела?";
    const std::string shortKha = "Хорошо, спасибо!";
    using L = TLayout;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        TContent content;
        std::vector<TLayout> layouts;
        const char* name;
    } cases[] = {
        {"empty", {}, TContent::Empty, {}, "empty"},
        {"ASCII", Bytes("Hello, world.\r\n\tSecond line\x1b[0m\n"), TContent::Ascii, {}, "ASCII"},
        {"UTF-8", Bytes(kRussianParagraph), TContent::Utf8, {}, "UTF-8"},
        {"UTF-8 with one dash", Bytes("Fine \xE2\x80\x94 really."), TContent::Utf8, {}, "UTF-8"},
        {"UTF-8 with a byte order mark", Bytes("\xEF\xBB\xBF" + kRussianParagraph), TContent::Utf8, {},
         "UTF-8 with BOM"},
        {"UTF-8 with a byte order mark in the middle only", Bytes("Fine \xEF\xBB\xBF really."), TContent::Utf8, {},
         "UTF-8"},
        {"binary with Russian strings", BinaryWithStrings(), TContent::Binary, {}, "binary"},
        {"German in ISO-8859-1", Iconv(kGermanParagraph, "ISO-8859-1"), TContent::Unknown8Bit, {}, "unknown 8-bit"},
        // Long texts: the paragraph has Х and р–я, so every layout reads it its own way, but for
        // the pairs that write every Russian letter alike (their Ukrainian letters differ).
        {"long DOS 866", Encode(kRussianParagraph, L::Dos866), TContent::Text, {L::Dos866, kCp1125}, "DOS 866 or CP1125"},
        {"long Windows-1251", Encode(kRussianParagraph, L::Win1251), TContent::Text, {L::Win1251}, "Windows-1251"},
        {"long KOI8-R", Encode(kRussianParagraph, L::Koi8r), TContent::Text, {L::Koi8r, kKoi8u}, "KOI8-R or KOI8-U"},
        {"long Fargus", Encode(kRussianParagraph, L::Fargus), TContent::Text, {L::Fargus}, "Fargus"},
        {"long RUS", Encode(kRussianParagraph, L::Rus), TContent::Text, {L::Rus}, "RUS"},
        // Short texts: without Х a DOS 866 text is a Fargus text as well.
        {"short DOS 866", Encode(shortText, L::Dos866), TContent::Text, {L::Dos866, L::Fargus, kCp1125},
         "DOS 866 or Fargus or CP1125"},
        {"short Windows-1251", Encode(shortText, L::Win1251), TContent::Text, {L::Win1251}, "Windows-1251"},
        {"short KOI8-R", Encode(shortText, L::Koi8r), TContent::Text, {L::Koi8r, kKoi8u}, "KOI8-R or KOI8-U"},
        {"short Fargus", Encode(shortKha, L::Fargus), TContent::Text, {L::Fargus}, "Fargus"},
        {"short RUS", Encode(shortKha, L::Rus), TContent::Text, {L::Rus}, "RUS"},
        // р, а, д, т, а, к in DOS 866 happen to be two valid three-byte UTF-8 sequences, н and а in
        // CP855 a two-byte one (an Arabic letter). A few characters of Latin-1 or Latin Extended-A
        // are UTF-8 for sure (ISO-8859-5 would read ° as ТА, İ as ФА).
        {"DOS 866 that is valid UTF-8", Encode("рад так", L::Dos866), TContent::Text, {L::Dos866, L::Fargus, kCp1125},
         "DOS 866 or Fargus or CP1125"},
        {"the end of a DOS 866 word that is valid UTF-8", Encode("ции: sigqueue()", L::Dos866), TContent::Text,
         {L::Dos866, L::Fargus, kCp1125}, "DOS 866 or Fargus or CP1125"},
        {"CP855 that is valid UTF-8", Encode("see man(1) на", kCp855), TContent::Text, {kCp855}, "CP855"},
        // Ё or ё and three of А–п in DOS 866 are a four-byte sequence: a rare character beyond U+FFFF
        // (Ёжик is a CJK ideograph), not an emoji, which any UTF-8 text may hold.
        {"a DOS 866 word that is a CJK ideograph in UTF-8", Encode("Ёжик", L::Dos866), TContent::Text,
         {L::Dos866, L::Rus, kCp1125}, "DOS 866 or RUS or CP1125"},
        {"a small DOS 866 word that is a character beyond U+FFFF", Encode("ёлка", L::Dos866), TContent::Text,
         {L::Dos866, L::Fargus, L::Rus, kCp1125}, "DOS 866 or Fargus or RUS or CP1125"},
        {"UTF-8 with an emoji", Bytes("Ok \xF0\x9F\x8C\x88"), TContent::Utf8, {}, "UTF-8"},
        {"UTF-8 with a CJK ideograph beyond U+FFFF", Bytes("\xF0\xA0\x80\x80"), TContent::Utf8, {}, "UTF-8"},
        {"UTF-8 with a degree sign", Bytes("Temperature: 20°"), TContent::Utf8, {}, "UTF-8"},
        {"UTF-8 with a Turkish capital", Bytes("\nİ\n"), TContent::Utf8, {}, "UTF-8"},
        {"DOS 866 with escape and colour codes", WithControlCodes(Encode(kRussianParagraph, L::Dos866)),
         TContent::Text, {L::Dos866, kCp1125}, "DOS 866 or CP1125"},
        {"upper-case DOS 866", Encode(UpperCase(kRussianParagraph), L::Dos866), TContent::Text, {L::Dos866, kCp1125},
         "DOS 866 or CP1125"},
        {"upper-case Windows-1251", Encode(UpperCase(kRussianParagraph), L::Win1251), TContent::Text, {L::Win1251},
         "Windows-1251"},
        {"upper-case KOI8-R", Encode(UpperCase(kRussianParagraph), L::Koi8r), TContent::Text, {L::Koi8r, kKoi8u},
         "KOI8-R or KOI8-U"},
        {"upper-case Fargus", Encode(UpperCase(kRussianParagraph), L::Fargus), TContent::Text, {L::Fargus}, "Fargus"},
        {"English with one Russian word in KOI8-R",
         Join(Bytes("The file was saved as "), Encode("сохранение", L::Koi8r)), TContent::Text, {L::Koi8r, kKoi8u},
         "KOI8-R or KOI8-U"},
    };
    for (const auto& c : cases) {
        const TDetection d = DetectBytes(c.bytes);
        EXPECT_EQ(d.content, c.content) << c.what << ": " << d.DisplayName();
        EXPECT_EQ(d.layouts, c.layouts) << c.what << ": " << d.DisplayName();
        EXPECT_EQ(d.DisplayName(), c.name) << c.what;
        EXPECT_GE(d.confidence, 0.0) << c.what;
        EXPECT_LE(d.confidence, 1.0) << c.what;
    }
}

TEST(DetectBytes, NamesTheCyrillicCodePagesAndTellsThePairsApartByTheirOwnLetters) {
    const std::string shortText = "Привет, как дела?";
    // Small letters but я and ё, which Windows-1251 and Mac Cyrillic write alike.
    const std::string sameInWinAndMac = "все хорошо, спасибо";
    const std::string shortUkrainian = "Ні, дякую.";
    using L = TLayout;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<TLayout> layouts;
        const char* name;
    } cases[] = {
        {"long ISO-8859-5", Encode(kRussianParagraph, kIso), {kIso}, "ISO-8859-5"},
        {"long Mac Cyrillic", Encode(kRussianParagraph, kMac), {kMac}, "Mac Cyrillic"},
        {"long CP855", Encode(kRussianParagraph, kCp855), {kCp855}, "CP855"},
        {"short ISO-8859-5", Encode(shortText, kIso), {kIso}, "ISO-8859-5"},
        {"short Mac Cyrillic", Encode(shortText, kMac), {kMac}, "Mac Cyrillic"},
        {"short CP855", Encode(shortText, kCp855), {kCp855}, "CP855"},
        // Russian letters only: the pairs write every one of them alike.
        {"Russian in KOI8-U", Encode(kRussianParagraph, kKoi8u), {L::Koi8r, kKoi8u}, "KOI8-R or KOI8-U"},
        {"Russian in CP1125", Encode(kRussianParagraph, kCp1125), {L::Dos866, kCp1125}, "DOS 866 or CP1125"},
        {"small letters in Windows-1251", Encode(sameInWinAndMac, L::Win1251), {L::Win1251, kMac},
         "Windows-1251 or Mac Cyrillic"},
        {"small letters in Mac Cyrillic", Encode(sameInWinAndMac, kMac), {L::Win1251, kMac},
         "Windows-1251 or Mac Cyrillic"},
        // я is 0xDF in Mac Cyrillic, where Windows-1251 has Я; its я (0xFF) is no letter on a Mac.
        {"я in Mac Cyrillic", Encode("моя семья", kMac), {kMac}, "Mac Cyrillic"},
        {"я in Windows-1251", Encode("моя семья", L::Win1251), {L::Win1251}, "Windows-1251"},
        // The case of letters in context: a capital after a full stop is likelier than Mac Cyrillic's
        // я there; a word in capitals does not end in a small letter (Fargus's Х is Mac Cyrillic's р);
        // a piece may begin inside a word, where ё is no rarer than Mac Cyrillic's capital Є; and
        // its first letter, cut off from its word, is a capital as often as not before a word in capitals.
        {"Я after a full stop in Windows-1251", Encode("это работает. Ядро загружено", L::Win1251), {L::Win1251},
         "Windows-1251"},
        {"a word in capitals ending in Х in Fargus", Encode("ДЛЯ ВСЕХ", L::Fargus), {L::Fargus}, "Fargus"},
        {"a piece in capitals beginning with Х in Fargus", Encode("Х ФАЙЛОВ НА ДИСКЕ", L::Fargus), {L::Fargus},
         "Fargus"},
        // A Fargus Х is DOS 866's Ё: both its neighbours at once tell "ВЕРХНИЙ" from "ВЕРЁНИЙ", where
        // each alone favours Ё (ер, рё, ён are all more frequent than Х's pairs with them), while a real
        // Ё stays DOS 866, as does a capital Ё starting a word, which the counted pages never have.
        {"Х between р and н in capitals in Fargus", Encode("ВЕРХНИЙ ПРЕДЕЛ", L::Fargus), {L::Fargus}, "Fargus"},
        {"Х between е and н in capitals in Fargus", Encode("ТЕХНИЧЕСКИЙ", L::Fargus), {L::Fargus}, "Fargus"},
        {"Ё at the end of a word in capitals in DOS 866", Encode("ВСЁ ГОТОВО", L::Dos866),
         {L::Dos866, L::Rus, kCp1125}, "DOS 866 or RUS or CP1125"},
        {"Ё between letters in capitals in DOS 866", Encode("ПРИЁМНИК ВКЛЮЧЁН", L::Dos866),
         {L::Dos866, L::Rus, kCp1125}, "DOS 866 or RUS or CP1125"},
        {"a capital Ё starting a word in DOS 866", Encode("Он сказал: Ёлки-палки", L::Dos866), {L::Dos866, kCp1125},
         "DOS 866 or CP1125"},
        {"a capital Ё starting a word before ж in DOS 866", Encode("Привет Ёжик", L::Dos866), {L::Dos866, kCp1125},
         "DOS 866 or CP1125"},
        // A word in Latin letters after the end of a sentence takes its place: the next word does not
        // begin a sentence (no CP855 capital Д, no Windows-1251 Я). A line after one that ends in a
        // Latin word often begins with a capital (no KOI8-R о).
        {"a small letter after a sentence and a Latin word in DOS 866", Encode("Done. Then bar за", L::Dos866),
         {L::Dos866, L::Fargus, L::Rus, kCp1125}, "DOS 866 or Fargus or RUS or CP1125"},
        {"я after a sentence and a Latin word in Mac Cyrillic", Encode("end. See man ядро", kMac), {kMac},
         "Mac Cyrillic"},
        {"a capital after a line ending in Latin in Windows-1251", Encode("see ls(1)\nПЕ", L::Win1251),
         {L::Win1251}, "Windows-1251"},
        // After a word in capitals the next word begins with a capital far more often than after
        // another (KOI8-R's Я is Windows-1251's с).
        {"a capital after a word in capitals in KOI8-R", Encode("ОШИБКА Я", L::Koi8r), {L::Koi8r, kKoi8u},
         "KOI8-R or KOI8-U"},
        // After a line of a few words (a heading, a term) a capital is the rule.
        {"Я after a short line in Windows-1251", Encode("\nмодули\nЯдро загружает", L::Win1251), {L::Win1251},
         "Windows-1251"},
        {"a piece beginning inside a word with ё in Windows-1251", Encode("ём данных", L::Win1251), {L::Win1251},
         "Windows-1251"},
        // A sign right against a letter on the side where it stands apart from words is rare:
        // Mac Cyrillic's Щ is Windows-1251's ™ (which follows a word), CP1125's ї DOS 866's ∙.
        {"Щ starting a word in Mac Cyrillic", Encode("Щука в реке", kMac), {kMac}, "Mac Cyrillic"},
        {"ї starting a word in CP1125", Encode("їх можна", kCp1125), {kCp1125}, "CP1125"},
        // The Ukrainian letters decide: KOI8-R has box drawing where KOI8-U has і ї є ґ, and DOS 866
        // has Ў ў Є є Ї ї ° ∙ where CP1125 has Ґ ґ Є є І і Ї ї.
        {"Ukrainian in KOI8-U", Encode(kUkrainianParagraph, kKoi8u), {kKoi8u}, "KOI8-U"},
        {"Ukrainian in CP1125", Encode(kUkrainianParagraph, kCp1125), {kCp1125}, "CP1125"},
        {"short Ukrainian in KOI8-U", Encode(shortUkrainian, kKoi8u), {kKoi8u}, "KOI8-U"},
        {"short Ukrainian in CP1125", Encode(shortUkrainian, kCp1125), {kCp1125}, "CP1125"},
        {"ґ in KOI8-U", Encode("Ґанок і ґудзик", kKoi8u), {kKoi8u}, "KOI8-U"},
        {"ґ in CP1125", Encode("Ґанок і ґудзик", kCp1125), {kCp1125}, "CP1125"},
        // і, the commonest of them, costs a reading less than the rarer ones: KOI8-R's box drawing
        // between capitals, and Windows-1251's ґ where Mac Cyrillic has і, no longer win.
        {"і between capitals in KOI8-U", Encode("адок: якщо обмеження|перевищуватиме 4020 МіБ, д", kKoi8u), {kKoi8u},
         "KOI8-U"},
        {"і in Mac Cyrillic", Encode("результат не буде ідентичним до отриманого", kMac), {kMac}, "Mac Cyrillic"},
        {"Ukrainian in Windows-1251", Encode(kUkrainianParagraph, L::Win1251), {L::Win1251}, "Windows-1251"},
        {"Ukrainian in Mac Cyrillic", Encode(kUkrainianParagraph, kMac), {kMac}, "Mac Cyrillic"},
        {"Ukrainian in ISO-8859-5", Encode(kUkrainianParagraph, kIso), {kIso}, "ISO-8859-5"},
        {"Ukrainian in CP855", Encode(kUkrainianParagraph, kCp855), {kCp855}, "CP855"},
    };
    for (const auto& c : cases) {
        const TDetection d = DetectBytes(c.bytes);
        EXPECT_EQ(d.content, TContent::Text) << c.what << ": " << d.DisplayName();
        EXPECT_EQ(d.layouts, c.layouts) << c.what << ": " << d.DisplayName();
        EXPECT_EQ(d.DisplayName(), c.name) << c.what;
    }
}

TEST(DetectBytes, IsSureOfALongTextAndLessSureOfAFewLetters) {
    EXPECT_GT(DetectBytes(Encode(kRussianParagraph, TLayout::Koi8r)).confidence, 0.999);
    // Decided on the first block, then scored further only where DOS 866 and its relatives
    // (Fargus, CP1125) differ: the paragraph's Х, unused in Fargus, recurs in every copy.
    std::string longText;
    while (longText.size() < kDetectSampleSize)
        longText += kRussianParagraph;
    for (const TLayout layout : {TLayout::Dos866, TLayout::Fargus, TLayout::Koi8r}) {
        const TDetection d = DetectBytes(Encode(longText, layout));
        EXPECT_EQ(d.Layout(), layout) << d.DisplayName();
        EXPECT_GT(d.confidence, 0.999) << d.DisplayName();
    }
    // One upper-case letter reads as a letter in all three code pages.
    const TDetection one = DetectBytes(Bytes("See \xC5."));
    ASSERT_EQ(one.content, TContent::Text);
    EXPECT_LT(one.confidence, 0.9);
}

// The vector counts against a byte-by-byte count: every byte value, at every length up to a few
// vectors (the tail after the last whole vector) and past a lane's 255 (the counts are added up),
// with runs of one byte (two, three, four long) across every place of a vector and its end.
TEST(CountByteKinds, CountsEveryKindAsAByteByByteCountDoes) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i < 256 ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(random());
    for (std::size_t i = 256; i + 4 < bytes.size(); i += 37)
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 2 + i % 3, bytes[i]);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), {255 * 16, 255 * 32 + 7, bytes.size()});
    for (const std::size_t n : lengths) {
        std::size_t nul = 0, control = 0, high = 0, highRuns = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[i];
            highRuns += b >= 0x80 && i + 2 < n && bytes[i + 1] == b && bytes[i + 2] == b;
            nul += b == 0;
            control += (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != 0x1A && b != 0x1B) ||
                       b == 0x7F;
            high += b >= 0x80;
        }
        const TByteStats stats = CountByteKinds(std::span<const std::uint8_t>(bytes.data(), n));
        EXPECT_EQ(stats.nul, nul) << n;
        EXPECT_EQ(stats.control, control) << n;
        EXPECT_EQ(stats.high, high) << n;
        EXPECT_EQ(stats.highRuns, highRuns) << n;
    }
}

// UTF-16 and UTF-32: by the byte order mark, text of any script; without one, UTF-16 of Latin or
// Cyrillic text (a DOS screen's frames too) by its high bytes. Binary that starts like a mark, or
// 16-bit numbers, or UTF-16 of another script without a mark, is not taken for it.
TEST(DetectBytes, TellsUtf16AndUtf32ByTheirMarkOrTheirHighBytes) {
    const std::string screen = "╔══════╗\r\n║ МЕНЮ ║\r\n╚══════╝\r\nНажмите любую клавишу.\r\n";
    const std::string chinese = "这是一个用中文写的句子，没有字节顺序标记。";
    std::vector<std::uint8_t> numbers;  // little-endian 16-bit numbers below 0x530, as a table of them
    for (std::uint32_t seed = 3, i = 0; i < 2000; ++i) {
        seed = seed * 1664525 + 1013904223;
        const std::uint32_t value = (seed >> 8) % 0x530;
        numbers.push_back(static_cast<std::uint8_t>(value));
        numbers.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    std::vector<std::uint8_t> cut = Join(Bytes("\xFF\xFE"), Iconv(kRussianParagraph, "UTF-16LE"));
    cut.pop_back();  // a sample's end inside a character
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* name;
    } cases[] = {
        {"UTF-16LE with its mark", Join(Bytes("\xFF\xFE"), Iconv(kRussianParagraph, "UTF-16LE")), "UTF-16LE with BOM"},
        {"UTF-16BE with its mark", Join(Bytes("\xFE\xFF"), Iconv(kRussianParagraph, "UTF-16BE")), "UTF-16BE with BOM"},
        {"UTF-32LE with its mark", Join(Bytes(std::string("\xFF\xFE\0\0", 4)), Iconv(kGermanParagraph, "UTF-32LE")),
         "UTF-32LE with BOM"},
        {"UTF-32BE with its mark", Join(Bytes(std::string("\0\0\xFE\xFF", 4)), Iconv(kRussianParagraph, "UTF-32BE")),
         "UTF-32BE with BOM"},
        {"UTF-16LE of Chinese with its mark", Join(Bytes("\xFF\xFE"), Iconv(chinese, "UTF-16LE")), "UTF-16LE with BOM"},
        {"the mark alone", Bytes("\xFF\xFE"), "UTF-16LE with BOM"},
        {"UTF-16LE with its mark, cut inside a character", cut, "UTF-16LE with BOM"},
        {"UTF-16LE of Russian", Iconv(kRussianParagraph, "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE of Russian", Iconv(kRussianParagraph, "UTF-16BE"), "UTF-16BE"},
        {"UTF-16LE of German", Iconv(kGermanParagraph, "UTF-16LE"), "UTF-16LE"},
        {"UTF-16LE of a DOS screen", Iconv(screen, "UTF-16LE"), "UTF-16LE"},
        {"UTF-16LE of two letters", Iconv("Да", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16LE of Chinese without a mark", Iconv(chinese, "UTF-16LE"), ""},
        {"UTF-32LE without a mark", Iconv(kRussianParagraph, "UTF-32LE"), "binary"},
        {"binary that starts with FF FE", Join(Bytes("\xFF\xFE"), BinaryWithStrings()), "binary"},
        // FF FE is "яю" in Windows-1251, FE FF "юя": read as UTF-16, private characters.
        {"Windows-1251 that starts with FF FE", Encode("яют все, кто может; объединяйтесь", TLayout::Win1251), ""},
        {"Windows-1251 that starts with FE FF", Encode("юя и другие слова", TLayout::Win1251), ""},
        {"16-bit numbers", numbers, "binary"},
        {"UTF-16LE with its mark and a lone surrogate, for the conversion to refuse with its place",
         Join(Bytes("\xFF\xFE"), Join(Iconv(kRussianParagraph, "UTF-16LE"), Bytes(std::string("\x00\xD8" "a\0", 4)))),
         "UTF-16LE with BOM"},
        {"UTF-16LE with a lone surrogate", Join(Iconv(kRussianParagraph, "UTF-16LE"), Bytes(std::string("\x00\xD8" "a\0", 4))),
         "binary"},
    };
    for (const auto& c : cases) {
        const TDetection d = DetectBytes(c.bytes);
        if (*c.name != '\0') {  // else anything but UTF-16 or UTF-32
            EXPECT_EQ(d.DisplayName(), c.name) << c.what;
        }
        EXPECT_EQ(d.content == TContent::WideUnicode, std::string(c.name).starts_with("UTF-")) << c.what;
    }
}

TEST(DetectBytes, JudgesControlBytesByTheirShare) {
    // A few stray control bytes in a long text leave it text; as many as in machine code do not.
    auto text = Encode(kRussianParagraph + kRussianParagraph, TLayout::Win1251);
    for (std::size_t i = 0; i < text.size(); i += 100)
        text[i] = 0x07;
    EXPECT_EQ(DetectBytes(text).content, TContent::Text);
    for (std::size_t i = 0; i < text.size(); i += 8)
        text[i] = 0x03;
    EXPECT_EQ(DetectBytes(text).content, TContent::Binary);
    text = Encode(kRussianParagraph, TLayout::Win1251);
    text[text.size() / 2] = 0;
    EXPECT_EQ(DetectBytes(text).content, TContent::Text) << "one NUL in 500 bytes";
    for (std::size_t i = 0; i < text.size(); i += 50)
        text[i] = 0;
    EXPECT_EQ(DetectBytes(text).content, TContent::Binary) << "a NUL in every 50 bytes";
}

TEST(DetectFile, ReadsTheStartOfTheFileInTheFolder) {
    TTempDir dir;
    WriteBytes(dir / "dos.txt", Encode(kRussianParagraph, TLayout::Dos866));
    // ASCII for the whole sample, then bytes that would make it binary: they are never read.
    std::vector<std::uint8_t> longFile(kDetectSampleSize, 'a');
    longFile.resize(kDetectSampleSize + 4096, 0);
    WriteBytes(dir / "long.txt", longFile);
    ASSERT_EQ(::symlink("dos.txt", (dir / "link.txt").c_str()), 0);

    TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder);
    EXPECT_EQ(DetectFile(folder.Get(), "dos.txt").DisplayName(), "DOS 866 or CP1125");
    EXPECT_EQ(DetectFile(folder.Get(), "long.txt").content, TContent::Ascii);
    EXPECT_THROW(DetectFile(folder.Get(), "link.txt"), std::system_error);
    EXPECT_THROW(DetectFile(folder.Get(), "missing.txt"), std::system_error);
}

}  // namespace

namespace glyphmill {
namespace {

// A group of layouts that read the same letters ("DOS 866 or CP1125 or Mac Cyrillic": the upper
// case) converts only where its members read every byte alike; where a sign differs (DOS 866's
// « » are other signs in Mac Cyrillic) the file is left, not sure, naming the group.
TEST(AutoSourceTest, AGroupConvertsOnlyWhereEveryMemberReadsTheTextAlike) {
    TDetection group;
    group.content = TContent::Text;
    group.layouts = {TEncodingId::Dos866, *EncodingOfKey("cp1125"), *EncodingOfKey("mac-cyrillic")};
    const struct {
        std::vector<std::uint8_t> sample;
        bool converts;
    } cases[] = {
        {{0x8F, 0x90, 0x88, 0x82, 0x85, 0x92, ' ', '-', ' ', 0x8C, 0x88, 0x90, '!', '\n'}, true},  // ПРИВЕТ - МИР!
        {{0xAE, 0x8F, 0x90, 0x88, 0x82, 0x85, 0x92, 0xAF, '\n'}, false},                          // «ПРИВЕТ»
        {{0x8F, 0x90, 0x88, 0xFC, ' ', '5', '\n'}, false},                                          // ПРИ№ 5: № differs
    };
    for (const auto& c : cases) {
        const TAutoSource source = AutoSourceOf(group, TEncodingId::Utf8, c.sample);
        EXPECT_EQ(source.from.has_value(), c.converts) << source.skip;
        if (!c.converts) {
            EXPECT_EQ(source.skip, "not sure: DOS 866 or CP1125 or Mac Cyrillic");
            EXPECT_TRUE(source.unsure);
        } else {
            EXPECT_EQ(source.from, TEncodingId::Dos866);
        }
    }
}

}  // namespace
}  // namespace glyphmill

namespace glyphmill {
namespace {

// What the first bytes say of a file must hold for the whole file: ASCII first bytes are no
// "ASCII only" file when 8-bit text follows (it is detected from there), and UTF-8 that turns into
// another encoding is "mixed", with the line where it does.
TEST(TargetFileTest, TheFirstBytesSpeakForTheWholeFileOrTheFileIsMixed) {
    test::TTempDir dir;
    const std::string ascii(70000, 'a');
    const auto koi = test::Encode(test::kRussianParagraph, TEncodingId::Koi8r);
    test::TBytes asciiThenKoi(ascii.begin(), ascii.end());
    asciiThenKoi.push_back('\n');
    asciiThenKoi.insert(asciiThenKoi.end(), koi.begin(), koi.end());
    test::WriteBytes(dir / "ascii-then-koi", asciiThenKoi);
    test::TBytes utf8ThenWin;
    for (int i = 0; i < 30000; ++i)
        utf8ThenWin.insert(utf8ThenWin.end(), {0xD0, 0x96, '\n'});  // Ж
    const auto win = test::Encode(test::kRussianParagraph, TEncodingId::Win1251);
    utf8ThenWin.insert(utf8ThenWin.end(), win.begin(), win.end());
    test::WriteBytes(dir / "utf8-then-win", utf8ThenWin);
    test::WriteBytes(dir / "ascii", test::TBytes(ascii.begin(), ascii.end()));
    test::TBytes utf8(utf8ThenWin.begin(), utf8ThenWin.begin() + 90000);
    test::WriteBytes(dir / "utf8", utf8);

    TConvertOptions run;
    run.To = TEncodingId::Utf8;
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TTargetFile asciiKoi = TargetSourceOf(folder.Get(), "ascii-then-koi", run);
    EXPECT_TRUE(asciiKoi.from == TEncodingId::Koi8r || asciiKoi.from == *EncodingOfKey("koi8-u")) << asciiKoi.skip;
    const TTargetFile utf8Win = TargetSourceOf(folder.Get(), "utf8-then-win", run);
    EXPECT_FALSE(utf8Win.from.has_value());
    EXPECT_EQ(utf8Win.skip, "mixed: UTF-8 up to line 30001, then Windows-1251");
    EXPECT_EQ(TargetSourceOf(folder.Get(), "ascii", run).skip, "ASCII only: nothing to convert");
    EXPECT_EQ(TargetSourceOf(folder.Get(), "utf8", run).skip, "already UTF-8");
}

// A code page chosen from the first bytes must hold for the rest: DOS 866 text followed by KOI8-R
// text (as when two files were joined) is "mixed", with the line where the part that contradicts
// begins; DOS 866 to its end, or followed by text that reads alike, is DOS 866.
TEST(TargetFileTest, ACodePageChosenFromTheFirstBytesHoldsForTheRestOrTheFileIsMixed) {
    test::TTempDir dir;
    const auto Repeated = [](TEncodingId page, std::size_t atLeast) {
        test::TBytes text;
        const auto paragraph = test::Encode(std::string(test::kRussianParagraph) + "\n", page);
        while (text.size() < atLeast)
            text.insert(text.end(), paragraph.begin(), paragraph.end());
        return text;
    };
    const test::TBytes dos = Repeated(TEncodingId::Dos866, 3 * kDetectSampleSize);
    test::TBytes dosThenKoi = Repeated(TEncodingId::Dos866, 2 * kDetectSampleSize);
    const std::size_t lines = static_cast<std::size_t>(std::count(dosThenKoi.begin(), dosThenKoi.end(), '\n'));
    const test::TBytes koi = Repeated(TEncodingId::Koi8r, 2 * kDetectSampleSize);
    dosThenKoi.insert(dosThenKoi.end(), koi.begin(), koi.end());
    test::WriteBytes(dir / "dos", dos);
    test::WriteBytes(dir / "dos-then-koi", dosThenKoi);

    TConvertOptions run;
    run.To = TEncodingId::Utf8;
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TTargetFile whole = TargetSourceOf(folder.Get(), "dos", run);
    EXPECT_EQ(whole.from, TEncodingId::Dos866) << whole.skip;
    const TTargetFile mixed = TargetSourceOf(folder.Get(), "dos-then-koi", run);
    EXPECT_FALSE(mixed.from.has_value());
    // Named at the start of the stretch of the detection's size in which the KOI8-R text was read:
    // past the first two stretches, all DOS 866, and within the file.
    const std::string prefix = "mixed: DOS 866 or CP1125 up to line ";
    ASSERT_EQ(mixed.skip.substr(0, prefix.size()), prefix) << mixed.skip;
    const std::size_t line = std::stoul(mixed.skip.substr(prefix.size()));
    EXPECT_GT(line, lines / 2);
    EXPECT_LE(line, static_cast<std::size_t>(std::count(dosThenKoi.begin(), dosThenKoi.end(), '\n')));
    EXPECT_NE(mixed.skip.find(", then KOI8-R"), std::string::npos) << mixed.skip;
}

}  // namespace
}  // namespace glyphmill
