// Converts the files of the walk's folders on a pool of worker threads. Each worker has its own
// byte table and host; each file is converted by the engine exactly as the window converts it,
// so the result does not depend on the number of workers. A folder is synced and its lock
// released when the last of its files is done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ConvertOptions.h"
#include "Layouts.h"
#include "FolderWalk.h"
#include "ProgressBar.h"
#include "Preview.h"
#include "RunReport.h"

namespace glyphmill::cli {

struct TRunSettings {
    TConvertOptions options;
    // A dry run goes through the preview: the engine's own dry run, and the detection of each file
    // now and after, with the warnings where the run would likely do harm.
    bool dryRun = false;
    unsigned jobs = 1;
    // Convert only the files detected as this layout; skip the others.
    std::optional<TLayout> onlyDetected;
    // Convert again the files that a run kept in the folder's history already converted with the
    // same options; without it they are skipped with that reason.
    bool force = false;
    // Keep each folder's originals in its history, as the window's Start does, so that the run
    // can be undone.
    bool keepOriginals = true;
    // The run's Stop: true leaves the file being converted as it was, starts no other file, and
    // ends each folder's run as stopped. Empty: never.
    std::function<bool()> stopRequested;
};

class TParallelRun {
public:
    // `progress` may be null.
    TParallelRun(const TRunSettings& settings, TRunReport& report, TProgressBar* progress);
    TParallelRun(const TParallelRun&) = delete;
    TParallelRun& operator=(const TParallelRun&) = delete;
    ~TParallelRun();

    // Queues the folder's files; waits while the queue is full, so that a large tree is never
    // held in memory as a whole. Once the run is stopped, queues nothing more.
    void Add(TFolderVisit&& visit);
    // Waits until every queued file is done.
    void Finish();

private:
    class TFolderRun;
    struct TTask {
        std::shared_ptr<TFolderRun> folder;
        TFileEntry file;
        std::uint64_t sequence;
    };
    void Work();
    bool StopRequested() const { return settings_.stopRequested && settings_.stopRequested(); }
    TFileReport Convert(const TTask& task, TFileHost& host, TByteTable& table, TFileSettings fileSettings);
    TFileReport Preview(const TTask& task, const TConversionPlan& plan);
    // "converted already by the run of DATE" when a kept run wrote the file's content with these
    // options, else empty.
    std::string ConvertedAlready(const TTask& task) const;

    TRunSettings settings_;
    TRunReport& report_;
    TProgressBar* progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TTask> queue_;
    std::size_t capacity_;
    bool closed_ = false;
    std::uint64_t nextSequence_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace glyphmill::cli
