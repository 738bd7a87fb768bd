// The block transcoder against glibc iconv: every split of the input into two blocks (so that a
// block boundary falls inside every multi-byte character and inside the byte order mark), one-byte
// blocks, a byte order mark alone, empty input, faults with their offsets, counting the
// characters a code page lacks; and offsets turned into lines, columns and sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CyrillicPages.h"
#include "IconvSupport.h"
#include "TextPlace.h"
#include "Transcoder.h"

namespace glyphmill {
namespace {

using testing::Iconv;
using testing::Utf8Of;

// Transcode drives a TTranscoder block by block and gathers its output; Whole and StopOf wrap it
// for the two results the tests look at, the converted text and the place of the first fault.
// Expected text and stop offsets come from iconv or are written out by hand where a byte order
// mark is involved. Several tests repeat the same input for each available kernel or each cut, so
// that neither may change the result. The tests at the end feed byte offsets to PlaceOf and
// TPlaceFinder, then check the sentences built from places. Each test makes its own transcoders
// and finders.
const std::string kBom = "\xEF\xBB\xBF";

// The input cut into blocks at the given offsets, converted block by block.
std::string Transcode(TTextEncoding from, TTextEncoding to, const std::string& input, const std::vector<std::size_t>& cuts,
                      const TUtf8Kernel& kernel = BestUtf8Kernel()) {
    // In Stop mode the first fault leaves here as an ETranscodeError, which StopOf turns into a
    // value.
    TTranscoder transcoder(from, to, TTranscoder::TMode::Stop, kernel);
    std::string output;
    std::size_t at = 0;
    // Cuts must be in ascending order and not beyond the input, or `end - at` wraps around. With
    // the input's size added as the last end, n cuts make n + 1 blocks; a cut at 0 or at the size
    // makes an empty one, which must do no harm.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(input.size());
    for (const std::size_t end : ends) {
        // Room is asked for by this block's length alone, so OutputRoom must also cover a
        // character begun in the block before: a one-byte block that completes a three-byte
        // character may have to write all three bytes.
        std::vector<std::uint8_t> out(TTranscoder::OutputRoom(end - at));
        const std::size_t written =
            transcoder.Convert(reinterpret_cast<const std::uint8_t*>(input.data()) + at, end - at, out.data());
        output.append(reinterpret_cast<const char*>(out.data()), written);
        at = end;
    }
    // Convert is not told which block is the last, so a character cut off by the end of the input
    // can only be reported by Finish. It gets a buffer of its own, sized for no input at all.
    std::vector<std::uint8_t> out(TTranscoder::OutputRoom(0));
    output.append(reinterpret_cast<const char*>(out.data()), transcoder.Finish(out.data()));
    return output;
}

// Without cuts the input goes through one Convert call, even when it is empty, and then Finish. A
// fault is not caught here.
std::string Whole(TTextEncoding from, TTextEncoding to, const std::string& input) {
    return Transcode(from, to, input, {});
}

// Where the conversion stops, or nothing.
std::optional<TUntranslatable> StopOf(TTextEncoding from, TTextEncoding to, const std::string& input,
                                      const std::vector<std::size_t>& cuts = {}) {
    try {
        // The output is dropped: only the throw matters. Exceptions of other types pass through
        // and fail the test.
        Transcode(from, to, input, cuts);
    } catch (const ETranscodeError& e) {
        return e.place;
    }
    return std::nullopt;
}

// Russian text with two- and three-byte characters that DOS 866 and KOI8-R both hold, and line ends.
const std::string kText = Utf8Of(0x0401) + "лка " + Utf8Of(0x2592) + " " + Utf8Of(0x221A) +
                          "5,\r\nсъешь ещё этих мягких булок\n" + Utf8Of(0x2591) + Utf8Of(0x00B0) +
                          " да выпей же чаю.\n";

TEST(TranscoderTest, EverySplitGivesWhatIconvGives) {
    const auto dos = TTextEncoding::CodePage(kCp866Mapping), koi = TTextEncoding::CodePage(kKoi8RMapping);
    // iconv gets the text without the mark, because no mark may show up in a code page's output.
    const std::string inDos = Iconv("UTF-8", "CP866", kText).output;
    const std::string inKoi = Iconv("UTF-8", "KOI8-R", kText).output;
    ASSERT_FALSE(Iconv("UTF-8", "CP866", kText).stopped);
    for (const TUtf8Kernel& kernel : Utf8Kernels()) {
        if (!kernel.available())
            continue;
        SCOPED_TRACE(kernel.name);
        // The bound is the length of the text with its three-byte mark. Cuts 1 and 2 fall inside
        // the mark, and the first and last cuts leave one block empty.
        for (std::size_t cut = 0; cut <= kText.size() + 3; ++cut) {
            SCOPED_TRACE(::testing::Message() << "cut at " << cut);
            const std::string withBom = kBom + kText;
            EXPECT_EQ(Transcode(TTextEncoding::Utf8(), dos, withBom, {cut}, kernel), inDos);
            EXPECT_EQ(Transcode(TTextEncoding::Utf8WithBom(), koi, withBom, {cut}, kernel), inKoi);
            // A leading mark is taken off the source and is written only if the target asks for
            // it, so the next check must find exactly one mark, not two.
            EXPECT_EQ(Transcode(TTextEncoding::Utf8(), TTextEncoding::Utf8(), withBom, {cut}, kernel), kText);
            EXPECT_EQ(Transcode(TTextEncoding::Utf8(), TTextEncoding::Utf8WithBom(), withBom, {cut}, kernel), withBom);
            // The code page text has one byte per character and is shorter than the UTF-8 text, so
            // later cuts would lie beyond its end.
            if (cut <= inDos.size()) {
                EXPECT_EQ(Transcode(dos, TTextEncoding::Utf8(), inDos, {cut}, kernel), kText);
                EXPECT_EQ(Transcode(dos, TTextEncoding::Utf8WithBom(), inDos, {cut}, kernel), withBom);
                EXPECT_EQ(Transcode(dos, koi, inDos, {cut}, kernel), inKoi);
            }
        }
    }
}

TEST(TranscoderTest, OneByteBlocks) {
    std::vector<std::size_t> everyByte;
    // Mark and text are 41 bytes together. The cuts 1 to 39 give 39 blocks of one byte and a last
    // block with the CR and LF, so every multi-byte character arrives byte by byte.
    for (std::size_t at = 1; at < 40; ++at)
        everyByte.push_back(at);
    // Windows-1251 holds the dash, the number sign and the euro sign, all three bytes long in UTF-8.
    const std::string text = "Ёлка — №5, ещё € и ё.\r\n";
    const std::string want = Iconv("UTF-8", "CP1251", text).output;
    ASSERT_FALSE(Iconv("UTF-8", "CP1251", text).stopped);
    for (const TUtf8Kernel& kernel : Utf8Kernels()) {
        if (kernel.available()) {
            EXPECT_EQ(Transcode(TTextEncoding::Utf8(), TTextEncoding::CodePage(kWindows1251Mapping), kBom + text,
                                everyByte, kernel),
                      want)
                << kernel.name;
        }
    }
}

// Input alone, target, what comes out.
struct TEdgeCase {
    const char* what;
    std::string input;
    TTextEncoding from, to;
    // The whole expected output, with the mark if the target has one.
    std::string output;
};

// The mark counts as one only at offset 0 of UTF-8 input: of two marks in a row, six bytes, the
// second three come out. A target with a mark gets it even when there is no text.
TEST(TranscoderTest, ByteOrderMarkAndEmptyInput) {
    const auto koi = TTextEncoding::CodePage(kKoi8RMapping);
    const TEdgeCase cases[] = {
        {"mark only, to a code page", kBom, TTextEncoding::Utf8(), koi, ""},
        {"mark only, to UTF-8", kBom, TTextEncoding::Utf8(), TTextEncoding::Utf8(), ""},
        {"mark only, to UTF-8 with a mark", kBom, TTextEncoding::Utf8(), TTextEncoding::Utf8WithBom(), kBom},
        {"empty, to a code page", "", TTextEncoding::Utf8(), koi, ""},
        {"empty, to UTF-8", "", koi, TTextEncoding::Utf8(), ""},
        {"empty, to UTF-8 with a mark", "", koi, TTextEncoding::Utf8WithBom(), kBom},
        {"a mark later is a character", "a" + kBom, TTextEncoding::Utf8(), TTextEncoding::Utf8(), "a" + kBom},
        {"two marks: the second is a character", kBom + kBom, TTextEncoding::Utf8(), TTextEncoding::Utf8(), kBom},
        {"a code page's bytes that look like a mark", "\xEF\xBB\xBF", koi, TTextEncoding::Utf8(),
         Iconv("KOI8-R", "UTF-8", "\xEF\xBB\xBF").output},
    };
    for (const TEdgeCase& c : cases)
        EXPECT_EQ(Whole(c.from, c.to, c.input), c.output) << c.what;
}

// Input, where it must stop and why; the offset is checked against iconv's where iconv sees the
// same input (it knows no byte order mark).
struct TFaultCase {
    const char* what;
    std::string input;
    // Counted in bytes from the start of the input, mark included: the euro sign after the 14
    // bytes of "Привет, " is at 14, and at 17 with a mark in front.
    std::uint64_t offset;
    TUtf8Stop reason;
    // The character the target lacks, or 0 when the bytes are not UTF-8 and so give no character.
    char32_t character;
};

TEST(TranscoderTest, StopsAtTheFirstFaultAtEverySplit) {
    const auto koi = TTextEncoding::CodePage(kKoi8RMapping);
    const std::string head = "Привет, ";
    const TFaultCase cases[] = {
        {"euro sign", head + "€ мир", head.size(), TUtf8Stop::Unmappable, 0x20AC},
        {"after a mark", kBom + head + "€", 3 + head.size(), TUtf8Stop::Unmappable, 0x20AC},
        {"overlong", head + "\xC0\xAF", head.size(), TUtf8Stop::Invalid, 0},
        {"surrogate", head + "\xED\xB0\x80", head.size(), TUtf8Stop::Invalid, 0},
        {"cut by the end", head + "\xD0", head.size(), TUtf8Stop::Invalid, 0},
        {"cut mark", "\xEF\xBB", 0, TUtf8Stop::Invalid, 0},
        {"not a mark", "\xEF\xBB" "a", 0, TUtf8Stop::Invalid, 0},
    };
    for (const TFaultCase& c : cases)
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            // Wherever the cut falls, the offset must be that of the character's first byte in the
            // whole input, not in the block where the fault came to light.
            SCOPED_TRACE(::testing::Message() << c.what << ", cut at " << cut);
            const auto stop = StopOf(TTextEncoding::Utf8(), koi, c.input, {cut});
            ASSERT_TRUE(stop.has_value());
            EXPECT_EQ(stop->offset, c.offset);
            EXPECT_EQ(stop->reason, c.reason);
            EXPECT_EQ(stop->character, c.character);
            // For the two-byte input "\xEF\xBB" compare looks at just those two bytes and finds
            // them unequal to the mark, so the cut mark is still checked against iconv.
            if (c.input.compare(0, 3, kBom) != 0) {
                EXPECT_EQ(Iconv("UTF-8", "KOI8-R", c.input).stopped, c.offset);
            }
        }
    // A byte without a character in the source code page: 0x98 in Windows-1251.
    const std::string bytes = "abc\x98";
    const auto stop = StopOf(TTextEncoding::CodePage(kWindows1251Mapping), TTextEncoding::Utf8(), bytes);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->reason, TUtf8Stop::NoCharacter);
    // Offset 3: the three letters before the byte convert.
    EXPECT_EQ(stop->offset, *Iconv("CP1251", "UTF-8", bytes).stopped);
    // A character the other code page lacks: ISO-8859-5's section sign in KOI8-U.
    const std::string latin = "ab\xC0\xFD";
    const auto unmapped = StopOf(TTextEncoding::CodePage(kIso8859_5Mapping), TTextEncoding::CodePage(kKoi8UMapping), latin);
    ASSERT_TRUE(unmapped.has_value());
    EXPECT_EQ(unmapped->reason, TUtf8Stop::Unmappable);
    // The character is given as Unicode, not as the source byte 0xFD. The byte 0xC0 before it has
    // a place in both pages, so the stop is at offset 3.
    EXPECT_EQ(unmapped->character, char32_t{0x00A7});
    EXPECT_EQ(unmapped->offset, *Iconv("ISO-8859-5", "KOI8-U", latin).stopped);
}

