// The folder run and its undo as child processes under faults: an error injected into each system
// call in turn, the process killed at each such call and at random moments, and writes cut short by
// a file size limit. After each, one checker holds: every file holds exactly its original or
// exactly its converted bytes, modes and owners are as they were, every converted file's original
// is kept in the folder's history with its mode, and no unexpected name has appeared.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConvertByte.h"
#include "ChildProcess.h"
#include "ConvertFile.h"
#include "FolderListing.h"
#include "IconvSupport.h"
#include "SwapKeeping.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// The options the driver is given, and the same as a TConvertOptions.
const std::vector<std::string> kDriverOptions = {"--fold-yo", "--code-page", "1"};
TConvertOptions DriverOptions() {
    TConvertOptions options;
    options.FoldYo = true;
    options.CodePage = cpDosToWin;
    return options;
}

TBytes Converted(TBytes bytes) {
    const auto options = DriverOptions();
    for (auto& b : bytes)
        b = ConvertByte(b, options);
    return bytes;
}

// DOS 866 to UTF-8, by glibc iconv: every byte of DOS 866 has a character, so random bytes grow
// into valid UTF-8 of another length.
TBytes ConvertedToUtf8(const TBytes& bytes) {
    const std::string out = testing::Iconv("CP866", "UTF-8", std::string(bytes.begin(), bytes.end())).output;
    return TBytes(out.begin(), out.end());
}

struct TFileLayout {
    std::string name;
    std::size_t size;
    mode_t mode;
    bool otherOwner;  // given to 1234:5678 when the tests run as root
};

struct TEntry {
    TFileLayout layout;
    TBytes original;
    TBytes converted;
};

enum class TState { Original, Converted };

struct TCheck {
    std::string problems;  // empty when the folder is sound
    std::vector<TState> states;
    std::vector<bool> holdsOriginal;  // also where the converted bytes are the same
    bool scratchFound = false;
};

// A folder of files with known content, modes and owners, plus a hidden file and a subfolder
// that no run may touch.
class TFolderFixture {
public:
    TFolderFixture(fs::path folder, const std::vector<TFileLayout>& layouts,
                   const std::function<TBytes(const TBytes&)>& convert = Converted)
        : folder_(std::move(folder)) {
        unsigned seed = 7;
        for (const auto& layout : layouts) {
            TEntry entry{layout, RandomBytes(layout.size, seed++), {}};
            entry.converted = convert(entry.original);
            entries_.push_back(std::move(entry));
        }
    }

    const fs::path& Folder() const { return folder_; }
    const std::vector<TEntry>& Entries() const { return entries_; }

    void Lay() const {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        fs::create_directories(folder_ / "sub");
        WriteBytes(folder_ / ".hidden", TBytes{0x80, 0xA0});
        WriteBytes(folder_ / "sub" / "inner", TBytes{0x80, 0xA0});
        for (const auto& e : entries_) {
            const auto path = folder_ / e.layout.name;
            WriteBytes(path, e.original);
            if (e.layout.otherOwner && RunningAsRoot() && ::chown(path.c_str(), 1234, 5678) != 0)
                throw std::runtime_error("chown failed");
            // After chown, which clears set-ID bits.
            if (::chmod(path.c_str(), e.layout.mode) != 0)
                throw std::runtime_error("chmod failed");
        }
    }

    TCheck Check(bool allowScratch, bool originalsKept = true) const {
        TCheck result;
        std::ostringstream problems;
        std::vector<std::string> expected = {".hidden", "sub", ".glyphmill"};
        if (ReadBytes(folder_ / ".hidden") != TBytes{0x80, 0xA0} || ReadBytes(folder_ / "sub" / "inner") != TBytes{0x80, 0xA0})
            problems << "hidden file or subfolder touched; ";
        for (const auto& e : entries_) {
            expected.push_back(e.layout.name);
            const auto path = folder_ / e.layout.name;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                problems << "missing '" << e.layout.name << "'; ";
                result.states.push_back(TState::Original);
                result.holdsOriginal.push_back(false);
                continue;
            }
            const TBytes bytes = ReadBytes(path);
            result.holdsOriginal.push_back(bytes == e.original);
            if (bytes == e.converted)
                result.states.push_back(TState::Converted);
            else if (bytes == e.original)
                result.states.push_back(TState::Original);
            else {
                problems << "'" << e.layout.name << "' holds " << bytes.size() << " bytes that are neither original nor converted; ";
                result.states.push_back(TState::Original);
            }
            const bool owned = e.layout.otherOwner && RunningAsRoot();
            if (originalsKept && result.states.back() == TState::Converted && bytes != e.original && !KeptInStore(e))
                problems << "the original of '" << e.layout.name << "' is not in the store; ";
            if ((info.st_mode & 07777) != e.layout.mode || !S_ISREG(info.st_mode))
                problems << "'" << e.layout.name << "' mode " << std::oct << info.st_mode << std::dec << "; ";
            if (owned && (info.st_uid != 1234 || info.st_gid != 5678))
                problems << "'" << e.layout.name << "' owner " << info.st_uid << ":" << info.st_gid << "; ";
        }
        for (const auto& name : NamesIn(folder_)) {
            if (std::find(expected.begin(), expected.end(), name) != expected.end())
                continue;
            if (allowScratch && IsScratchName(name))
                result.scratchFound = true;
            else
                problems << "unexpected name '" << name << "'; ";
        }
        // A run that keeps originals by swap writes its scratch files in the store.
        if (ScratchInStore()) {
            if (allowScratch)
                result.scratchFound = true;
            else
                problems << "a scratch file in the store; ";
        }
        result.problems = problems.str();
        return result;
    }

