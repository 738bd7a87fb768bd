// Every UTF-8 kernel this processor runs, for every Cyrillic code page, against glibc iconv:
// random bytes to UTF-8, random Russian-like text from UTF-8, and faults (not UTF-8, overlong,
// surrogates, characters the code page lacks, a character cut by the end) at every position of
// a vector, each input placed at every alignment.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CyrillicPages.h"
#include "IconvSupport.h"
#include "Utf8Kernels.h"

namespace glyphmill {
namespace {

using testing::Iconv;
using testing::IconvName;
using testing::kPages;
using testing::TIconvResult;
using testing::TPage;
using testing::Utf8Of;

struct TKernelPage {
    const TUtf8Kernel* kernel;
    const TPage* page;
};

std::vector<TKernelPage> EveryKernelAndPage() {
    std::vector<TKernelPage> all;
    for (const TUtf8Kernel& kernel : Utf8Kernels())
        for (const TPage& page : kPages)
            all.push_back({&kernel, &page});
    return all;
}

// What a kernel did with one input, in the terms iconv can be compared with.
struct TOutcome {
    std::string output;
    std::size_t read = 0;
    TUtf8Stop stop = TUtf8Stop::Done;
};

// The input is copied to `alignment` bytes past a 64-byte boundary, so that the vector kernels
// meet it at every position of their registers.
template <class TTable, class TFunction>
TOutcome RunKernel(TFunction function, const TTable& table, const std::string& input, std::size_t alignment,
                   std::size_t room) {
    std::vector<std::uint8_t> buffer(input.size() + 128);
    auto* at = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(buffer.data()) + 63) / 64 * 64 + alignment);
    std::memcpy(at, input.data(), input.size());
    std::vector<std::uint8_t> out(room);
    const TUtf8Step step = function(table, at, input.size(), out.data());
    return {std::string(reinterpret_cast<const char*>(out.data()), step.written), step.read, step.stop};
}

class Utf8KernelTest : public ::testing::TestWithParam<TKernelPage> {
protected:
    void SetUp() override {
        if (!GetParam().kernel->available())
            GTEST_SKIP() << "this processor cannot run the " << GetParam().kernel->name << " kernel: not checked";
        const auto name = IconvName(GetParam().page->iconvNames);
        if (!name)
            GTEST_SKIP() << "this system's iconv has no " << GetParam().page->iconvNames.front() << ": not checked";
        iconvName_ = *name;
    }

    // The kernel from UTF-8 agrees with iconv: the same bytes up to the same stop, for the same reason.
    void ExpectDecodeLikeIconv(const std::string& utf8, std::size_t alignment) {
        const TUtf8DecodeTable table(*GetParam().page->mapping);
        const TOutcome got = RunKernel(GetParam().kernel->decode, table, utf8, alignment, DecodeRoom(utf8.size()));
        const TIconvResult want = Iconv("UTF-8", iconvName_, utf8);
        SCOPED_TRACE(::testing::Message() << "alignment " << alignment << ", input of " << utf8.size() << " bytes");
        EXPECT_EQ(got.output, want.output);
        if (!want.stopped) {
            EXPECT_EQ(got.stop, TUtf8Stop::Done);
            EXPECT_EQ(got.read, utf8.size());
            return;
        }
        EXPECT_EQ(got.read, *want.stopped);
        // iconv stops for one reason it names (EINVAL: cut by the end) and one it does not
        // (EILSEQ: not UTF-8, or not in the code page): its UTF-32 decoder tells them apart.
        // glibc also calls a lone 0xF8..0xFD at the end cut (of a five- or six-byte form that
        // UTF-8 no longer has); a byte that never starts a character is not UTF-8.
        const TIconvResult asUnicode = Iconv("UTF-8", "UTF-32LE", utf8);
        const auto first = static_cast<unsigned char>(utf8[*want.stopped]);
        const bool neverStarts = (first >= 0x80 && first < 0xC2) || first >= 0xF5;
        const TUtf8Stop reason = want.error == EINVAL && !neverStarts ? TUtf8Stop::Incomplete
                                 : asUnicode.stopped == want.stopped ? TUtf8Stop::Invalid
                                                                      : TUtf8Stop::Unmappable;
        EXPECT_EQ(got.stop, reason);
    }

    std::string iconvName_;
};