TEST(TranscoderTest, CodePageToCodePageLikeIconvOnEveryByte) {
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    // The pairs include each page with itself, where a byte without a character must still stop
    // the conversion.
    for (const auto& from : testing::kPages)
        for (const auto& to : testing::kPages) {
            SCOPED_TRACE(std::string(from.what) + " to " + to.what);
            // Each byte alone, so that every one is checked, not only up to the first fault.
            for (int b = 0; b < 256; ++b) {
                const std::string one = every.substr(static_cast<std::size_t>(b), 1);
                const auto want = Iconv(from.iconvNames.front(), to.iconvNames.front(), one);
                const auto stop = StopOf(TTextEncoding::CodePage(*from.mapping), TTextEncoding::CodePage(*to.mapping), one);
                // With a single byte the offset can only be 0, so it is enough to compare whether
                // both stop.
                EXPECT_EQ(stop.has_value(), want.stopped.has_value()) << "byte " << b;
                if (!want.stopped) {
                    EXPECT_EQ(Whole(TTextEncoding::CodePage(*from.mapping), TTextEncoding::CodePage(*to.mapping), one),
                              want.output)
                        << "byte " << b;
                }
            }
        }
}

TEST(TranscoderTest, CountsWhatTheTargetLacksAndKeepsTheFirstThree) {
    const std::string input = "€ a € b\n€ c € d €";
    TTranscoder transcoder(TTextEncoding::Utf8(), TTextEncoding::CodePage(kKoi8RMapping), TTranscoder::TMode::Count);
    // What is written is not looked at, so Finish may write over the start of the same buffer.
    std::vector<std::uint8_t> out(TTranscoder::OutputRoom(input.size()));
    transcoder.Convert(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), out.data());
    transcoder.Finish(out.data());
    EXPECT_EQ(transcoder.UntranslatableCount(), 5u);
    ASSERT_EQ(transcoder.FirstUntranslatable().size(), 3u);
    std::vector<std::uint64_t> offsets;
    for (const TUntranslatable& place : transcoder.FirstUntranslatable())
        offsets.push_back(place.offset);
    // Each euro sign takes three bytes, which puts the five at 0, 6, 12, 18 and 24; the last two
    // are counted but their places are not kept.
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 6, 12}));
    // Not UTF-8 stops even when counting.
    TTranscoder counting(TTextEncoding::Utf8(), TTextEncoding::CodePage(kKoi8RMapping), TTranscoder::TMode::Count);
    // 0xFF cannot begin a UTF-8 character, so Convert throws at once and need not wait for more
    // bytes.
    EXPECT_THROW(counting.Convert(reinterpret_cast<const std::uint8_t*>("a\xFF"), 2, out.data()), ETranscodeError);
}