private:
    // Some run's store holds the whole original, with its mode.
    bool KeptInStore(const TEntry& e) const {
        const auto runs = folder_ / ".glyphmill" / "runs";
        if (!fs::exists(runs))
            return false;
        for (const auto& run : NamesIn(runs)) {
            const auto kept = runs / run / e.layout.name;
            struct stat info {};
            if (::lstat(kept.c_str(), &info) == 0 && (info.st_mode & 07777) == e.layout.mode &&
                ReadBytes(kept) == e.original)
                return true;
        }
        return false;
    }

    // A file of a run's store under a file's name that is not that file's original: a scratch
    // file, never swapped with the file.
    bool ScratchInStore() const {
        const auto runs = folder_ / ".glyphmill" / "runs";
        if (!fs::exists(runs))
            return false;
        for (const auto& run : NamesIn(runs))
            for (const auto& e : entries_)
                if (fs::exists(runs / run / e.layout.name) && ReadBytes(runs / run / e.layout.name) != e.original)
                    return true;
        return false;
    }

    fs::path folder_;
    std::vector<TEntry> entries_;
};

std::vector<std::string> DriverArgs(const fs::path& folder, std::size_t blockSize,
                                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {GLYPHMILL_RUN};
    args.insert(args.end(), kDriverOptions.begin(), kDriverOptions.end());
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--block-size", std::to_string(blockSize), folder.string()});
    return args;
}

// The program under test: the headless folder run, glyphmill-cli converting the same folder with
// the same options on four workers, or the undo of a finished run. Each says in its own way that
// it did all its work.
struct TProgram {
    std::function<std::vector<std::string>(const fs::path& folder)> args;
    std::function<bool(const std::string& output, int status)> reportsSuccess;
    bool keepsOriginals = true;  // every converted file's original must then be in the store
    bool undoes = false;
    std::function<TBytes(const TBytes&)> convert = Converted;  // what it makes of each file
};

// How a run keeps its originals: a link made ahead of each file and a rename over it, or a swap
// with a scratch file made in the store. The driver's option, the mark of a scratch file in the
// paths strace shows, and the call that replaces a file.
struct TKeeping {
    std::string way;
    std::string scratchMark;
    std::string replaceCall;
};
const TKeeping kByLink{"link", kScratchPrefix, "renameat"};
const TKeeping kBySwap{"swap", "/.glyphmill/runs/", "renameat2"};

TProgram FolderRunProgram(const TKeeping& keeping = kByLink) {
    return {[keeping](const fs::path& folder) { return DriverArgs(folder, 4096, {"--keep-by", keeping.way}); },
            [](const std::string& output, int) { return output.find("Directory Succesfully Converted!") != std::string::npos; }};
}

std::vector<std::string> UndoArgs(const fs::path& folder) { return {GLYPHMILL_RUN, "--undo", folder.string()}; }

TProgram UndoProgram() {
    return {UndoArgs,
            [](const std::string& output, int) { return output.find("message Run undone: 5 files restored.") != std::string::npos; },
            true, true};
}

TProgram CommandProgram() {
    return {[](const fs::path& folder) {
                return std::vector<std::string>{GLYPHMILL_CLI, "convert", "-j", "4", "--fold-yo", "--letters-only",
                                                "--from", "dos", "--to", "win", folder.string()};
            },
            [](const std::string&, int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }};
}

// The command converting the same folder from DOS 866 to UTF-8: every file grows.
TProgram Utf8CommandProgram() {
    TProgram program = CommandProgram();
    program.args = [](const fs::path& folder) {
        // One worker: every call of the run is the Nth of one thread, so the sweep reaches each.
        return std::vector<std::string>{GLYPHMILL_CLI, "convert", "-j", "1", "--from", "dos", "--to", "utf8",
                                        folder.string()};
    };
    program.convert = ConvertedToUtf8;
    return program;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// LeakSanitizer cannot work in a traced process: at its exit it aborts ("does not work under
// ptrace"), which would turn every traced run of the sanitizer build into a crash. The programs
// run under strace leave the leak check to the untraced tests; the address and undefined
// behaviour checks stay on.
void LeaveTheLeakCheckToUntracedRuns() {
#ifdef GLYPHMILL_SANITIZED
    static const bool done = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = given ? given : "";
        options += (options.empty() ? "" : ":") + std::string("detect_leaks=0");
        return ::setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
    }();
    (void)done;
#endif
}