// Random bytes with runs of ASCII, of 0x80..0xFF, and mixed, at lengths 0..300.
TEST_P(Utf8KernelTest, ToUtf8LikeIconv) {
    const TUtf8EncodeTable table(*GetParam().page->mapping);
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 300; ++length) {
        std::string input;
        while (input.size() < length) {
            const int kind = static_cast<int>(random() % 3);
            const std::size_t run = 1 + random() % 70;
            for (std::size_t k = 0; k < run && input.size() < length; ++k)
                input += static_cast<char>(kind == 0 ? random() % 0x80 : kind == 1 ? 0x80 + random() % 0x80 : random() % 256);
        }
        const std::size_t alignment = length % 64;
        const TOutcome got = RunKernel(GetParam().kernel->encode, table, input, alignment, EncodeRoom(length));
        const TIconvResult want = Iconv(iconvName_, "UTF-8", input);
        SCOPED_TRACE(::testing::Message() << "length " << length);
        EXPECT_EQ(got.output, want.output);
        EXPECT_EQ(got.read, want.stopped.value_or(length));
        EXPECT_EQ(got.stop, want.stopped ? TUtf8Stop::NoCharacter : TUtf8Stop::Done);
    }
}

// Text in which Russian words and spaces dominate, with now and then any other character of the
// code page, and characters it may lack: the euro sign, Ukrainian and Belarusian letters, a dash,
// quotation marks, a no-break space, an emoji.
std::string RussianLikeText(std::mt19937& random, const TByteMapping& mapping, std::size_t characters) {
    static const char32_t kForeign[] = {0x20AC, 0x0490, 0x0491, 0x0404, 0x0454, 0x0406, 0x0456, 0x0407, 0x0457,
                                        0x040E, 0x045E, 0x2014, 0x00AB, 0x00BB, 0x00A0, 0x2116, 0x1F600, 0x00E9};
    std::string text;
    for (std::size_t n = 0; n < characters; ++n) {
        const unsigned roll = random() % 1000;
        char32_t c;
        if (roll < 150)
            c = " \n,."[random() % 4];
        else if (roll < 300)
            c = static_cast<char32_t>('a' + random() % 26);
        else if (roll < 980)
            c = static_cast<char32_t>(0x0410 + random() % 64);
        else if (roll < 995) {
            do
                c = mapping[random() % 256];
            while (c == kNoCharacter);
        } else {
            c = kForeign[random() % std::size(kForeign)];
        }
        text += Utf8Of(c);
    }
    return text;
}

TEST_P(Utf8KernelTest, FromUtf8LikeIconvOnRussianText) {
    std::mt19937 random(11);
    for (std::size_t characters = 0; characters <= 400; characters += 1 + characters / 16)
        for (std::size_t alignment = 0; alignment < 64; alignment += 9)
            ExpectDecodeLikeIconv(RussianLikeText(random, *GetParam().page->mapping, characters), alignment);
}

// Each fault after every length of Russian text before it, so that it falls on every lane, and
// with text after it, so that the vector path sees it in the middle of a register.
TEST_P(Utf8KernelTest, FromUtf8StopsWhereIconvStops) {
    const std::string kFaults[] = {
        "\xC0\x80",           // overlong NUL
        "\xC1\xBF",           // overlong two-byte form
        "\xE0\x80\xAF",       // overlong three-byte form
        "\xF0\x80\x80\xAF",   // overlong four-byte form
        "\xED\xA0\x80",       // a surrogate
        "\xF4\x90\x80\x80",   // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\x80",               // a continuation without a lead
        "\xD0" "a",           // a lead without its continuation
        "\xD0\xB0\xB0",       // one continuation too many
        "\xD0\xD0\xB0",
        "\xE2\x82" "a",       // a three-byte form cut short
        "\xE2\x82\xAC",       // the euro sign: only some pages hold it
        "\xF0\x9F\x98\x80",   // an emoji: no page holds it
        "\xD4\x80",           // U+0500: a two-byte form the vector pages do not hold
        "\xC2\xA0",           // U+00A0: in some pages, not in others
        "\xD2\x90",           // U+0490
    };
    const std::string before = "\xD0\x9F\xD1\x80\xD0\xB8 \xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80. ";
    std::string prefix;
    while (prefix.size() < 140)
        prefix += before;
    for (const std::string& fault : kFaults)
        for (std::size_t length = 0; length <= 130; ++length) {
            // Cut on a character boundary: back up over continuation bytes.
            std::size_t cut = length;
            while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80)
                --cut;
            SCOPED_TRACE(::testing::Message() << "fault " << ::testing::PrintToString(fault) << " after " << cut);
            ExpectDecodeLikeIconv(prefix.substr(0, cut) + fault + prefix, length % 64);
            // The same fault at the very end, where a cut character is only incomplete.
            ExpectDecodeLikeIconv(prefix.substr(0, cut) + fault.substr(0, 1), 0);
        }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Utf8KernelTest, ::testing::ValuesIn(EveryKernelAndPage()),
                         [](const auto& info) {
                             return std::string(info.param.kernel->name) + "_" + info.param.page->what;
                         });

}  // namespace
}  // namespace glyphmill
