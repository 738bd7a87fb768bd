// Takes a folder's last run back: every file that still holds exactly what the run wrote gets its
// kept original back by one atomic rename, once the kept original is checked against the journal;
// a file changed since is left as it is. A history someone else could have written is not used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FolderHistory.h"
#include "Journal.h"

namespace glyphmill {

// The progress of an undo, as a front end shows it; both in percent, 0 to 100.
class TUndoHost {
public:
    virtual ~TUndoHost() = default;
    virtual void SetFileProgress(int /*percent*/) {}
    virtual void SetTotalProgress(int /*percent*/) {}
    virtual void ProcessEvents() {}
};

enum class TUndoFileResult {
    Restored,      // the name holds the original again
    Changed,       // changed or replaced since the run: kept as it is
    NotKept,       // the run kept no original of it
    Deleted,       // removed since the run: not restored
    KeptMismatch,  // the kept original is not what the run kept: the current file stays
    Failed,        // could not be restored now (reason says why); undo again to finish
};

struct TUndoFile {
    std::string name;
    TUndoFileResult result = TUndoFileResult::Restored;
    std::string reason;  // for KeptMismatch and Failed
};

struct TUndoReport {
    bool found = false;  // false: there was no run to undo
    // Set when the folder's history cannot be trusted: nothing was changed.
    std::string untrusted;
    TRunRecord run;
    std::size_t restored = 0;
    std::size_t changed = 0;
    std::size_t notKept = 0;
    std::size_t deleted = 0;
    std::size_t mismatched = 0;
    std::size_t failed = 0;
    // Whether the run is now marked undone: only when no file failed.
    bool undone = false;
    std::vector<TUndoFile> files;
};

// The folder's runs as `undo --list` shows them.
struct THistoryListing {
    std::vector<TRunRecord> runs;  // oldest first
    std::vector<bool> undoable;    // per run: not undone, and its kept originals still there
    std::size_t ignoredLines = 0;  // journal lines ignored as torn or not following the rules
    std::string untrusted;         // why the history cannot be trusted; then nothing else is read
};
THistoryListing ListHistory(int dirFd);

// The run an undo would take back now: the newest one not yet undone whose store is still there;
// none when the history cannot be trusted.
std::optional<TRunRecord> LastUndoableRun(int dirFd);

// Undoes that run, holding the folder lock (EFolderBusy when a run holds it). Safe to interrupt
// at any instant: every name holds a whole content, and running it again completes it. A file
// that cannot be put back is reported with its reason and the others go on.
TUndoReport UndoLastRun(int dirFd, TUndoHost& host);

// "Undo the run of 2026-12-15 14:03 (DOS 866 -> WIN 1251, 42 files)?"
std::string UndoQuestion(const TRunRecord& run);
// "Run undone: 42 files restored." and its variants.
std::string UndoMessage(const TUndoReport& report);
// "restored", "changed since the run: kept as it is", "no original kept: kept as it is", ...
std::string UndoFileText(const TUndoFile& file);
// "The folder's history cannot be trusted (...): nothing was undone."
std::string UntrustedHistoryText(const std::string& why);

}  // namespace glyphmill