// Small files of a few 4 KiB blocks each, with every kind of mode, so that each sweep below
// stays short.
std::vector<TFileLayout> SmallFolder() {
    return {{"a.txt", 9000, 0644, false},  {"b c", 4096, 0600, true},  {"d\nnewline", 1, 0755, false},
            {"e\xFF", 0, 0644, false},     {"tmp.txt", 5000, 04755, true}};
}

struct TSweepResult {
    int runs = 0;
    std::string failures;
};

bool SaysNothingKept(const std::string& output) {
    return output.find("no original kept") != std::string::npos ||
           output.find("without keeping originals") != std::string::npos;
}

bool ConsoleWriteFailed(const std::string& trace) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if ((line.find(" write(1,") != std::string::npos || line.find(" write(2,") != std::string::npos) &&
            line.find("(INJECTED)") != std::string::npos)
            return true;
    return false;
}

// In the sanitizer build the runtime makes system calls of its own: UndefinedBehaviorSanitizer
// probes each vtable it checks by writing it to a pipe. A fault injected there kills the program
// under test on the spot (the runtime stops on a failed CHECK), wherever the program was: that run
// is judged as a kill at that instant is, and its exit status (the runtime's, 0 when the CHECK fails
// on one of the workers) says nothing of the program's. The normal build has no such calls, and no
// such excuse.
bool RuntimeTookTheFault(const std::string& output) {
#ifdef GLYPHMILL_SANITIZED
    return output.find("Sanitizer") != std::string::npos && output.find("CHECK failed") != std::string::npos;
#else
    (void)output;
    return false;
#endif
}

bool AllOriginal(const TCheck& check) {
    return std::count(check.holdsOriginal.begin(), check.holdsOriginal.end(), true) ==
           static_cast<std::ptrdiff_t>(check.states.size());
}

bool AllIn(const TCheck& check, TState state) {
    return std::count(check.states.begin(), check.states.end(), state) == static_cast<std::ptrdiff_t>(check.states.size());
}

// Injects `action` into the Nth call of `syscalls`, for N = 1, 2, ... until a run makes fewer
// calls than N, checking the folder after each run.
// With `leftover`, each run starts with a scratch file that a killed run left behind. For a
// program that undoes, the faults fall on the undo of a finished run, and a second undo must
// complete it.
TSweepResult Sweep(const TProgram& program, const std::string& syscalls, const std::string& action, bool leftover) {
    LeaveTheLeakCheckToUntracedRuns();
    TTempDir root;
    const TFolderFixture fixture(root / "folder", SmallFolder(), program.convert);
    const bool kill = action.starts_with("signal");
    const bool scratchAllowed = kill || leftover;
    TSweepResult result;
    for (int n = 1; n < 1000; ++n) {
        fixture.Lay();
        if (leftover)
            WriteBytes(fixture.Folder() / ".glyphmill-scratch-00000000000000ff", TBytes{1, 2, 3});
        if (program.undoes && Wait(Spawn(DriverArgs(fixture.Folder(), 4096), root / "out")) != 0) {
            result.failures += "the run before the undo failed\n";
            break;
        }
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", (root / "trace").string(),
                                         "-e", "trace=" + syscalls,
                                         "-e", "inject=" + syscalls + ":" + action + ":when=" + std::to_string(n)};
        const auto driver = program.args(fixture.Folder());
        argv.insert(argv.end(), driver.begin(), driver.end());
        const int status = Wait(Spawn(argv, root / "out"));
        ++result.runs;

        const std::string trace = ReadText(root / "trace");
        const std::string output = ReadText(root / "out");
        const bool injected = trace.find(kill ? "killed by SIGKILL" : "(INJECTED)") != std::string::npos;
        const bool died = RuntimeTookTheFault(output);
        // A fault that keeps the store from being made lets the run go on without keeping
        // originals, and the run must say so, unless the fault fell on its saying it (on several
        // workers strace injects into each thread's Nth call, the console's included).
        const bool excused = SaysNothingKept(output) || ConsoleWriteFailed(trace);
        const TCheck check = fixture.Check(scratchAllowed || died, program.keepsOriginals && !excused);
        std::string problems = check.problems;
        if (!program.undoes) {
            const bool allConverted = AllIn(check, TState::Converted);
            const bool success = !died && program.reportsSuccess(output, status);
            if (success && !allConverted)
                problems += "success reported while a file was not converted; ";
            if (!injected && (!allConverted || !success))
                problems += "the run without a fault did not convert everything (status " + std::to_string(status) +
                            ", said: " + output + "); ";
            if (!injected && check.scratchFound)
                problems += "a leftover scratch file was not removed; ";
            // Whatever the fault, every file the run replaced is in its journal and store: undo
            // gives every original back.
            if (program.keepsOriginals && !excused) {
                Wait(Spawn(UndoArgs(fixture.Folder()), root / "undo"));
                const TCheck undone = fixture.Check(true, false);
                if (!AllOriginal(undone))
                    problems += "undo after the fault did not restore every file: " + undone.problems +
                                ReadText(root / "undo") + "; ";
            }
        } else {
            const bool allOriginal = AllOriginal(check);
            if (!died && program.reportsSuccess(output, status) && !allOriginal)
                problems += "undo reported while a file was not restored; ";
            if (!injected && !allOriginal)
                problems += "the undo without a fault did not restore everything; ";
            // Undo again, without faults: it completes what the interrupted one began.
            Wait(Spawn(program.args(fixture.Folder()), root / "again"));
            const TCheck again = fixture.Check(scratchAllowed || died);
            if (!again.problems.empty() || !AllOriginal(again))
                problems += "a second undo did not complete the first: " + again.problems + ReadText(root / "again") + "; ";
        }
        if (!problems.empty())
            result.failures += syscalls + " " + action + " when=" + std::to_string(n) + ": " + problems + "\n";
        if (!injected)
            break;
    }
    return result;
}

