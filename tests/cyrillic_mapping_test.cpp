// Every byte of every Cyrillic code page's mapping against glibc iconv, both ways: the byte's
// character (or that it has none), and the character back to the same byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CyrillicPages.h"
#include "IconvSupport.h"

namespace glyphmill {
namespace {

using testing::Iconv;
using testing::IconvName;
using testing::kPages;
using testing::TPage;
using testing::Utf8Of;

class CyrillicMappingTest : public ::testing::TestWithParam<TPage> {};

TEST_P(CyrillicMappingTest, EveryByteIsWhatIconvSays) {
    const TPage& page = GetParam();
    const auto name = IconvName(page.iconvNames);
    if (!name)
        GTEST_SKIP() << "this system's iconv has no " << page.iconvNames.front() << ": not checked";
    int characters = 0;
    for (int b = 0; b < 256; ++b) {
        const char16_t c = (*page.mapping)[b];
        const auto forth = Iconv(*name, "UTF-8", std::string(1, static_cast<char>(b)));
        if (c == kNoCharacter) {
            EXPECT_TRUE(forth.stopped.has_value()) << "byte 0x" << std::hex << b << " has a character in iconv";
            continue;
        }
        ++characters;
        EXPECT_FALSE(forth.stopped.has_value()) << "byte 0x" << std::hex << b;
        EXPECT_EQ(forth.output, Utf8Of(c)) << "byte 0x" << std::hex << b;
        const auto back = Iconv("UTF-8", *name, Utf8Of(c));
        EXPECT_EQ(back.output, std::string(1, static_cast<char>(b))) << "character U+" << std::hex << int(c);
    }
    // Every page gives a character to nearly every byte; an empty table would pass the loop.
    EXPECT_GE(characters, 255);
}

INSTANTIATE_TEST_SUITE_P(Pages, CyrillicMappingTest, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace glyphmill
