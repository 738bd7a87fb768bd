// Converting a file in place to or from UTF-8, where its length changes: the content as glibc
// iconv gives it, the progress by the bytes read, the history's blocks, a hole read as zeros,
// and a failure that leaves the file and its folder as they were.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ConvertFile.h"
#include "Encodings.h"
#include "IconvSupport.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// Binary mode keeps the CRLF line ends and zero bytes as they are. A file that cannot be opened
// reads as an empty string, so where empty output is expected, it is the later check of the
// folder's names that shows the file is still there.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed before the function returns and the
// conversion sees the whole text. Empty text still creates the file, which the empty-input cases
// need.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TConvertOptions Between(TEncodingId from, TEncodingId to) {
    TConvertOptions o;
    o.From = from;
    o.To = to;
    return o;
}

// The percentages the conversion shows.
class TProgressHost : public TFileHost {
public:
    explicit TProgressHost(TConvertOptions options) : options_(std::move(options)) {}
    TConvertOptions CurrentOptions() override { return options_; }
    // Keeps each call in order, the closing reset to 0 included, so a test can look at the last
    // steps.
    void SetFileProgress(int percent) override { shown.push_back(percent); }
    bool StopBeforeBlock() override { return false; }
    std::vector<int> shown;

private:
    TConvertOptions options_;
};

// What the history is told: the converted blocks, whose sizes add up to the output.
class TBlockLog : public TReplaceObserver {
public:
    void BlockRead(const std::uint8_t*, std::size_t size) override { read += size; }
    void BlockConverted(const std::uint8_t* data, std::size_t size) override {
        // Appended by size, not as a C string, since UTF-16 and UTF-32 output is full of zero
        // bytes.
        converted.append(reinterpret_cast<const char*>(data), size);
    }
    // Only notes that a run of zeros was announced apart from the data; the test with holes
    // requires that this never happens.
    void Zeros(std::uint64_t) override { zeros = true; }
    void BeforeReplace(int, const std::string&, int, struct stat&) override {}
    void Replaced(const std::string&) override { replaced = true; }
    std::uint64_t read = 0;
    std::string converted;
    bool zeros = false, replaced = false;
};

// The file's folder, where its scratch file is made.
TFd FolderOf(const TTempDir& dir) { return TFd(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

std::string RussianText(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "Строка " + std::to_string(i) + ": съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
    return text;
}

TEST(LengthChangeTest, FilesGrowAndShrinkAsIconvConvertsThem) {
    const std::string utf8 = RussianText(40);
    const std::string dos = testing::Iconv("UTF-8", "CP866", utf8).output;
    const std::string win = testing::Iconv("UTF-8", "CP1251", utf8).output;
    // The mark is added by hand because iconv writes none when the byte order is named. The same
    // text also serves as input for plain UTF-16LE, where the expected UTF-32BE output has no
    // mark.
    const std::string utf16 = "\xFF\xFE" + testing::Iconv("UTF-8", "UTF-16LE", utf8).output;
    const std::string utf32be = testing::Iconv("UTF-8", "UTF-32BE", utf8).output;
    const struct {
        TEncodingId from, to;
        std::string input, output;
    } cases[] = {
        {TEncodingId::Dos866, TEncodingId::Utf8, dos, utf8},
        {TEncodingId::Utf8, TEncodingId::Win1251, utf8, win},
        {TEncodingId::Utf8Bom, TEncodingId::Win1251, "\xEF\xBB\xBF" + utf8, win},
        {TEncodingId::Win1251, TEncodingId::Utf8Bom, win, "\xEF\xBB\xBF" + utf8},
        {TEncodingId::Utf8, TEncodingId::Dos866, "\xEF\xBB\xBF", ""},
        {TEncodingId::Dos866, TEncodingId::Utf8Bom, "", "\xEF\xBB\xBF"},
        {TEncodingId::Utf8, TEncodingId::Koi8r, "", ""},
        {TEncodingId::Utf8, TEncodingId::Utf8Bom, utf8, "\xEF\xBB\xBF" + utf8},
        {TEncodingId::Utf8Bom, TEncodingId::Utf8, "\xEF\xBB\xBF" + utf8, utf8},
        {TEncodingId::Utf16LeBom, TEncodingId::Win1251, utf16, win},
        {TEncodingId::Dos866, TEncodingId::Utf16LeBom, dos, utf16},
        {TEncodingId::Utf16Le, TEncodingId::Utf32Be, utf16, utf32be},
    };
    for (const auto& c : cases)
        // Blocks of 1, 2 and 7 bytes cut the two-byte letters at every place.
        for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, kDefaultBlockSize}) {
            TTempDir dir;
            WriteText(dir / "f", c.input);
            TProgressHost host(Between(c.from, c.to));
            TBlockLog log;
            TByteTable table;
            TFileSettings settings;
            settings.blockSize = block;
            settings.observer = &log;
            settings.countChanges = true;
            // The temporary that FolderOf returns lives until the end of this statement, so the
            // folder's descriptor stays open for the whole call.
            const TFileOutcome outcome = ConvertFileAt(FolderOf(dir).Get(), "f", host, table, settings);
            const std::string what = std::string(EncodingOf(c.from).key) + " to " +
                                     std::string(EncodingOf(c.to).key) + " in blocks of " + std::to_string(block);
            ASSERT_EQ(outcome.result, TFileResult::Converted) << what << ": " << outcome.reason;
            EXPECT_EQ(ReadText(dir / "f"), c.output) << what;
            EXPECT_EQ(log.converted, c.output) << what;
            // Counts input bytes, a leading byte order mark included, whatever the length of the
            // output.
            EXPECT_EQ(log.read, c.input.size()) << what;
            EXPECT_TRUE(log.replaced) << what;
            // The reported size is that of the input: a file holding just the UTF-8 mark gives 3,
            // though it ends up empty.
            EXPECT_EQ(outcome.size, c.input.size()) << what;
            // Every byte outside ASCII is rewritten, and counted as changed; between UTF-8 with and
            // without a byte order mark only the mark changes; from or to UTF-16 or UTF-32 every byte.
            const bool unicode = EncodingOf(c.from).kind == TEncodingKind::Unicode &&
                                 EncodingOf(c.to).kind == TEncodingKind::Unicode;
            const bool wide = EncodingOf(c.from).unitSize > 1 || EncodingOf(c.to).unitSize > 1;
            // The order of the choices matters: UTF-16 to UTF-32 is also Unicode to Unicode, so
            // the wide case must be tested before the 3 bytes of the mark. In the last case the
            // input's bytes are counted, not its letters: a Cyrillic letter counts as two from
            // UTF-8 and one from CP866. An empty file that gains a mark counts 0.
            EXPECT_EQ(outcome.changed, wide      ? c.input.size()
                                       : unicode ? 3U
                                                 : static_cast<std::uint64_t>(std::count_if(
                                                       c.input.begin(), c.input.end(),
                                                       [](char b) { return (b & 0x80) != 0; })))
                << what;
            EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"f"}) << what;
            // By the bytes read: up to 100, then back to 0.
            if (!c.input.empty() && block != kDefaultBlockSize) {
                // Stops the test here if too few values came, as the next line indexes from the
                // end.
                ASSERT_GE(host.shown.size(), 3U) << what;
                EXPECT_EQ(host.shown[host.shown.size() - 2], 100) << what;
            }
        }
}

