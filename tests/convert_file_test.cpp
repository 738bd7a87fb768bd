// Converting one file in place: content, progress, options read per block, metadata kept, and
// every failure leaving the source untouched with no scratch file behind.
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ConvertByte.h"
#include "ConvertDirectory.h"
#include "ConvertFile.h"
#include "Percent.h"
#include "Posix.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

TBytes Converted(const TBytes& bytes, const TConvertOptions& options) {
    TBytes out(bytes);
    for (auto& b : out)
        b = ConvertByte(b, options);
    return out;
}

TEST(PercentTest, RoundsHalfToEvenAtAnySize) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    const struct {
        std::uint64_t part, whole;
        int percent;
    } cases[] = {
        {1, 200, 0},  {3, 200, 2},   {5, 200, 2},   {7, 200, 4},  {200, 200, 100}, {1, 8, 12},
        {3, 8, 38},   {5, 8, 62},    {7, 8, 88},    {1, 3, 33},   {2, 3, 67},      {0, 5, 0},
        {5 * GiB / 2, 5 * GiB, 50},  {5 * GiB - 1, 5 * GiB, 100}, {GiB, 5 * GiB, 20},
        {(std::uint64_t{1} << 32) + 1, std::uint64_t{1} << 33, 50},
        {std::uint64_t{1} << 40, (std::uint64_t{1} << 40) * 8, 12},
        // Exact halves that floating point misses: 57.5 and 54.5.
        {23, 40, 58},  {109, 200, 54},
        // Above 2^56, where part × 100 no longer fits 64 bits; 12.5 and 37.5 go to the even side.
        {std::uint64_t{1} << 60, std::uint64_t{1} << 63, 12}, {std::uint64_t{3} << 60, std::uint64_t{1} << 63, 38},
        {(std::uint64_t{1} << 57) + 1, std::uint64_t{1} << 58, 50}, {~std::uint64_t{0} - 1, ~std::uint64_t{0}, 100},
        {~std::uint64_t{0} / 200, ~std::uint64_t{0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Percent(c.part, c.whole), c.percent) << c.part << " / " << c.whole;
}

class ConvertFileTest : public ::testing::Test {
protected:
    TTempDir dir;
    TFakeHost host;
    TByteTable table;

    bool Convert(const std::string& name, std::size_t block = kDefaultBlockSize) {
        return ConvertFile((dir / name).string(), host, table, block);
    }
};

TEST_F(ConvertFileTest, ConvertsEveryByteAndKeepsTheLength) {
    const TBytes original = RandomBytes(3 * 1000 + 7, 1);
    WriteBytes(dir / "a.txt", original);
    host.options.FoldYo = true;
    host.options.RusToDos = true;
    host.options.CodePage = cpWinToKoi;

    EXPECT_TRUE(Convert("a.txt", 1000));

    EXPECT_EQ(ReadBytes(dir / "a.txt"), Converted(original, host.options));
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(host.Messages(), std::vector<std::string>{});
    // Four blocks, each pumped before it is converted; the bar shows where each block ends.
    EXPECT_EQ(host.pumps, 4);
    EXPECT_EQ(host.Lines("file "), (std::vector<std::string>{"file 0", "file 33", "file 67", "file 100", "file 0"}));
}

TEST_F(ConvertFileTest, ByteBlocksShowTheProgressOfEveryByte) {
    WriteBytes(dir / "a", TBytes(200, 'x'));
    ASSERT_TRUE(Convert("a", 1));
    // Byte k shows round(k / 2), half to even, each value set once, then back to 0.
    std::vector<std::string> expected;
    for (int percent = 0; percent <= 100; ++percent)
        expected.push_back("file " + std::to_string(percent));
    expected.push_back("file 0");
    EXPECT_EQ(host.Lines("file "), expected);
    EXPECT_EQ(host.pumps, 200);
}

TEST_F(ConvertFileTest, EmptyFileRunsNoRoundAndStaysEmpty) {
    WriteBytes(dir / "empty", {});
    host.options.ReplaceEnabled = true;  // an unparsable replacement never fails an empty file
    EXPECT_TRUE(Convert("empty"));
    EXPECT_EQ(ReadBytes(dir / "empty"), TBytes{});
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(host.log, (std::vector<std::string>{"file 0", "file 0"}));
}

TEST_F(ConvertFileTest, OptionsChangedWhileEventsArePumpedApplyFromTheNextBlock) {
    WriteBytes(dir / "a", TBytes(10, 0x80));
    host.onPump = [](TFakeHost& h) {
        if (h.pumps == 4)
            h.options.CodePage = cpDosToWin;
    };
    ASSERT_TRUE(Convert("a", 2));
    EXPECT_EQ(ReadBytes(dir / "a"), (TBytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xC0, 0xC0}));
}

