// The history of a folder's runs: originals kept by the run, the journal, undo, retention, the
// switch that turns keeping off, the free-space guard and the "converted already" look-up.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ContentHash.h"
#include "ConvertByte.h"
#include "ConvertDirectory.h"
#include "ConvertedAlready.h"
#include "FolderLock.h"
#include "HistoryRecorder.h"
#include "Journal.h"
#include "KeepSetting.h"
#include "RunCheck.h"
#include "RunWords.h"
#include "TestSupport.h"
#include "Undo.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

TBytes Converted(TBytes bytes, const TConvertOptions& options) {
    for (auto& b : bytes)
        b = ConvertByte(b, options);
    return bytes;
}

// An access ACL granting user 1234 read access, in the kernel's xattr form.
std::string SampleAcl(unsigned user) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, user}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    std::string acl(4, '\0');
    acl[0] = 2;  // version
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

std::string AclOf(const fs::path& path) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

// Everything undo must give back: bytes, mode, owner, ACL, modification time, and the access time
// (which the run's reading of the original must not move).
struct TFileState {
    TBytes bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string acl;
    std::int64_t mtimeNs = 0;
    std::int64_t atimeNs = 0;
    bool operator==(const TFileState&) const = default;
};

// The access time is read before the bytes, through a descriptor that leaves it as it is.
TFileState StateOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    TBytes bytes;
    if (const TFd fd(::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC)); fd) {
        std::uint8_t block[4096];
        ssize_t n;
        while ((n = ::read(fd.Get(), block, sizeof block)) > 0)
            bytes.insert(bytes.end(), block, block + n);
    }
    return {bytes, info.st_mode, info.st_uid, info.st_gid, AclOf(path),
            std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
            std::int64_t{info.st_atim.tv_sec} * 1000000000 + info.st_atim.tv_nsec};
}

std::map<std::string, TFileState> FolderState(const fs::path& folder) {
    std::map<std::string, TFileState> state;
    for (const auto& name : NamesIn(folder))
        if (!name.starts_with("."))
            state[name] = StateOf(folder / name);
    return state;
}

class HistoryTest : public ::testing::Test {
protected:
    TTempDir dir;
    TFakeHost host;
    TKeepWay keepWay = TKeepWay::Chosen;

    void SetUp() override {
        host.folder = dir.Path().string();
        host.options.CodePage = cpDosToWin;
    }
    TFd Folder() const { return OpenFolder(dir.Path().string()); }
    void Run(const TConvertOptions& options, TSpaceProbe space = FileSystemSpace) {
        host.options = options;
        THistoryRecorder recorder(std::move(space));
        recorder.KeepBy(keepWay);
        ConvertDirectory(host, 4096, &recorder);
    }
    // A run whose host asks to stop once more than `pumps` events were pumped; its messages.
    std::vector<std::string> RunStoppedAfter(int pumps, const TConvertOptions& options) {
        class TStoppingHost : public TFakeHost {
        public:
            int after = 0;
            bool StopRequested() override { return pumps > after; }
        } stopping;
        stopping.after = pumps;
        stopping.folder = host.folder;
        stopping.options = options;
        THistoryRecorder recorder;
        recorder.KeepBy(keepWay);
        ConvertDirectory(stopping, 4096, &recorder);
        return stopping.Messages();
    }
    TUndoReport Undo() {
        TUndoHost quiet;
        return UndoLastRun(Folder().Get(), quiet);
    }
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> ids;
        if (fs::exists(dir / ".glyphmill" / "runs"))
            ids = NamesIn(dir / ".glyphmill" / "runs");
        return ids;
    }
};

// The same for a run that keeps each original by a link made ahead, and for one that swaps it with
// its scratch file made in the store, whatever this file system would choose.
class HistoryKeepWayTest : public HistoryTest, public ::testing::WithParamInterface<TKeepWay> {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        keepWay = GetParam();
    }
};

INSTANTIATE_TEST_SUITE_P(ByLinkAndBySwap, HistoryKeepWayTest, ::testing::Values(TKeepWay::Link, TKeepWay::Swap),
                         [](const ::testing::TestParamInfo<TKeepWay>& info) {
                             return std::string(info.param == TKeepWay::Link ? "Link" : "Swap");
                         });

TConvertOptions CodePage(TCodePageMode mode) {
    TConvertOptions o;
    o.CodePage = mode;
    return o;
}

TEST_P(HistoryKeepWayTest, RunThenUndoGivesBackEveryByteModeOwnerAclAndTime) {
    std::vector<TConvertOptions> optionSets;
    for (int mode = cpNone; mode <= cpKoiToDos; ++mode)
        optionSets.push_back(CodePage(static_cast<TCodePageMode>(mode)));
    TConvertOptions every;
    every.FargusToDos = every.FoldYo = every.DosToFargus = every.RusToDos = every.RusToFargus = true;
    every.ReplaceEnabled = true;
    every.ReplaceFromText = "65";
    every.ReplaceToText = "66";
    every.CodePage = cpKoiToWin;
    optionSets.push_back(every);

    std::mt19937 random(10);
    const mode_t modes[] = {0644, 0600, 0755, 0640, 04755, 0666};
    for (std::size_t set = 0; set < optionSets.size(); ++set) {
        fs::remove_all(dir.Path());
        fs::create_directory(dir.Path());
        const int files = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < files; ++i) {
            const auto path = dir / ("f" + std::to_string(i) + (i % 3 == 0 ? " \xC0\xFF" : ".txt"));
            WriteBytes(path, RandomBytes(random() % 3 == 0 ? 0 : random() % 20000, static_cast<unsigned>(random())));
            if (RunningAsRoot() && i % 2 == 0) {
                ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
            }
            ASSERT_EQ(::chmod(path.c_str(), modes[random() % 6]), 0);
            if (i % 4 == 1)
                ::setxattr(path.c_str(), "system.posix_acl_access", SampleAcl(1234).data(), SampleAcl(1234).size(), 0);
        }
        const auto before = FolderState(dir.Path());
        Run(optionSets[set]);
        for (const auto& [name, state] : before)
            ASSERT_EQ(ReadBytes(dir / name), Converted(state.bytes, optionSets[set])) << name << " in set " << set;
        if (optionSets[set] == CodePage(cpNone)) {
            // No byte changed: the run kept nothing and is no run to undo.
            EXPECT_FALSE(Undo().found);
            EXPECT_EQ(RunFolders(), std::vector<std::string>{});
            continue;
        }

        const TUndoReport report = Undo();
        EXPECT_TRUE(report.found);
        EXPECT_EQ(report.restored, static_cast<std::size_t>(files)) << "set " << set;
        EXPECT_EQ(UndoMessage(report), "Run undone: " + std::to_string(files) + (files == 1 ? " file" : " files") +
                                           " restored.");
        EXPECT_EQ(FolderState(dir.Path()), before) << "set " << set;
        EXPECT_FALSE(Undo().found) << "a second undo with one run found another";
    }
}

