// Links each file's original into the run's store ahead of its conversion, on a thread of its
// own and in the order the run takes the files, so that a file's conversion does not wait for its
// link and finds the file as the link left it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace glyphmill {

class TLinkAhead {
public:
    // Called on the linker's thread for the file at `order` once its link is in the store, before
    // WaitFor(order) returns.
    using TLinked = std::function<void(std::size_t order, const struct stat& kept)>;

    TLinkAhead() = default;
    TLinkAhead(const TLinkAhead&) = delete;
    TLinkAhead& operator=(const TLinkAhead&) = delete;
    ~TLinkAhead() { Stop(); }

    // Before a run: WaitFor returns at once until Start.
    void Reset();
    // Links names[i] of the folder dirFd as runFd/names[i], for i = 0, 1, ... `names` must outlive
    // the thread.
    void Start(int dirFd, int runFd, const std::vector<const std::string*>& names, TLinked linked);
    // Any thread: returns once the file at `order` has been tried (or every file, or the linker
    // stopped).
    void WaitFor(std::size_t order);
    // Any thread: no more links are made; the files not reached yet are kept as their turn comes.
    void RequestStop() { stop_ = true; }
    // Stops and waits for the thread.
    void Stop();

private:
    static constexpr std::size_t kAllLinked = std::numeric_limits<std::size_t>::max();
    void Run(int dirFd, int runFd, std::vector<const std::string*> names, TLinked linked);

    std::mutex mutex_;
    std::condition_variable changed_;
    // Files before linked_ have been tried.
    std::size_t linked_ = kAllLinked;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace glyphmill