TEST_F(ConvertFileTest, KeepsPermissionBitsAndOwner) {
    for (const mode_t mode : {0600, 0644, 0664, 0755, 04755, 02770, 0200}) {
        WriteBytes(dir / "m", AllBytes());
        ASSERT_EQ(::chmod((dir / "m").c_str(), mode), 0);
        if (RunningAsRoot()) {
            ASSERT_EQ(::chown((dir / "m").c_str(), 1234, 5678), 0);
        }
        // chown clears set-ID bits; set them again.
        ASSERT_EQ(::chmod((dir / "m").c_str(), mode), 0);
        host.options.CodePage = cpKoiToDos;
        ASSERT_TRUE(Convert("m")) << std::oct << mode;

        struct stat info {};
        ASSERT_EQ(::stat((dir / "m").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
        if (RunningAsRoot()) {
            EXPECT_EQ(info.st_uid, 1234u);
            EXPECT_EQ(info.st_gid, 5678u);
        }
    }
}

// While a file converts, its scratch file lets no one read what they could not read in the
// original (its group, whichever it is, does no more than anyone else), no one but its owner write
// it, and it has no set-ID bit. With a umask that takes nothing away, the bits show as created.
TEST_F(ConvertFileTest, TheScratchFileIsNoMoreOpenThanTheOriginal) {
    // Put back however the test ends: an assertion that fails returns from it at once.
    struct TUmaskZero {
        mode_t before = ::umask(0);
        ~TUmaskZero() { ::umask(before); }
    } umaskZero;
    const struct {
        mode_t original, scratch;
    } cases[] = {
        {0600, 0600}, {0644, 0644}, {0664, 0644}, {0640, 0600}, {0666, 0644}, {0662, 0600}, {04755, 0755},
        {02770, 0700}, {0604, 0604}, {0777, 0755},
    };
    for (const auto& c : cases) {
        WriteBytes(dir / "m", RandomBytes(10000, 3));
        ASSERT_EQ(::chmod((dir / "m").c_str(), c.original), 0);
        std::vector<mode_t> seen;
        host.onPump = [&](TFakeHost&) {
            for (const auto& entry : fs::directory_iterator(dir.Path()))
                if (IsScratchName(entry.path().filename().string())) {
                    struct stat info {};
                    if (::stat(entry.path().c_str(), &info) == 0)
                        seen.push_back(info.st_mode & 07777);
                }
        };
        host.options.CodePage = cpDosToWin;
        ASSERT_TRUE(Convert("m", 2048)) << std::oct << c.original;
        ASSERT_FALSE(seen.empty()) << std::oct << c.original;
        for (const mode_t mode : seen)
            EXPECT_EQ(mode, c.scratch) << std::oct << c.original;
        struct stat after {};
        ASSERT_EQ(::stat((dir / "m").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.original) << std::oct << c.original;
    }
    host.onPump = nullptr;
}

TEST_F(ConvertFileTest, AFileNamedTmpTxtIsAnOrdinaryFile) {
    WriteBytes(dir / "tmp.txt", TBytes{0xE0, 'a'});
    WriteBytes(dir / "b", TBytes{0xC0});
    host.options.CodePage = cpWinToDos;
    ASSERT_TRUE(Convert("b"));
    EXPECT_EQ(ReadBytes(dir / "tmp.txt"), (TBytes{0xE0, 'a'}));
    ASSERT_TRUE(Convert("tmp.txt"));
    EXPECT_EQ(ReadBytes(dir / "tmp.txt"), (TBytes{0xA0, 'a'}));
    EXPECT_EQ(ReadBytes(dir / "b"), TBytes{0x80});
}

// Each failure: the fixed message, the source untouched, no scratch file left.
TEST_F(ConvertFileTest, FailuresLeaveTheSourceUntouched) {
    const TBytes original = RandomBytes(5000, 2);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;  // makes "f" in the folder
        std::function<void(TConvertOptions&)> options;
    } cases[] = {
        {"missing file", [](const fs::path&) {}, {}},
        {"read-only file", [&](const fs::path& d) { WriteBytes(d / "f", original); fs::permissions(d / "f", fs::perms::owner_read | fs::perms::group_read); }, {}},
        {"folder", [](const fs::path& d) { fs::create_directory(d / "f"); }, {}},
        {"FIFO", [](const fs::path& d) { ::mkfifo((d / "f").c_str(), 0644); }, {}},
        {"symbolic link", [&](const fs::path& d) { WriteBytes(d / "target", original); fs::create_symlink("target", d / "f"); }, {}},
        {"unparsable first replacement text", [&](const fs::path& d) { WriteBytes(d / "f", original); },
         [](TConvertOptions& o) { o.ReplaceEnabled = true; o.ReplaceFromText = ""; }},
        {"unparsable second text met in the third block", [&](const fs::path& d) {
             TBytes bytes(5000, 'a');
             bytes[4500] = 'A';
             WriteBytes(d / "f", bytes);
         }, [](TConvertOptions& o) { o.ReplaceEnabled = true; o.ReplaceFromText = "65"; o.ReplaceToText = "2 5"; o.CodePage = cpDosToWin; }},
    };
    for (const auto& c : cases) {
        TTempDir d;
        c.make(d.Path());
        TFakeHost h;
        if (c.options)
            c.options(h.options);
        const auto namesBefore = NamesIn(d.Path());
        const auto bytesBefore = ReadBytes(d / "f");
        TByteTable t;
        EXPECT_FALSE(ConvertFile((d / "f").string(), h, t, 2048)) << c.what;
        EXPECT_EQ(h.Messages(), std::vector<std::string>{"message Some problems 8(("}) << c.what;
        EXPECT_EQ(NamesIn(d.Path()), namesBefore) << c.what;
        EXPECT_EQ(ReadBytes(d / "f"), bytesBefore) << c.what;
        if (fs::exists(d / "target")) {
            EXPECT_EQ(ReadBytes(d / "target"), original) << c.what;
        }
    }
}

TEST_F(ConvertFileTest, FailureKeepsTheFileBarWhereItWas) {
    TBytes bytes(4096, 'a');
    bytes[3000] = 'A';
    WriteBytes(dir / "f", bytes);
    host.options.ReplaceEnabled = true;
    host.options.ReplaceFromText = "65";
    host.options.ReplaceToText = "";
    EXPECT_FALSE(Convert("f", 1024));
    // The bar goes back from the failing block's end to where the file stopped: the bytes before
    // that block, the share converted.
    EXPECT_EQ(host.log, (std::vector<std::string>{"file 0", "file 25", "file 50", "file 75", "file 50",
                                                  "message Some problems 8(("}));
    EXPECT_EQ(ReadBytes(dir / "f"), bytes);
}

TEST_F(ConvertFileTest, FolderWhereNoScratchFileCanBeCreatedFailsTheFile) {
    WriteBytes(dir / "f", TBytes{1, 2, 3});
    ::chmod(dir.Path().c_str(), 0555);
    // The user's own file, or it would fail before any scratch file is tried.
    if (RunningAsRoot()) {
        ASSERT_EQ(::chown((dir / "f").c_str(), 65534, 65534), 0);
    }
    ::chmod((dir / "f").c_str(), 0666);
    const int result = RunUnprivileged([&] {
        TFakeHost h;
        TByteTable t;
        const bool converted = ConvertFile((dir / "f").string(), h, t);
        return !converted && h.Messages() == std::vector<std::string>{"message Some problems 8(("} ? 0 : 1;
    });
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(dir / "f"), (TBytes{1, 2, 3}));
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"f"});
}