// Holes are skipped unread by the conversion; the hashes must still cover their zeros, or undo
// would take the file for a changed one.
TEST_P(HistoryKeepWayTest, AFileWithHolesIsRecordedWholeAndUndone) {
    const auto path = dir / "sparse";
    {
        const TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.Get(), "\x80\x81", 2, 3 << 20), 2);
        ASSERT_EQ(::ftruncate(fd.Get(), 5 << 20), 0);
    }
    const TBytes before = ReadBytes(path);
    Run(CodePage(cpDosToWin));
    ASSERT_EQ(ReadBytes(path), Converted(before, CodePage(cpDosToWin)));
    const TUndoReport report = Undo();
    EXPECT_EQ(report.restored, 1u);
    EXPECT_EQ(report.changed, 0u);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_P(HistoryKeepWayTest, KeepingChangesNothingTheRunShows) {
    const TTempDir other;
    for (const TTempDir* folder : {static_cast<const TTempDir*>(&dir), &other})
        for (int i = 0; i < 4; ++i)
            WriteBytes(*folder / ("f" + std::to_string(i)), TBytes{0x80, static_cast<std::uint8_t>(i)});
    ::chmod((dir / "f2").c_str(), 0444);
    ::chmod((other / "f2").c_str(), 0444);
    Run(CodePage(cpDosToWin));
    TFakeHost plain;
    plain.folder = other.Path().string();
    plain.options = CodePage(cpDosToWin);
    ConvertDirectory(plain, 4096);
    EXPECT_EQ(host.log, plain.log);
    EXPECT_EQ(ReadBytes(dir / "f1"), ReadBytes(other / "f1"));
    // The file that failed left no original behind in the store.
    ASSERT_EQ(RunFolders().size(), 1u);
    EXPECT_EQ(NamesIn(dir / ".glyphmill" / "runs" / RunFolders()[0]), (std::vector<std::string>{"f0", "f1", "f3"}));
}

// Originals are linked into the store ahead of their turn: a file whose name is given to another
// file before its turn keeps the file that was converted, and a stopped run keeps no link of a
// file it never replaced.
TEST_F(HistoryTest, OriginalsLinkedAheadAreThoseConvertedAndAStopLeavesNoneBehind) {
    keepWay = TKeepWay::Link;
    const TBytes first(3 * 4096, 0x80), second = {0x81, 0x82}, replacement = {0x83, 0x84, 0x85};
    WriteBytes(dir / "a", first);
    WriteBytes(dir / "b", second);
    host.onPump = [&](TFakeHost& h) {
        if (h.pumps != 1)
            return;
        // b's link is made on the linker's thread: wait for it, then put another file in b's place.
        const auto runs = dir / ".glyphmill" / "runs";
        for (int i = 0; i < 500 && !(fs::exists(runs) && !RunFolders().empty() && fs::exists(runs / RunFolders()[0] / "b")); ++i)
            ::usleep(10000);
        ASSERT_TRUE(fs::exists(runs / RunFolders()[0] / "b"));
        WriteBytes(dir / "b.new", replacement);
        fs::rename(dir / "b.new", dir / "b");
    };
    Run(CodePage(cpDosToWin));
    ASSERT_EQ(host.Messages(), std::vector<std::string>{"message Directory Succesfully Converted!"});
    EXPECT_EQ(ReadBytes(dir / "b"), Converted(replacement, CodePage(cpDosToWin)));
    EXPECT_EQ(ReadBytes(dir / ".glyphmill" / "runs" / RunFolders()[0] / "b"), replacement);
    EXPECT_EQ(Undo().restored, 2u);
    EXPECT_EQ(ReadBytes(dir / "b"), replacement);

    // Stopped during the first file: the run replaced nothing, so it keeps nothing.
    const std::vector<std::string> runsBefore = RunFolders();
    EXPECT_EQ(RunStoppedAfter(0, CodePage(cpDosToWin)),
              std::vector<std::string>{"message Conversion stopped: 0 of 2 files converted."});
    EXPECT_EQ(RunFolders(), runsBefore);
    EXPECT_EQ(ReadBytes(dir / "a"), first);
}

// Stopped in the middle of its first file, a run replaced nothing: it keeps nothing, and no
// scratch file is left beside the files or in the store.
TEST_P(HistoryKeepWayTest, AStopInTheFirstFileKeepsNothingAndLeavesNoScratchFile) {
    WriteBytes(dir / "a", TBytes(3 * 4096, 0x80));
    WriteBytes(dir / "b", TBytes{0x81});
    EXPECT_EQ(RunStoppedAfter(1, CodePage(cpDosToWin)),
              std::vector<std::string>{"message Conversion stopped: 0 of 2 files converted."});
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{".glyphmill", "a", "b"}));
    EXPECT_EQ(RunFolders(), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(dir / "a"), TBytes(3 * 4096, 0x80));
}

