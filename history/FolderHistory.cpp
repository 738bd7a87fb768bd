#include "FolderHistory.h"

#include "HistoryStore.h"

namespace glyphmill {

THistory OpenHistory(int dirFd, TJournalFiles files, const TFileSink& sink) {
    THistory h;
    if (::fstat(dirFd, &h.folder) != 0)
        ThrowErrno("stat folder");
    h.history = OpenPrivateFolder(dirFd, kHistoryFolder, false, h.folder);
    if (!h.history)
        return h;
    h.runs = OpenPrivateFolder(h.history.Get(), kRunsFolder, false, h.folder);
    h.journal = ReadJournal(h.history.Get(), h.folder, files, sink);
    return h;
}

std::vector<TRunRecord> ListRuns(int dirFd) { return OpenHistory(dirFd).journal.runs; }

}  // namespace glyphmill
