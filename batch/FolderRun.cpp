#include "FolderRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "ByteTable.h"
#include "FolderListing.h"
#include "FreeSpace.h"

namespace glyphmill {

namespace {

// Makes the renames in the folder durable; returns 0 or the errno. A file system that has nothing
// to sync for a folder rejects the call: no error.
int SyncFolder(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return errno;
    return 0;
}

// The files a batch may hold: each keeps its source and its scratch file open until the batch is
// replaced, and every thread converting has two batches (one filled, one being replaced). The soft
// limit on descriptors is raised to the hard one first, as a program that needs many should.
std::size_t BatchFilesFor(std::size_t wanted, unsigned threads) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::min<std::size_t>(wanted, 16);
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // A quarter of the descriptors for the batches, the rest for everything else.
    const rlim_t spare = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
    const std::size_t fit = static_cast<std::size_t>(spare / 4) / (4 * std::max(1U, threads));
    return std::max<std::size_t>(1, std::min(wanted, fit));
}

// The inodes free on the file system of `fd`; the most there can be where it does not count them
// (or cannot be asked).
std::uint64_t InodesFree(int fd) {
    try {
        const TSpace space = FileSystemSpace(fd);
        return space.totalInodes == 0 ? std::numeric_limits<std::uint64_t>::max() : space.freeInodes;
    } catch (const std::system_error&) {
        return std::numeric_limits<std::uint64_t>::max();
    }
}

}  // namespace

TTakenFolder TakeFolder(TFd folder, bool write) {
    TTakenFolder taken;
    taken.fd = std::move(folder);
    if (write) {
        taken.lock = std::make_unique<TFolderLock>(taken.fd.Get());
        taken.files = ListFilesRemovingLeftovers(taken.fd.Get());
    } else {
        taken.files = ListFiles(taken.fd.Get());
    }
    return taken;
}

// A folder while its files are converted. Each file done or left, and the run that adds them once
// it has queued them all (or stopped queuing), lets go of it; the last one ends the folder's run.
class TFolderRun::TFolder {
public:
    TFolder(TFolderJob&& job, const TRunPolicy& policy, TRunStatus& status)
        : job_(std::move(job)), policy_(policy), status_(status) {
        if (TRunRecorder* recorder = job_.Recorder())
            recorder->BeginRun(Fd(), policy_.host ? policy_.host->CurrentOptions() : policy_.options, job_.files);
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    const TFolderJob& Job() const { return job_; }
    int Fd() const { return job_.folder.fd.Get(); }
    bool Stopped() const { return stopped_; }
    void Stop() { stopped_ = true; }
    // A batch's sync of the folder failed: the run's end reports the first error.
    void SyncFailed(int error) {
        int none = 0;
        syncError_.compare_exchange_strong(none, error);
    }

    void Count(const TFileEnd& end) {
        if (!end.skipped.empty())
            return;
        switch (end.outcome.result) {
        case TFileResult::Converted: ++converted_; break;
        case TFileResult::Stopped: stopped_ = true; break;
        case TFileResult::Failed: {
            ++failed_;
            const std::lock_guard lock(mutex_);
            failures_ += end.file.name + ": " + end.outcome.reason + "\n";
            break;
        }
        }
    }

    // A file started or queued holds the folder until it is done.
    void Hold() { ++pending_; }
    // The last one to let go ends the folder's run.
    void Release() {
        if (--pending_ == 0)
            End();
    }

private:
    void End() {
        TRunRecorder* recorder = job_.Recorder();
        if (recorder)
            recorder->FilesDone();
        TFolderEnd end{job_.path, job_.files.size(), converted_, failed_, stopped_, std::move(failures_), syncError_, {}, {}};
        // Each batch synced the folder after its renames; this sync finds what else the run
        // changed there.
        if (!policy_.dryRun)
            if (const int error = SyncFolder(Fd()); error != 0 && end.syncError == 0)
                end.syncError = error;
        if (recorder) {
            recorder->EndRun(stopped_);
            end.keepingNote = recorder->KeepingNote();
            end.notes = recorder->Notes();
        }
        // The run is over once its files are on disk; a second run need not wait for the user to
        // answer the final message.
        job_.folder.lock.reset();
        status_.FolderDone(end);
    }

    TFolderJob job_;
    const TRunPolicy& policy_;
    TRunStatus& status_;
    // The files started or queued and not yet done, and the run that adds them until it has.
    std::atomic<std::size_t> pending_{1};
    std::atomic<std::size_t> converted_{0}, failed_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<int> syncError_{0};
    std::mutex mutex_;
    std::string failures_;
};

// A file of a batch, from its start until its batch is replaced: what its FileDone will say.
struct TFolderRun::TBatchFile {
    TTask task;
    TFileOutcome outcome;
    std::string skipped;
    std::any note;
    bool converted = false;  // through the engine (not skipped, not dealt with by the check)
    TPendingFile pending;
};

struct TFolderRun::TBatch {
    std::vector<TBatchFile> files;
    std::uint64_t bytes = 0;
    // The files it may hold by the inodes free, and the folder for which they were last counted.
    std::size_t inodeCap = std::numeric_limits<std::size_t>::max();
    int inodesCountedFor = -1;
    std::chrono::steady_clock::time_point deadline;
};

// A thread's files from their conversion until they are told done: the batch being filled, and
// the batch before it, which a thread of its own (the committer) syncs, checks, records and
// renames meanwhile. The waits of a batch (its files' sync, the journal's, the folder's) then
// overlap the conversion of the next, instead of leaving the processor idle between them.
class TFolderRun::TBatches {
public:
    // `replace` replaces each batch handed on, on the committer's thread.
    // Without a committer (its thread could not be started) each batch is replaced in Start.
    TBatches(std::function<void(TBatch&)> replace, const std::function<std::thread(std::function<void()>)>& start)
        : replace_(std::move(replace)) {
        try {
            committer_ = start([this] { Serve(); });
        } catch (const std::system_error&) {
        }
    }
    TBatches(const TBatches&) = delete;
    TBatches& operator=(const TBatches&) = delete;
    ~TBatches() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        if (committer_.joinable())
            committer_.join();
    }