TEST_P(HistoryKeepWayTest, AFileChangedAfterTheRunIsKeptAndReported) {
    for (const char* name : {"a", "b", "c", "d"})
        WriteBytes(dir / name, TBytes{0x80, 0x81});
    Run(CodePage(cpDosToWin));
    WriteBytes(dir / "b", TBytes{1, 2});  // same size, other content
    WriteBytes(dir / "c", TBytes{1, 2, 3});
    fs::remove(dir / "d");
    const TUndoReport report = Undo();
    EXPECT_EQ(report.restored, 1u);
    EXPECT_EQ(report.changed, 2u);
    EXPECT_EQ(report.deleted, 1u);
    EXPECT_EQ(UndoMessage(report), "Run undone: 1 file restored, 2 changed since the run and kept as it is, 1 deleted "
                                   "since the run and not restored.");
    EXPECT_EQ(UndoFileText(report.files.at(3)), "deleted since the run: not restored");
    EXPECT_EQ(ReadBytes(dir / "a"), (TBytes{0x80, 0x81}));
    EXPECT_EQ(ReadBytes(dir / "b"), (TBytes{1, 2}));
    EXPECT_EQ(ReadBytes(dir / "c"), (TBytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(dir / "d"));
    // The originals of the changed files stay in the store.
    EXPECT_EQ(RunFolders().size(), 1u);
}

TEST_P(HistoryKeepWayTest, TwoRunsThenTwoUndosRestoreTheStateBeforeTheFirst) {
    for (int i = 0; i < 5; ++i)
        WriteBytes(dir / ("f" + std::to_string(i)), RandomBytes(3000 + i, static_cast<unsigned>(i)));
    const auto before = FolderState(dir.Path());
    Run(CodePage(cpDosToWin));
    WriteBytes(dir / "new", TBytes{0x80});  // a file that only the second run sees
    Run(CodePage(cpWinToKoi));
    ASSERT_EQ(ListRuns(Folder().Get()).size(), 2u);
    EXPECT_EQ(Undo().restored, 6u);
    EXPECT_EQ(ReadBytes(dir / "new"), TBytes{0x80});
    EXPECT_EQ(Undo().restored, 5u);
    fs::remove(dir / "new");
    EXPECT_EQ(FolderState(dir.Path()), before);
    EXPECT_FALSE(Undo().found);
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[0].undone && runs[1].undone);
}

TEST_P(HistoryKeepWayTest, TheLastThreeRunsAreKept) {
    WriteBytes(dir / "a", TBytes{0x80});
    for (int i = 0; i < 5; ++i)
        Run(CodePage(i % 2 ? cpWinToDos : cpDosToWin));
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(RunFolders(), (std::vector<std::string>{runs[2].id, runs[3].id, runs[4].id}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Undo().restored, 1u) << "undo " << i;
    EXPECT_FALSE(Undo().found) << "the fourth run back has no store any more";
    EXPECT_EQ(ReadBytes(dir / "a"), Converted(Converted(TBytes{0x80}, CodePage(cpDosToWin)), CodePage(cpWinToDos)));
}

// An old run of many files goes whole, though several removers take its originals at once.
TEST_P(HistoryKeepWayTest, AnOldRunOfManyFilesGoesWhole) {
    constexpr std::size_t kFiles = 1000;
    for (std::size_t i = 0; i < kFiles; ++i)
        WriteBytes(dir / ("f" + std::to_string(i)), TBytes{0x80});
    for (int i = 0; i < 4; ++i)
        Run(CodePage(i % 2 ? cpWinToDos : cpDosToWin));
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(RunFolders(), (std::vector<std::string>{runs[1].id, runs[2].id, runs[3].id}));
    EXPECT_EQ(NamesIn(dir / ".glyphmill" / "runs" / runs[3].id).size(), kFiles);
}

// The host gives up in the middle, as a killed process would; a second undo completes the job.
TEST_F(HistoryTest, AnInterruptedUndoCompletesWhenRunAgain) {
    for (int i = 0; i < 6; ++i)
        WriteBytes(dir / ("f" + std::to_string(i)), RandomBytes(100, static_cast<unsigned>(i)));
    const auto before = FolderState(dir.Path());
    Run(CodePage(cpKoiToDos));
    struct TGivingUp : TUndoHost {
        int blocks = 0;
        void ProcessEvents() override {
            if (++blocks == 4)
                throw std::runtime_error("gone");
        }
    } givingUp;
    EXPECT_THROW(UndoLastRun(Folder().Get(), givingUp), std::runtime_error);
    ASSERT_NE(FolderState(dir.Path()), before);
    const TUndoReport report = Undo();
    EXPECT_EQ(report.restored, 6u);
    EXPECT_EQ(report.changed, 0u);
    EXPECT_EQ(FolderState(dir.Path()), before);
}

TEST_F(HistoryTest, UndoWaitsForNoRunButRefusesABusyFolder) {
    WriteBytes(dir / "a", TBytes{0x80});
    Run(CodePage(cpDosToWin));
    const TFd held = Folder();
    const TFolderLock lock(held.Get());
    EXPECT_THROW(Undo(), EFolderBusy);
    EXPECT_EQ(ReadBytes(dir / "a"), Converted(TBytes{0x80}, CodePage(cpDosToWin)));
}

TEST_F(HistoryTest, ATornLastRecordIsIgnored) {
    WriteBytes(dir / "a", TBytes{0x80});
    Run(CodePage(cpDosToWin));
    {
        std::ofstream journal(dir / ".glyphmill" / "journal", std::ios::app);
        journal << R"({"run":"20991231-000000-000000","start":1,"files":[{"name":"a","si)";
    }
    ASSERT_EQ(ListRuns(Folder().Get()).size(), 1u);
    Run(CodePage(cpWinToDos));
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].options, "WIN 1251 -> DOS 866");
    EXPECT_EQ(Undo().restored, 1u);
    EXPECT_EQ(Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(dir / "a"), TBytes{0x80});
}

// The journal names a run's code pages by the registry's keys. A journal written when it stored
// the window's item number instead stays readable, and undo takes its run back; a name the
// registry does not know makes the line one that breaks the rules.
TEST_F(HistoryTest, TheJournalNamesTheCodePagesAndReadsTheItemNumbersOfEarlierJournals) {
    WriteBytes(dir / "a", TBytes{0xC0, 0x41});
    Run(CodePage(cpWinToKoi));
    const fs::path path = dir / ".glyphmill" / "journal";
    const auto read = [&] {
        std::ifstream in(path);
        std::vector<nlohmann::json> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    };
    // Rewritten in place, so that the journal keeps its owner and mode.
    const auto write = [&](const std::vector<nlohmann::json>& lines) {
        std::ofstream out(path, std::ios::trunc);
        for (const auto& line : lines)
            out << line.dump() << '\n';
    };
    const std::vector<nlohmann::json> written = read();
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(written[0].contains("settings"));
    EXPECT_EQ(written[0]["settings"]["from"], "cp1251");
    EXPECT_EQ(written[0]["settings"]["to"], "koi8-r");
    EXPECT_FALSE(written[0]["settings"].contains("codePage"));

    // The settings as the earlier journals wrote them: the window's item, 4 for WIN1251 -> KOI8-R.
    std::vector<nlohmann::json> earlier = written;
    for (auto& line : earlier)
        if (line.contains("settings")) {
            line["settings"].erase("from");
            line["settings"].erase("to");
            line["settings"]["codePage"] = 4;
        }
    write(earlier);
    const std::string first = [&] {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }();
    EXPECT_NE(first.find(R"("codePage":4,"dosToFargus":false)"), std::string::npos) << first;
    auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].settings, CodePage(cpWinToKoi));

    std::vector<nlohmann::json> unknown = written;
    unknown[0]["settings"]["to"] = "latin1";
    write(unknown);
    EXPECT_TRUE(ListRuns(Folder().Get()).empty());

    write(earlier);
    EXPECT_EQ(Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(dir / "a"), (TBytes{0xC0, 0x41}));
}

