// Finishes the runs that a kill or a crash cut short, so that undo and the next run find them
// whole: originals kept of files the run never replaced go, and the run's end is recorded.
#pragma once

#include <sys/stat.h>

#include "Journal.h"

namespace glyphmill {

// For every run of `journal` whose end is not recorded: in its store under runsFd (which may be
// -1), removes what no replaced file needs, then appends its end through `writer` and marks it
// finished in `journal`. Needs the folder lock. Throws std::system_error or EUntrustedHistory.
void FinishCutShortRuns(int dirFd, int runsFd, TJournal& journal, TJournalWriter& writer, const struct stat& folder);

}  // namespace glyphmill
