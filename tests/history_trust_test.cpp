// The history as input someone else may have written: journal lines that try to leave the folder
// or do not parse, a store that others could write, kept originals swapped after the run, a run
// killed before its end, a file undo cannot put back now, and a journal that would grow for ever.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "ContentHash.h"
#include "ConvertDirectory.h"
#include "ConvertedAlready.h"
#include "HistoryRecorder.h"
#include "Journal.h"
#include "TestSupport.h"
#include "Undo.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// DOS 866 to Windows-1251: 0x80 becomes 0xC0.
const TBytes kOriginal = {0x80, 0xA0};
const TBytes kConverted = {0xC0, 0xE0};

std::string Hash(const TBytes& bytes) {
    TContentHash hash;
    hash.Update(bytes.data(), bytes.size());
    return HashText(hash.Digest());
}

void AppendText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

std::size_t LinesIn(const fs::path& path) {
    const std::string text = ReadText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class HistoryTrustTest : public ::testing::Test {
protected:
    TTempDir root;
    fs::path dir = root / "folder";
    TFakeHost host;

    void SetUp() override {
        fs::create_directory(dir);
        host.folder = dir.string();
        host.options.CodePage = cpDosToWin;
    }
    TFd Folder() const { return OpenFolder(dir.string()); }
    void Run() {
        THistoryRecorder recorder;
        ConvertDirectory(host, 4096, &recorder);
    }
    TUndoReport Undo() {
        TUndoHost quiet;
        return UndoLastRun(Folder().Get(), quiet);
    }
    fs::path Journal() const { return dir / ".glyphmill" / "journal"; }
    fs::path RunFolder() const {
        const auto runs = NamesIn(dir / ".glyphmill" / "runs");
        return dir / ".glyphmill" / "runs" / runs.back();
    }
    std::string LastRunId() const { return ListRuns(Folder().Get()).back().id; }
};

// Each line would, if followed, make undo write, move or remove something outside the folder, or
// stop the reader. Each is ignored as a torn line would be, and counted; undo takes back the real
// run before it and nothing else.
TEST_F(HistoryTrustTest, JournalLinesThatBreakTheRulesAreIgnoredAndCounted) {
    const TBytes secret = {'s', 'e', 'c', 'r', 'e', 't'};
    const TBytes planted = {'p', 'l', 'a', 'n', 't', 'd'};
    const std::string later = "20991231-235959-000000";
    // A whole run newer than the real one; its store is there, as the folder's owner could make it.
    const auto line = [&](const std::string& runId, const std::string& file, int codePage = 1) {
        return R"({"run":")" + runId + R"(","start":9999999999,"end":9999999999,"options":"x","settings":{"fargusToDos":false,"foldYo":false,"dosToFargus":false,"rusToDos":false,"rusToFargus":false,"replace":false,"replaceFrom":"","replaceTo":"","codePage":)" +
               std::to_string(codePage) + R"(},"stopped":false,"files":[)" + file + "]}\n";
    };
    // A record that fits the victim outside the folder: its size and hash now, and the planted
    // file's hash as the original to put back.
    const auto victim = [&](const std::string& name) {
        return R"({"size":6,"result":"converted",)" + name + R"(,"before":")" + Hash(planted) + R"(","after":")" +
               Hash(secret) + R"(","kept":"link"})";
    };
    // A record that fits the folder's own converted file "a", to be "restored" from outside.
    const std::string a = R"({"size":2,"result":"converted","name":"a","before":")" + Hash(kOriginal) +
                          R"(","after":")" + Hash(kConverted) + R"(","kept":"link"})";
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"a name that climbs out", line(later, victim(R"("name":"../victim")"))},
        {"a name with a slash", line(later, victim(R"("name":"sub/victim")"))},
        {"a name that is the parent", line(later, victim(R"("name":"..")"))},
        {"an empty name", line(later, victim(R"("name":"")"))},
        {"a name with a NUL", line(later, victim(R"("nameHex":"610062")"))},
        {"a hex name that is not hex", line(later, victim(R"("nameHex":"zz")"))},
        {"a run id that is a path", line((root / "other").string(), a)},
        {"a run id that climbs out", line("../../../other", a)},
        {"a code page out of range", line(later, a, 99)},
        {"a result the program never writes", R"({"run":")" + later + R"(","replaced":[{"name":"a","size":1,"result":"gone"}]})" "\n"},
        {"an undo of a run id that is a path", R"({"undone":"../x","at":1})" "\n"},
        {"not JSON", "{\"run\":\n"},
        {"two lines' worth on one", [&] {
             std::string one = line(later, a);
             one.pop_back();
             return one + one + "\n";
         }()},
        {"a text that is not UTF-8", [&] {
             std::string bad = line(later, a);
             bad.replace(bad.find("\"options\":\"x\""), 13, "\"options\":\"\xff\"");
             return bad;
         }()},
    };
    for (const auto& [what, text] : lines) {
        SCOPED_TRACE(what);
        fs::remove_all(root / "other");
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteBytes(root / "victim", secret);
        fs::create_directory(root / "other");
        WriteBytes(root / "other" / "a", kOriginal);
        WriteBytes(dir / "a", kOriginal);
        Run();
        const std::string id = LastRunId();
        fs::create_directories(dir / ".glyphmill" / "runs" / later / "sub");
        WriteBytes(dir / ".glyphmill" / "runs" / later / "sub" / "victim", planted);
        WriteBytes(dir / ".glyphmill" / "runs" / "victim", planted);
        AppendText(Journal(), text);

        const THistoryListing listing = ListHistory(Folder().Get());
        EXPECT_EQ(listing.untrusted, "");
        EXPECT_EQ(listing.runs.size(), 1u);
        EXPECT_EQ(listing.runs.at(0).id, id);
        EXPECT_EQ(listing.ignoredLines, 1u);

        const TUndoReport report = Undo();
        EXPECT_EQ(report.run.id, id);
        EXPECT_EQ(report.restored, 1u);
        EXPECT_EQ(ReadBytes(dir / "a"), kOriginal);
        EXPECT_EQ(ReadBytes(root / "victim"), secret);
        EXPECT_TRUE(fs::exists(root / "other" / "a"));
        EXPECT_FALSE(fs::exists(dir / "sub"));
    }
}