// A run makes a transcoder for each file, each time from a target page kept in the same place and
// changed by the file's options (a game layout gives some bytes away): the tables the
// transcoders share follow the page's letters, not where it is kept.
TEST(TranscoderTest, APageChangedInPlaceConvertsByItsNewLetters) {
    const std::string yo = Utf8Of(0x0451);
    TByteMapping page = kCp866Mapping;
    // The second round gives the letter back after the first took it away, so tables left over
    // from either state of the page would be noticed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        page = kCp866Mapping;
        EXPECT_EQ(Whole(TTextEncoding::Utf8(), TTextEncoding::CodePage(page), yo), "\xF1");
        EXPECT_EQ(Whole(TTextEncoding::CodePage(page), TTextEncoding::Utf8(), "\xF1"), yo);
        // Taking the letter from 0xF1 must show in both directions: going to the page, ё becomes
        // unmappable; coming from it, the byte has no character.
        page[0xF1] = kNoCharacter;
        const auto to = StopOf(TTextEncoding::Utf8(), TTextEncoding::CodePage(page), yo);
        ASSERT_TRUE(to.has_value());
        EXPECT_EQ(to->reason, TUtf8Stop::Unmappable);
        const auto from = StopOf(TTextEncoding::CodePage(page), TTextEncoding::Utf8(), "\xF1");
        ASSERT_TRUE(from.has_value());
        EXPECT_EQ(from->reason, TUtf8Stop::NoCharacter);
    }
}