// A run by the published mappings is marked so in the journal; a run written before the mark
// keeps its meaning: a pair of the window's items is its letters-only table, and a run whose
// options convert otherwise now (ё folded as bytes, a RUS text) is never taken as repeated.
TEST_F(HistoryTest, ARunByThePublishedMappingsIsToldApartFromAnEarlierLettersOnlyRun) {
    WriteBytes(dir / "a", TBytes{0x80, 0x41});
    TConvertOptions full;
    full.From = TEncodingId::Dos866;
    full.To = TEncodingId::Win1251;
    Run(full);
    const fs::path path = dir / ".glyphmill" / "journal";
    std::vector<nlohmann::json> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
    }
    const auto write = [&](const std::vector<nlohmann::json>& with) {
        std::ofstream out(path, std::ios::trunc);
        for (const auto& line : with)
            out << line.dump() << '\n';
    };
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["settings"]["mappings"], "published");
    const auto start = ListRuns(Folder().Get()).at(0).start;
    EXPECT_EQ(ListRuns(Folder().Get()).at(0).settings, full);
    EXPECT_EQ(TConvertedAlready(Folder().Get()).Find("a", full), start);
    EXPECT_EQ(TConvertedAlready(Folder().Get()).Find("a", CodePage(cpDosToWin)), std::nullopt);

    // As written before the mark: the window's table.
    const auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        std::vector<nlohmann::json> with = lines;
        for (auto& line : with)
            if (line.contains("settings")) {
                line["settings"].erase("mappings");
                edit(line["settings"]);
            }
        write(with);
    };
    edited([](nlohmann::json&) {});
    EXPECT_EQ(ListRuns(Folder().Get()).at(0).settings, CodePage(cpDosToWin));
    EXPECT_EQ(TConvertedAlready(Folder().Get()).Find("a", CodePage(cpDosToWin)), start);
    EXPECT_EQ(TConvertedAlready(Folder().Get()).Find("a", full), std::nullopt);

    // Earlier runs whose options now mean another conversion: repeated by none.
    TConvertOptions folded = full;
    folded.From = TEncodingId::Utf8;
    folded.To = TEncodingId::Dos866;
    folded.FoldYo = true;
    TConvertOptions rus = full;
    rus.To = TEncodingId::Rus;
    TConvertOptions detected;
    detected.To = TEncodingId::Win1251;
    const struct {
        const char* from;
        const char* to;
        bool foldYo;
        TConvertOptions options;
    } older[] = {{"utf-8", "cp866", true, folded}, {"cp866", "rus", false, rus}, {nullptr, "cp1251", false, detected}};
    for (const auto& o : older) {
        edited([&o](nlohmann::json& settings) {
            if (o.from)
                settings["from"] = o.from;
            else
                settings.erase("from");
            settings["to"] = o.to;
            settings["foldYo"] = o.foldYo;
        });
        const auto runs = ListRuns(Folder().Get());
        ASSERT_EQ(runs.size(), 1u) << o.to;
        EXPECT_TRUE(runs[0].olderMeaning) << o.to;
        EXPECT_EQ(TConvertedAlready(Folder().Get()).Find("a", o.options), std::nullopt) << o.to;
        // Marked, the same settings are a run of today's meaning.
        std::vector<nlohmann::json> marked;
        {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) {
                auto j = nlohmann::json::parse(line);
                if (j.contains("settings"))
                    j["settings"]["mappings"] = "published";
                marked.push_back(j);
            }
        }
        write(marked);
        EXPECT_FALSE(ListRuns(Folder().Get()).at(0).olderMeaning) << o.to;
    }
    std::vector<nlohmann::json> wrongMark = lines;
    wrongMark[0]["settings"]["mappings"] = "letters";
    write(wrongMark);
    EXPECT_TRUE(ListRuns(Folder().Get()).empty()) << "an unknown mark is a journal this program did not write";

    // Undo takes back the run whatever its meaning.
    edited([](nlohmann::json&) {});
    EXPECT_EQ(Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(dir / "a"), (TBytes{0x80, 0x41}));
}

TEST_F(HistoryTest, TheJournalRecordsTheRun) {
    WriteBytes(dir / "a", TBytes{0x80, 0x41});
    WriteBytes(dir / "b\xFF", TBytes{});
    WriteBytes(dir / "ro", TBytes{1});
    ::chmod((dir / "ro").c_str(), 0444);
    TConvertOptions options;
    options.FargusToDos = options.FoldYo = true;
    options.CodePage = cpDosToWin;
    Run(options);
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 1u);
    const TRunRecord& run = runs[0];
    EXPECT_EQ(run.options, "Fargus -> DOS, ёЁ = еЕ, DOS 866 -> WIN 1251");
    EXPECT_EQ(run.settings, options);
    EXPECT_LE(run.start, run.end);
    EXPECT_EQ(run.keeping, "");
    ASSERT_EQ(run.files.size(), 3u);
    EXPECT_EQ(run.files[0].name, "a");
    EXPECT_EQ(run.files[0].size, 2u);
    EXPECT_EQ(run.files[0].result, TRecordResult::Converted);
    EXPECT_EQ(run.files[0].kept, TKeptBy::Link);
    EXPECT_NE(run.files[0].before, run.files[0].after);
    EXPECT_EQ(run.files[1].name, "b\xFF");
    EXPECT_EQ(run.files[1].before, run.files[1].after);
    EXPECT_EQ(run.files[2].result, TRecordResult::Failed);
    EXPECT_EQ(run.files[2].reason, "the file is read-only");
    EXPECT_EQ(run.files[2].kept, TKeptBy::None);
    struct stat info {};
    ASSERT_EQ(::stat((dir / ".glyphmill").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(HistoryTest, TheHistoryFolderBelongsToTheFolderOwner) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root can give a folder away";
    ASSERT_EQ(::chown(dir.Path().c_str(), 1234, 5678), 0);
    WriteBytes(dir / "a", TBytes{0x80});
    Run(CodePage(cpDosToWin));
    for (const auto& path : {dir / ".glyphmill", dir / ".glyphmill" / "runs", dir / ".glyphmill" / "journal",
                             dir / ".glyphmill" / "runs" / RunFolders().at(0)}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 1234u) << path;
        EXPECT_EQ(info.st_gid, 5678u) << path;
    }
}

