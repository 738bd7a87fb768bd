// The folder run: folder checks, the one listing of files, total progress and final messages.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConvertByte.h"
#include "ConvertDirectory.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

const std::string kSuccess = "message Directory Succesfully Converted!";

class ConvertDirectoryTest : public ::testing::Test {
protected:
    TTempDir dir;
    TFakeHost host;

    void SetUp() override {
        host.folder = dir.Path().string();
        host.options.CodePage = cpDosToWin;
    }
    void MakeFiles(int count) {
        for (int i = 0; i < count; ++i)
            WriteBytes(dir / NumberedName("f", i), TBytes{0x80, static_cast<std::uint8_t>(i)});
    }
};

TEST_F(ConvertDirectoryTest, RefusesTextThatNamesNoFolder) {
    WriteBytes(dir / "file", TBytes{0x80});
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "sub" / "inner", TBytes{0x80});
    const auto cwd = fs::current_path();
    for (const auto& text : std::vector<std::string>{std::string(), (dir / "missing").string(), (dir / "file").string(),
                                   (dir / "sub" / "missing").string(), (dir / "missing" / "sub").string(),
                                   (dir / "file" / "").string()}) {
        TFakeHost h;
        h.folder = text;
        h.options.CodePage = cpDosToWin;
        ConvertDirectory(h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"total 0", "message Selected directory is Wrong!"})) << text;
        EXPECT_EQ(fs::current_path(), cwd) << text;
    }
    EXPECT_EQ(ReadBytes(dir / "file"), TBytes{0x80});
    EXPECT_EQ(ReadBytes(dir / "sub" / "inner"), TBytes{0x80});
}

TEST_F(ConvertDirectoryTest, FolderWithoutFilesIsEmpty) {
    fs::create_directory(dir / "sub");
    WriteBytes(dir / ".hidden", TBytes{0x80});
    WriteBytes(dir / "sub" / "inner", TBytes{0x80});
    fs::create_symlink("sub/inner", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ConvertDirectory(host);
    EXPECT_EQ(host.log, (std::vector<std::string>{"total 0", "message Directory is Empty!"}));
    EXPECT_EQ(ReadBytes(dir / ".hidden"), TBytes{0x80});
    EXPECT_EQ(ReadBytes(dir / "sub" / "inner"), TBytes{0x80});
}

TEST_F(ConvertDirectoryTest, TotalProgressBeforeEachFileButTheFirst) {
    const struct {
        int files;
        std::vector<std::string> totals;
    } cases[] = {
        {1, {"total 0", "total 0"}},
        {4, {"total 0", "total 25", "total 50", "total 75", "total 0"}},
        {8, {"total 0", "total 12", "total 25", "total 38", "total 50", "total 62", "total 75", "total 88", "total 0"}},
    };
    for (const auto& c : cases) {
        TTempDir d;
        TFakeHost h;
        h.folder = d.Path().string();
        h.options.CodePage = cpDosToWin;
        for (int i = 0; i < c.files; ++i)
            WriteBytes(d / NumberedName("f", i), TBytes{0x80});
        ConvertDirectory(h);
        EXPECT_EQ(h.Lines("total "), c.totals) << c.files << " files";
        EXPECT_EQ(h.Messages(), std::vector<std::string>{kSuccess}) << c.files << " files";
        for (int i = 0; i < c.files; ++i)
            EXPECT_EQ(ReadBytes(d / NumberedName("f", i)), TBytes{0xC0});
    }
}

TEST_F(ConvertDirectoryTest, ConvertsOnlyTheFilesOfTheFolder) {
    const std::string odd[] = {"with space.txt", "new\nline", "latin1-\xE9\xFF", "tmp.txt", "-dash", "empty"};
    for (const auto& name : odd)
        WriteBytes(dir / name, name == "empty" ? TBytes{} : TBytes{0x80, 0x9F, 'a'});
    WriteBytes(dir / ".hidden", TBytes{0x80});
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "sub" / "inner", TBytes{0x80});
    fs::create_symlink("sub/inner", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

    ConvertDirectory(host);

    EXPECT_EQ(host.Messages(), std::vector<std::string>{kSuccess});
    for (const auto& name : odd)
        EXPECT_EQ(ReadBytes(dir / name), name == "empty" ? TBytes{} : (TBytes{0xC0, 0xDF, 'a'})) << name;
    EXPECT_EQ(ReadBytes(dir / ".hidden"), TBytes{0x80});
    EXPECT_EQ(ReadBytes(dir / "sub" / "inner"), TBytes{0x80});
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_EQ(NamesIn(dir.Path()).size(), std::size(odd) + 4);
}

TEST_F(ConvertDirectoryTest, FailedFilesAreCountedAndReported) {
    MakeFiles(3);
    WriteBytes(dir / "locked", TBytes{0x80});
    fs::permissions(dir / "locked", fs::perms::owner_read);
    ConvertDirectory(host);
    EXPECT_EQ(host.Messages(), (std::vector<std::string>{"message Some problems 8((",
                                                          "message Directory converted with errors: 1 of 4 files failed!"}));
    EXPECT_EQ(host.Lines("total "), (std::vector<std::string>{"total 0", "total 25", "total 50", "total 75", "total 0"}));
    EXPECT_EQ(ReadBytes(dir / "locked"), TBytes{0x80});
    EXPECT_EQ(ReadBytes(dir / "f2"), (TBytes{0xC0, 2}));
}

// A run that could convert no file is refused once, with the reason, before any file is touched:
// a byte value to replace that is not a number (every file would fail at its first byte).
TEST_F(ConvertDirectoryTest, RunThatCanConvertNoFileIsRefusedOnce) {
    MakeFiles(3);
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"", "5", "Nothing can be converted: the byte value to replace is empty."},
        {"2 5", "5", "Nothing can be converted: the byte value to replace, \"2 5\", is not a number."},
    };
    for (const auto& c : cases) {
        TFakeHost h;
        h.folder = dir.Path().string();
        h.options.CodePage = cpDosToWin;
        h.options.ReplaceEnabled = true;
        h.options.ReplaceFromText = c.from;
        h.options.ReplaceToText = c.to;
        ConvertDirectory(h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"total 0", std::string("message ") + c.message})) << c.message;
    }
    // The value written is parsed only where the byte to replace is met: a file without it is
    // converted, so the run goes on; and with Replace off nothing is parsed.
    for (const bool replace : {true, false}) {
        TFakeHost h;
        h.folder = dir.Path().string();
        h.options.ReplaceEnabled = replace;
        h.options.ReplaceFromText = replace ? "255" : "";
        h.options.ReplaceToText = "";
        ConvertDirectory(h);
        EXPECT_EQ(h.Messages(), std::vector<std::string>{kSuccess}) << replace;
    }
    EXPECT_EQ(ReadBytes(dir / "f0"), (TBytes{0x80, 0}));
}