// A store that someone other than the folder's owner or the running user made, or that others may
// write, is not used: the run converts without keeping and says so once, and undo changes nothing.
TEST_F(HistoryTrustTest, AStoreOthersCouldWriteIsNeverUsed) {
    struct TCase {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& history)> spoil;
        const char* why;
    };
    const std::vector<TCase> cases = {
        {"history folder of another user", true,
         [](const fs::path& h) { ASSERT_EQ(::chown(h.c_str(), 4321, 4321), 0); }, ".glyphmill belongs to another user"},
        {"history folder others may write", false, [](const fs::path& h) { fs::permissions(h, fs::perms(0777)); },
         ".glyphmill may be written by other users"},
        {"runs folder its group may write", false, [](const fs::path& h) { fs::permissions(h / "runs", fs::perms(0770)); },
         "runs may be written by other users"},
        {"journal of mode 0666", false, [](const fs::path& h) { fs::permissions(h / "journal", fs::perms(0666)); },
         "the journal may be written by other users"},
        {"journal of another user", true,
         [](const fs::path& h) { ASSERT_EQ(::chown((h / "journal").c_str(), 4321, 4321), 0); },
         "the journal belongs to another user"},
        {"an ACL entry that lets a user write", false,
         [](const fs::path& h) {
             // user::rwx user:1234:rwx group::--- mask::rwx other::---
             struct Entry {
                 std::uint16_t tag, perm;
                 std::uint32_t id;
             };
             const Entry entries[] = {{0x01, 7, ~0u}, {0x02, 7, 1234}, {0x04, 0, ~0u}, {0x10, 7, ~0u}, {0x20, 0, ~0u}};
             std::string acl(4, '\0');
             acl[0] = 2;
             acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
             if (::setxattr(h.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
                 GTEST_SKIP() << "no ACL support here";
         },
         ".glyphmill may be written by other users"},
        {"journal that is a FIFO", false,
         [](const fs::path& h) {
             fs::remove(h / "journal");
             ASSERT_EQ(::mkfifo((h / "journal").c_str(), 0600), 0);
         },
         "the journal is not a regular file"},
        {"history folder that is a symbolic link", false,
         [](const fs::path& h) {
             fs::rename(h, h.parent_path().parent_path() / "elsewhere");
             fs::create_directory_symlink(h.parent_path().parent_path() / "elsewhere", h);
         },
         ".glyphmill is not a folder"},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !RunningAsRoot())
            continue;
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "elsewhere");
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteBytes(dir / "a", kOriginal);
        Run();  // a real run to undo, with its store
        ASSERT_EQ(ReadBytes(dir / "a"), kConverted);
        c.spoil(dir / ".glyphmill");
        if (::testing::Test::IsSkipped())
            return;
        const auto storeBefore = NamesIn(dir / ".glyphmill" / "runs");

        // Undo: nothing changes, and it says why.
        const TUndoReport undo = Undo();
        EXPECT_FALSE(undo.found);
        EXPECT_EQ(undo.untrusted, c.why);
        EXPECT_EQ(UndoMessage(undo), std::string("The folder's history cannot be trusted (") + c.why +
                                         "): nothing was undone.");
        EXPECT_EQ(ReadBytes(dir / "a"), kConverted);
        EXPECT_FALSE(LastUndoableRun(Folder().Get()).has_value());

        // A run: converts, keeps nothing, touches nothing in the store, and says so once.
        WriteBytes(dir / "b", kOriginal);
        host.log.clear();
        Run();
        EXPECT_EQ(ReadBytes(dir / "b"), kConverted);
        EXPECT_EQ(host.Messages().back(), std::string("message Directory Succesfully Converted! The folder's history "
                                                      "cannot be trusted (") +
                                              c.why + "): no original kept.");
        EXPECT_EQ(NamesIn(dir / ".glyphmill" / "runs"), storeBefore);
        EXPECT_EQ(ListHistory(Folder().Get()).untrusted, c.why);
    }
}