    TBatch filling;
    TBatch handed;             // the committer's until Wait returns
    bool pending = false;      // `handed` holds files not yet told done
    std::size_t limit = 1;     // files, grown by each batch up to the policy's

    // Swaps the batch filled in as the one handed on, and starts replacing it.
    void Start() {
        std::swap(filling, handed);
        pending = true;
        if (!committer_.joinable()) {
            try {
                replace_(handed);
            } catch (...) {
                error_ = std::current_exception();
            }
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            busy_ = true;
        }
        wake_.notify_all();
    }

    // Returns once the batch handed on is replaced.
    void Wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    // The committer: replaces each batch handed to it, until the batches are gone.
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return busy_ || closed_; });
            if (!busy_)
                return;
            lock.unlock();
            try {
                replace_(handed);
            } catch (...) {
                error_ = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            done_.notify_all();
        }
    }

    const std::function<void(TBatch&)> replace_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool busy_ = false, closed_ = false;
    std::exception_ptr error_;
    std::thread committer_;  // last: it starts on the members above; none: Start replaces
};

namespace {

// The host of a run with fixed options: the file's progress goes to the status, and a file's
// second block tells `large` that it is a large file, before its end.
class TWorkerHost : public TFixedHost {
public:
    TWorkerHost(const TRunPolicy& policy, TRunStatus& status, unsigned worker, std::function<void()> large = {})
        : TFixedHost(policy.options, policy.stop), status_(status), worker_(worker), large_(std::move(large)) {}
    // 0 before a file's first block.
    void SetFileProgress(int percent) override {
        if (percent == 0)
            blocks_ = 0;
        status_.FileProgress(worker_, percent);
    }
    bool StopBeforeBlock() override {
        if (++blocks_ == 2 && large_)
            large_();
        return TFixedHost::StopBeforeBlock();
    }

private:
    TRunStatus& status_;
    unsigned worker_;
    std::function<void()> large_;
    unsigned blocks_ = 0;
};

}  // namespace