struct TPlaceCase {
    const char* what;
    std::string input;
    std::uint64_t offset;
    // When false, each byte is a column; when true, a multi-byte character takes one column, so
    // offset 6 after three two-byte letters is column 4.
    bool utf8;
    TTextPlace place;
};

TEST(TextPlaceTest, LinesAndColumns) {
    const TPlaceCase cases[] = {
        {"start", "abc", 0, true, {1, 1}},
        {"after two-byte letters", "при€", 6, true, {1, 4}},
        {"second line after LF", "ab\ncd€", 5, true, {2, 3}},
        {"CR LF is one line end", "ab\r\ncd", 5, true, {2, 2}},
        {"lone CR ends a line", "ab\rcd", 4, true, {2, 2}},
        {"two LFs, two lines", "\n\nx", 2, true, {3, 1}},
        {"a mark takes no column", kBom + "ab", 4, true, {1, 2}},
        {"code page bytes are columns", "\xE0\xE1\xE2", 2, false, {1, 3}},
        {"offset at the end", "ab", 2, true, {1, 3}},
    };
    for (const TPlaceCase& c : cases) {
        EXPECT_EQ(PlaceOf(c.input, c.offset, c.utf8), c.place) << c.what;
        // Fed one byte at a time, the same place.
        TPlaceFinder finder({c.offset}, c.utf8);
        // Fed like this, a CR and its LF come in separate calls and must still count as one line
        // end, and a mark or letter is spread over several calls.
        for (const char ch : c.input) {
            const auto byte = static_cast<std::uint8_t>(ch);
            finder.Feed(&byte, 1);
        }
        // An offset equal to the input's length, 2 in "ab", has no byte of its own to arrive with;
        // the place must be known after this empty call.
        finder.Feed(nullptr, 0);
        ASSERT_TRUE(finder.Done()) << c.what;
        EXPECT_EQ(finder.Places().front(), c.place) << c.what;
    }
}

