// The code page tables checked against the C library's own converters (iconv): every Cyrillic
// letter lands where the target code page puts it, the numero sign and the Windows-1251 quotes
// are converted as documented, and every other byte passes unchanged.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <iconv.h>

#include "ConvertByte.h"

namespace glyphmill {
namespace {

constexpr char32_t kNumero = U'\u2116';

// The one byte that `charset` uses for `codePoint`, or nothing when it has none.
std::optional<std::uint8_t> EncodeOne(const char* charset, char32_t codePoint) {
    iconv_t cd = iconv_open(charset, "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv_open failed for ") + charset);
    std::array<char, 4> in{static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                           static_cast<char>((codePoint >> 16) & 0xFF), 0};
    std::array<char, 8> out{};
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || out.size() - outLeft != 1)
        return std::nullopt;
    return static_cast<std::uint8_t>(out[0]);
}

std::vector<char32_t> CyrillicLetters() {
    std::vector<char32_t> letters{U'\u0401', U'\u0451'};  // Ё, ё
    for (char32_t c = U'\u0410'; c <= U'\u044F'; ++c)
        letters.push_back(c);
    return letters;
}

struct TTableCase {
    const char* name;
    TCodePageMode mode;
    const char* from;
    const char* to;
};

void PrintTo(const TTableCase& c, std::ostream* os) { *os << c.name; }

class CodePageTableTest : public ::testing::TestWithParam<TTableCase> {};

TEST_P(CodePageTableTest, MatchesTheCLibraryForLettersAndLeavesOtherBytes) {
    const auto& c = GetParam();
    std::array<int, 256> expected{};
    for (int b = 0; b < 256; ++b)
        expected[static_cast<std::size_t>(b)] = b;

    const auto letters = CyrillicLetters();
    ASSERT_EQ(letters.size(), 66u);
    for (char32_t letter : letters) {
        const auto from = EncodeOne(c.from, letter);
        const auto to = EncodeOne(c.to, letter);
        ASSERT_TRUE(from && to) << "iconv has no byte for U+" << std::hex << static_cast<int>(letter);
        expected[*from] = *to;
    }

    // KOI8-R has no numero sign: it is read from 0xBE and written as the Latin N.
    const std::uint8_t numeroFrom = EncodeOne(c.from, kNumero).value_or(0xBE);
    const std::uint8_t numeroTo = EncodeOne(c.to, kNumero).value_or('N');
    expected[numeroFrom] = numeroTo;

    if (std::string(c.from) == "CP1251") {
        for (char32_t quote : {U'\u2018', U'\u2019'})
            expected[*EncodeOne("CP1251", quote)] = '\'';
        for (char32_t quote : {U'\u201C', U'\u201D', U'\u00AB', U'\u00BB'})
            expected[*EncodeOne("CP1251", quote)] = '"';
    }

    TConvertOptions options;
    options.CodePage = c.mode;
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(ConvertByte(static_cast<std::uint8_t>(b), options), expected[static_cast<std::size_t>(b)])
            << c.name << " byte 0x" << std::hex << b;
}

INSTANTIATE_TEST_SUITE_P(
    AllTables, CodePageTableTest,
    ::testing::Values(TTableCase{"DosToWin", cpDosToWin, "CP866", "CP1251"},
                      TTableCase{"DosToKoi", cpDosToKoi, "CP866", "KOI8-R"},
                      TTableCase{"WinToDos", cpWinToDos, "CP1251", "CP866"},
                      TTableCase{"WinToKoi", cpWinToKoi, "CP1251", "KOI8-R"},
                      TTableCase{"KoiToWin", cpKoiToWin, "KOI8-R", "CP1251"},
                      TTableCase{"KoiToDos", cpKoiToDos, "KOI8-R", "CP866"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glyphmill
