// A folder's history opened for reading: its store, its kept runs and its journal, as undo, the
// listing of runs and the check for files converted already read them.
#pragma once

#include <vector>

#include <sys/stat.h>

#include "Journal.h"
#include "Posix.h"

namespace glyphmill {

struct THistory {
    struct stat folder {};
    TFd history;  // closed when the folder has no history
    TFd runs;     // closed when no run keeps originals
    TJournal journal;
};

// The history of the folder open as dirFd, its journal read as ReadJournal reads it. Throws
// EUntrustedHistory or std::system_error.
THistory OpenHistory(int dirFd, TJournalFiles files = TJournalFiles::All, const TFileSink& sink = {});

// The same with its runs read as ReadJournalRuns reads them: without their files, counted.
THistory OpenHistoryRuns(int dirFd);

// Every run in the folder's journal, oldest first; none when the folder has no history. Throws
// EUntrustedHistory when the history is not to be trusted.
std::vector<TRunRecord> ListRuns(int dirFd);

}  // namespace glyphmill
