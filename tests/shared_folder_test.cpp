// The folder run in a folder that others use at the same time, with the headless driver as a
// child process: one run per folder, other programs writing to a file under conversion, a folder
// that cannot be synced, and entries that vanish while the folder is listed.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "ConvertFile.h"
#include "Posix.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// DOS to Windows: 0x80 becomes 0xC0, and 0xC0 stays, so a file converted twice is told from one
// converted once only by a second byte: 0xA0 becomes 0xE0, then 0xF0.
const TBytes kOriginal = {0x80, 0xA0};
const TBytes kOnce = {0xC0, 0xE0};

std::vector<std::string> Driver(const fs::path& folder, std::vector<std::string> extra = {}) {
    // Kept by link, the run's scratch files are beside the files, where a second run must not take
    // them for leftovers.
    std::vector<std::string> args = {GLYPHMILL_RUN, "--code-page", "1", "--block-size", "1", "--keep-by", "link"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(folder.string());
    return args;
}

// Starts the driver and waits until it has stopped itself at its `pump`th pump of events.
TChild StartAndStopAt(const fs::path& folder, int pump, const fs::path& output) {
    const TChild child = Spawn(Driver(folder, {"--stop-at-pump", std::to_string(pump)}), output);
    const int status = Wait(child, true);
    if (!WIFSTOPPED(status))
        throw std::runtime_error("the driver did not stop: status " + std::to_string(status));
    return child;
}

int Finish(TChild child) {
    ::kill(child.pid, SIGCONT);
    const int status = Wait(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

TEST(SharedFolderTest, ASecondRunOnAFolderInUseConvertsNothing) {
    TTempDir root;
    const auto folder = root / "folder";
    fs::create_directory(folder);
    for (const char* name : {"a", "b", "c"})
        WriteBytes(folder / name, kOriginal);

    // Stopped in the middle of "a": its scratch file exists, which the second run must not take
    // for a leftover. The history folder is there too.
    const TChild first = StartAndStopAt(folder, 2, root / "first");
    ASSERT_EQ(NamesIn(folder).size(), 5u);
    ASSERT_EQ(Wait(Spawn(Driver(folder), root / "second")), 0);
    EXPECT_EQ(ReadText(root / "second"), "total 0\nmessage Directory is busy: another conversion is running in it!\n");
    EXPECT_EQ(NamesIn(folder).size(), 5u);

    EXPECT_EQ(Finish(first), 0);
    EXPECT_NE(ReadText(root / "first").find("message Directory Succesfully Converted!\n"), std::string::npos);
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{".glyphmill", "a", "b", "c"}));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadBytes(folder / name), kOnce) << name;
}

TEST(SharedFolderTest, AKilledRunLeavesNoLockBehind) {
    TTempDir root;
    const auto folder = root / "folder";
    fs::create_directory(folder);
    for (const char* name : {"a", "b"})
        WriteBytes(folder / name, kOriginal);

    const TChild killed = StartAndStopAt(folder, 2, root / "killed");
    ::kill(killed.pid, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(Wait(killed)));

    ASSERT_EQ(Wait(Spawn(Driver(folder), root / "next")), 0);
    EXPECT_NE(ReadText(root / "next").find("message Directory Succesfully Converted!\n"), std::string::npos)
        << ReadText(root / "next");
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{".glyphmill", "a", "b"}));
    for (const char* name : {"a", "b"})
        EXPECT_EQ(ReadBytes(folder / name), kOnce) << name;
}