TEST_F(HistoryTest, LessThanFivePercentFreeKeepsNothingAndSaysSo) {
    WriteBytes(dir / "a", TBytes{0x80});
    const auto full = [](int) { return TSpace{49, 1000}; };
    Run(CodePage(cpDosToWin), full);
    EXPECT_EQ(host.Messages().back(), "message Directory Succesfully Converted!");
    EXPECT_EQ(ReadBytes(dir / "a"), Converted(TBytes{0x80}, CodePage(cpDosToWin)));
    EXPECT_TRUE(RunFolders().empty());
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].keeping, "less than 5 % of the disk free: no original kept");
    EXPECT_EQ(runs[0].files.at(0).kept, TKeptBy::None);
    EXPECT_FALSE(Undo().found);
    // 5 % free once the file is kept still keeps.
    Run(CodePage(cpWinToDos), [](int) { return TSpace{1000000 + 4096, 20000000}; });
    EXPECT_EQ(RunFolders().size(), 1u);
}

// The guard holds for every file: space runs out as the originals pile up, or the inodes do.
TEST_P(HistoryKeepWayTest, KeepingStopsBeforeTheDiskOrItsInodesFallBelowFivePercent) {
    struct TCase {
        const char* what;
        TSpace (*space)(int calls);
    };
    const TCase cases[] = {
        {"space", [](int calls) { return TSpace{std::uint64_t(1000000 - 100000 * calls), 10000000}; }},
        {"inodes", [](int calls) { return TSpace{1000000000, 2000000000, std::uint64_t(1000 - 100 * calls), 10000}; }},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.Path());
        fs::create_directory(dir.Path());
        for (int i = 0; i < 8; ++i)
            WriteBytes(dir / ("f" + std::to_string(i)), TBytes{0x80, 0x81});
        int calls = 0;
        Run(CodePage(cpDosToWin), [&](int) { return c.space(calls++); });
        EXPECT_EQ(host.Messages().back(),
                  "message Directory Succesfully Converted! Less than 5 % of the disk or its inodes free: the rest "
                  "converted without keeping originals.")
            << c.what;
        const auto runs = ListRuns(Folder().Get());
        ASSERT_EQ(runs.size(), 1u) << c.what;
        const auto& files = runs[0].files;
        const auto kept = static_cast<std::size_t>(
            std::count_if(files.begin(), files.end(), [](const TFileRecord& f) { return f.kept != TKeptBy::None; }));
        // Kept ones come first, and none after the first one that was not.
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].result, TRecordResult::Converted) << c.what;
            EXPECT_EQ(files[i].kept != TKeptBy::None, i < kept) << files[i].name << " " << c.what;
        }
        EXPECT_GT(kept, 0u) << c.what;
        EXPECT_LT(kept, 8u) << c.what;
        // The store holds the kept originals and no other.
        ASSERT_EQ(RunFolders().size(), 1u) << c.what;
        EXPECT_EQ(NamesIn(dir / ".glyphmill" / "runs" / RunFolders()[0]).size(), kept) << c.what;
        const TUndoReport report = Undo();
        EXPECT_EQ(report.restored, kept) << c.what;
        EXPECT_EQ(report.notKept, 8 - kept) << c.what;
    }
}