TEST(ReliabilityTest, AnErrorOrAKillAtEverySystemCallLeavesEveryFileWholeOrConverted) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    int runs = 0;
    for (const TKeeping& keeping : {kByLink, kBySwap}) {
        std::vector<std::string> calls = {"write", "fsync,fdatasync", "sync_file_range", "rename,renameat,renameat2", "unlink,unlinkat", "openat,openat2",
                                          "read", "close", "fchmod", "fchown", "getdents64", "flock", "mkdir,mkdirat",
                                          // The access ACL and attributes, and the checks that the source is unchanged.
                                          "fgetxattr,flistxattr,fsetxattr", "pread64", "fstat,newfstatat"};
        if (keeping.way == "link")
            calls.push_back("link,linkat");
        for (const auto& syscalls : calls) {
            for (const auto& action : std::vector<std::string>{"error=ENOSPC", "signal=KILL"}) {
                // Only removing a leftover scratch file unlinks anything in a run without faults.
                const auto result = Sweep(FolderRunProgram(keeping), syscalls, action, syscalls.starts_with("unlink"));
                runs += result.runs;
                std::cout << "[ figures  ] by " << keeping.way << ", " << syscalls << " " << action << ": " << result.runs << " runs\n";
                EXPECT_EQ(result.failures, "") << "by " << keeping.way;
                EXPECT_GE(result.runs, 2) << "by " << keeping.way << ", " << syscalls << " " << action << ": no call was ever injected";
            }
        }
    }
    std::cout << "[ figures  ] " << runs << " runs with one injected fault each\n";
    RecordProperty("fault_runs", runs);
}

// Where no hard link can be made, the originals are kept by copy: every run converts every file.
TEST(ReliabilityTest, WithoutHardLinksTheOriginalsAreCopiedUnderFaultsToo) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    LeaveTheLeakCheckToUntracedRuns();
    int runs = 0;
    for (const auto& syscalls : std::vector<std::string>{"write", "fsync,fdatasync", "rename,renameat,renameat2", "fchmod", "openat,openat2"}) {
        for (const auto& action : std::vector<std::string>{"error=ENOSPC", "signal=KILL"}) {
            TTempDir root;
            const TFolderFixture fixture(root / "folder", SmallFolder());
            TSweepResult result;
            for (int n = 1; n < 1000; ++n) {
                fixture.Lay();
                std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", (root / "trace").string(),
                                                 "-e", "trace=" + syscalls + ",link,linkat",
                                                 "-e", "inject=link,linkat:error=EPERM",
                                                 "-e", "inject=" + syscalls + ":" + action + ":when=" + std::to_string(n)};
                const auto driver = DriverArgs(fixture.Folder(), 4096, {"--keep-by", "link"});
                argv.insert(argv.end(), driver.begin(), driver.end());
                Wait(Spawn(argv, root / "out"));
                ++result.runs;
                const std::string trace = ReadText(root / "trace");
                const bool injected = trace.find(action.starts_with("signal") ? "killed by SIGKILL" : "= -1 ENOSPC") != std::string::npos;
                const TCheck check = fixture.Check(true, !SaysNothingKept(ReadText(root / "out")));
                std::string problems = check.problems;
                if (!injected && !AllIn(check, TState::Converted))
                    problems += "the run without a fault did not convert everything; ";
                if (!problems.empty())
                    result.failures += syscalls + " " + action + " when=" + std::to_string(n) + ": " + problems + "\n";
                if (!injected)
                    break;
            }
            runs += result.runs;
            EXPECT_EQ(result.failures, "");
            EXPECT_GE(result.runs, 2) << syscalls << " " << action << ": no call was ever injected";
        }
    }
    std::cout << "[ figures  ] " << runs << " runs keeping by copy with one injected fault each\n";
}