// Another program changes the file between two blocks; the writes of the driver as a child
// process cover appending and an editor's save.
TEST_F(ConvertFileTest, AFileChangedDuringTheConversionFailsAndKeepsTheChange) {
    const TBytes original = RandomBytes(3 * 1024, 5);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> names;
        TBytes left;  // what "f" holds afterwards
    } cases[] = {
        {"shortened", [](const fs::path& d) { fs::resize_file(d / "f", 100); }, {"f"},
         TBytes(original.begin(), original.begin() + 100)},
        {"moved away", [](const fs::path& d) { fs::rename(d / "f", d / "g"); }, {"g"}, {}},
    };
    for (const auto& c : cases) {
        TTempDir d;
        WriteBytes(d / "f", original);
        TFakeHost h;
        h.options.CodePage = cpDosToWin;
        h.onPump = [&](TFakeHost& self) {
            if (self.pumps == 2)
                c.change(d.Path());
        };
        const TFd folder(::open(d.Path().c_str(), O_RDONLY | O_DIRECTORY));
        TByteTable t;
        TFileSettings settings;
        settings.blockSize = 1024;
        const TFileOutcome outcome = ConvertOneFile(folder.Get(), "f", h, t, settings);
        EXPECT_EQ(outcome.result, TFileResult::Failed) << c.what;
        EXPECT_EQ(outcome.reason, "the file changed during the conversion") << c.what;
        EXPECT_EQ(h.Messages(), std::vector<std::string>{"message Some problems 8(("}) << c.what;
        EXPECT_EQ(NamesIn(d.Path()), c.names) << c.what;
        EXPECT_EQ(ReadBytes(d / "f"), c.left) << c.what;
        if (fs::exists(d / "g")) {
            EXPECT_EQ(ReadBytes(d / "g"), original) << c.what;
        }
    }
}

