// Takes a folder's last run back: every file that still holds exactly what the run wrote gets its
// kept original back by one atomic rename; a file changed since is left as it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
    Restored,  // the name holds the original again
    Changed,   // changed, removed or replaced since the run: kept as it is
    NotKept,   // the run kept no original of it
};

struct TUndoReport {
    bool found = false;  // false: there was no run to undo
    TRunRecord run;
    std::size_t restored = 0;
    std::size_t changed = 0;
    std::size_t notKept = 0;
    std::vector<std::pair<std::string, TUndoFileResult>> files;
};

// Every run in the folder's journal, oldest first; none when the folder has no history.
std::vector<TRunRecord> ListRuns(int dirFd);

// The run an undo would take back now: the newest one not yet undone whose store is still there.
std::optional<TRunRecord> LastUndoableRun(int dirFd);

// Undoes that run, holding the folder lock (EFolderBusy when a run holds it). Safe to interrupt
// at any instant: every name holds a whole content, and running it again completes it. Throws
// std::system_error when a file cannot be put back.
TUndoReport UndoLastRun(int dirFd, TUndoHost& host);

// "Undo the run of 2026-12-15 14:03 (DOS 866 -> WIN 1251, 42 files)?"
std::string UndoQuestion(const TRunRecord& run);
// "Run undone: 42 files restored." and its variants.
std::string UndoMessage(const TUndoReport& report);
// "restored", "changed since the run: kept as it is", "no original kept".
std::string UndoFileText(TUndoFileResult result);

}  // namespace glyphmill