TEST(ReliabilityTest, AnErrorOrAKillAtEverySystemCallOfUndoLeavesEveryFileWholeAndAnUndoAgainCompletes) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    int runs = 0;
    for (const auto& syscalls : std::vector<std::string>{"rename,renameat,renameat2", "fsync,fdatasync", "write", "read", "openat,openat2",
                                                         "unlink,unlinkat,rmdir", "flock"}) {
        for (const auto& action : std::vector<std::string>{"error=ENOSPC", "signal=KILL"}) {
            const auto result = Sweep(UndoProgram(), syscalls, action, false);
            runs += result.runs;
            std::cout << "[ figures  ] undo " << syscalls << " " << action << ": " << result.runs << " runs\n";
            EXPECT_EQ(result.failures, "");
            EXPECT_GE(result.runs, 2) << syscalls << " " << action << ": no call was ever injected";
        }
    }
    std::cout << "[ figures  ] " << runs << " undos with one injected fault each\n";
    RecordProperty("undo_fault_runs", runs);
}

// With four workers, strace counts each thread's calls on its own, so one run may take a fault in
// several threads at once; the checker must hold all the same.
TEST(ReliabilityTest, TheCommandOnFourWorkersUnderFaultsLeavesEveryFileWholeOrConverted) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    std::vector<std::string> calls = {"write", "fsync,fdatasync", "sync_file_range", "rename,renameat,renameat2"};
    // The command keeps by link or by swap as the file system allows.
    const TTempDir here;
    if (!KeepBySwap(OpenFolder(here.Path().string()).Get(), TKeepWay::Chosen))
        calls.push_back("link,linkat");
    for (const auto& syscalls : calls) {
        for (const auto& action : std::vector<std::string>{"error=ENOSPC", "signal=KILL"}) {
            const auto result = Sweep(CommandProgram(), syscalls, action, false);
            std::cout << "[ figures  ] glyphmill-cli -j 4, " << syscalls << " " << action << ": " << result.runs
                      << " runs\n";
            EXPECT_EQ(result.failures, "");
            EXPECT_GE(result.runs, 2) << syscalls << " " << action << ": no call was ever injected";
        }
    }
}

// A conversion that changes every file's length: the same guarantees, and undo takes back files
// whose length the journal knows only from the run.
TEST(ReliabilityTest, ALengthChangingRunUnderFaultsLeavesEveryFileWholeOrConverted) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    for (const auto& syscalls : std::vector<std::string>{"write", "fsync,fdatasync", "rename,renameat,renameat2"}) {
        for (const auto& action : std::vector<std::string>{"error=ENOSPC", "signal=KILL"}) {
            const auto result = Sweep(Utf8CommandProgram(), syscalls, action, false);
            std::cout << "[ figures  ] glyphmill-cli DOS 866 to UTF-8, " << syscalls << " " << action << ": "
                      << result.runs << " runs\n";
            EXPECT_EQ(result.failures, "");
            EXPECT_GE(result.runs, 2) << syscalls << " " << action << ": no call was ever injected";
        }
    }
}