TEST(TextPlaceTest, FindsSeveralPlacesInOnePass) {
    const std::string input = "€\nx €\n\n  €";
    TPlaceFinder finder({0, 6, 13}, true);
    finder.Feed(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    // No empty Feed is needed here, since the last offset, 13, lies within the 16 bytes fed.
    ASSERT_TRUE(finder.Done());
    EXPECT_EQ(finder.Places(), (std::vector<TTextPlace>{{1, 1}, {2, 3}, {4, 3}}));
}

TEST(TextPlaceTest, Sentences) {
    EXPECT_EQ(DescribeUnmappable({12, 5}, 0x20AC, "KOI8-R"), "line 12, column 5: '€' (U+20AC) has no place in KOI8-R");
    // U+0098 is a control character, so the sentence gives its code alone, padded to four digits,
    // without a quoted character.
    EXPECT_EQ(DescribeUnmappable({1, 2}, 0x98, "KOI8-R"), "line 1, column 2: U+0098 has no place in KOI8-R");
    EXPECT_EQ(DescribeInvalidUtf8({3, 7}, 1234), "line 3, column 7 (byte offset 1234): the bytes there are not UTF-8");
    // A source byte is written as 0x98, not as U+0098, because it stands for no character in that
    // page.
    EXPECT_EQ(DescribeNoCharacter({2, 1}, 0x98, "Windows-1251"), "line 2, column 1: byte 0x98 has no character in Windows-1251");
}

}  // namespace
}  // namespace glyphmill
