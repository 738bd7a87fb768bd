// The journal of a folder's runs, .glyphmill/journal: one JSON line per run, appended and synced
// when the run ends, and one per undo. A torn last line (a crash while writing) is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "ConvertOptions.h"

namespace glyphmill {

struct TFileRecord {
    std::string name;
    std::uint64_t size = 0;
    std::string before;  // content hash before and after, HashText; empty unless converted
    std::string after;
    std::string result;  // "converted", "failed", "stopped"
    std::string kept;    // KeptByText: "link", "reflink", "copy", or "" when no original is kept
    std::string reason;  // why it failed, or why no original was kept
};

struct TRunRecord {
    std::string id;
    std::int64_t start = 0;  // seconds since the epoch
    std::int64_t end = 0;
    std::string options;        // in words, as the user saw them
    TConvertOptions settings;   // the same, to compare a later run's with
    std::string keeping;        // empty when originals were kept; else why nothing was
    bool stopped = false;
    std::vector<TFileRecord> files;
    // From the journal's later lines: set once the run was undone.
    bool undone = false;

    std::size_t Converted() const;
};

// Every run in the journal of the history folder historyFd, oldest first, with undone marked.
// No journal reads as no runs. Throws std::system_error when it cannot be read.
std::vector<TRunRecord> ReadJournal(int historyFd);

// Appends one line and syncs it; the journal is created (mode 0600, owned as owner) when missing.
void AppendRunRecord(int historyFd, const TRunRecord& run, const struct stat& owner);
void AppendUndoneRecord(int historyFd, const std::string& id, std::int64_t when, const struct stat& owner);

}  // namespace glyphmill