// In a shared sticky folder another user's private history neither blocks a run nor sees it: the
// run converts without keeping and says so.
TEST_F(HistoryTrustTest, AnotherUsersPrivateHistoryInASharedFolderDoesNotBlockARun) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to act as two other users";
    fs::permissions(root.Path(), fs::perms(0755));
    fs::permissions(dir, fs::perms(01777));
    fs::create_directory(dir / ".glyphmill");
    fs::permissions(dir / ".glyphmill", fs::perms(0700));
    ASSERT_EQ(::chown((dir / ".glyphmill").c_str(), 4321, 4321), 0);
    WriteBytes(dir / "a", kOriginal);
    ASSERT_EQ(::chown((dir / "a").c_str(), 65534, 65534), 0);
    const int status = RunUnprivileged([&] {
        TFakeHost user;
        user.folder = dir.string();
        user.options.CodePage = cpDosToWin;
        THistoryRecorder recorder;
        ConvertDirectory(user, 4096, &recorder);
        const bool said = user.Messages().back() ==
                          "message Directory Succesfully Converted! The folder's history cannot be trusted "
                          "(.glyphmill belongs to another user): no original kept.";
        return ReadBytes(dir / "a") == kConverted && said ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(NamesIn(dir / ".glyphmill").empty());
}

// A store made by this run in a folder with a default ACL gets no ACL of its own: nothing it holds
// becomes readable or writable by the user the folder's default names.
TEST_F(HistoryTrustTest, ANewStoreTakesNoDefaultAclFromItsFolder) {
    // default: user::rwx user:1234:rwx group::r-x mask::rwx other::r-x
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 7, ~0u}, {0x02, 7, 1234}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
    std::string acl(4, '\0');
    acl[0] = 2;
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACL support here";
    WriteBytes(dir / "a", kOriginal);
    Run();
    for (const auto& path : {dir / ".glyphmill", dir / ".glyphmill" / "runs", RunFolder(), Journal()}) {
        char value[256];
        EXPECT_LT(::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value), 0) << path;
        EXPECT_LT(::getxattr(path.c_str(), "system.posix_acl_default", value, sizeof value), 0) << path;
    }
    // And the next run trusts what the last one made.
    EXPECT_TRUE(LastUndoableRun(Folder().Get()).has_value());
    EXPECT_EQ(Undo().restored, 1u);
}