// Another program changes the file while the run is between two of its blocks: the file fails
// and keeps what that program left.
TEST(SharedFolderTest, WritesByAnotherProgramDuringTheConversionAreKept) {
    const TBytes original = RandomBytes(3 * 4096, 3);
    const TBytes line = {'l', 'i', 'n', 'e', '\n'};
    TBytes appended = original;
    appended.insert(appended.end(), line.begin(), line.end());
    const struct {
        const char* what;
        std::function<void(const fs::path&)> write;
        TBytes expected;
    } cases[] = {
        {"a line appended",
         [&](const fs::path& file) {
             const TFd fd(::open(file.c_str(), O_WRONLY | O_APPEND));
             ASSERT_EQ(::write(fd.Get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
         },
         appended},
        {"an editor's save: a new file renamed over the name",
         [&](const fs::path& file) {
             WriteBytes(file.string() + ".new", line);
             fs::rename(file.string() + ".new", file);
         },
         line},
    };
    for (const auto& c : cases) {
        TTempDir root;
        const auto folder = root / "folder";
        fs::create_directory(folder);
        WriteBytes(folder / "f", original);

        const TChild run = Spawn({GLYPHMILL_RUN, "--code-page", "1", "--block-size", "4096", "--stop-at-pump", "2",
                                  folder.string()},
                                 root / "out");
        ASSERT_TRUE(WIFSTOPPED(Wait(run, true))) << c.what;
        c.write(folder / "f");
        EXPECT_EQ(Finish(run), 0) << c.what;

        const std::string output = ReadText(root / "out");
        EXPECT_NE(output.find("message Some problems 8((\n"), std::string::npos) << c.what << "\n" << output;
        EXPECT_NE(output.find("message Directory converted with errors: 1 of 1 files failed!\n"), std::string::npos)
            << c.what << "\n" << output;
        EXPECT_EQ(ReadBytes(folder / "f"), c.expected) << c.what;
        EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{".glyphmill", "f"})) << c.what;
    }
}

// The folder's own fsync fails after every file was converted: a real error is stated with the
// count, a file system that cannot sync folders is no error at all.
TEST(SharedFolderTest, AFolderThatCannotBeSyncedIsReportedWithTheCount) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    const struct {
        const char* error;
        std::string message;
    } cases[] = {
        {"EIO",
         "message Directory converted with errors: 0 of 2 files failed! The folder could not be saved to disk: "
         "Input/output error.\n"},
        {"EINVAL", "message Directory Succesfully Converted!\n"},
    };
    for (const auto& c : cases) {
        TTempDir root;
        const auto folder = root / "folder";
        fs::create_directory(folder);
        for (const char* name : {"a", "b"})
            WriteBytes(folder / name, kOriginal);
        // The files' data is synced by fdatasync; the first fsync is the folder's, after the
        // batch's renames: a run that keeps no originals.
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", (root / "trace").string(), "-e", "trace=fsync",
                                         "-e", std::string("inject=fsync:error=") + c.error + ":when=1"};
        const auto driver = Driver(folder);
        argv.insert(argv.end(), driver.begin(), driver.end());
        // LeakSanitizer, in a sanitized driver, cannot work under a tracer. The run keeps no
        // originals, so that the first fsync is the folder's.
        const auto prepare = [] {
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
            ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1);
        };
        ASSERT_EQ(Wait(Spawn(argv, root / "out", prepare)), 0) << c.error << "\n" << ReadText(root / "out");

        const std::string trace = ReadText(root / "trace");
        ASSERT_NE(trace.find("(INJECTED)"), std::string::npos) << trace;
        const std::string output = ReadText(root / "out");
        // The total bar is back at 0 and the final message is the last line.
        EXPECT_TRUE(output.ends_with("total 0\n" + c.message)) << c.error << "\n" << output;
        for (const char* name : {"a", "b"})
            EXPECT_EQ(ReadBytes(folder / name), kOnce) << name;
    }
}

// On file systems without entry types every entry is checked with fstatat; the last one may be
// gone by then, and that must not fail the listing.
TEST(SharedFolderTest, AnEntryThatVanishesWhileListedIsSkipped) {
    TTempDir root;
    const auto folder = root / "folder";
    fs::create_directory(folder);
    for (const char* name : {"a", "b", "vanishing"})
        WriteBytes(folder / name, kOriginal);
    const auto preload = [] {
        ::setenv("LD_PRELOAD", GLYPHMILL_VANISHING_ENTRY, 1);
        // A sanitized driver would refuse a library loaded before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    };
    ASSERT_EQ(Wait(Spawn(Driver(folder), root / "out", preload)), 0);
    EXPECT_EQ(ReadText(root / "out"), "total 0\nfile 0\nfile 50\nfile 100\nfile 0\ntotal 50\nfile 0\nfile 50\nfile "
                                      "100\nfile 0\ntotal 0\nmessage Directory Succesfully Converted!\n");
    // The library did its part: the file is gone.
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{".glyphmill", "a", "b"}));
    for (const char* name : {"a", "b"})
        EXPECT_EQ(ReadBytes(folder / name), kOnce) << name;
}

}  // namespace
}  // namespace glyphmill