// A folder the user cannot write, with the user's own files: no scratch file could be made, so the
// run is refused once instead of failing every file.
TEST(ConvertDirectoryRefusalTest, FolderTheUserCannotWriteIsRefusedOnce) {
    TTempDir dir;
    const fs::path folder = dir / "closed";
    fs::create_directory(folder);
    WriteBytes(folder / "a", TBytes{0x80});
    WriteBytes(folder / "b", TBytes{0x81});
    ::chmod(dir.Path().c_str(), 0755);
    if (RunningAsRoot()) {
        for (const fs::path& path : {folder, folder / "a", folder / "b"})
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ::chmod(folder.c_str(), 0555);
    const int result = RunUnprivileged([&] {
        TFakeHost host;
        host.folder = folder.string();
        host.options.CodePage = cpDosToWin;
        ConvertDirectory(host);
        const std::vector<std::string> expected = {
            "total 0", std::string("message Nothing can be converted: the folder cannot be written (") +
                           std::strerror(EACCES) + ")."};
        return host.log == expected ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << "1: not refused as expected";
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadBytes(folder / "a"), TBytes{0x80});
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"a", "b"}));
}

// A file that fails is told when it fails, before the next file starts, with its bar where it
// stopped (here at its first block: 0), not after the rest of its batch.
TEST_F(ConvertDirectoryTest, FailedFileIsToldBeforeTheNextFileStarts) {
    WriteBytes(dir / "a", TBytes{0x80, 0x81});
    WriteBytes(dir / "b", TBytes{0x80, 0x81});
    // The files' own options: a replacement that fails at the first block.
    TConvertOptions failing;
    failing.ReplaceEnabled = true;
    ConvertDirectoryFiles(host, {"a", "b"}, [&failing](int, const std::string&) {
        TFileCheck check;
        check.options = failing;
        return check;
    }, nullptr, 1);
    EXPECT_EQ(host.log, (std::vector<std::string>{
                            "total 0", "file 0", "file 50", "file 0", "message Some problems 8((",
                            "total 50", "file 0", "file 50", "file 0", "message Some problems 8((",
                            "total 0", "file 0", "message Directory converted with errors: 2 of 2 files failed!"}));
    EXPECT_EQ(ReadBytes(dir / "a"), (TBytes{0x80, 0x81}));
}

