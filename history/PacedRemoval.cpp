#include "PacedRemoval.h"

#include <algorithm>

#include <fcntl.h>

#include "HistoryStore.h"

namespace glyphmill {

namespace {

// How many old originals the remover may remove ahead of the files the run has begun.
constexpr std::size_t kRemovalLead = 16;
// Once held back, the remover is woken when it can remove this many: a wake-up for each file
// cost the run more than the removals.
constexpr std::size_t kRemovalStretch = 64;

}  // namespace

void TPacedRemoval::Reset() {
    Finish();
    const std::lock_guard lock(mutex_);
    begun_ = removed_ = 0;
    wakeAt_ = kNotWaiting;
    released_ = false;
}

// Older runs leave the list at once, when the run first changes a file, under the folder lock;
// their files are removed by the thread, at the pace of the run. A store that cannot be removed
// now is tried again at the next run. A store the journal does not know (its run was killed before
// it changed a file, or its lines were dropped) can never be undone: it goes too.
void TPacedRemoval::Start(int runsFd, const std::string& current, const std::vector<TRunRecord>& known) {
    try {
        std::vector<std::string> ids;
        for (auto& id : ListRunFolders(runsFd)) {
            if (id == current)
                continue;
            if (std::any_of(known.begin(), known.end(), [&id](const TRunRecord& r) { return r.id == id; }))
                ids.push_back(std::move(id));
            else
                RetireRunFolder(runsFd, id);
        }
        for (std::size_t i = 0; i + (kRunsKept - 1) < ids.size(); ++i)
            RetireRunFolder(runsFd, ids[i]);
    } catch (const std::system_error&) {
    }
    {
        // Paced from this file on, not from the run's first.
        const std::lock_guard lock(mutex_);
        removed_ = begun_;
    }
    remover_ = std::thread([this, runs = TFd(::fcntl(runsFd, F_DUPFD_CLOEXEC, 0))] {
        try {
            if (runs)
                RemoveRetiredRuns(runs.Get(), [this] { Pace(); });
        } catch (const std::system_error&) {
        }
    });
}

void TPacedRemoval::FileBegun() {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        wake = ++begun_ == wakeAt_;
    }
    if (wake)
        changed_.notify_all();
}

// Frees the old originals no faster than the run replaces files, as a run keeping nothing frees
// each original at its rename: a burst of freed inodes at the start would make every file system
// that avoids reusing fresh ones (ext4 without a journal) search past all of them for each new file.
void TPacedRemoval::Pace() {
    std::unique_lock lock(mutex_);
    if (!released_ && removed_ >= begun_ + kRemovalLead) {
        wakeAt_ = removed_ + kRemovalStretch - kRemovalLead;
        changed_.wait(lock, [this] { return released_ || begun_ >= wakeAt_; });
        wakeAt_ = kNotWaiting;
    }
    ++removed_;
}

void TPacedRemoval::Release() {
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void TPacedRemoval::Finish() {
    Release();
    if (remover_.joinable())
        remover_.join();
}

}  // namespace glyphmill
