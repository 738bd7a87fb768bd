// Removes the stores of runs older than the last three while a run converts its files, no faster
// than the run begins files: the run waits on fsync most of the time, so the removal costs it next
// to nothing, and no burst of freed inodes slows the files it creates.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Journal.h"

namespace glyphmill {

inline constexpr std::size_t kRunsKept = 3;

class TPacedRemoval {
public:
    TPacedRemoval() = default;
    TPacedRemoval(const TPacedRemoval&) = delete;
    TPacedRemoval& operator=(const TPacedRemoval&) = delete;
    ~TPacedRemoval() { Finish(); }

    // Before a run: nothing begun, nothing removed.
    void Reset();
    // Retires at once, under the folder lock, the stores of the runs older than the last ones
    // (`known`: the journal's runs, the current one `current` excepted) and any store the journal
    // does not know; then removes their files on a thread of its own, paced from this file on.
    void Start(int runsFd, const std::string& current, const std::vector<TRunRecord>& known);
    // Any thread: the run begins a file, which lets the removal go one original further.
    void FileBegun();
    // The files are done: the rest is removed at full speed.
    void Release();
    // Releases and waits for the removal to end.
    void Finish();

private:
    void Pace();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t begun_ = 0;
    std::size_t removed_ = 0;
    // While the remover waits: the number of files begun that lets it go on.
    static constexpr std::size_t kNotWaiting = std::numeric_limits<std::size_t>::max();
    std::size_t wakeAt_ = kNotWaiting;
    bool released_ = false;
    std::thread remover_;
};

}  // namespace glyphmill