// Kills `program` at random moments of its run over 20 files of every size; after each kill every
// file is whole, and an undo or a second run finishes the job. `againConvertsAll`: the second run
// converts every file once more (the window's run); otherwise it skips those the killed run
// converted (the command's check for files converted already) and converts the rest.
void KillAtRandomMoments(const TProgram& program, bool againConvertsAll, const std::string& what) {
    TTempDir root;
    std::vector<TFileLayout> layouts;
    std::mt19937 random(2026);
    const mode_t modes[] = {0644, 0600, 0755, 04755};
    for (int i = 0; i < 20; ++i) {
        // Sizes spread from empty to 2 MiB, so kills fall in small and large files alike.
        const std::size_t size = i == 0 ? 0 : std::size_t{1} << (random() % 22);
        layouts.push_back({"file" + std::to_string(i), size + random() % 1000, modes[i % 4], i % 3 == 0});
    }
    const TFolderFixture fixture(root / "folder", layouts, program.convert);

    fixture.Lay();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Spawn(program.args(fixture.Folder()), root / "out")), 0);
    const auto cleanRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const TCheck clean = fixture.Check(false);
    ASSERT_EQ(clean.problems, "");
    ASSERT_EQ(std::count(clean.states.begin(), clean.states.end(), TState::Converted), 20);

    int kills = 0, attempts = 0, filesChecked = 0, midFile = 0, recoveries = 0, undos = 0;
    std::uniform_int_distribution<long> moment(0, cleanRun.count());
    while (kills < 60 && attempts < 300) {
        ++attempts;
        fixture.Lay();
        const TChild child = Spawn(program.args(fixture.Folder()), root / "out");
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child.pid, SIGKILL);
        const int status = Wait(child);
        if (!WIFSIGNALED(status))
            continue;  // it had finished: not a kill
        ++kills;
        const TCheck check = fixture.Check(true);
        filesChecked += static_cast<int>(check.states.size());
        midFile += check.scratchFound;
        EXPECT_EQ(check.problems, "") << "kill " << kills;

        // Every other kill: undo gives every original back, also of a run cut short.
        if (kills % 2 == 1) {
            Wait(Spawn(UndoArgs(fixture.Folder()), root / "undo"));  // "nothing to undo" when killed early
            const TCheck undone = fixture.Check(true, false);
            EXPECT_TRUE(AllOriginal(undone)) << "kill " << kills << ": " << undone.problems << ReadText(root / "undo");
            ++undos;
        }
        // The others: a second run finishes the job and removes what the killed one left.
        if (kills % 2 == 0) {
            std::vector<TBytes> before;
            for (const auto& e : fixture.Entries())
                before.push_back(ReadBytes(fixture.Folder() / e.layout.name));
            ASSERT_EQ(Wait(Spawn(program.args(fixture.Folder()), root / "out")), 0);
            EXPECT_EQ(fixture.Check(false).problems.find("unexpected"), std::string::npos) << "kill " << kills;
            for (std::size_t i = 0; i < before.size(); ++i) {
                const auto& entry = fixture.Entries()[i];
                const TBytes expected = againConvertsAll || before[i] == entry.original ? program.convert(before[i]) : before[i];
                EXPECT_EQ(ReadBytes(fixture.Folder() / entry.layout.name), expected)
                    << entry.layout.name << " after kill " << kills;
            }
            ++recoveries;
        }
    }
    EXPECT_GE(kills, 50);
    EXPECT_GE(midFile, 5) << "too few kills fell in the middle of a file";
    std::cout << "[ figures  ] " << what << ": clean run " << cleanRun.count() / 1000 << " ms; " << kills << " kills in "
              << attempts << " tries, " << midFile << " in the middle of a file; " << filesChecked << " files checked; "
              << recoveries << " runs after a kill finished the job, " << undos << " undos after a kill restored every file\n";
    ::testing::Test::RecordProperty("kills", kills);
    ::testing::Test::RecordProperty("files_checked", filesChecked);
}

TEST(ReliabilityTest, KillsAtRandomMomentsLeaveEveryFileWholeOrConverted) {
    for (const TKeeping& keeping : {kByLink, kBySwap}) {
        TProgram program = FolderRunProgram();
        program.args = [keeping](const fs::path& folder) { return DriverArgs(folder, 64 * 1024, {"--keep-by", keeping.way}); };
        KillAtRandomMoments(program, true, "the folder run keeping by " + keeping.way);
    }
}

// The same for a run whose files grow: DOS 866 to UTF-8 by the command.
TEST(ReliabilityTest, KillsAtRandomMomentsOfARunToUtf8LeaveEveryFileWholeOrConverted) {
    TProgram program = Utf8CommandProgram();
    const auto oneWorker = program.args;
    program.args = [oneWorker](const fs::path& folder) {
        auto args = oneWorker(folder);
        args.insert(args.begin() + 2, "-q");
        return args;
    };
    KillAtRandomMoments(program, false, "glyphmill-cli DOS 866 to UTF-8");
}