// A relative text names the same folder on every run, wherever the current directory is. The
// text climbs k levels from the start folder and then names dir/sub; from a current directory k
// levels below dir it would name a decoy inside dir instead, whatever the start folder is.
TEST_F(ConvertDirectoryTest, RelativeTextIsTakenFromTheStartFolder) {
    fs::create_directory(dir / "sub");
    WriteBytes(dir / "sub" / "a", TBytes{0xA0});
    const fs::path text = fs::relative(dir / "sub", StartFolder());
    fs::path deep = dir.Path(), rest;
    for (const auto& part : text) {
        if (part == ".." && rest.empty())
            deep /= "p";
        else
            rest /= part;
    }
    fs::create_directories(deep);
    fs::create_directories(dir / rest);
    WriteBytes(dir / rest / "decoy", TBytes{0xA0});
    host.folder = text.string();
    // The second run starts in the folder the first converted, where a run that changed into it
    // would have left the process.
    for (int run = 0; run < 2; ++run) {
        fs::current_path(run == 0 ? deep : dir / "sub");
        ConvertDirectory(host);
    }
    EXPECT_EQ(host.Messages(), (std::vector<std::string>{kSuccess, kSuccess}));
    // DOS to Windows moves 0xA0 to 0xE0 and 0xE0 on to 0xF0: converted twice, the decoy never.
    EXPECT_EQ(ReadBytes(dir / "sub" / "a"), TBytes{0xF0});
    EXPECT_EQ(ReadBytes(dir / rest / "decoy"), TBytes{0xA0});
}

TEST_F(ConvertDirectoryTest, EveryRunCountsAfreshAndConvertsAgain) {
    // DOS to Windows moves 0xA0 to 0xE0 and 0xE0 on to 0xF0, so a second conversion shows.
    WriteBytes(dir / "a", TBytes{0xA0});
    ConvertDirectory(host);
    EXPECT_EQ(ReadBytes(dir / "a"), TBytes{0xE0});
    WriteBytes(dir / "b", TBytes{0xA0});
    host.log.clear();
    ConvertDirectory(host);
    EXPECT_EQ(host.Lines("total "), (std::vector<std::string>{"total 0", "total 50", "total 0"}));
    EXPECT_EQ(host.Messages(), std::vector<std::string>{kSuccess});
    EXPECT_EQ(ReadBytes(dir / "a"), TBytes{0xF0});
    EXPECT_EQ(ReadBytes(dir / "b"), TBytes{0xE0});
}

TEST_F(ConvertDirectoryTest, LeftoverScratchFilesAreRemovedAndNeverCounted) {
    WriteBytes(dir / ".glyphmill-scratch-0123456789abcdef", TBytes{1, 2});
    // The user's own hidden files, names close to a leftover's and the six-character names
    // earlier versions used: none is provably a leftover, so none is touched.
    const std::vector<std::string> kept = {".glyphmill-a1B2c3", ".glyphmill-backup", ".glyphmill-config",
                                           ".glyphmill-notes1", ".glyphmill-notours",
                                           ".glyphmill-scratch-0123456789ABCDEF", ".glyphmill-scratch-0123456789abcde",
                                           ".glyphmill-scratch-0123456789abcdef0"};
    for (const auto& name : kept)
        WriteBytes(dir / name, TBytes{3});
    // A folder with a leftover's name is no leftover either.
    fs::create_directory(dir / ".glyphmill-scratch-00000000000000aa");
    WriteBytes(dir / "a", TBytes{0x80});
    ConvertDirectory(host);
    EXPECT_EQ(host.Messages(), std::vector<std::string>{kSuccess});
    EXPECT_EQ(host.Lines("total "), (std::vector<std::string>{"total 0", "total 0"}));
    std::vector<std::string> expected = kept;
    expected.push_back(".glyphmill-scratch-00000000000000aa");
    expected.push_back("a");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(dir.Path()), expected);
    for (const auto& name : kept)
        EXPECT_EQ(ReadBytes(dir / name), TBytes{3}) << name;
}

TEST(FolderListingTest, ListsInByteWiseNameOrder) {
    TTempDir dir;
    for (const auto& name : std::vector<std::string>{"b", "B", "a", "\xFF", "Z0", "\xC3\xA9", "a b", "10", "9"})
        WriteBytes(dir / name, TBytes{});
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(ListFilesRemovingLeftovers(folder.Get()), (std::vector<std::string>{"10", "9", "B", "Z0", "a", "a b", "b", "\xC3\xA9", "\xFF"}));
}

TEST(ConvertDirectoryErrorTest, FolderThatCannotBeEnteredRaisesTheSystemMessage) {
    TTempDir dir;
    fs::create_directory(dir / "closed");
    WriteBytes(dir / "closed" / "a", TBytes{0x80});
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0666);
    const int result = RunUnprivileged([&] {
        TFakeHost host;
        host.folder = (dir / "closed").string();
        try {
            ConvertDirectory(host);
        } catch (const std::system_error& e) {
            const bool ok = e.code().value() == EACCES &&
                            std::string(e.what()).find(std::strerror(EACCES)) != std::string::npos &&
                            host.Messages().empty();
            return ok ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(result, 0) << "1: no error raised, 2: the wrong error";
    ::chmod((dir / "closed").c_str(), 0755);
    EXPECT_EQ(ReadBytes(dir / "closed" / "a"), TBytes{0x80});
}

}  // namespace
}  // namespace glyphmill
