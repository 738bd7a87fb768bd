// The run at the edges of the process and the machine, through the programs as child processes:
// standard descriptors closed at start, a small disk and a conversion that grows a file, few
// inodes free, a very deep tree, and output that cannot be written.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "ConvertByte.h"
#include "Posix.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

struct TOutcome {
    int status = -1;  // exit status, -1 when it did not exit
    std::string output;
};

// Runs `argv` with standard output and error in `output`; `prepare` runs in the child first.
TOutcome RunProgram(const std::vector<std::string>& argv, const fs::path& output,
                    const std::function<void()>& prepare = {}) {
    const int status = Wait(Spawn(argv, output, prepare));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(output)};
}

TBytes DosToWin(TBytes bytes) {
    TConvertOptions options;
    options.CodePage = cpDosToWin;
    for (auto& b : bytes)
        b = ConvertByte(b, options);
    return bytes;
}

// A file system of its own for a test, unmounted at the end; Mounted() is false where the machine
// cannot mount one (not root, no loop devices).
class TMount {
public:
    TMount(const fs::path& at, const std::string& options) : at_(at) {
        fs::create_directories(at);
        mounted_ = RunningAsRoot() &&
                   std::system(("mount -t tmpfs -o " + options + " none '" + at.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~TMount() {
        if (mounted_)
            std::system(("umount '" + at_.string() + "'").c_str());
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// ---------------------------------------------------------------------------------------------
// Standard descriptors closed at start.

// A program started with its standard descriptors closed (`2>&-`) gives their numbers to the
// files it opens first; its messages would then be written into a scratch file, and so into a
// converted file. Each is /dev/null instead, from the start: looked at while the run is stopped
// between two blocks, with a scratch file open.
TEST(LimitsTest, ClosedStandardDescriptorsAreNeverAFilesNumber) {
    TTempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const TBytes original = RandomBytes(256, 1);
    for (const char* name : {"a", "b"})
        WriteBytes(folder / name, original);
    const TChild child = Spawn({GLYPHMILL_RUN, "--code-page", "1", "--block-size", "64", "--stop-at-pump", "3",
                                folder.string()},
                               dir / "output", [] {
                                   ::close(STDIN_FILENO);
                                   ::close(STDOUT_FILENO);
                                   ::close(STDERR_FILENO);
                               });
    const int stopped = Wait(child, true);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "the run ended before its third pump";
    for (int fd = 0; fd <= 2; ++fd) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/" + std::to_string(child.pid) + "/fd/" + std::to_string(fd);
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << "descriptor " << fd << " is closed";
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
    }
    ::kill(child.pid, SIGCONT);
    const int status = Wait(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : {"a", "b"})
        EXPECT_EQ(ReadBytes(folder / name), DosToWin(original)) << name;
}

// The same for glyphmill-cli, whose failing files' error lines would be written: stopped while it
// converts a large file (its scratch file there to see), its standard descriptors are /dev/null.
TEST(LimitsTest, ClosedStandardDescriptorsOfTheCommandAreNeverAFilesNumber) {
    TTempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    WriteBytes(folder / "large", TBytes(std::size_t{64} << 20, 0x80));
    const auto scratchIn = [](const fs::path& at) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(at, error))
            if (entry.path().filename().string().starts_with(".glyphmill-scratch-"))
                return true;
        return false;
    };
    bool looked = false;
    // The conversion may be over before its scratch file is seen: then again, the other way.
    for (int attempt = 0; attempt < 10 && !looked; ++attempt) {
        const std::vector<std::string> pages = attempt % 2 == 0 ? std::vector<std::string>{"dos", "win"}
                                                                 : std::vector<std::string>{"win", "dos"};
        const TChild child = Spawn({GLYPHMILL_CLI, "convert", "-q", "--from", pages[0], "--to", pages[1],
                                    folder.string()},
                                   dir / "output", [] {
                                       ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1);
                                       ::close(STDIN_FILENO);
                                       ::close(STDOUT_FILENO);
                                       ::close(STDERR_FILENO);
                                   });
        int status = 0;
        bool exited = false;
        while (!exited && !scratchIn(folder)) {
            exited = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
            ::usleep(200);
        }
        if (!exited) {
            ::kill(child.pid, SIGSTOP);
            status = Wait(child, true);
        }
        if (!exited && WIFSTOPPED(status)) {
            looked = scratchIn(folder);
            for (int fd = 0; looked && fd <= 2; ++fd) {
                char target[PATH_MAX] = {};
                const std::string link = "/proc/" + std::to_string(child.pid) + "/fd/" + std::to_string(fd);
                EXPECT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << "descriptor " << fd << " is closed";
                EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
            }
            ::kill(child.pid, SIGCONT);
            status = Wait(child);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(looked) << "the conversion was never seen under way";
}

// ---------------------------------------------------------------------------------------------
// A conversion that grows a file, on a small disk.

// Into UTF-8 each Cyrillic letter takes two bytes, and a sparse file's holes are written out
// whole: a sparse file of 1 GiB on a disk of 8 MiB would fill it (for every user) before it
// failed. The room the conversion may need, at most three bytes a byte here, is asked for first:
// the file fails before a byte is written, with the size in its reason; a file that fits converts.
TEST(LimitsTest, AConversionThatMayNotFitTheDiskFailsBeforeWriting) {
    TTempDir dir;
    const fs::path folder = dir / "small";
    const TMount mount(folder, "size=8m");
    if (!mount.Mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    WriteBytes(folder / "letters", TBytes(1 << 20, 0xA0));  // 1 MiB of а: 2 MiB of UTF-8, 3 MiB at most
    {
        const TFd sparse(::open((folder / "sparse").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_TRUE(sparse);
        ASSERT_EQ(::pwrite(sparse.Get(), "\xA0\xA1", 2, 0), 2);
        ASSERT_EQ(::ftruncate(sparse.Get(), off_t{1} << 30), 0);
    }
    const TOutcome run = RunProgram({GLYPHMILL_CLI, "convert", "--from", "dos", "--to", "utf8", folder.string()},
                                    dir / "output", [] { ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1); });
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("sparse: not enough free space: the converted file may take up to 3.0 GiB, which "
                              "would leave less than 5 % of the disk free"),
              std::string::npos)
        << run.output;
    struct stat sparse {};
    ASSERT_EQ(::stat((folder / "sparse").c_str(), &sparse), 0);
    EXPECT_EQ(sparse.st_size, off_t{1} << 30);
    EXPECT_LE(sparse.st_blocks * 512, 64 * 1024) << "the sparse file was filled";
    EXPECT_EQ(fs::file_size(folder / "letters"), std::uintmax_t{2} << 20) << "the file that fits was not converted";
}

// ---------------------------------------------------------------------------------------------
// Few inodes free.

// Each file of a batch holds a scratch file, an inode, until the batch is renamed, and a batch
// holds up to a thousand; one file at a time needs one. With 5 inodes free and keeping off, every
// file converts, one worker or several, the command's pool or the window's own thread.
TEST(LimitsTest, ARunThatFitsOneFileAtATimeNeverFailsForInodes) {
    TTempDir dir;
    const fs::path disk = dir / "disk";
    const TMount mount(disk, "size=8m,nr_inodes=200");
    if (!mount.Mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const fs::path folder = disk / "folder", filler = disk / "filler";
    fs::create_directory(folder);
    fs::create_directory(filler);
    constexpr int kFiles = 100;
    const TBytes original = {0x80, 0x81, 0x82};
    for (int i = 0; i < kFiles; ++i)
        WriteBytes(folder / NumberedName("f", i), original);
    const auto inodesFree = [&] {
        struct statvfs info {};
        return ::statvfs(disk.c_str(), &info) == 0 ? static_cast<long>(info.f_favail) : -1L;
    };
    for (int i = 0; inodesFree() > 5; ++i)
        WriteBytes(filler / NumberedName("x", i), {});
    ASSERT_EQ(inodesFree(), 5);

    const struct {
        std::string what;
        std::vector<std::string> argv;
    } cases[] = {
        {"one worker", {GLYPHMILL_CLI, "convert", "-q", "-j", "1", "--from", "dos", "--to", "win", folder.string()}},
        {"two workers", {GLYPHMILL_CLI, "convert", "-q", "-j", "2", "--from", "win", "--to", "dos", folder.string()}},
        {"the window's thread", {GLYPHMILL_RUN, "--code-page", "1", folder.string()}},
    };
    bool converted = false;  // the files' content now
    for (const auto& c : cases) {
        const TOutcome run = RunProgram(c.argv, dir / "output", [] { ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1); });
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.output;
        EXPECT_EQ(run.output.find("No space left"), std::string::npos) << c.what << "\n" << run.output;
        converted = !converted;
        for (int i = 0; i < kFiles; ++i)
            ASSERT_EQ(ReadBytes(folder / NumberedName("f", i)), converted ? DosToWin(original) : original)
                << c.what << ": f" << i;
        EXPECT_EQ(inodesFree(), 5) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// A very deep tree.

// 30,000 nested folders once overflowed the walk's call stack. The walk keeps its own stack, and
// does not go deeper than 1000 levels below the PATH: the folder there is reported once, the
// files above it are converted, those below left. (1100 levels show it; more cost the kernel time
// that grows with the square of the depth, to make and to remove.)
TEST(LimitsTest, AVeryDeepTreeIsWalkedToItsDocumentedDepth) {
    TTempDir dir;
    const fs::path top = dir / "top";
    fs::create_directory(top);
    constexpr int kDepth = 1100;
    const TBytes original = {0x80, 0x81};
    {
        TFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
        for (int depth = 1; depth <= kDepth && folder; ++depth) {
            ASSERT_EQ(::mkdirat(folder.Get(), "d", 0755), 0) << depth;
            folder = TFd(::openat(folder.Get(), "d", O_RDONLY | O_DIRECTORY));
            if (depth == 1 || depth == 1000 || depth == 1001 || depth == kDepth) {
                const TFd file(::openat(folder.Get(), "f", O_WRONLY | O_CREAT, 0644));
                ASSERT_TRUE(file) << depth;
                ASSERT_EQ(::write(file.Get(), original.data(), original.size()), 2);
            }
        }
        ASSERT_TRUE(folder);
    }
    const TOutcome run = RunProgram({GLYPHMILL_CLI, "convert", "-q", "-r", "--from", "dos", "--to", "win", top.string()},
                                    dir / "output", [] { ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1); });
    // Read a level at a time: the path is longer than any call takes.
    const auto fileAt = [&](int depth) {
        TFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
        for (int level = 0; level < depth && folder; ++level)
            folder = TFd(::openat(folder.Get(), "d", O_RDONLY | O_DIRECTORY));
        TBytes bytes(16);
        const TFd file(folder ? ::openat(folder.Get(), "f", O_RDONLY) : -1);
        bytes.resize(file ? ReadUpTo(file.Get(), bytes.data(), bytes.size()) : 0);
        return bytes;
    };
    EXPECT_EQ(run.status, 1) << run.output.substr(0, 2000);
    EXPECT_NE(run.output.find("its subfolders are more than 1000 levels deep, and are not walked"), std::string::npos)
        << run.output.substr(0, 2000);
    EXPECT_EQ(fileAt(1), (TBytes{0xC0, 0xC1}));
    EXPECT_EQ(fileAt(1000), (TBytes{0xC0, 0xC1}));
    EXPECT_EQ(fileAt(1001), original);
    EXPECT_EQ(fileAt(kDepth), original);
}

// ---------------------------------------------------------------------------------------------
// A history on another mount.

// A .glyphmill mounted from elsewhere: no rename reaches between it and the folder, though a bind
// mount of the same file system has the folder's device. The originals are copied there (a swap
// would fail every file), and undo copies them back (a rename would fail every file for ever).
TEST(LimitsTest, AHistoryOnAnotherMountKeepsAndRestoresByCopy) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "mounting needs root";
    const struct {
        std::string what;
        bool bind;
    } cases[] = {{"a bind mount of the folder's own file system", true}, {"another file system", false}};
    for (const auto& c : cases) {
        TTempDir dir;
        const fs::path folder = dir / "folder", history = folder / ".glyphmill", elsewhere = dir / "elsewhere";
        fs::create_directories(history);
        fs::create_directory(elsewhere);
        fs::permissions(elsewhere, fs::perms::owner_all);
        const std::string mount = c.bind ? "mount --bind '" + elsewhere.string() + "' '" + history.string() + "'"
                                         : "mount -t tmpfs -o mode=0700 none '" + history.string() + "'";
        if (std::system((mount + " 2>/dev/null").c_str()) != 0) {
            std::cout << "[ skipped  ] " << c.what << ": cannot be mounted here\n";
            continue;
        }
        std::vector<TBytes> originals;
        for (int i = 0; i < 3; ++i) {
            originals.push_back({0x80, static_cast<std::uint8_t>(0x81 + i)});
            WriteBytes(folder / NumberedName("f", i), originals.back());
        }
        const TOutcome run =
            RunProgram({GLYPHMILL_RUN, "--code-page", "1", "--keep-by", "swap", folder.string()}, dir / "output");
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_NE(run.output.find("message Directory Succesfully Converted!"), std::string::npos)
            << c.what << "\n" << run.output;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadBytes(folder / NumberedName("f", i)), DosToWin(originals[static_cast<std::size_t>(i)]))
                << c.what << ": f" << i;
        const TOutcome undo = RunProgram({GLYPHMILL_RUN, "--undo", folder.string()}, dir / "output");
        EXPECT_EQ(undo.status, 0) << c.what << "\n" << undo.output;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadBytes(folder / NumberedName("f", i)), originals[static_cast<std::size_t>(i)])
                << c.what << ": f" << i;
        EXPECT_EQ(std::system(("umount '" + history.string() + "'").c_str()), 0) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Output that cannot be written.

// A JSON report, a detection and a list of runs are the commands' results: written to a full disk
// or to a pipe whose reader is gone, the command fails and says so, as a conversion of standard
// input to standard output does.
TEST(LimitsTest, AResultThatCannotBeWrittenFailsTheCommand) {
    TTempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    WriteBytes(folder / "a", {0x80, 0x81});
    ASSERT_EQ(RunProgram({GLYPHMILL_CLI, "convert", "-q", "--from", "dos", "--to", "win", folder.string()},
                         dir / "output").status,
              0);
    const struct {
        std::string what;
        std::vector<std::string> args;
    } commands[] = {
        {"convert --json", {"convert", "-n", "--json", "--from", "win", "--to", "dos", folder.string()}},
        {"detect", {"detect", folder.string()}},
        {"detect --json", {"detect", "--json", folder.string()}},
        {"undo --list", {"undo", "--list", folder.string()}},
        {"undo --list --json", {"undo", "--list", "--json", folder.string()}},
    };
    const struct {
        std::string what;
        bool pipe;  // a pipe whose reader is gone; else /dev/full
        std::string reason;
    } sinks[] = {{"a full disk", false, "No space left on device"}, {"a reader gone", true, "Broken pipe"}};
    for (const auto& sink : sinks)
        for (const auto& command : commands) {
            int gone[2] = {-1, -1};
            if (sink.pipe) {
                ASSERT_EQ(::pipe(gone), 0);
                ::close(gone[0]);
            }
            std::vector<std::string> argv = {GLYPHMILL_CLI};
            argv.insert(argv.end(), command.args.begin(), command.args.end());
            const TOutcome run = RunProgram(argv, dir / "errors", [&] {
                const int out = sink.pipe ? gone[1] : ::open("/dev/full", O_WRONLY);
                if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
                    ::_exit(126);
            });
            if (sink.pipe)
                ::close(gone[1]);
            EXPECT_EQ(run.status, 1) << command.what << " to " << sink.what << "\n" << run.output;
            EXPECT_NE(run.output.find("glyphmill-cli: standard output: " + sink.reason), std::string::npos)
                << command.what << " to " << sink.what << "\n" << run.output;
        }
    EXPECT_EQ(ReadBytes(folder / "a"), (TBytes{0xC0, 0xC1}));
}

}  // namespace
}  // namespace glyphmill
