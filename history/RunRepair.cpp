/*
 * Goes through the journal's unfinished runs and settles each in a fixed order: it compares the
 * records with the folder, clears the store of what no record needs, syncs the store, and only
 * then appends the end lines. A kill before those lines leaves the run unfinished, so the next
 * call can repeat the work.
 */
#include "RunRepair.h"

#include <chrono>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "HistoryStore.h"

namespace glyphmill {

void FinishCutShortRuns(int dirFd, int runsFd, TJournal& journal, TJournalWriter& writer, const struct stat& folder) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (auto& run : journal.runs) {
        if (run.finished)
            continue;
        // Without a store the file records are still checked and the end still written; only the
        // clearing is skipped.
        const TFd store = runsFd >= 0 ? OpenRunFolder(runsFd, run.id, folder) : TFd();
        std::vector<TFileRecord> notReplaced;
        std::set<std::string> needed;
        for (auto& file : run.files) {
            if (file.result != TRecordResult::Converted)
                continue;
            // A file recorded just before its rename, and killed before it: the name still holds
            // the very inode that was linked into the store.
            struct stat info {};
            if (file.kept == TKeptBy::Link && file.keptInode != 0 &&
                ::fstatat(dirFd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                static_cast<std::uint64_t>(info.st_ino) == file.keptInode) {
                file.result = TRecordResult::Stopped;
                file.kept = TKeptBy::None;
                file.keptInode = 0;
                file.before.clear();
                file.after.clear();
                notReplaced.push_back(file);
            } else if (file.kept != TKeptBy::None) {
                // A name that is missing or holds another inode also lands here, so its original
                // is kept when in doubt.
                needed.insert(file.name);
            }
        }
        if (store) {
            // Links made ahead of files never reached, and copies never finished.
            for (const auto& name : ListNames(store.Get()))
                if (!needed.contains(name))
                    ::unlinkat(store.Get(), name.c_str(), 0);
            // The removals must be on disk before the journal calls the run finished, since
            // finished runs are skipped above.
            if (::fsync(store.Get()) != 0)
                ThrowErrno("sync run " + run.id);
        }
        run.end = now;
        run.stopped = true;
        // Counted after the loop above, so files just turned to Stopped are not counted as
        // converted.
        run.counts = run.CountFiles();
        for (const auto& line : EndLines(run, notReplaced, writer.End()))
            writer.Append(line);
        run.finished = true;
        if (store && needed.empty())
            ::unlinkat(runsFd, run.id.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace glyphmill