// A kept original swapped after the run, for other content or for another file with the same
// content, is not put back: the current file stays, and undo says why.
TEST_F(HistoryTrustTest, AKeptOriginalThatIsNotWhatTheRunKeptIsNotRestored) {
    struct TCase {
        const char* what;
        std::function<void(const fs::path& kept)> swap;
        const char* text;
    };
    const std::vector<TCase> cases = {
        // Written through the kept inode itself: the same inode, other bytes.
        {"other content", [](const fs::path& kept) { WriteBytes(kept, TBytes{1, 2}); },
         "the kept original's content is not what the run read: kept as it is"},
        {"another inode with the same content",
         [](const fs::path& kept) {
             // Made before the kept one goes, so that it cannot reuse the kept inode's number.
             WriteBytes(kept.string() + ".new", ReadBytes(kept));
             fs::rename(kept.string() + ".new", kept);
         },
         "the kept original is not the file the run kept: kept as it is"},
        // As a swap took it from the name before what it took was checked: the run is still undone.
        {"a symbolic link",
         [](const fs::path& kept) {
             fs::remove(kept);
             fs::create_symlink("/etc/hostname", kept);
         },
         "the kept original is not the file the run kept: kept as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteBytes(dir / "a", kOriginal);
        WriteBytes(dir / "b", kOriginal);
        Run();
        c.swap(RunFolder() / "a");
        const TUndoReport report = Undo();
        EXPECT_EQ(report.restored, 1u);
        EXPECT_EQ(report.mismatched, 1u);
        ASSERT_EQ(report.files.size(), 2u);
        EXPECT_EQ(UndoFileText(report.files[0]), c.text);
        EXPECT_TRUE(report.undone);
        EXPECT_EQ(ReadBytes(dir / "a"), kConverted);
        EXPECT_EQ(ReadBytes(dir / "b"), kOriginal);
    }
}

// A run killed in the middle: the files it replaced are in the journal already, so undo takes
// them back and they are known as converted; the next run finishes the record.
TEST_F(HistoryTrustTest, ARunKilledMidwayCanBeUndoneAndIsKnownAsConverted) {
    for (const char* name : {"a", "b", "c"})
        WriteBytes(dir / name, kOriginal);
    // Block size 1: two pumps a file; stopped in the middle of "c", then killed. Each file is a
    // batch of its own, replaced before the next begins, so that "a" and "b" are replaced before
    // "c" begins.
    const TChild child = Spawn({GLYPHMILL_RUN, "--code-page", "1", "--block-size", "1", "--batch-files", "1",
                                "--syncs-at-once", "1", "--stop-at-pump", "6", dir.string()},
                               root / "out");
    ASSERT_TRUE(WIFSTOPPED(Wait(child, true)));
    ::kill(child.pid, SIGKILL);
    Wait(child);
    ASSERT_EQ(ReadBytes(dir / "a"), kConverted);
    ASSERT_EQ(ReadBytes(dir / "b"), kConverted);
    ASSERT_EQ(ReadBytes(dir / "c"), kOriginal);

    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].finished);
    EXPECT_EQ(runs[0].Converted(), 2u);
    const TFd folder = Folder();
    const TConvertedAlready already(folder.Get());
    EXPECT_TRUE(already.Find("a", host.options).has_value());
    EXPECT_FALSE(already.Find("c", host.options).has_value());

    const TUndoReport report = Undo();
    EXPECT_EQ(report.restored, 2u);
    EXPECT_TRUE(report.undone);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadBytes(dir / name), kOriginal) << name;
    const auto after = ListRuns(Folder().Get());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].finished);
    EXPECT_TRUE(after[0].undone);
    // Nothing of the killed run is left in the store: not the link made ahead of "c" either.
    EXPECT_TRUE(NamesIn(dir / ".glyphmill" / "runs").empty());
}