TEST(LengthChangeTest, AFileThatDoesNotConvertStaysAsItWas) {
    // Columns count characters, not bytes: in "10 €, 20 €" the signs stand at 4 and 10, though the
    // first takes three bytes. The byte offset counts from the start of the file: "abc" and the
    // line end fill 0 to 3, so the bad pair starts at 4. There C3 opens a two-byte letter, and 28
    // cannot continue it.
    const struct {
        TEncodingId from, to;
        std::string input, reason;
    } cases[] = {
        {TEncodingId::Utf8, TEncodingId::Koi8r, "Цена:\n10 €, 20 €\n",
         "line 2, column 4: '€' (U+20AC) has no place in KOI8-R; line 2, column 10: '€' (U+20AC) has no place in "
         "KOI8-R"},
        {TEncodingId::Utf8, TEncodingId::Win1251, "abc\n\xC3\x28", "line 2, column 1 (byte offset 4): the bytes "
                                                                   "there are not UTF-8"},
    };
    for (const auto& c : cases)
        for (const std::size_t block : {std::size_t{2}, kDefaultBlockSize}) {
            TTempDir dir;
            WriteText(dir / "f", c.input);
            TProgressHost host(Between(c.from, c.to));
            TByteTable table;
            TFileSettings settings;
            settings.blockSize = block;
            const TFileOutcome outcome = ConvertFileAt(FolderOf(dir).Get(), "f", host, table, settings);
            EXPECT_EQ(outcome.result, TFileResult::Failed);
            EXPECT_EQ(outcome.reason, c.reason);
            EXPECT_EQ(ReadText(dir / "f"), c.input);
            EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"f"});
        }
}

// A file with holes is read whole, zeros and all, since the output's offsets are not its own.
TEST(LengthChangeTest, AFileWithHolesConvertsWhole) {
    TTempDir dir;
    const auto path = dir / "sparse";
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const std::string text = testing::Iconv("UTF-8", "CP866", "Ёлка\n").output;
    {
        // The text takes 5 bytes in CP866. Extending the file and writing the text again at 1 MiB
        // leaves two long runs of zeros, one between the copies and one up to 2 MiB. The inner
        // scope closes the stream, so that all is written before the conversion starts.
        WriteText(path, text);
        fs::resize_file(path, 2 * MiB);
        // Opened for reading as well, because opening for output alone would truncate the file.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(MiB));
        f << text;
    }
    TProgressHost host(Between(TEncodingId::Dos866, TEncodingId::Utf8));
    TByteTable table;
    TBlockLog log;
    TFileSettings settings;
    settings.observer = &log;
    ASSERT_EQ(ConvertFileAt(FolderOf(dir).Get(), "sparse", host, table, settings).result, TFileResult::Converted);
    // The runs of zeros are measured with the CP866 length, 1,048,576 - 5 = 1,048,571 each, as
    // zeros keep their number. Each text grows from 5 to 9 bytes, so the result is 8 bytes longer
    // than 2 MiB and the second text no longer starts at 1 MiB.
    std::string expected = "Ёлка\n" + std::string(MiB - text.size(), '\0') + "Ёлка\n" +
                           std::string(MiB - text.size(), '\0');
    EXPECT_EQ(ReadText(path), expected);
    EXPECT_FALSE(log.zeros);
}

}  // namespace
}  // namespace glyphmill
