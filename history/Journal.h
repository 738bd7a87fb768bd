// The journal of a folder's runs, .glyphmill/journal, one JSON object a line: a run's beginning,
// synced before its first file is replaced; its replaced files, synced before their renames; its
// end; and one line per undo. A line torn by a crash, or one that breaks the journal's rules (a
// name that is not a plain file name, a bad run id, a bad field), is ignored and counted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "ConvertOptions.h"
#include "Posix.h"

namespace glyphmill {

// What became of a file in a run: its name holds the run's output (Converted), or still holds the
// original because it failed or the run stopped before it.
enum class TRecordResult : std::uint8_t { Converted, Failed, Stopped };
// How a file's original was kept in the run's store, None when it was not.
enum class TKeptBy : std::uint8_t { None, Link, Reflink, Copy };

// As the journal writes them: "converted", "failed", "stopped"; "link", "reflink", "copy" and ""
// for None.
const char* RecordResultText(TRecordResult result);
const char* KeptByText(TKeptBy by);

struct TFileRecord {
    std::string name;
    std::uint64_t size = 0;
    std::string before;  // content hash before and after, HashText; empty unless converted
    std::string after;
    TRecordResult result = TRecordResult::Stopped;  // not reached until its end says otherwise
    TKeptBy kept = TKeptBy::None;
    std::string reason;  // why it failed, or why no original was kept
    std::uint64_t keptInode = 0;  // the kept original's inode; 0 when not recorded
};

struct TRunRecord {
    std::string id;
    std::int64_t start = 0;  // seconds since the epoch
    std::int64_t end = 0;
    std::string options;        // in words, as the user saw them
    TConvertOptions settings;   // the same, to compare a later run's with
    // The run was written when its settings converted otherwise than they do now: no later run
    // repeats it.
    bool olderMeaning = false;
    std::string keeping;        // empty when originals were kept; else why not all were
    bool stopped = false;
    std::vector<TFileRecord> files;
    // From the journal's later lines: whether the run's end was recorded (false: the run was cut
    // short by a kill or a crash), and whether it was undone.
    bool finished = true;
    bool undone = false;
    // Where the run's first line starts in the journal, in bytes; unknown for a run not read from
    // one or not yet written.
    std::optional<std::uint64_t> beginAt;
    // The run's files counted, as its end line states them: the files converted, and of those the
    // ones whose original was kept. Set when the runs are read without their files.
    struct TCounts {
        std::size_t converted = 0;
        std::size_t kept = 0;
    };
    std::optional<TCounts> counts;

    // From counts when set, else from files.
    std::size_t Converted() const;
    bool KeptAny() const;
    // The counts of files, as an end line states them.
    TCounts CountFiles() const;
};

struct TJournal {
    std::vector<TRunRecord> runs;  // oldest first
    std::size_t ignoredLines = 0;  // lines that were torn or broke the rules
};

// What ReadJournal holds of the runs' files: all, or none (a journal of many files' runs takes
// much memory whole; the sink then sees each record as it is read).
enum class TJournalFiles : std::uint8_t { All, None };
// A file record of the run `runId`, in the journal's order: a later record of the same run and
// name replaces an earlier one (a file recorded before its rename that then failed).
using TFileSink = std::function<void(const std::string& runId, const TFileRecord& file)>;

// The journal of the history folder historyFd, read as a stream; no journal reads as no runs.
// The journal must pass CheckTrusted against `folder`, the converted folder's stat. Throws
// std::system_error when it cannot be read, EUntrustedHistory when it is not to be trusted.
TJournal ReadJournal(int historyFd, const struct stat& folder, TJournalFiles files = TJournalFiles::All,
                     const TFileSink& sink = {});

// The folder's runs without their files, for the listing of runs and the window's undo button: the
// journal is read from its end, from each run's end line straight to its begin line (the end line
// says how far back it is, how many files the run converted and kept), so that the files' lines
// between are never read. Where the journal does not allow it (journals written before the
// counts, a run cut short, a line not of this program), the part before is read from its start as
// ReadJournal reads it, and the counts come from the files. The lines ignored are counted among
// those read. Throws as ReadJournal.
TJournal ReadJournalRuns(int historyFd, const struct stat& folder);

// A read of the journal stopped because the program was asked to stop (see SetJournalReadStop).
class EJournalReadStopped : public std::runtime_error {
public:
    EJournalReadStopped() : std::runtime_error("the journal's reading was stopped") {}
};
// Asked between the blocks of a journal being read, on any thread: true ends the read with
// EJournalReadStopped, so that a journal grown without bound cannot hold a front end that was
// asked to stop (the command line's stop signals). Null, the default: never.
void SetJournalReadStop(bool (*stopAsked)());

// The lines a run writes.
std::string BeginLine(const TRunRecord& run);
std::string ReplacedLine(const std::string& id, const std::vector<TFileRecord>& files);
// The run's end with the files not recorded by its replaced lines (failed, stopped): the end line,
// after as many lines of the files as it takes to keep every line short. The end line states
// run.counts when set, and, when the run's beginAt is known and `at` is where these lines will
// start in the journal, how many bytes before the end line the run's begin line starts ("begun").
std::vector<std::string> EndLines(const TRunRecord& run, const std::vector<TFileRecord>& files,
                                  std::optional<std::uint64_t> at = std::nullopt);
std::string UndoneLine(const std::string& id, std::int64_t when);

// Appends lines to a folder's journal, each made durable before Append returns. Several threads
// may append at once: one sync then covers every line written before it.
class TJournalWriter {
public:
    // Opens the journal (created mode 0600, owned as `folder` when missing). Throws
    // std::system_error or EUntrustedHistory.
    TJournalWriter(int historyFd, const struct stat& folder);
    // Writes what is still held.
    ~TJournalWriter();
    TJournalWriter(const TJournalWriter&) = delete;
    TJournalWriter& operator=(const TJournalWriter&) = delete;
    void Append(const std::string& line);
    // The same in two steps: Write takes the line and returns its number; Sync
    // returns once that line (and every one before it) is written and durable.
    std::uint64_t Write(const std::string& line);
    void Sync(std::uint64_t line);
    // The number of the last line written.
    std::uint64_t Written();
    // Where the next line will start in the journal, in bytes.
    std::uint64_t End();

private:
    static constexpr std::size_t kUnwrittenLimit = 64 * 1024;
    // Writes the lines held; under mutex_.
    void Flush();

    TFd fd_;
    std::string unwritten_;  // whole lines, not yet written
    bool created_ = false;
    int historyFd_;
    std::mutex mutex_;
    std::condition_variable synced_;
    std::uint64_t written_ = 0;  // lines written, and of those made durable
    std::uint64_t durable_ = 0;
    std::uint64_t end_ = 0;  // the journal's size once every line taken is written
    bool syncing_ = false;
    int error_ = 0;  // a failed sync fails every later append
};

// Replaces the journal, in one atomic rename, by the lines of the runs named (their undo lines
// included), as they stand but for each end line's distance back to its begin line, stated anew.
// Throws std::system_error or EUntrustedHistory.
void RewriteJournal(int historyFd, const std::vector<std::string>& keptRuns, const struct stat& folder);

}  // namespace glyphmill