TEST(ReliabilityTest, AWriteFailingInTheMiddleOfAFileLosesNothing) {
    TTempDir root;
    const TFolderFixture fixture(root / "folder", {{"big", 300000, 0644, false},
                                                   {"small", 2000, 0600, false},
                                                   {"zzz", 50000, 0644, false}});
    fixture.Lay();
    // Writes past 100,000 bytes fail with EFBIG rather than killing the process.
    const auto limit = [] {
        const rlimit rl{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ::signal(SIGXFSZ, SIG_IGN);
    };
    ASSERT_EQ(Wait(Spawn(DriverArgs(fixture.Folder(), 64 * 1024), root / "out", limit)), 0);

    const TCheck check = fixture.Check(false);
    EXPECT_EQ(check.problems, "");
    EXPECT_EQ(check.states, (std::vector<TState>{TState::Original, TState::Converted, TState::Converted}));
    const std::string output = ReadText(root / "out");
    EXPECT_NE(output.find("message Some problems 8((\n"), std::string::npos) << output;
    EXPECT_NE(output.find("message Directory converted with errors: 1 of 3 files failed!\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Succesfully"), std::string::npos) << output;
}

// The calls that a run without faults makes of the given kinds, each with the paths of its
// descriptors (strace -y), in order: where a batch's steps fall.
// A batch's scratch files synced one at a time, so that a call's number is the same in every run:
// strace counts each thread's calls apart, and concurrent syncs share theirs among threads anew
// each run.
const std::vector<std::string> kOneSyncAtATime = {"--syncs-at-once", "1"};

std::vector<std::string> OneSyncAtATime(const TKeeping& keeping) {
    std::vector<std::string> more = kOneSyncAtATime;
    more.insert(more.end(), {"--keep-by", keeping.way});
    return more;
}

std::vector<std::string> TracedCalls(const TFolderFixture& fixture, const fs::path& root, const std::vector<std::string>& syscalls,
                                     const TKeeping& keeping) {
    LeaveTheLeakCheckToUntracedRuns();
    fixture.Lay();
    std::string list;
    for (const auto& syscall : syscalls)
        list += (list.empty() ? "" : ",") + syscall;
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-y", "-o", (root / "trace").string(), "-e", "trace=" + list};
    const auto driver = DriverArgs(fixture.Folder(), 4096, OneSyncAtATime(keeping));
    argv.insert(argv.end(), driver.begin(), driver.end());
    EXPECT_EQ(Wait(Spawn(argv, root / "out")), 0);
    std::vector<std::string> calls;
    std::istringstream lines(ReadText(root / "trace"));
    for (std::string line; std::getline(lines, line);)
        for (const auto& syscall : syscalls)
            if (line.find(" " + syscall + "(") != std::string::npos)
                calls.push_back(line);
    return calls;
}

bool IsCall(const std::string& line, const std::string& syscall, const std::string& text) {
    return line.find(" " + syscall + "(") != std::string::npos && line.find(text) != std::string::npos;
}

// How many calls of `syscall` the thread of call `at` made up to and including it: strace's
// number for it, as strace counts each thread's calls on their own (a line begins with its
// thread's id).
int NumberOf(const std::vector<std::string>& calls, std::size_t at, const std::string& syscall) {
    const auto thread = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    int n = 0;
    for (std::size_t i = 0; i <= at; ++i)
        n += IsCall(calls[i], syscall, "") && thread(calls[i]) == thread(calls[at]);
    return n;
}

// The driver under strace, with `action` injected into the Nth call of `syscall` of each thread.
std::string RunInjected(const TFolderFixture& fixture, const fs::path& root, const std::string& syscall,
                        const std::string& action, int n, const std::vector<std::string>& more = kOneSyncAtATime) {
    LeaveTheLeakCheckToUntracedRuns();
    fixture.Lay();
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", (root / "trace").string(), "-e", "trace=" + syscall,
                                     "-e", "inject=" + syscall + ":" + action + ":when=" + std::to_string(n)};
    const auto driver = DriverArgs(fixture.Folder(), 4096, more);
    argv.insert(argv.end(), driver.begin(), driver.end());
    Wait(Spawn(argv, root / "out"));
    EXPECT_NE(ReadText(root / "trace").find(action.starts_with("signal") ? "killed by SIGKILL" : "(INJECTED)"),
              std::string::npos)
        << syscall << " " << n;
    return ReadText(root / "out");
}

// A run of the folder without faults converts each file once more, whatever it holds now, and
// leaves nothing unexpected (the leftovers of a killed run removed).
void ExpectARunConvertsEachFileOnce(const TFolderFixture& fixture, const fs::path& root) {
    std::vector<TBytes> before;
    for (const auto& e : fixture.Entries())
        before.push_back(ReadBytes(fixture.Folder() / e.layout.name));
    ASSERT_EQ(Wait(Spawn(DriverArgs(fixture.Folder(), 4096), root / "out")), 0);
    EXPECT_EQ(fixture.Check(false).problems.find("unexpected"), std::string::npos);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(ReadBytes(fixture.Folder() / fixture.Entries()[i].layout.name), Converted(before[i]))
            << fixture.Entries()[i].layout.name;
}

// The run's last batch: the index of its first scratch file's sync, and how many files it holds.
std::pair<std::size_t, std::size_t> LastBatch(const std::vector<std::string>& calls, const TKeeping& keeping) {
    std::size_t first = calls.size(), count = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!IsCall(calls[i], "fdatasync", keeping.scratchMark))
            continue;
        if (i == 0 || !IsCall(calls[i - 1], "fdatasync", keeping.scratchMark)) {
            first = i;
            count = 0;
        }
        ++count;
    }
    return {first, count};
}

