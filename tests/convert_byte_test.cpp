// The per-byte transform: the replacement parse, the order of the steps, and the compiled table
// that must agree with ConvertByte on every byte, failures included.
#include <climits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ByteTable.h"
#include "ConvertByte.h"

namespace glyphmill {
namespace {

// Leading spaces are skipped, but a sign, a tab or anything after the digits raises EConvertError.
// The accepted numbers run up to INT_MAX, not 255: 300 parses here and is cut down to a byte only
// when it is written, while 2147483648, one more than INT_MAX, fails.
TEST(ParseReplaceNumberTest, AcceptsLeadingSpacesThenDigitsOnly) {
    const struct {
        std::string text;
        // An empty value marks a text that must raise EConvertError.
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},           {"240", 240},       {"024", 24},        {" 24", 24},       {"   7", 7},
        {"000", 0},         {"300", 300},       {"2147483647", INT_MAX},
        {"", std::nullopt}, {"   ", std::nullopt}, {"+5", std::nullopt}, {"-5", std::nullopt},
        {"2 5", std::nullopt}, {"24 ", std::nullopt}, {"1a", std::nullopt}, {"\t5", std::nullopt},
        {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.value)
            EXPECT_EQ(ParseReplaceNumber(c.text), *c.value) << '"' << c.text << '"';
        else
            EXPECT_THROW(ParseReplaceNumber(c.text), EConvertError) << '"' << c.text << '"';
    }
}

// Plain aggregate with defaults, so that a case names only the switches it turns on. Designated
// initializers must follow the declaration order, so moving a field here can break the cases
// below.
struct TOptionFlags {
    bool fargusToDos = false, foldYo = false, dosToFargus = false, rusToDos = false, rusToFargus = false;
    bool replace = false;
    const char* from = "";
    const char* to = "";
    TCodePageMode codePage = cpNone;

