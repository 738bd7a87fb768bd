// The pool of workers of a folder run that spreads only over files worth it: small files go to the
// first worker alone, a folder of large ones to every worker, and the run ends whole either way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>

#include "FolderRun.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using test::TTempDir;

// Which workers started files, and how many files ended converted. With `waitForSecond`, the
// first worker's later files wait (up to 20 s) until another worker has started one, so that a
// run that does spread shows it whatever the timing, and one that does not only runs late. With
// `waitInFirstFile`, the first worker waits so in its first file's last block, and whether
// another worker started a file meanwhile is kept.
class TWorkersSeen : public TRunStatus {
public:
    bool waitForSecond = false;
    bool waitInFirstFile = false;
    bool secondInFirstFile = false;

    void FileStarted(unsigned worker, const std::string&, int, const TRunFile&, std::size_t, std::size_t) override {
        std::unique_lock lock(mutex_);
        workers_.insert(worker);
        changed_.notify_all();
        if (waitForSecond && worker == 0 && ++firstStarted_ > 1)
            WaitForSecond(lock);
    }
    void FileProgress(unsigned worker, int percent) override {
        std::unique_lock lock(mutex_);
        if (waitInFirstFile && worker == 0 && percent == 100) {
            secondInFirstFile = WaitForSecond(lock);
            waitInFirstFile = false;
        }
    }
    void FileDone(unsigned, TFileEnd& end) override {
        if (end.skipped.empty() && end.outcome.result == TFileResult::Converted)
            ++converted;
    }
    std::set<unsigned> Workers() {
        const std::lock_guard lock(mutex_);
        return workers_;
    }

    std::atomic<int> converted{0};

private:
    bool WaitForSecond(std::unique_lock<std::mutex>& lock) {
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return workers_.size() > 1; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<unsigned> workers_;
    int firstStarted_ = 0;
};

// One folder of `count` files of `size` bytes, run on two workers with the default spreading.
std::set<unsigned> WorkersFor(int count, std::size_t size, TWorkersSeen& seen) {
    TTempDir dir;
    for (int i = 0; i < count; ++i)
        test::WriteBytes(dir / test::NumberedName("f", i), test::RandomBytes(size, static_cast<unsigned>(i)));
    TRunPolicy policy;
    policy.workers = 2;
    policy.options.CodePage = cpDosToWin;
    policy.spreadFromBytes = kSpreadFromBytes;
    {
        TFolderRun run(policy, seen);
        TFolderJob job;
        job.path = dir.Path().string();
        job.folder = TakeFolder(TFd(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), true);
        for (const auto& name : job.folder.files)
            job.files.push_back({name, {}});
        run.Add(std::move(job));
        run.Finish();
    }
    return seen.Workers();
}

TEST(FolderRunSpreadTest, SmallFilesGoToTheFirstWorkerAlone) {
    TWorkersSeen seen;
    EXPECT_EQ(WorkersFor(300, 4096, seen), (std::set<unsigned>{0}));
    EXPECT_EQ(seen.converted, 300);
}

TEST(FolderRunSpreadTest, ALargeFileSpreadsTheRunBeforeItsEnd) {
    // Three blocks a file: the first file's second block tells the run, and another worker takes
    // the next file while the first is still converting.
    TWorkersSeen seen;
    seen.waitInFirstFile = true;
    EXPECT_EQ(WorkersFor(4, 2 * kDefaultBlockSize + 4096, seen), (std::set<unsigned>{0, 1}));
    EXPECT_TRUE(seen.secondInFirstFile);
    EXPECT_EQ(seen.converted, 4);
}

TEST(FolderRunSpreadTest, FilesOfOneBlockThatAverageEnoughGoToEveryWorker) {
    TWorkersSeen seen;
    seen.waitForSecond = true;
    EXPECT_EQ(WorkersFor(40, kDefaultBlockSize - 4096, seen), (std::set<unsigned>{0, 1}));
    EXPECT_EQ(seen.converted, 40);
}

// ---------------------------------------------------------------------------------------------
// Workers that cannot start or that fail: the run goes on without them and tells the error at its end.

// Counts the files that ended converted; with `throwOnFile`, its report of that file throws.
class TCountingStatus : public TRunStatus {
public:
    explicit TCountingStatus(int throwOnFile = -1) : throwOnFile_(throwOnFile) {}
    void FileDone(unsigned, TFileEnd& end) override {
        if (end.skipped.empty() && end.outcome.result == TFileResult::Converted)
            ++converted;
        if (static_cast<int>(end.position) == throwOnFile_)
            throw std::runtime_error("the status failed");
    }
    std::atomic<int> converted{0};

private:
    int throwOnFile_;
};

// A folder of `count` small DOS 866 files run with `policy`; the folder's path in `dir`.
void RunFolder(const TTempDir& dir, int count, TRunPolicy policy, TRunStatus& status) {
    for (int i = 0; i < count; ++i)
        test::WriteBytes(dir / test::NumberedName("f", i), {0x80, 0x81, 'a'});
    policy.options.CodePage = cpDosToWin;
    TFolderRun run(policy, status);
    TFolderJob job;
    job.path = dir.Path().string();
    job.folder = TakeFolder(TFd(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), true);
    for (const auto& name : job.folder.files)
        job.files.push_back({name, {}});
    run.Add(std::move(job));
    run.Finish();
}

TEST(FolderRunFailureTest, ThreadsThatCannotStartLeaveFewerWorkers) {
    // Of four workers and their committers, only so many threads start: every file still converts.
    for (const int startable : {0, 1, 2, 3, 5}) {
        std::atomic<int> started{0};
        TRunPolicy policy;
        policy.workers = 4;
        policy.startThread = [&started, startable](std::function<void()> run) {
            if (started.fetch_add(1) >= startable)
                throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
            return std::thread(std::move(run));
        };
        TTempDir dir;
        TCountingStatus status;
        EXPECT_NO_THROW(RunFolder(dir, 50, policy, status)) << startable;
        EXPECT_EQ(status.converted, 50) << startable;
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(test::ReadBytes(dir / test::NumberedName("f", i)), (test::TBytes{0xC0, 0xC1, 'a'})) << startable;
    }
}

TEST(FolderRunFailureTest, AWorkersErrorIsToldAtTheEndOfTheRun) {
    // The report of one file throws on its worker: the run ends (the other worker converts what it
    // can) and Finish throws that error instead of the process ending.
    for (const unsigned workers : {1U, 2U}) {
        TRunPolicy policy;
        policy.workers = workers;
        policy.batchFiles = 1;
        TTempDir dir;
        TCountingStatus status(3);
        try {
            RunFolder(dir, 40, policy, status);
            ADD_FAILURE() << workers << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the status failed") << workers;
        }
        EXPECT_GE(status.converted, 4) << workers;
    }
}

}  // namespace
}  // namespace glyphmill