TEST(LowOnSpaceTest, FivePercentMustStayFreeAfterTheCopy) {
    const struct {
        TSpace space;
        std::uint64_t extra;
        bool low;
    } cases[] = {
        {{50, 1000}, 0, false}, {{49, 1000}, 0, true},  {{100, 1000}, 50, false},
        {{100, 1000}, 51, true}, {{10, 1000}, 20, true}, {{0, 0}, 10, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LowOnSpace(c.space, c.extra), c.low) << c.space.free << "/" << c.space.total << " - " << c.extra;
}

TEST(KeepSettingTest, TheEnvironmentWinsOverTheConfigurationFile) {
    const TTempDir config;
    fs::create_directories(config / "glyphmill");
    const std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    const struct {
        const char* file;  // nullptr: no file
        const char* env;   // nullptr: unset
        bool enabled;
    } cases[] = {
        {nullptr, nullptr, true},
        {"keep-originals = no\n", nullptr, false},
        {"# comment\nkeep-originals=off\n", nullptr, false},
        {"keep-originals = yes\n", nullptr, true},
        {nullptr, "0", false},
        {nullptr, "no", false},
        {"keep-originals = no\n", "1", true},
        {"keep-originals = yes\n", "off", false},
        {nullptr, "maybe", true},
    };
    for (const auto& c : cases) {
        fs::remove(config / "glyphmill" / "glyphmill.conf");
        if (c.file)
            std::ofstream(config / "glyphmill" / "glyphmill.conf") << c.file;
        if (c.env)
            ::setenv("GLYPHMILL_KEEP_ORIGINALS", c.env, 1);
        else
            ::unsetenv("GLYPHMILL_KEEP_ORIGINALS");
        EXPECT_EQ(KeepingOriginalsEnabled(), c.enabled) << (c.file ? c.file : "-") << " / " << (c.env ? c.env : "-");
    }
    ::unsetenv("GLYPHMILL_KEEP_ORIGINALS");
    if (saved.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_P(HistoryKeepWayTest, ASecondConversionOfTheSameFilesIsCaught) {
    WriteBytes(dir / "a", TBytes{0x80, 0x81});
    WriteBytes(dir / "b", TBytes{0x82});
    WriteBytes(dir / "c", TBytes{0x83});
    Run(CodePage(cpDosToWin));
    WriteBytes(dir / "b", TBytes{0x84});  // changed since
    const auto start = ListRuns(Folder().Get()).at(0).start;
    const TFd folder = Folder();
    {
        const TConvertedAlready already(folder.Get());
        EXPECT_EQ(already.Find("a", CodePage(cpDosToWin)), start);
        EXPECT_EQ(already.Find("b", CodePage(cpDosToWin)), std::nullopt);
        EXPECT_EQ(already.Find("a", CodePage(cpDosToKoi)), std::nullopt) << "another conversion is not a repeat";
        EXPECT_EQ(already.Find("missing", CodePage(cpDosToWin)), std::nullopt);
        EXPECT_EQ(ConvertedAlreadyReason(start), "converted already by the run of " + RunDate(start));
        // The replacement fields count only while Replace is ticked: the window shows "000" in
        // them, the command leaves them empty, and both convert alike.
        TConvertOptions fields = CodePage(cpDosToWin);
        fields.ReplaceFromText = fields.ReplaceToText = "000";
        EXPECT_EQ(already.Find("a", fields), start);
        fields.ReplaceEnabled = true;
        EXPECT_EQ(already.Find("a", fields), std::nullopt) << "a replacement is another conversion";
    }
    Undo();
    const TConvertedAlready afterUndo(folder.Get());
    EXPECT_EQ(afterUndo.Find("a", CodePage(cpDosToWin)), std::nullopt) << "an undone run converted nothing";
}

// A newer run that took a file's change back (undone), or recorded the file and then left it as it
// was (its rename failed, or it was killed first), does not hide the run whose output the file holds.
TEST_F(HistoryTest, AnOlderRunsOutputIsFoundPastANewerRunThatLeftTheFile) {
    WriteBytes(dir / "a", TBytes{0x80, 0x81});
    Run(CodePage(cpDosToWin));
    const auto first = ListRuns(Folder().Get()).at(0).start;
    Run(CodePage(cpWinToKoi));
    Undo();
    {
        const TFd folder = Folder();
        EXPECT_EQ(TConvertedAlready(folder.Get()).Find("a", CodePage(cpDosToWin)), first) << "past an undone run";
    }
    // A run with the same options that recorded "a" as converted to what it holds now, and then
    // failed it: its record is not an output.
    const std::string hash = HashText(HashFileAt(Folder().Get(), "a"));
    const std::string id = "20991231-000000-000001";
    TRunRecord run;
    run.id = id;
    run.start = 4102358400;
    run.settings = CodePage(cpDosToWin);
    TFileRecord converted{"a", 2, "0123456789abcdef", hash, TRecordResult::Converted, TKeptBy::None, ""};
    TFileRecord failed{"a", 2, "", "", TRecordResult::Failed, TKeptBy::None, "cannot rename"};
    std::ofstream journal(dir / ".glyphmill" / "journal", std::ios::app);
    journal << BeginLine(run) << '\n' << ReplacedLine(id, {converted}) << '\n';
    journal.flush();
    {
        const TFd folder = Folder();
        EXPECT_EQ(TConvertedAlready(folder.Get()).Find("a", CodePage(cpDosToWin)), run.start) << "recorded as converted";
    }
    for (const auto& line : EndLines(run, {failed}))
        journal << line << '\n';
    journal.flush();
    const TFd folder = Folder();
    EXPECT_EQ(TConvertedAlready(folder.Get()).Find("a", CodePage(cpDosToWin)), first) << "past a failed record";
}

// A run's end with many files (all failed, say) goes in short lines and reads back whole.
TEST_F(HistoryTest, ARunsEndOfManyFilesIsWrittenInShortLinesAndReadBackWhole) {
    WriteBytes(dir / "a", TBytes{0x80});
    Run(CodePage(cpDosToWin));
    TRunRecord run;
    run.id = "20991231-000000-000002";
    run.start = run.end = 4102358400;
    std::vector<TFileRecord> files;
    for (int i = 0; i < 2500; ++i)
        files.push_back({"f" + std::to_string(i), 1, "", "", TRecordResult::Failed, TKeptBy::None, "failed"});
    const auto lines = EndLines(run, files);
    EXPECT_GE(lines.size(), 3u);
    {
        std::ofstream journal(dir / ".glyphmill" / "journal", std::ios::app);
        journal << BeginLine(run) << '\n';
        for (const auto& line : lines) {
            EXPECT_LE(nlohmann::json::parse(line).at("files").size(), 1024u);
            journal << line << '\n';
        }
    }
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[1].finished);
    ASSERT_EQ(runs[1].files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(runs[1].files[i].name, files[i].name);
        EXPECT_EQ(runs[1].files[i].result, TRecordResult::Failed);
    }
    EXPECT_EQ(LastUndoableRun(Folder().Get())->id, runs[0].id) << "a run that converted nothing is no run to undo";
}

// A run in which no byte changes (no conversion chosen) is not a run to undo: it keeps no original,
// writes no line, and retires none of the three runs kept. A run whose first files stay as they
// were and whose later ones change is recorded whole, the unchanged files included.
TEST_P(HistoryKeepWayTest, ARunThatChangesNoByteLeavesNoTraceAndRetiresNothing) {
    WriteBytes(dir / "a", TBytes{0x80});
    for (int i = 0; i < 3; ++i)
        Run(CodePage(i % 2 ? cpWinToDos : cpDosToWin));
    const auto kept = ListRuns(Folder().Get());
    ASSERT_EQ(kept.size(), 3u);
    const auto folders = RunFolders();
    for (int i = 0; i < 2; ++i)
        Run(CodePage(cpNone));
    EXPECT_EQ(ListRuns(Folder().Get()).size(), 3u);
    EXPECT_EQ(RunFolders(), folders);
    EXPECT_EQ(LastUndoableRun(Folder().Get())->id, kept.back().id);

    WriteBytes(dir / "0", TBytes{'x'});  // converted first, and left as it was
    Run(CodePage(cpWinToDos));
    const auto runs = ListRuns(Folder().Get());
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(RunFolders(), (std::vector<std::string>{kept[1].id, kept[2].id, runs[3].id}));
    const TUndoReport undo = Undo();
    EXPECT_EQ(undo.restored, 2u);
    EXPECT_EQ(undo.notKept, 0u);
    EXPECT_EQ(ReadBytes(dir / "a"), Converted(TBytes{0x80}, CodePage(cpDosToWin)));
    {
        // A file the run left as it was is no repeat: converting it again changes nothing.
        WriteBytes(dir / "b", TBytes{0x80});
        Run(CodePage(cpDosToWin));
        const TFd folder = Folder();
        const TConvertedAlready already(folder.Get());
        EXPECT_EQ(already.Find("b", CodePage(cpDosToWin)), ListRuns(folder.Get()).back().start);
        EXPECT_EQ(already.Find("0", CodePage(cpDosToWin)), std::nullopt);
    }
}

// A history folder that is another file system mounted in the folder takes no file by swap or
// link: each original is copied, and the run converts every file.
TEST_P(HistoryKeepWayTest, AHistoryOnAnotherFileSystemKeepsCopies) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "mounting needs root";
    const auto history = dir / ".glyphmill";
    fs::create_directory(history);
    if (std::system(("mount -t tmpfs -o mode=0700 none '" + history.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    for (int i = 0; i < 3; ++i)
        WriteBytes(dir / ("f" + std::to_string(i)), TBytes{0x80, static_cast<std::uint8_t>(0x81 + i)});
    Run(CodePage(cpDosToWin));
    EXPECT_EQ(host.Messages().back(), "message Directory Succesfully Converted!");
    const auto runs = ListRuns(Folder().Get());
    std::vector<TBytes> kept;
    if (runs.size() == 1)
        for (int i = 0; i < 3; ++i)
            kept.push_back(ReadBytes(history / "runs" / runs[0].id / ("f" + std::to_string(i))));
    EXPECT_EQ(std::system(("umount '" + history.string() + "'").c_str()), 0);
    ASSERT_EQ(runs.size(), 1u);
    for (const auto& file : runs[0].files)
        EXPECT_TRUE(file.kept == TKeptBy::Copy || file.kept == TKeptBy::Reflink) << file.name;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBytes(dir / ("f" + std::to_string(i))), (TBytes{0xC0, static_cast<std::uint8_t>(0xC1 + i)}));
        EXPECT_EQ(kept[static_cast<std::size_t>(i)], (TBytes{0x80, static_cast<std::uint8_t>(0x81 + i)}));
    }
}

// A swap is chosen where a crash cannot split it: on ext4 with a journal and on tmpfs, not on ext4
// without one. Each file system is mounted for the test where the machine lets it (root, loop
// devices).
TEST(SwapKeepingTest, ASwapIsChosenOnlyWhereACrashCannotSplitIt) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "mounting needs root";
    const struct {
        const char* what;
        const char* make;  // the image's mkfs, or null for a tmpfs
        bool swap;
    } cases[] = {{"tmpfs", nullptr, true},
                 {"ext4 with a journal", "mkfs.ext4 -F -q", true},
                 {"ext4 without a journal", "mkfs.ext4 -F -q -O ^has_journal", false}};
    int mounted = 0;
    for (const auto& c : cases) {
        const TTempDir root;
        const auto mount = root / "mnt";
        fs::create_directory(mount);
        std::string command = "mount -t tmpfs none '" + mount.string() + "' 2>/dev/null";
        if (c.make)
            command = "truncate -s 16M '" + (root / "image").string() + "' && " + c.make + " '" +
                      (root / "image").string() + "' >/dev/null 2>&1 && mount -o loop '" + (root / "image").string() +
                      "' '" + mount.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::cout << "[ skipped  ] " << c.what << ": cannot be mounted here\n";
            continue;
        }
        ++mounted;
        {
            const TFd fd = OpenFolder(mount.string());
            EXPECT_EQ(KeepBySwap(fd.Get(), TKeepWay::Chosen), c.swap) << c.what;
            EXPECT_FALSE(KeepBySwap(fd.Get(), TKeepWay::Link)) << c.what;
            EXPECT_TRUE(KeepBySwap(fd.Get(), TKeepWay::Swap)) << c.what << ": the kernel swaps on every one of these";
            std::vector<std::string> left = NamesIn(mount);
            std::erase(left, "lost+found");
            EXPECT_EQ(left, std::vector<std::string>{}) << c.what << ": the check's files are left";
        }
        EXPECT_EQ(std::system(("umount '" + mount.string() + "'").c_str()), 0) << c.what;
    }
    if (mounted == 0)
        GTEST_SKIP() << "no file system could be mounted here";
}