// A file of 16 MiB holding 8 KiB of data. Its holes stay holes while the options turn zero into
// zero, and are converted like any other zeros when they do not.
TEST_F(ConvertFileTest, HolesStayHolesWhileZeroStaysZero) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const struct {
        const char* what;
        std::uint64_t size;
        std::function<void(TConvertOptions&)> options;
        bool holesKept;
    } cases[] = {
        {"code page", 16 * MiB, [](TConvertOptions& o) { o.CodePage = cpDosToWin; }, true},
        {"zero replaced", 2 * MiB, [](TConvertOptions& o) { o.ReplaceEnabled = true; o.ReplaceFromText = "0"; o.ReplaceToText = "65"; }, false},
    };
    for (const auto& c : cases) {
        TTempDir d;
        const auto path = d / "sparse";
        // Data across a block boundary, and a hole at the end that no write makes.
        const std::uint64_t at = MiB - 2048;
        const TBytes data = RandomBytes(8192, 6);
        {
            WriteBytes(path, {});
            fs::resize_file(path, c.size);
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(at));
            f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if (info.st_blocks * 512 >= static_cast<blkcnt_t>(c.size))
            GTEST_SKIP() << "the file system of " << d.Path() << " makes no holes";

        TFakeHost h;
        c.options(h.options);
        ASSERT_TRUE(ConvertFile(path.string(), h)) << c.what;

        TBytes expected(c.size, 0);
        std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(ReadBytes(path), Converted(expected, h.options)) << c.what;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if (c.holesKept) {
            EXPECT_LE(info.st_blocks * 512, 64 * 1024) << c.what;
        } else {
            EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, c.size) << c.what;
        }
    }
}

TEST_F(ConvertFileTest, ScratchNamesAreRecognised) {
    EXPECT_TRUE(IsScratchName(".glyphmill-scratch-0123456789abcdef"));
    for (const char* name : {".glyphmill-scratch-0123456789abcde", ".glyphmill-scratch-0123456789abcdef0",
                             ".glyphmill-scratch-0123456789ABCDEF", "glyphmill-scratch-0123456789abcdef",
                             ".glyphmill-scratch-01234567.9abcdef", ".glyphmill-a1B2c3", ".glyphmill-config"})
        EXPECT_FALSE(IsScratchName(name)) << name;
    EXPECT_FALSE(IsScratchName("tmp.txt"));
}

}  // namespace
}  // namespace glyphmill

namespace glyphmill {
namespace {

// Opt-in (GLYPHMILL_BIG_FILE_TEST=1): converts a real file over 4 GiB, which needs about 9 GiB
// of free disk, too much for every machine that runs the tests.
TEST(BigFileTest, FileOverFourGibibytesConvertsWhole) {
    if (std::getenv("GLYPHMILL_BIG_FILE_TEST") == nullptr)
        GTEST_SKIP() << "set GLYPHMILL_BIG_FILE_TEST=1 to run";
    TTempDir dir;
    const auto path = dir / "big";
    constexpr std::uint64_t kSize = (std::uint64_t{9} << 29) + 3;  // 4.5 GiB and 3 bytes
    const std::uint64_t marks[] = {0, (std::uint64_t{1} << 32) - 1, std::uint64_t{1} << 32, kSize - 1};
    {
        WriteBytes(path, {});
        fs::resize_file(path, kSize);
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto at : marks) {
            f.seekp(static_cast<std::streamoff>(at));
            f.put(static_cast<char>(0x80));
        }
    }
    TFakeHost host;
    host.options.CodePage = cpDosToWin;
    ASSERT_TRUE(ConvertFile(path.string(), host));
    EXPECT_EQ(fs::file_size(path), kSize);
    std::ifstream in(path, std::ios::binary);
    for (const auto at : marks) {
        in.seekg(static_cast<std::streamoff>(at));
        EXPECT_EQ(in.get(), 0xC0) << at;
    }
    EXPECT_EQ(host.Lines("file ").back(), "file 0");
    EXPECT_EQ(host.Lines("file ")[host.Lines("file ").size() - 2], "file 100");
}

}  // namespace
}  // namespace glyphmill