    TConvertOptions Options() const {
        TConvertOptions o;
        o.FargusToDos = fargusToDos;
        o.FoldYo = foldYo;
        o.DosToFargus = dosToFargus;
        o.RusToDos = rusToDos;
        o.RusToFargus = rusToFargus;
        o.ReplaceEnabled = replace;
        o.ReplaceFromText = from;
        o.ReplaceToText = to;
        o.CodePage = codePage;
        return o;
    }
};

// Lies outside 0 to 255, so it can't be mistaken for a converted byte; results are kept as int for
// that reason.
constexpr int kFails = -1;

// Several cases give a different result if the steps change places. With fold and RUS to DOS on,
// 0xB8 folds to 0xE5 and stays; raised by 0x30 first, it would end as 0xE8. Replacing 65 by 128
// gives 0x80, which the code page step then turns into 0xC0. The written number keeps its low byte
// (300 is 0x12C, so 0x2C), but the number to replace is compared whole, so 300 never matches 0x2C.
TEST(ConvertByteTest, StepsRunInOrderEachOnTheEarlierResult) {
    const struct {
        const char* what;
        TOptionFlags flags;
        int in;
        int out;  // kFails: ConvertByte raises EConvertError
    } cases[] = {
        {"Fargus to DOS", {.fargusToDos = true}, 0xF0, 0x95},
        {"Fargus to DOS and back", {.fargusToDos = true, .dosToFargus = true}, 0xF0, 0xF0},
        {"DOS to Fargus", {.fargusToDos = true, .dosToFargus = true}, 0x95, 0xF0},
        {"fold ё", {.foldYo = true}, 0xB8, 0xE5},
        {"fold Ё", {.foldYo = true}, 0xA8, 0xC5},
        {"RUS to DOS low end", {.rusToDos = true}, 0xB0, 0xE0},
        {"RUS to DOS high end", {.rusToDos = true}, 0xBF, 0xEF},
        {"RUS to DOS leaves 0xC0", {.rusToDos = true}, 0xC0, 0xC0},
        {"RUS rules raise once", {.rusToDos = true, .rusToFargus = true}, 0xB5, 0xE5},
        {"RUS to Fargus X", {.rusToDos = true, .rusToFargus = true}, 0x58, 0xF0},
        {"fold then RUS to DOS", {.foldYo = true, .rusToDos = true}, 0xB8, 0xE5},
        {"Fargus to DOS runs before replace", {.fargusToDos = true, .replace = true, .from = "240", .to = "149"}, 0xF0, 0x95},
        {"replace after a space", {.replace = true, .from = " 24", .to = "300"}, 0x18, 0x2C},
        {"replace keeps other bytes", {.replace = true, .from = " 24", .to = "300"}, 0x19, 0x19},
        {"from above 255 never matches", {.replace = true, .from = "300", .to = "1"}, 0x2C, 0x2C},
        {"replace 0", {.replace = true, .from = "000", .to = "065"}, 0x00, 0x41},
        {"empty from fails", {.replace = true, .from = "", .to = "5"}, 0x41, kFails},
        {"bad to fails on a match", {.replace = true, .from = "65", .to = "2 5"}, 0x41, kFails},
        {"bad to passes other bytes", {.replace = true, .from = "65", .to = "2 5"}, 0x42, 0x42},
        {"replace off parses nothing", {.replace = false, .from = "x", .to = "y"}, 0x41, 0x41},
        {"replace then code page", {.replace = true, .from = "65", .to = "128", .codePage = cpDosToWin}, 0x41, 0xC0},
        {"fold before Win to DOS gives е", {.foldYo = true, .codePage = cpWinToDos}, 0xB8, 0xA5},
        {"DOS to KOI Ш", {.codePage = cpDosToKoi}, 0x98, 0xFB},
        {"DOS to KOI Я", {.codePage = cpDosToKoi}, 0x9F, 0xF1},
        {"KOI to Win numero", {.codePage = cpKoiToWin}, 0xBE, 0xB9},
        {"Win to KOI numero", {.codePage = cpWinToKoi}, 0xB9, 0x4E},
        {"out of range code page converts nothing", {.codePage = static_cast<TCodePageMode>(7)}, 0x80, 0x80},
    };
    for (const auto& c : cases) {
        const auto options = c.flags.Options();
        if (c.out == kFails)
            EXPECT_THROW(ConvertByte(static_cast<std::uint8_t>(c.in), options), EConvertError) << c.what;
        else
            EXPECT_EQ(ConvertByte(static_cast<std::uint8_t>(c.in), options), c.out) << c.what;
    }
}

TEST(ConvertByteTest, EveryByteUnchangedWithEverythingOff) {
    // The counter is an int because a std::uint8_t would wrap to 0 and never reach 256.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(ConvertByte(static_cast<std::uint8_t>(b), TConvertOptions{}), b);
}

TEST(ConvertByteTest, DosToWinLeavesBoxDrawingAndTheRestOfTheFxRow) {
    TConvertOptions options;
    options.CodePage = cpDosToWin;
    for (int b = 0xB0; b <= 0xFF; ++b) {
        // These bytes do move: 0xE0 to 0xEF are the letters р to я, 0xF0 and 0xF1 are Ё and ё, and
        // 0xFC is the numero sign.
        if ((b >= 0xE0 && b <= 0xF1) || b == 0xFC)
            continue;
        EXPECT_EQ(ConvertByte(static_cast<std::uint8_t>(b), options), b) << std::hex << b;
    }
}

// KOI8-R has no numero sign, so 0xB9 becomes 0x4E, an ordinary N that the way back can't tell from
// a typed one.
TEST(ConvertByteTest, WinKoiRoundTripTurnsNumeroIntoN) {
    TConvertOptions toKoi, toWin;
    toKoi.CodePage = cpWinToKoi;
    toWin.CodePage = cpKoiToWin;
    EXPECT_EQ(ConvertByte(ConvertByte(0xB9, toKoi), toWin), 'N');
}

// Outcome of one byte: its result, or kFails.
int Outcome(std::uint8_t byte, const TConvertOptions& options) {
    try {
        // Only EConvertError counts as an outcome; another exception leaves the function and fails
        // the test.
        return ConvertByte(byte, options);
    } catch (const EConvertError&) {
        return kFails;
    }
}

int Outcome(std::uint8_t byte, const TByteTable& table) {
    try {
        // Convert works in place, here on the parameter's own copy. A block of one byte ties a
        // failure to exactly that byte.
        table.Convert(&byte, 1);
        return byte;
    } catch (const EConvertError&) {
        return kFails;
    }
}

// Runs 64 switch sets, 7 code pages and 6 replacements, 2688 option sets in all, over 256 bytes
// each.
TEST(ByteTableTest, AgreesWithConvertByteOnEveryByteForEveryOptionSet) {
    // The pairs cover a plain replacement, a source text that fails on every byte, a target that
    // fails only on a match, a source no byte can equal, and a target above 255 (999 is written as
    // 0xE7).
    const std::pair<const char*, const char*> replacements[] = {
        {"65", "66"}, {"", "5"}, {"65", "2 5"}, {"300", "1"}, {" 0", "999"}, {"abc", ""}};
    // One table serves all the sets, so an Update that kept results or failures from the previous
    // set would show up as a mismatch.
    TByteTable table;
    for (int bits = 0; bits < 64; ++bits) {
        for (int codePage = 0; codePage <= 6; ++codePage) {
            for (const auto& [from, to] : replacements) {
                TConvertOptions options;
                // Each switch has its own bit: 37 is 32 + 4 + 1, which turns on Replace,
                // DosToFargus and FargusToDos.
                options.FargusToDos = bits & 1;
                options.FoldYo = bits & 2;
                options.DosToFargus = bits & 4;
                options.RusToDos = bits & 8;
                options.RusToFargus = bits & 16;
                options.ReplaceEnabled = bits & 32;
                options.ReplaceFromText = from;
                options.ReplaceToText = to;
                options.CodePage = static_cast<TCodePageMode>(codePage);
                table.Update(options);
                for (int b = 0; b < 256; ++b) {
                    const auto byte = static_cast<std::uint8_t>(b);
                    // ASSERT stops at the first mismatch, since one wrong rule could otherwise
                    // print thousands of lines.
                    ASSERT_EQ(Outcome(byte, table), Outcome(byte, options))
                        << "options " << bits << " code page " << codePage << " '" << from << "' '" << to
                        << "' byte " << b;
                }
            }
        }
    }
}

TEST(ByteTableTest, BlockFailsOnlyWhenItHoldsAFailingByte) {
    // Initialised, not assigned: GCC 12 at -O3 takes the inlined assignment of a literal for an
    // overlapping copy (a false -Wrestrict warning).
    TConvertOptions options{.ReplaceEnabled = true, .ReplaceFromText = "65", .ReplaceToText = "x"};
    TByteTable table;
    table.Update(options);

    std::uint8_t clean[] = {'B', 'C', 'D'};
    EXPECT_NO_THROW(table.Convert(clean, sizeof clean));
    // The failing byte, 65, comes last, so the call must take the whole block into account, not
    // just its start.
    std::uint8_t dirty[] = {'B', 'C', 'A'};
    EXPECT_THROW(table.Convert(dirty, sizeof dirty), EConvertError);
    // An empty block must pass even with a null pointer and a table that holds a failing byte.
    EXPECT_NO_THROW(table.Convert(nullptr, 0));

    // The table is rebuilt by Update after the options change; the same byte 65 that failed before
    // must now come out as 67, which is C.
    options.ReplaceToText = "67";
    table.Update(options);
    std::uint8_t fixed[] = {'B', 'A'};
    table.Convert(fixed, sizeof fixed);
    EXPECT_EQ(fixed[1], 'C');
}

}  // namespace
}  // namespace glyphmill