// The question Start asks: the counts, each part in its number, the runs' dates.
TEST(RunCheckTest, QuestionInWords) {
    const std::int64_t first = 1'800'000'000, second = first + 3600;
    const auto files = [](std::initializer_list<const char*> names) {
        return std::set<std::string>(names.begin(), names.end());
    };
    const struct {
        std::size_t files;
        std::set<std::string> convertedAlready;
        std::vector<std::int64_t> runs;
        std::vector<std::pair<std::string, std::size_t>> targets;
        std::set<std::string> notSource;
        std::string expected;
        std::set<std::string> losesLetters = {};
    } cases[] = {
        {3000, files({"a", "b"}), {first}, {{"Windows-1251", 4}}, {},
         "2 of 3000 files were converted already by the run of " + RunDate(first) +
             " with these options; 4 look like Windows-1251 already."},
        {5, files({"a"}), {first, second}, {}, files({"k"}),
         "1 of 5 files was converted already by the runs of " + RunDate(first) + " and " + RunDate(second) +
             " with these options; 1 does not look like DOS 866."},
        {1, {}, {}, {{"Windows-1251", 1}}, {}, "1 of 1 file looks like Windows-1251 already."},
        {9, {}, {}, {{"Windows-1251", 2}, {"KOI8-R", 1}}, files({"x", "y"}),
         "2 of 9 files look like Windows-1251 already; 1 looks like KOI8-R already; 2 do not look like DOS 866."},
        {4, {}, {}, {}, {}, ""},
        {6, {}, {}, {}, {}, "2 of 6 files would lose letters.", files({"u", "v"})},
        {6, {}, {}, {}, files({"k"}), "1 of 6 files does not look like DOS 866; 1 would lose letters.", files({"u"})},
    };
    for (const auto& c : cases) {
        TRunCheck check;
        check.files = c.files;
        check.convertedAlready = c.convertedAlready;
        check.runs = c.runs;
        check.targetLayouts = c.targets;
        for (const auto& [layout, n] : c.targets)
            for (std::size_t i = 0; i < n; ++i)
                check.alreadyTarget.insert(layout + std::to_string(i));
        check.notSource = c.notSource;
        check.losesLetters = c.losesLetters;
        check.sources = "DOS 866";
        EXPECT_EQ(RunCheckQuestion(check), c.expected) << c.expected;
        EXPECT_EQ(check.Empty(), c.expected.empty()) << c.expected;
    }
}

TEST(RunWordsTest, OptionsAndQuestionInWords) {
    TConvertOptions replace;
    replace.ReplaceEnabled = true;
    replace.ReplaceFromText = " 24";
    replace.ReplaceToText = "";
    replace.RusToFargus = true;
    EXPECT_EQ(OptionsInWords(replace), "RUS; 7Wolf; LevCorp -> Fargus, Replace 24 = 0");
    EXPECT_EQ(OptionsInWords(TConvertOptions{}), "no conversion");
    TRunRecord run;
    run.options = "DOS 866 -> WIN 1251";
    run.start = 1797343380;  // 2026-12-15 14:03 UTC
    run.files.resize(43);
    for (auto& f : run.files)
        f.result = TRecordResult::Converted;
    run.files[5].result = TRecordResult::Failed;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(UndoQuestion(run), "Undo the run of 2026-12-15 14:03 (DOS 866 -> WIN 1251, 42 files)?");
    ::unsetenv("TZ");
    ::tzset();
}


