#include "Undo.h"

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ContentHash.h"
#include "FolderHistory.h"
#include "CountText.h"
#include "FolderLock.h"
#include "HistoryStore.h"
#include "KeepOriginal.h"
#include "Percent.h"
#include "Posix.h"
#include "RunRepair.h"
#include "RunWords.h"

namespace glyphmill {

namespace {

bool Undoable(const THistory& h, const TRunRecord& run) {
    if (run.undone || !h.runs)
        return false;
    struct stat info {};
    return run.KeptAny() && ::fstatat(h.runs.Get(), run.id.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

const TRunRecord* FindUndoable(const THistory& h) {
    for (auto it = h.journal.runs.rbegin(); it != h.journal.runs.rend(); ++it)
        if (Undoable(h, *it))
            return &*it;
    return nullptr;
}

// A reason in words, with the system's own message for a system error.
std::string ReasonOf(const std::exception& e) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        return system->code().message();
    return e.what();
}

TUndoFile UndoFile(int dirFd, int runFd, const TFileRecord& file, TUndoHost& host) {
    TUndoFile out{file.name, TUndoFileResult::Restored, {}};
    const auto set = [&](TUndoFileResult result, std::string reason = {}) {
        out.result = result;
        out.reason = std::move(reason);
        return out;
    };
    struct stat info {};
    if (::fstatat(dirFd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return set(TUndoFileResult::Deleted);
        return set(TUndoFileResult::Failed, std::generic_category().message(errno));
    }
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != file.size)
        return set(TUndoFileResult::Changed);
    int shown = 0;
    const auto progress = [&](std::uint64_t done, std::uint64_t size) {
        if (const int percent = Percent(done, size); percent != shown)
            host.SetFileProgress(shown = percent);
        host.ProcessEvents();
    };
    std::string current;
    try {
        current = HashText(HashFileAt(dirFd, file.name, progress));
    } catch (const std::exception& e) {
        return set(TUndoFileResult::Failed, ReasonOf(e));
    }
    if (current != file.after) {
        // An undo that was interrupted after this file already put it back, or a run killed
        // before its rename: the name holds the original.
        if (current == file.before)
            return set(TUndoFileResult::Restored);
        return set(TUndoFileResult::Changed);
    }

    // The kept original must be exactly what the run kept before it takes the name. Read, as the
    // run read it, without a new access time where this user may ask so: it goes back as it was.
    TFd kept = OpenBeneath(runFd, file.name, O_RDONLY | O_NONBLOCK | O_NOATIME);
    if (!kept && errno == EPERM)
        kept = OpenBeneath(runFd, file.name, O_RDONLY | O_NONBLOCK);
    if (!kept) {
        // A symbolic link in the store is nothing any run kept (a swap took it from the name, by
        // an older version of this program): the run can still be undone past it.
        if (errno == ELOOP)
            return set(TUndoFileResult::KeptMismatch, "the kept original is not the file the run kept");
        if (errno == ENOENT)
            // Put back by an undo that was interrupted, when the run changed no byte of it.
            return set(file.before == file.after ? TUndoFileResult::Restored : TUndoFileResult::KeptMismatch,
                       file.before == file.after ? "" : "the kept original is gone");
        return set(TUndoFileResult::Failed, std::generic_category().message(errno));
    }
    struct stat keptInfo {};
    if (::fstat(kept.Get(), &keptInfo) != 0)
        return set(TUndoFileResult::Failed, std::generic_category().message(errno));
    if (!S_ISREG(keptInfo.st_mode) ||
        (file.keptInode != 0 && static_cast<std::uint64_t>(keptInfo.st_ino) != file.keptInode))
        return set(TUndoFileResult::KeptMismatch, "the kept original is not the file the run kept");
    try {
        if (HashText(HashFile(kept.Get())) != file.before)
            return set(TUndoFileResult::KeptMismatch, "the kept original's content is not what the run read");
    } catch (const std::exception& e) {
        return set(TUndoFileResult::Failed, ReasonOf(e));
    }
    // One atomic step: the name holds the converted or the original content at every instant.
    if (::renameat(runFd, file.name.c_str(), dirFd, file.name.c_str()) == 0)
        return out;
    if (errno != EXDEV)
        return set(TUndoFileResult::Failed, std::generic_category().message(errno));
    // A store on another mount, whose originals the run copied there: copied back.
    try {
        RestoreByCopy(kept.Get(), keptInfo, runFd, dirFd, file.name);
    } catch (const std::exception& e) {
        return set(TUndoFileResult::Failed, ReasonOf(e));
    }
    return out;
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

THistoryListing ListHistory(int dirFd) {
    THistoryListing listing;
    try {
        THistory h = OpenHistoryRuns(dirFd);
        for (const auto& run : h.journal.runs)
            listing.undoable.push_back(Undoable(h, run));
        listing.runs = std::move(h.journal.runs);
        listing.ignoredLines = h.journal.ignoredLines;
    } catch (const EUntrustedHistory& e) {
        listing.untrusted = e.what();
    }
    return listing;
}

std::optional<TRunRecord> LastUndoableRun(int dirFd) {
    try {
        const THistory h = OpenHistoryRuns(dirFd);
        if (const TRunRecord* run = FindUndoable(h))
            return *run;
    } catch (const EUntrustedHistory&) {
    }
    return std::nullopt;
}

TUndoReport UndoLastRun(int dirFd, TUndoHost& host) {
    const TFolderLock lock(dirFd);
    TUndoReport report;
    THistory h;
    try {
        h = OpenHistory(dirFd);
        if (h.history && std::any_of(h.journal.runs.begin(), h.journal.runs.end(),
                                     [](const TRunRecord& r) { return !r.finished; })) {
            TJournalWriter writer(h.history.Get(), h.folder);
            FinishCutShortRuns(dirFd, h.runs ? h.runs.Get() : -1, h.journal, writer, h.folder);
        }
    } catch (const EUntrustedHistory& e) {
        report.untrusted = e.what();
        return report;
    }
    const TRunRecord* run = FindUndoable(h);
    if (!run)
        return report;
    report.found = true;
    report.run = *run;
    TFd runFd;
    try {
        runFd = OpenRunFolder(h.runs.Get(), run->id, h.folder);
    } catch (const EUntrustedHistory& e) {
        report.untrusted = e.what();
        report.found = false;
        return report;
    }
    if (!runFd)
        ThrowErrno("Cannot open the run's kept originals");

    std::vector<const TFileRecord*> files;
    for (const auto& f : run->files)
        if (f.result == TRecordResult::Converted)
            files.push_back(&f);
    host.SetTotalProgress(0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            host.SetTotalProgress(Percent(i, files.size()));
        const TFileRecord& file = *files[i];
        TUndoFile result = file.kept == TKeptBy::None ? TUndoFile{file.name, TUndoFileResult::NotKept, {}}
                                             : UndoFile(dirFd, runFd.Get(), file, host);
        host.SetFileProgress(0);
        host.ProcessEvents();
        switch (result.result) {
        case TUndoFileResult::Restored: ++report.restored; break;
        case TUndoFileResult::Changed: ++report.changed; break;
        case TUndoFileResult::NotKept: ++report.notKept; break;
        case TUndoFileResult::Deleted: ++report.deleted; break;
        case TUndoFileResult::KeptMismatch: ++report.mismatched; break;
        case TUndoFileResult::Failed: ++report.failed; break;
        }
        report.files.push_back(std::move(result));
    }
    // The renames are on disk before the journal says the run is undone.
    SyncFolderFd(dirFd, "Cannot save the restored folder to disk");
    host.SetTotalProgress(0);
    // A file that could not be put back now keeps the run open: undo again finishes it.
    if (report.failed > 0)
        return report;
    {
        TJournalWriter writer(h.history.Get(), h.folder);
        writer.Append(UndoneLine(run->id, Now()));
    }
    report.undone = true;
    // An emptied store goes; one that still holds the originals of changed files stays until the
    // run leaves the last three.
    ::unlinkat(h.runs.Get(), run->id.c_str(), AT_REMOVEDIR);
    return report;
}

std::string UndoQuestion(const TRunRecord& run) {
    const std::size_t n = run.Converted();
    return "Undo the run of " + RunDate(run.start) + " (" + run.options + ", " + CountText(n, "file", "files") + ")?";
}

std::string UndoMessage(const TUndoReport& report) {
    if (!report.untrusted.empty())
        return UntrustedHistoryText(report.untrusted);
    std::string text = (report.failed > 0 ? "Run not fully undone: " : "Run undone: ") +
                       CountText(report.restored, "file", "files") + " restored";
    if (report.changed > 0)
        text += ", " + std::to_string(report.changed) + " changed since the run and kept as it is";
    if (report.notKept > 0)
        text += ", " + std::to_string(report.notKept) + " without a kept original and kept as it is";
    if (report.deleted > 0)
        text += ", " + std::to_string(report.deleted) + " deleted since the run and not restored";
    if (report.mismatched > 0)
        text += ", " + std::to_string(report.mismatched) +
                " whose kept original does not match the run's record and kept as it is";
    if (report.failed > 0)
        text += ", " + std::to_string(report.failed) + " could not be restored (undo again to finish)";
    return text + ".";
}

std::string UndoFileText(const TUndoFile& file) {
    switch (file.result) {
    case TUndoFileResult::Restored: return "restored";
    case TUndoFileResult::Changed: return "changed since the run: kept as it is";
    case TUndoFileResult::Deleted: return "deleted since the run: not restored";
    case TUndoFileResult::KeptMismatch: return file.reason + ": kept as it is";
    case TUndoFileResult::Failed: return "not restored: " + file.reason;
    case TUndoFileResult::NotKept: break;
    }
    return "no original kept: kept as it is";
}

std::string UntrustedHistoryText(const std::string& why) {
    return "The folder's history cannot be trusted (" + why + "): nothing was undone.";
}

}  // namespace glyphmill
