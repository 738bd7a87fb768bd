#include "SyncCrew.h"

#include <algorithm>
#include <atomic>

#include <unistd.h>

#include "ConvertFile.h"

namespace glyphmill {

struct TSyncCrew::TBatch {
    std::span<const int> fds;
    std::atomic<std::size_t> next{0};
    std::atomic<int> error{0};
    std::size_t helping = 0;  // helpers at work on it, under the crew's mutex

    void Work() {
        for (std::size_t i; error.load(std::memory_order_relaxed) == 0 && (i = next++) < fds.size();) {
            if (::fdatasync(fds[i]) != 0) {
                int none = 0;
                error.compare_exchange_strong(none, errno);
            }
        }
    }
};

TSyncCrew::TSyncCrew(std::size_t helpers) {
    for (std::size_t i = 0; i < helpers; ++i)
        helpers_.emplace_back([this] { Help(); });
}

TSyncCrew::~TSyncCrew() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (auto& helper : helpers_)
        helper.join();
}

void TSyncCrew::Help() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !asks_.empty(); });
        if (stop_)
            return;
        TBatch* batch = asks_.front();
        asks_.pop_front();
        ++batch->helping;
        lock.unlock();
        batch->Work();
        lock.lock();
        --batch->helping;
        done_.notify_all();
    }
}

int TSyncCrew::SyncAll(std::span<const int> fds, std::size_t atOnce) {
    TBatch batch;
    batch.fds = fds;
    // The caller is one of those at work; the others are asked of the crew.
    const std::size_t atWork = std::min({std::max<std::size_t>(atOnce, 1), fds.size(), helpers_.size() + 1});
    const std::size_t asked = atWork > 0 ? atWork - 1 : 0;
    if (asked > 0) {
        {
            const std::lock_guard lock(mutex_);
            asks_.insert(asks_.end(), asked, &batch);
        }
        work_.notify_all();
    }
    batch.Work();
    if (asked > 0) {
        // The asks no helper took are withdrawn; those taken end once no file is left to begin.
        std::unique_lock lock(mutex_);
        std::erase(asks_, &batch);
        done_.wait(lock, [&batch] { return batch.helping == 0; });
    }
    return batch.error.load();
}

TSyncCrew& SharedSyncCrew() {
    static TSyncCrew crew(kSyncsAtOnce - 1);
    return crew;
}

}  // namespace glyphmill
