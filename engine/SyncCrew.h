// Syncs a batch of files several at once, on a few threads kept for the life of the process: a run
// of many small files syncs a batch every few milliseconds, and threads started for each would
// cost more than they save.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace glyphmill {

class TSyncCrew {
public:
    explicit TSyncCrew(std::size_t helpers);
    TSyncCrew(const TSyncCrew&) = delete;
    TSyncCrew& operator=(const TSyncCrew&) = delete;
    ~TSyncCrew();

    // fdatasync of every fd, at most `atOnce` at a time (the calling thread one of them); returns
    // the first error, 0 when every one is synced. After an error no more are begun. Any thread;
    // the batches of several callers are synced side by side.
    int SyncAll(std::span<const int> fds, std::size_t atOnce);

private:
    struct TBatch;
    void Help();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<TBatch*> asks_;  // one a helper wanted by a batch
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

// The process's crew, started on first use.
TSyncCrew& SharedSyncCrew();

}  // namespace glyphmill