// A file that cannot be put back now does not stop the others; the run stays open until an undo
// has put every file back.
TEST_F(HistoryTrustTest, UndoGoesOnPastAFileItCannotRestoreAndFinishesLater) {
    if (!RunningAsRoot() || std::system("command -v chattr >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and chattr to make a name that cannot be replaced";
    for (const char* name : {"a", "b", "c"})
        WriteBytes(dir / name, kOriginal);
    Run();
    const std::string immutable = "chattr +i '" + (dir / "b").string() + "' 2>/dev/null";
    if (std::system(immutable.c_str()) != 0)
        GTEST_SKIP() << "this file system has no immutable files";
    const TUndoReport first = Undo();
    std::system(("chattr -i '" + (dir / "b").string() + "'").c_str());
    EXPECT_EQ(first.restored, 2u);
    EXPECT_EQ(first.failed, 1u);
    EXPECT_FALSE(first.undone);
    EXPECT_EQ(UndoFileText(first.files.at(1)), "not restored: Operation not permitted");
    EXPECT_EQ(ReadBytes(dir / "a"), kOriginal);
    EXPECT_EQ(ReadBytes(dir / "b"), kConverted);
    EXPECT_EQ(ReadBytes(dir / "c"), kOriginal);

    const TUndoReport second = Undo();
    EXPECT_TRUE(second.found);
    EXPECT_EQ(second.restored, 3u);
    EXPECT_TRUE(second.undone);
    EXPECT_EQ(ReadBytes(dir / "b"), kOriginal);
    EXPECT_FALSE(Undo().found);
}

// The journal keeps the runs whose originals are kept, not every run there ever was.
TEST_F(HistoryTrustTest, TheJournalDoesNotGrowWithTheNumberOfRuns) {
    WriteBytes(dir / "a", kOriginal);
    std::size_t longest = 0;
    for (int run = 0; run < 20; ++run) {
        host.options.CodePage = run % 2 == 0 ? cpDosToWin : cpWinToDos;
        Run();
        longest = std::max(longest, LinesIn(Journal()));
    }
    // Three lines a run (begin, file, end), at most twice the runs kept.
    EXPECT_LE(longest, 3 * 2 * kRunsKept);
    const auto runs = ListRuns(Folder().Get());
    EXPECT_GE(runs.size(), kRunsKept);
    EXPECT_EQ(Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(dir / "a"), kConverted);  // the run before the last went DOS to Windows
}

// The command's undo says, file by file and for the folder, what it could not do, and with --json
// always prints one whole document.
TEST_F(HistoryTrustTest, TheCommandSaysWhatUndoCouldNotDo) {
    // Standard output only: the JSON document, or the lines.
    const auto cli = [&](std::vector<std::string> args, bool json) {
        args.insert(args.begin(), GLYPHMILL_CLI);
        const int status = Wait(Spawn(args, root / "out", [] {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
        }));
        const std::string out = ReadText(root / "out");
        if (json) {
            EXPECT_TRUE(nlohmann::json::accept(out)) << out;
        }
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    for (const char* name : {"a", "b"})
        WriteBytes(dir / name, kOriginal);
    Run();
    WriteBytes(dir / "c", kOriginal);
    Run();
    AppendText(Journal(), "{\"run\":\"torn\n");
    // The first run's originals are gone.
    fs::remove_all(dir / ".glyphmill" / "runs" / NamesIn(dir / ".glyphmill" / "runs").front());
    const auto [listStatus, list] = cli({"undo", "--list", dir.string()}, false);
    EXPECT_EQ(listStatus, 0);
    EXPECT_NE(list.find("2 files  cannot be undone\n"), std::string::npos) << list;
    EXPECT_NE(list.find("1 journal line ignored: torn or not written by this program\n"), std::string::npos) << list;
    const auto [jsonStatus, json] = cli({"undo", "--list", "--json", dir.string()}, true);
    EXPECT_EQ(jsonStatus, 0);
    const auto listed = nlohmann::json::parse(json, nullptr, false);
    EXPECT_EQ(listed.value("ignoredLines", 0), 1);

    // A history others may write: nothing undone, exit status 1, still one whole document.
    fs::permissions(dir / ".glyphmill", fs::perms(0777));
    const auto [untrustedStatus, untrusted] = cli({"undo", "--json", dir.string()}, true);
    EXPECT_EQ(untrustedStatus, 1);
    EXPECT_NE(untrusted.find("cannot be trusted"), std::string::npos) << untrusted;
    EXPECT_EQ(ReadBytes(dir / "c"), kConverted);
    const auto [untrustedListStatus, untrustedList] = cli({"undo", "--list", "--json", dir.string()}, true);
    EXPECT_EQ(untrustedListStatus, 1);
    fs::permissions(dir / ".glyphmill", fs::perms(0700));

    // A file deleted since the run: named, and the exit status says not everything came back.
    fs::remove(dir / "c");
    const auto [undoStatus, undo] = cli({"undo", dir.string()}, false);
    EXPECT_EQ(undoStatus, 1);
    EXPECT_NE(undo.find("/c: deleted since the run: not restored\n"), std::string::npos) << undo;
}

// Runs `act` in a child process as `user`; true when it could act as them and `act` said so.
bool AsUser(const TTestUser& user, const std::function<bool()>& act) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(BecomeUser(user) && act() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder's owner may make a folder of their own the history's runs/ and, inside it, give
// folders that are not theirs (root's, another user's) the names of runs: a folder they may
// rename but not write. A run or an undo as root empties none of them: each is left as it is and
// named once, and the run converts without keeping.
TEST_F(HistoryTrustTest, ARunFolderThatIsNotTheHistorysOwnIsNeverEmptied) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to act as the folder's owner and another user";
    const TTestUser owner{4321, 4321, {}};
    const TTestUser other{4322, 4322, {}};
    const std::string id = "20200101-000000-000000";
    struct TCase {
        const char* what;
        const TTestUser* victim;  // null: root
        std::string name;         // what the owner renames the victim's folder to in runs/
        bool cutShort;            // the journal names it as a run cut short, for undo to finish
    };
    const std::vector<TCase> cases = {
        {"root's folder as a store the journal does not know", nullptr, id, false},
        {"another user's folder as a retired store", &other, ".retired-" + id, false},
        {"root's folder as a store the journal does not know, retired", nullptr, ".retired-" + id, false},
        {"root's folder as the store of a run cut short", nullptr, id, true},
    };
    fs::permissions(root.Path(), fs::perms(0755));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteBytes(dir / "a", kOriginal);
        // A folder of the owner's, holding the victim's folder with the victim's file.
        const fs::path own = dir / "own";
        fs::create_directories(own / "victim");
        WriteBytes(own / "victim" / "file", kOriginal);
        const uid_t victimUid = c.victim ? c.victim->uid : 0;
        for (const auto& path : {dir, dir / "a", own})
            ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0);
        for (const auto& path : {own / "victim", own / "victim" / "file"})
            ASSERT_EQ(::chown(path.c_str(), victimUid, victimUid), 0);
        fs::permissions(own / "victim", fs::perms(0700));
        const fs::path runs = dir / ".glyphmill" / "runs";
        ASSERT_TRUE(AsUser(owner, [&] {
            if (c.cutShort) {
                TRunRecord run;
                run.id = id;
                run.options = "DOS 866 -> WIN 1251";
                std::ofstream(dir / ".glyphmill-journal") << BeginLine(run) << '\n';
            }
            return ::mkdir((dir / ".glyphmill").c_str(), 0700) == 0 && ::rename(own.c_str(), runs.c_str()) == 0 &&
                   ::rename((runs / "victim").c_str(), (runs / c.name).c_str()) == 0 &&
                   (!c.cutShort || ::rename((dir / ".glyphmill-journal").c_str(), Journal().c_str()) == 0);
        }));
        if (c.cutShort) {
            fs::permissions(Journal(), fs::perms(0600));
            const TUndoReport undo = Undo();
            EXPECT_EQ(undo.untrusted, "runs/" + c.name + " belongs to another user");
        } else {
            host.log.clear();
            THistoryRecorder recorder;
            ConvertDirectory(host, 4096, &recorder);
            EXPECT_EQ(ReadBytes(dir / "a"), kConverted);
            EXPECT_EQ(host.Messages(), (std::vector<std::string>{
                                           "message Directory Succesfully Converted! The folder's history cannot be "
                                           "trusted (runs/" + c.name + " belongs to another user): no original kept."}));
            EXPECT_EQ(recorder.Notes().size(), 1u);
        }
        EXPECT_EQ(ReadBytes(runs / c.name / "file"), kOriginal);
    }
}

// The stores of older runs that hold what no run keeps (a folder) are left, and said so, once a
// run: every other store still goes, and the run keeps its originals.
TEST_F(HistoryTrustTest, TheRemoversGoPastWhatNoRunKeeps) {
    WriteBytes(dir / "a", kOriginal);
    Run();
    const fs::path runs = dir / ".glyphmill" / "runs";
    // Two stores a killed run left retired, the first holding a folder among its files.
    const std::string first = ".retired-20200101-000000-000000", second = ".retired-20200101-000000-000001";
    for (const auto& name : {first, second}) {
        fs::create_directory(runs / name);
        fs::permissions(runs / name, fs::perms(0700));
        for (const char* file : {"x", "y", "z"})
            WriteBytes(runs / name / file, kOriginal);
    }
    fs::create_directory(runs / first / "sub");
    host.options.CodePage = cpWinToDos;
    THistoryRecorder recorder;
    ConvertDirectory(host, 4096, &recorder);
    EXPECT_EQ(recorder.Notes(), (std::vector<std::string>{"runs/" + first + " holds what no run keeps (sub: Is a directory): left as it is"}));
    EXPECT_EQ(NamesIn(runs / first), (std::vector<std::string>{"sub"}));
    EXPECT_FALSE(fs::exists(runs / second));
    EXPECT_EQ(ReadBytes(dir / "a"), kOriginal);
    EXPECT_EQ(Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(dir / "a"), kConverted);
}

}  // namespace
}  // namespace glyphmill
