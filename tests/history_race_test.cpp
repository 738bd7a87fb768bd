// Races at a file's rename, played out the same way every time: the run is stopped just before a
// rename (a library loaded into it), the test acts as another program or another user would, and
// the run goes on. Another program's save made after the file was checked is kept and the file
// reported changed; whatever another user puts under a name before its swap never stays in the
// history's store.
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "ConvertDirectory.h"
#include "FolderHistory.h"
#include "HistoryRecorder.h"
#include "TestSupport.h"
#include "Undo.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// DOS 866 to Windows-1251: 0x80 becomes 0xC0.
const TBytes kOriginal = {0x80, 0xA0};
const TBytes kConverted = {0xC0, 0xE0};
const TBytes kSaved = {'s', 'a', 'v', 'e', 'd'};
constexpr char kChanged[] = "the file changed during the conversion";

class HistoryRaceTest : public ::testing::Test {
protected:
    TTempDir root;
    fs::path dir = root / "folder";

    void SetUp() override { fs::create_directory(dir); }

    // Runs the driver on the folder, keeping originals `way`, stopped just before the rename of
    // `stopAt`, where `act` runs; returns what it printed.
    std::string RunStopped(const std::string& way, const std::string& stopAt, const std::function<void()>& act) {
        const TChild child = Spawn({GLYPHMILL_RUN, "--code-page", "1", "--keep-by", way, dir.string()}, root / "out",
                                   [&] {
                                       ::setenv("LD_PRELOAD", GLYPHMILL_STOP_AT_RENAME, 1);
                                       ::setenv("GLYPHMILL_STOP_AT_RENAME", stopAt.c_str(), 1);
                                       const char* asan = std::getenv("ASAN_OPTIONS");
                                       ::setenv("ASAN_OPTIONS",
                                                (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
                                   });
        const int stopped = Wait(child, true);
        EXPECT_TRUE(WIFSTOPPED(stopped)) << "the run never came to the rename of " << stopAt;
        if (WIFSTOPPED(stopped)) {
            act();
            ::kill(child.pid, SIGCONT);
        }
        const int status = Wait(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(root / "out");
        return ReadText(root / "out");
    }

    std::string FinalMessage() const {
        const std::string out = ReadText(root / "out");
        const auto at = out.rfind("message ");
        return at == std::string::npos ? std::string() : out.substr(at + 8, out.find('\n', at) - at - 8);
    }

    // The journal's record of `name` in the last run.
    TFileRecord Recorded(const std::string& name) const {
        const TFd folder = OpenFolder(dir.string());
        const auto runs = ListRuns(folder.Get());
        if (runs.empty())
            return {};
        for (const auto& file : runs.back().files)
            if (file.name == name)
                return file;
        return {};
    }

    // Every entry of the history's stores that is not a regular file.
    std::vector<std::string> OddStoreEntries() const {
        std::vector<std::string> odd;
        const fs::path runs = dir / ".glyphmill" / "runs";
        if (!fs::exists(runs))
            return odd;
        for (const auto& store : fs::directory_iterator(runs))
            for (const auto& entry : fs::directory_iterator(store.path()))
                if (!entry.is_regular_file() || entry.is_symlink())
                    odd.push_back(entry.path().lexically_relative(runs).string());
        return odd;
    }
};

void SaveByRename(const fs::path& file) {
    WriteBytes(file.string() + ".new", kSaved);
    fs::rename(file.string() + ".new", file);
}

void SaveInPlace(const fs::path& file) { WriteBytes(file, kSaved); }

// A save by another program after the file was checked, and before its rename: by the time the
// batch renames it (the files before it renamed, or at its own swap), the save is there. It is
// kept, and the file is reported changed during the conversion; the other files are converted and
// undone as usual.
TEST_F(HistoryRaceTest, ASaveMadeAfterTheCheckIsKept) {
    struct TCase {
        const char* way;
        const char* stopAt;  // the rename at which the save is made
        void (*save)(const fs::path&);
        const char* what;
    };
    // The files go in batches of 1 and then 8: "b" and "c" are checked together before either
    // is renamed.
    const std::vector<TCase> cases = {
        {"link", "b", SaveByRename, "by link, saved by a rename while the file before it is renamed"},
        {"link", "b", SaveInPlace, "by link, written in place while the file before it is renamed"},
        {"swap", "b", SaveByRename, "by swap, saved by a rename while the file before it is swapped"},
        {"swap", "b", SaveInPlace, "by swap, written in place while the file before it is swapped"},
        {"swap", "c", SaveByRename, "by swap, saved by a rename at its own swap"},
        {"swap", "c", SaveInPlace, "by swap, written in place at its own swap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const char* name : {"a", "b", "c"})
            WriteBytes(dir / name, kOriginal);
        RunStopped(c.way, c.stopAt, [&] { c.save(dir / "c"); });
        EXPECT_EQ(ReadBytes(dir / "c"), kSaved);
        EXPECT_EQ(FinalMessage(), "Directory converted with errors: 1 of 3 files failed!");
        const TFileRecord record = Recorded("c");
        EXPECT_EQ(record.result, TRecordResult::Failed);
        EXPECT_EQ(record.reason, kChanged);
        EXPECT_EQ(ReadBytes(dir / "a"), kConverted);
        EXPECT_EQ(ReadBytes(dir / "b"), kConverted);
        EXPECT_TRUE(OddStoreEntries().empty());
        TUndoHost quiet;
        const TUndoReport undo = UndoLastRun(OpenFolder(dir.string()).Get(), quiet);
        EXPECT_EQ(undo.restored, 2u);
        EXPECT_TRUE(undo.undone);
        EXPECT_EQ(ReadBytes(dir / "b"), kOriginal);
        EXPECT_EQ(ReadBytes(dir / "c"), kSaved);
    }
}

// In a shared sticky folder another user may rename only their own file's name, and so put a
// symbolic link or a folder of theirs under it just before root's run swaps it into the store.
// What the swap took goes back under the name, the file fails as changed, the store holds no such
// entry, and the next runs keep and retire their stores as ever.
TEST_F(HistoryRaceTest, WhatAnotherUserPutsUnderANameNeverStaysInTheStore) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    const TTestUser user{4322, 4322, {}};
    struct TCase {
        const char* what;
        std::function<int(const fs::path&)> put;
        bool directory;
    };
    const std::vector<TCase> cases = {
        {"a symbolic link", [](const fs::path& a) { return ::symlink("/etc/hostname", a.c_str()); }, false},
        {"a folder", [](const fs::path& a) { return ::mkdir(a.c_str(), 0755); }, true},
    };
    fs::permissions(root.Path(), fs::perms(0755));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms(01777));
        WriteBytes(dir / "a", kOriginal);
        ASSERT_EQ(::chown((dir / "a").c_str(), user.uid, user.gid), 0);
        RunStopped("swap", "a", [&] {
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(BecomeUser(user) && ::rename((dir / "a").c_str(), (dir / "mine").c_str()) == 0 &&
                                c.put(dir / "a") == 0
                            ? 0
                            : 1);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the user could not rename their file";
        });
        EXPECT_EQ(fs::is_directory(fs::symlink_status(dir / "a")), c.directory);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir / "a")), !c.directory);
        EXPECT_EQ(ReadBytes(dir / "mine"), kOriginal);
        EXPECT_EQ(FinalMessage(), "Directory converted with errors: 1 of 1 files failed!");
        EXPECT_EQ(Recorded("a").reason, kChanged);
        EXPECT_TRUE(OddStoreEntries().empty()) << OddStoreEntries().front();

        // The next runs keep their originals, and their stores retire as ever.
        fs::remove_all(dir / "a");
        fs::rename(dir / "mine", dir / "a");
        for (int run = 0; run < 5; ++run) {
            TFakeHost host;
            host.folder = dir.string();
            host.options.CodePage = run % 2 == 0 ? cpDosToWin : cpWinToDos;
            THistoryRecorder recorder;
            recorder.KeepBy(TKeepWay::Swap);
            ConvertDirectory(host, 4096, &recorder);
            EXPECT_TRUE(recorder.Notes().empty()) << recorder.Notes().front();
        }
        EXPECT_LE(NamesIn(dir / ".glyphmill" / "runs").size(), kRunsKept);
    }
}

}  // namespace
}  // namespace glyphmill