TFolderRun::TFolderRun(const TRunPolicy& policy, TRunStatus& status)
    : policy_(policy),
      status_(status),
      capacity_(std::size_t{64} * std::max(1U, policy.workers)),
      batchFiles_(BatchFilesFor(std::max<std::size_t>(1, policy.batchFiles), policy.workers)),
      spread_(policy.spreadFromBytes == 0) {
    // As many workers as can be started: a user near the limit of threads still gets the run,
    // on fewer (none: the files convert in Add, on the calling thread).
    for (unsigned i = 0; i < policy_.workers; ++i) {
        try {
            workers_.push_back(StartThread([this, i] { Work(i); }));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (workers_.empty())
        policy_.workers = 0;
}

TFolderRun::~TFolderRun() { Join(); }

std::thread TFolderRun::StartThread(std::function<void()> run) const {
    return policy_.startThread ? policy_.startThread(std::move(run)) : std::thread(std::move(run));
}

void TFolderRun::Add(TFolderJob&& job) {
    if (StopRequested())
        return;
    const std::size_t count = job.files.size();
    const auto folder = std::make_shared<TFolder>(std::move(job), policy_, status_);
    if (policy_.workers == 0) {
        TByteTable table;
        TWorkerHost fixed(policy_, status_, 0);
        TFileHost& host = policy_.host ? *policy_.host : fixed;
        TBatches batches([this](TBatch& batch) { Replace(batch); },
                         [this](std::function<void()> run) { return StartThread(std::move(run)); });
        for (std::size_t position = 0; position < count && !folder->Stopped(); ++position) {
            if (StopRequested()) {
                folder->Stop();
                break;
            }
            folder->Hold();
            RunFile({folder, position, nextIndex_++}, 0, host, table, batches);
        }
        Commit(batches, 0);
    } else {
        // The queue is topped up only once it is half empty, and then in one go: each hand-over
        // between this thread and a worker costs both a wake-up, which file by file cost more
        // than the conversion of a small file.
        for (std::size_t position = 0; position < count;) {
            std::unique_lock lock(mutex_);
            space_.wait(lock, [this] { return queue_.size() <= RefillMark() || NoWorkerLeft(); });
            if (StopRequested() || NoWorkerLeft()) {
                folder->Stop();
                break;
            }
            for (std::size_t room = capacity_ - queue_.size(); room > 0 && position < count; --room, ++position) {
                folder->Hold();
                queue_.push_back({folder, position, nextIndex_++});
            }
            lock.unlock();
            work_.notify_all();
        }
    }
    folder->Release();
}

void TFolderRun::Finish() {
    Join();
    const std::lock_guard lock(mutex_);
    if (workerError_)
        std::rethrow_exception(std::exchange(workerError_, nullptr));
}

void TFolderRun::Join() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    work_.notify_all();
    for (auto& worker : workers_)
        if (worker.joinable())
            worker.join();
    // What no worker was left to take stays as it is.
    std::deque<TTask> left;
    {
        const std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    for (const TTask& task : left)
        Leave(task);
}

void TFolderRun::Work(unsigned worker) {
    try {
        WorkOn(worker);
    } catch (...) {
        // The others go on with the run; the error is the run's, told at its end.
        {
            const std::lock_guard lock(mutex_);
            if (!workerError_)
                workerError_ = std::current_exception();
            ++failedWorkers_;
            workerFailed_.store(true, std::memory_order_relaxed);
        }
        work_.notify_all();
        space_.notify_all();
    }
}

void TFolderRun::WorkOn(unsigned worker) {
    TByteTable table;
    TWorkerHost host(policy_, status_, worker, [this] { Learn(0, true); });
    TBatches batches([this](TBatch& batch) { Replace(batch); },
                     [this](std::function<void()> run) { return StartThread(std::move(run)); });
    // A worker that takes no files now waits while any are queued: the run may spread yet.
    const auto ready = [this, worker] { return queue_.empty() ? closed_ : Takes(worker); };
    for (;;) {
        std::unique_lock lock(mutex_);
        if (batches.filling.files.empty()) {
            if (batches.pending && !ready()) {
                // The files handed on are told done before this thread waits for more.
                lock.unlock();
                Collect(batches, worker);
                continue;
            }
            work_.wait(lock, ready);
        } else if (!work_.wait_until(lock, batches.filling.deadline, ready)) {
            // Nothing more came in time: the files waiting are replaced now, not held back.
            lock.unlock();
            Commit(batches, worker);
            continue;
        }
        if (queue_.empty()) {
            lock.unlock();
            Commit(batches, worker);
            return;
        }
        TTask task = std::move(queue_.front());
        queue_.pop_front();
        // Every pop passes the mark on its way down, so the walk waiting for it is woken once.
        const bool refill = queue_.size() == RefillMark();
        // The last file of a closed run: the workers that took none may end.
        const bool last = closed_ && queue_.empty() && policy_.spreadFromBytes != 0;
        lock.unlock();
        if (refill)
            space_.notify_one();
        if (last)
            work_.notify_all();

        if (StopRequested()) {
            // The files converted before the stop are replaced, and told of, before those left.
            Commit(batches, worker);
            Leave(task);
        } else {
            RunFile(task, worker, host, table, batches);
        }
        // Letting go of the tasks may end their folders' runs: the folder is synced here, on the
        // worker, not on the thread that adds the folders.
    }
}

// The first file's size is the recent size; each later one weighs an eighth, so that a folder of
// small files after large ones is soon taken by the first worker alone again, and the other way
// round. A file still converting its second block counts as two blocks. The workers waiting are
// woken when they may take files; the change is made under the queue's lock, so no wait misses it.
void TFolderRun::Learn(std::uint64_t size, bool large) {
    if (policy_.spreadFromBytes == 0)
        return;
    if (large)
        size = std::max<std::uint64_t>(size, 2 * std::uint64_t{policy_.blockSize});
    std::uint64_t recent = recentSize_.load(std::memory_order_relaxed);
    recent = recent == 0 ? size : recent - recent / 8 + size / 8;
    recentSize_.store(recent, std::memory_order_relaxed);
    const bool spread = recent >= policy_.spreadFromBytes;
    if (spread == spread_.load(std::memory_order_relaxed))
        return;
    {
        const std::lock_guard lock(mutex_);
        spread_.store(spread, std::memory_order_relaxed);
    }
    if (spread)
        work_.notify_all();
}

void TFolderRun::Leave(const TTask& task) {
    // Queued but never started: it stays as it is, and the status goes on past it.
    task.folder->Stop();
    status_.FileLeft(task.index);
    task.folder->Release();
}

void TFolderRun::RunFile(const TTask& task, unsigned worker, TFileHost& host, TByteTable& table, TBatches& batches) {
    TBatch& batch = batches.filling;
    TFolder& folder = *task.folder;
    const TFolderJob& job = folder.Job();
    const TRunFile& file = job.files[task.position];
    status_.FileStarted(worker, job.path, folder.Fd(), file, task.position, job.files.size());
    if (!policy_.dryRun && (batch.files.empty() || batch.inodesCountedFor != folder.Fd()))
        FitInodes(batches, worker, folder.Fd());
    if (batch.files.empty()) {
        batch.files.reserve(std::min(batches.limit, batch.inodeCap));
        batch.deadline = std::chrono::steady_clock::now() + policy_.batchTime;
    }
    TBatchFile& entry = batch.files.emplace_back();
    entry.task = task;
    entry.converted = true;
    std::optional<TConvertOptions> fileOptions;
    std::function<std::string()> onFailure;
    if (job.check) {
        TFileCheck check = job.check(folder.Fd(), file.name);
        fileOptions = std::move(check.options);
        onFailure = std::move(check.onFailure);
        entry.note = std::move(check.note);
        if (!check.skip.empty()) {
            entry.skipped = std::move(check.skip);
            entry.converted = false;
        } else if (check.outcome) {
            entry.outcome = std::move(*check.outcome);
            entry.converted = false;
        }
    }
    if (entry.converted) {
        TRunRecorder* recorder = job.Recorder();
        TFileSettings settings;
        settings.blockSize = policy_.blockSize;
        settings.dryRun = policy_.dryRun;
        settings.countChanges = policy_.countChanges;
        settings.observer = recorder ? recorder->BeginFile(file.name) : nullptr;
        TOptionsHost ownOptions(host, fileOptions ? *fileOptions : TConvertOptions());
        entry.outcome = ConvertToScratch(folder.Fd(), file.name, fileOptions ? ownOptions : host, table, settings,
                                         entry.pending);
        batch.bytes += entry.outcome.size;
        TFileOutcome& outcome = entry.outcome;
        if (outcome.result == TFileResult::Converted)
            Learn(outcome.size, false);
        if (outcome.result == TFileResult::Failed && !outcome.leftAsIs && onFailure) {
            if (std::string reason = onFailure(); !reason.empty()) {
                outcome.leftAsIs = true;
                outcome.reason = std::move(reason);
            }
        }
        // Still told to the recorder as the file's end, which then records nothing of it.
        if (outcome.leftAsIs)
            entry.skipped = outcome.reason;
        else if (outcome.result == TFileResult::Failed)
            status_.FileFailed(worker, task.index, file, outcome);
    }
    // A stopped file stays as it was; those before it are replaced now, and the run goes no further.
    if (entry.converted && entry.outcome.result == TFileResult::Stopped)
        Commit(batches, worker);
    else if (batch.files.size() >= std::min(batches.limit, batch.inodeCap) || batch.bytes >= policy_.batchBytes ||
             std::chrono::steady_clock::now() >= batch.deadline) {
        // One sync at a time makes the run sequential: the next batch waits for this one, so that
        // the order of the system calls is the same on every run.
        if (policy_.syncsAtOnce > 1)
            Hand(batches, worker);
        else
            Commit(batches, worker);
    }
}

// Each file of a batch holds its scratch file, an inode, until the batch is replaced, and a batch
// may hold a thousand: with 29 inodes free, 183 of 250 files failed for want of them where one
// file at a time needs one. A batch takes no more files than the inodes free (shared among the
// workers); when that is fewer than it would take, the batch handed on is replaced first, as its
// renames give the originals' inodes back; with none to spare, files go one at a time. So a run
// that fits one file at a time never fails for inodes. One look at the file system a batch, and
// one more for each other folder whose files join it.
void TFolderRun::FitInodes(TBatches& batches, unsigned worker, int dirFd) {
    TBatch& batch = batches.filling;
    const std::uint64_t share = std::max(1U, policy_.workers);
    std::uint64_t free = InodesFree(dirFd) / share;
    const std::size_t wanted = batches.limit - std::min(batches.limit, batch.files.size());
    if (free < wanted && batches.pending) {
        Collect(batches, worker);
        free = InodesFree(dirFd) / share;
    }
    const std::size_t cap =
        batch.files.size() + static_cast<std::size_t>(std::clamp<std::uint64_t>(free, 1, batches.limit));
    batch.inodeCap = batch.files.empty() ? cap : std::min(batch.inodeCap, cap);
    batch.inodesCountedFor = dirFd;
}

void TFolderRun::Hand(TBatches& batches, unsigned worker) {
    Collect(batches, worker);
    batches.Start();
    batches.limit = std::min(batches.limit * kBatchGrowth, batchFiles_);
}

void TFolderRun::Collect(TBatches& batches, unsigned worker) {
    if (!batches.pending)
        return;
    batches.Wait();
    batches.pending = false;
    Report(batches.handed, worker);
}

void TFolderRun::Commit(TBatches& batches, unsigned worker) {
    Collect(batches, worker);
    if (batches.filling.files.empty())
        return;
    // On the committer's thread too: every file is replaced on the one thread, in order.
    Hand(batches, worker);
    Collect(batches, worker);
}

void TFolderRun::Replace(TBatch& batch) {
    std::vector<TReplaceItem> items;
    std::vector<TFolder*> folders;  // each folder of the batch's files, once
    for (auto& entry : batch.files) {
        if (!entry.pending.Pending())
            continue;
        items.push_back({&entry.pending, &entry.outcome});
        if (std::find(folders.begin(), folders.end(), entry.task.folder.get()) == folders.end())
            folders.push_back(entry.task.folder.get());
    }
    if (items.empty())
        return;
    ReplaceFiles(items, policy_.syncsAtOnce);
    // The batch's renames on disk before its files are told done.
    for (TFolder* folder : folders)
        if (const int error = SyncFolder(folder->Fd()); error != 0)
            folder->SyncFailed(error);
}

void TFolderRun::Report(TBatch& batch, unsigned worker) {
    for (auto& entry : batch.files) {
        TFolder& folder = *entry.task.folder;
        const TFolderJob& job = folder.Job();
        const TRunFile& file = job.files[entry.task.position];
        TFileEnd end{job.path,           folder.Fd(),           file,
                     entry.task.index,   entry.task.position,   job.files.size(),
                     std::move(entry.outcome), std::move(entry.skipped), std::move(entry.note),
                     {}};
        if (entry.converted) {
            if (TRunRecorder* recorder = job.Recorder()) {
                recorder->EndFile(file.name, end.outcome);
                end.originalKept = recorder->OriginalKept(file.name);
            }
        }
        folder.Count(end);
        status_.FileDone(worker, end);
        // The last file of a folder ends its run, which needs the folder's share of the batch gone.
        std::shared_ptr<TFolder> held = std::move(entry.task.folder);
        held->Release();
    }
    batch.files.clear();
    batch.bytes = 0;
    batch.inodeCap = std::numeric_limits<std::size_t>::max();
    batch.inodesCountedFor = -1;
}

}  // namespace glyphmill