// The runs listed, and the run the undo button offers, come from the runs' own lines: an end line
// states its counts and how far back its begin line is, so the files' lines between are not read
// (a line that is no record among them goes uncounted). Where the journal does not allow that
// (written before the counts, a distance that leads to no begin line), it is read from its start
// as before; a rewrite of the journal states each distance anew.
TEST_F(HistoryTest, RunsAreListedFromTheirOwnLines) {
    const auto ReadText = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto WriteText = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    WriteBytes(dir / "a", TBytes{0x80});
    Run(CodePage(cpDosToWin));
    const fs::path journalPath = dir / ".glyphmill" / "journal";
    const std::string first = ReadText(journalPath);
    // Three runs of 500 converted files each, all kept but the middle run's; a line of no run inside
    // the second run.
    constexpr std::size_t kFiles = 500;
    std::string generated;
    std::vector<std::string> ids;
    for (int r = 0; r < 3; ++r) {
        TRunRecord run;
        run.id = "20991231-000000-00000" + std::to_string(r);
        ids.push_back(run.id);
        run.start = run.end = 4102358400 + r;
        run.settings = CodePage(cpDosToWin);
        run.options = "DOS 866 -> WIN 1251";
        run.beginAt = first.size() + generated.size();
        generated += BeginLine(run) + '\n';
        for (std::size_t i = 0; i < kFiles; ++i) {
            const TKeptBy kept = r == 1 ? TKeptBy::None : TKeptBy::Link;
            generated += ReplacedLine(run.id, {{"f" + std::to_string(i), 1, "0123456789abcdef", "0123456789abcdef",
                                                TRecordResult::Converted, kept, ""}}) + '\n';
            if (r == 1 && i == 7)
                generated += "not a record\n";
        }
        run.counts = TRunRecord::TCounts{kFiles, r == 1 ? 0 : kFiles};
        for (const auto& line : EndLines(run, {}, first.size() + generated.size()))
            generated += line + '\n';
        ASSERT_EQ(::mkdir((dir / ".glyphmill" / "runs" / run.id).c_str(), 0700), 0);
    }
    const auto withoutCounts = [](std::string text) {
        // Each is followed by another key: "end", "run".
        for (const char* key : {"\"begun\":", "\"converted\":", "\"keptOriginals\":"})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;)
                text.erase(at, text.find(',', at) - at + 1);
        return text;
    };
    std::string misled = generated;  // the last run's end line leads into the middle of a line
    const std::size_t begun = misled.rfind("\"begun\":") + 8;
    misled.replace(begun, misled.find(',', begun) - begun, std::to_string(kFiles * 50 + 3));
    struct TCase {
        const char* name;
        std::string journal;
        std::size_t ignored;  // 1: the journal was read from its start
    };
    const TCase cases[] = {
        {"with counts", generated, 0},
        {"written before the counts", withoutCounts(generated), 1},
        {"a distance that leads into a line", misled, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(journalPath, first + c.journal);
        const THistoryListing listing = ListHistory(Folder().Get());
        EXPECT_EQ(listing.ignoredLines, c.ignored);
        ASSERT_EQ(listing.runs.size(), 4u);
        const std::vector<bool> undoable{true, true, false, true};
        EXPECT_EQ(listing.undoable, undoable);
        EXPECT_EQ(listing.runs[0].Converted(), 1u);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(listing.runs[r + 1].id, ids[r]);
            EXPECT_EQ(listing.runs[r + 1].Converted(), kFiles);
            EXPECT_EQ(listing.runs[r + 1].options, "DOS 866 -> WIN 1251");
            EXPECT_TRUE(listing.runs[r + 1].files.empty());
        }
        EXPECT_EQ(LastUndoableRun(Folder().Get())->id, ids[2]);
        // Undone, the last run is no longer offered.
        WriteText(journalPath, first + c.journal + UndoneLine(ids[2], 4102358500) + '\n');
        EXPECT_EQ(LastUndoableRun(Folder().Get())->id, ids[0]) << "the middle run kept no original";
        EXPECT_TRUE(ListHistory(Folder().Get()).runs[3].undone);
    }
    // A rewrite drops the line of no run inside the second run: its distance is stated anew.
    WriteText(journalPath, first + generated);
    const struct stat folder = [&] {
        struct stat info {};
        ::stat(dir.Path().c_str(), &info);
        return info;
    }();
    const TFd history = OpenFolder((dir / ".glyphmill").string());
    RewriteJournal(history.Get(), {ids[1], ids[2]}, folder);
    // The end lines whose distance leads to their own run's begin line, of those that state one.
    const auto endsLeadingToTheirBegin = [](const std::string& text) {
        std::size_t leading = 0, stating = 0;
        for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
            next = text.find('\n', at);
            const auto line = nlohmann::json::parse(text.substr(at, next - at));
            if (!line.contains("begun"))
                continue;
            ++stating;
            const std::size_t begin = at - line["begun"].get<std::size_t>();
            const auto first = nlohmann::json::parse(text.substr(begin, text.find('\n', begin) - begin));
            leading += first.contains("begin") && first["run"] == line["run"] && line.contains("converted");
        }
        return std::pair{leading, stating};
    };
    EXPECT_EQ(endsLeadingToTheirBegin(ReadText(journalPath)), std::pair(std::size_t{2}, std::size_t{2}));
    const THistoryListing rewritten = ListHistory(Folder().Get());
    ASSERT_EQ(rewritten.runs.size(), 2u);
    EXPECT_EQ(rewritten.runs[0].Converted(), kFiles);
    // A real run's end states them too.
    Run(CodePage(cpWinToDos));
    EXPECT_EQ(endsLeadingToTheirBegin(ReadText(journalPath)), std::pair(std::size_t{3}, std::size_t{3}));
    const THistoryListing real = ListHistory(Folder().Get());
    EXPECT_EQ(real.runs.back().Converted(), 1u);
    EXPECT_TRUE(real.undoable.back());
}

}  // namespace
}  // namespace glyphmill
