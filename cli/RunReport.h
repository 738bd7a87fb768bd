// What a run tells its user: per file a JSON record or, for a person, a line for each failure
// (and each file of a dry run), then the totals. Files are reported in the order of the walk,
// whatever order the workers finish them in.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Console.h"
#include "ConvertFile.h"
#include "ExitStatus.h"

namespace glyphmill::cli {

struct TReportSettings {
    bool json = false;
    bool quiet = false;
    bool dryRun = false;
};

// One file's line of the report.
struct TFileReport {
    std::string path;  // as shown to the user
    TFileOutcome outcome;
    // Not converted because it was not detected as the source (convert --only-detected); the
    // reason says what it was detected as.
    bool skipped = false;
    std::string skipReason;
    // What the file was detected as, when detected: now, and after the conversion (dry run only).
    std::string detected, detectedAfter;
    std::vector<std::string> warnings;  // the preview's, in a dry run
    // Whether the original was kept in the folder's history; unset when the run keeps none.
    std::optional<bool> originalKept;
};

struct TTotals {
    std::uint64_t files = 0, converted = 0, unchanged = 0, failed = 0, skipped = 0;
    // Stopped midway by a signal, and so left as they were.
    std::uint64_t stopped = 0;
    std::uint64_t bytes = 0, changed = 0;
    std::uint64_t folderErrors = 0;
    std::uint64_t originalsKept = 0;
};

class TRunReport {
public:
    TRunReport(TConsole& console, const TReportSettings& settings);

    void Begin();
    // Any thread; `sequence` numbers the files 0, 1, 2, ... in the order of the walk.
    void FileDone(std::uint64_t sequence, TFileReport file);
    // A file the run took but never started, because it was stopped: not reported.
    void FileLeft(std::uint64_t sequence);
    // A folder that could not be opened, locked, listed or synced. A folder counts once, whatever
    // else goes wrong in it.
    void FolderFailed(const std::string& path, const std::string& reason);
    // A folder converted without its usual safety net: no original kept, or the run not recorded.
    void FolderNote(const std::string& path, const std::string& note);
    // After the last file; returns the exit status. `stopSignal`: the signal that stopped the run,
    // or 0.
    TExitStatus End(int stopSignal = 0);

    TTotals Totals() const;

private:
    // The files waiting whose turn has come.
    void EmitInOrder();
    void Emit(const TFileReport& entry);

    TConsole& console_;
    TReportSettings settings_;
    mutable std::mutex mutex_;
    // Empty for a file left.
    std::map<std::uint64_t, std::optional<TFileReport>> waiting_;
    std::uint64_t next_ = 0;
    bool firstRecord_ = true;
    std::vector<std::pair<std::string, std::string>> folderErrors_;
    std::set<std::string> failedFolders_;
    std::vector<std::pair<std::string, std::string>> folderNotes_;
    TTotals totals_;
};

}  // namespace glyphmill::cli
