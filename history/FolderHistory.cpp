/*
 * Opens a folder's history in two steps, the store first and then its journal through the store's
 * descriptor; a folder without history skips the second and yields an empty journal.
 */
#include "FolderHistory.h"

#include "HistoryStore.h"

namespace glyphmill {

namespace {

// The folder's history open, its journal not yet read.
THistory OpenStore(int dirFd) {
    THistory h;
    // Comes first: both opens below and the journal's reading are given this stat.
    if (::fstat(dirFd, &h.folder) != 0)
        ThrowErrno("stat folder");
    h.history = OpenPrivateFolder(dirFd, kHistoryFolder, false, h.folder);
    if (h.history)
        h.runs = OpenPrivateFolder(h.history.Get(), kRunsFolder, false, h.folder);
    return h;
}

}  // namespace

THistory OpenHistory(int dirFd, TJournalFiles files, const TFileSink& sink) {
    THistory h = OpenStore(dirFd);
    if (h.history)
        h.journal = ReadJournal(h.history.Get(), h.folder, files, sink);
    return h;
}

THistory OpenHistoryRuns(int dirFd) {
    THistory h = OpenStore(dirFd);
    if (h.history)
        h.journal = ReadJournalRuns(h.history.Get(), h.folder);
    return h;
}

// Loads the file records of the runs too, TJournalFiles::All being the default; OpenHistoryRuns
// only counts them.
std::vector<TRunRecord> ListRuns(int dirFd) { return OpenHistory(dirFd).journal.runs; }

}  // namespace glyphmill
