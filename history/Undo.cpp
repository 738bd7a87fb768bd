#include "Undo.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ContentHash.h"
#include "FolderLock.h"
#include "HistoryStore.h"
#include "Percent.h"
#include "Posix.h"
#include "RunWords.h"

namespace glyphmill {

namespace {

struct THistory {
    TFd history;
    TFd runs;
    std::vector<TRunRecord> records;
};

THistory OpenHistory(int dirFd) {
    THistory h;
    const struct stat unused {};
    h.history = OpenPrivateFolder(dirFd, kHistoryFolder, false, unused);
    if (!h.history)
        return h;
    h.runs = OpenPrivateFolder(h.history.Get(), kRunsFolder, false, unused);
    h.records = ReadJournal(h.history.Get());
    return h;
}

bool Undoable(const THistory& h, const TRunRecord& run) {
    if (run.undone || !h.runs)
        return false;
    bool kept = false;
    for (const auto& f : run.files)
        kept = kept || (f.result == "converted" && !f.kept.empty());
    struct stat info {};
    return kept && ::fstatat(h.runs.Get(), run.id.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

const TRunRecord* FindUndoable(const THistory& h) {
    for (auto it = h.records.rbegin(); it != h.records.rend(); ++it)
        if (Undoable(h, *it))
            return &*it;
    return nullptr;
}

bool Exists(int dirFd, const std::string& name) {
    struct stat info {};
    return ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The name's current content hash when it is a regular file of the recorded size.
std::optional<std::string> CurrentHash(int dirFd, const TFileRecord& file, TUndoHost& host) {
    struct stat info {};
    if (::fstatat(dirFd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != file.size)
        return std::nullopt;
    // A file that cannot be read now ends the undo rather than pass for a changed one: running
    // undo again, once it can be read, still restores it.
    int shown = 0;
    return HashText(HashFileAt(dirFd, file.name, [&](std::uint64_t done, std::uint64_t size) {
        if (const int percent = Percent(done, size); percent != shown)
            host.SetFileProgress(shown = percent);
        host.ProcessEvents();
    }));
}

TUndoFileResult UndoFile(int dirFd, int runFd, const TFileRecord& file, TUndoHost& host) {
    const bool kept = Exists(runFd, file.name);
    const auto current = CurrentHash(dirFd, file, host);
    if (current && *current == file.after && kept) {
        // One atomic step: the name holds the converted or the original content at every instant.
        if (::renameat(runFd, file.name.c_str(), dirFd, file.name.c_str()) != 0)
            ThrowErrno("Cannot put back \"" + file.name + "\"");
        return TUndoFileResult::Restored;
    }
    // An undo that was interrupted after this file already put it back, or a crash that lost
    // the run's rename: the name holds the original.
    if (current && *current == file.before)
        return TUndoFileResult::Restored;
    if (current && *current == file.after)
        return TUndoFileResult::NotKept;
    return TUndoFileResult::Changed;
}

}  // namespace

std::vector<TRunRecord> ListRuns(int dirFd) { return OpenHistory(dirFd).records; }

std::optional<TRunRecord> LastUndoableRun(int dirFd) {
    const THistory h = OpenHistory(dirFd);
    if (const TRunRecord* run = FindUndoable(h))
        return *run;
    return std::nullopt;
}

TUndoReport UndoLastRun(int dirFd, TUndoHost& host) {
    const TFolderLock lock(dirFd);
    const THistory h = OpenHistory(dirFd);
    TUndoReport report;
    const TRunRecord* run = FindUndoable(h);
    if (!run)
        return report;
    report.found = true;
    report.run = *run;
    const TFd runFd(::openat(h.runs.Get(), run->id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!runFd)
        ThrowErrno("Cannot open the run's kept originals");

    std::vector<const TFileRecord*> files;
    for (const auto& f : run->files)
        if (f.result == "converted")
            files.push_back(&f);
    host.SetTotalProgress(0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            host.SetTotalProgress(Percent(i, files.size()));
        const TFileRecord& file = *files[i];
        const TUndoFileResult result =
            file.kept.empty() ? TUndoFileResult::NotKept : UndoFile(dirFd, runFd.Get(), file, host);
        host.SetFileProgress(0);
        host.ProcessEvents();
        report.files.emplace_back(file.name, result);
        switch (result) {
        case TUndoFileResult::Restored: ++report.restored; break;
        case TUndoFileResult::Changed: ++report.changed; break;
        case TUndoFileResult::NotKept: ++report.notKept; break;
        }
    }
    // The renames are on disk before the journal says the run is undone.
    SyncFolderFd(dirFd, "Cannot save the restored folder to disk");
    struct stat owner {};
    if (::fstat(dirFd, &owner) != 0)
        ThrowErrno("stat folder");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    AppendUndoneRecord(h.history.Get(), run->id, now, owner);
    // An emptied store goes; one that still holds the originals of changed files stays until the
    // run leaves the last three.
    ::unlinkat(h.runs.Get(), run->id.c_str(), AT_REMOVEDIR);
    host.SetTotalProgress(0);
    return report;
}

std::string UndoQuestion(const TRunRecord& run) {
    const std::size_t n = run.Converted();
    return "Undo the run of " + RunDate(run.start) + " (" + run.options + ", " + std::to_string(n) +
           (n == 1 ? " file" : " files") + ")?";
}

std::string UndoMessage(const TUndoReport& report) {
    const auto files = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    std::string text = "Run undone: " + files(report.restored) + " restored";
    if (report.changed > 0)
        text += ", " + std::to_string(report.changed) + " changed since the run and kept as it is";
    if (report.notKept > 0)
        text += ", " + std::to_string(report.notKept) + " without a kept original and kept as it is";
    return text + ".";
}

std::string UndoFileText(TUndoFileResult result) {
    switch (result) {
    case TUndoFileResult::Restored: return "restored";
    case TUndoFileResult::Changed: return "changed since the run: kept as it is";
    case TUndoFileResult::NotKept: break;
    }
    return "no original kept: kept as it is";
}

}  // namespace glyphmill