// A batch's scratch files are synced, then its journal lines, then the files renamed. A kill at
// each step between leaves every file whole; undo restores every renamed file, and a second run
// removes the leftovers and converts each file once.
TEST(ReliabilityTest, AKillBetweenABatchsSyncsAndItsRenamesLeavesEveryFileWholeAndUndoable) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    TTempDir root;
    const TFolderFixture fixture(root / "folder", SmallFolder());
    for (const TKeeping& keeping : {kByLink, kBySwap}) {
        SCOPED_TRACE("by " + keeping.way);
        const std::string& replace = keeping.replaceCall;
        const auto calls = TracedCalls(fixture, root.Path(), {"fdatasync", replace}, keeping);
        const auto [first, count] = LastBatch(calls, keeping);
        ASSERT_LT(first, calls.size()) << "no scratch file was synced";
        ASSERT_GE(count, 2U) << "the last batch holds one file";
        std::size_t journalSync = first + count;
        while (journalSync < calls.size() && !IsCall(calls[journalSync], "fdatasync", "/.glyphmill/journal>"))
            ++journalSync;
        ASSERT_LT(journalSync, calls.size()) << "the batch's journal lines were not synced";
        std::size_t firstRename = journalSync;
        while (firstRename < calls.size() && !IsCall(calls[firstRename], replace, keeping.scratchMark))
            ++firstRename;
        ASSERT_LT(firstRename + 1, calls.size());
        ASSERT_TRUE(IsCall(calls[firstRename + 1], replace, keeping.scratchMark));
        const struct {
            const char* where;
            std::string syscall;
            std::size_t at;
        } kills[] = {{"the batch's scratch files synced, its journal lines written", "fdatasync", journalSync},
                     {"the batch's files and journal lines synced, nothing renamed", replace, firstRename},
                     {"one file of the batch renamed", replace, firstRename + 1}};
        for (const auto& kill : kills) {
            long renamed = 0;
            for (std::size_t i = 0; i < kill.at; ++i)
                renamed += IsCall(calls[i], replace, keeping.scratchMark);
            for (const bool undo : {true, false}) {
                SCOPED_TRACE(std::string(kill.where) + (undo ? ", then undone" : ", then run again"));
                RunInjected(fixture, root.Path(), kill.syscall, "signal=KILL", NumberOf(calls, kill.at, kill.syscall),
                            OneSyncAtATime(keeping));
                const TCheck check = fixture.Check(true);
                EXPECT_EQ(check.problems, "");
                // No more files hold other bytes than were renamed before the kill (a file whose bytes
                // the options leave as they are reads as converted either way).
                long changed = 0;
                for (std::size_t i = 0; i < check.states.size(); ++i)
                    changed += check.states[i] == TState::Converted && !check.holdsOriginal[i];
                EXPECT_LE(changed, renamed);
                if (undo) {
                    Wait(Spawn(UndoArgs(fixture.Folder()), root / "undo"));
                    const TCheck undone = fixture.Check(true, false);
                    EXPECT_TRUE(AllOriginal(undone)) << undone.problems << ReadText(root / "undo");
                } else {
                    ExpectARunConvertsEachFileOnce(fixture, root.Path());
                }
            }
        }
    }
}

// A sync that fails at write-back may have lost any write of the batch behind it: every file of
// the batch fails with the reason and keeps its original, and no scratch file is left.
TEST(ReliabilityTest, ABatchWhoseSyncFailsFailsEachOfItsFilesAndLeavesTheOriginals) {
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed";
    TTempDir root;
    const TFolderFixture fixture(root / "folder", SmallFolder());
    for (const TKeeping& keeping : {kByLink, kBySwap}) {
        SCOPED_TRACE("by " + keeping.way);
        const auto calls = TracedCalls(fixture, root.Path(), {"fdatasync"}, keeping);
        const auto [first, count] = LastBatch(calls, keeping);
        ASSERT_LT(first, calls.size());
        ASSERT_GE(count, 2U);
        // The batch's last scratch file fails to sync: those synced before it fail too.
        const std::string output = RunInjected(fixture, root.Path(), "fdatasync", "error=EIO",
                                               NumberOf(calls, first + count - 1, "fdatasync"), OneSyncAtATime(keeping));
        const TCheck check = fixture.Check(false, false);
        EXPECT_EQ(check.problems, "");
        const auto originals = std::count(check.holdsOriginal.begin(), check.holdsOriginal.end(), true);
        EXPECT_GE(originals, static_cast<long>(count));
        std::size_t problems = 0;
        for (std::size_t at = output.find("message Some problems 8((\n"); at != std::string::npos;
             at = output.find("message Some problems 8((\n", at + 1))
            ++problems;
        EXPECT_EQ(problems, count) << output;
        EXPECT_NE(output.find("message Directory converted with errors: " + std::to_string(count) + " of 5 files failed!"),
                  std::string::npos)
            << output;
        // A run without faults then converts each file once: those the batch left, and the others again.
        ExpectARunConvertsEachFileOnce(fixture, root.Path());
    }
}

}  // namespace
}  // namespace glyphmill
