#include "FolderRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <unistd.h>

#include "ByteTable.h"
#include "FolderListing.h"

namespace glyphmill {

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
        if (TRunRecorder* recorder = job_.Recorder()) {
            std::vector<std::string> names;
            names.reserve(job_.files.size());
            for (const auto& file : job_.files)
                names.push_back(file.name);
            recorder->BeginRun(Fd(), policy_.host ? policy_.host->CurrentOptions() : policy_.options, names);
        }
    }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    const TFolderJob& Job() const { return job_; }
    int Fd() const { return job_.folder.fd.Get(); }
    bool Stopped() const { return stopped_; }
    void Stop() { stopped_ = true; }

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
        TFolderEnd end{job_.path, job_.files.size(), converted_, failed_, stopped_, std::move(failures_), 0, {}, {}};
        // Makes the renames durable before the user is told the run is over. A file system that
        // has nothing to sync for a folder rejects the call: no error.
        if (!policy_.dryRun && ::fsync(Fd()) != 0 && errno != EINVAL && errno != ENOTSUP)
            end.syncError = errno;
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
    std::mutex mutex_;
    std::string failures_;
};

namespace {

// The host of a run with fixed options: the file's progress goes to the status.
class TWorkerHost : public TFixedHost {
public:
    TWorkerHost(const TRunPolicy& policy, TRunStatus& status, unsigned worker)
        : TFixedHost(policy.options, policy.stop), status_(status), worker_(worker) {}
    void SetFileProgress(int percent) override { status_.FileProgress(worker_, percent); }

private:
    TRunStatus& status_;
    unsigned worker_;
};

}  // namespace

TFolderRun::TFolderRun(const TRunPolicy& policy, TRunStatus& status)
    : policy_(policy), status_(status), capacity_(std::size_t{64} * std::max(1U, policy.workers)) {
    for (unsigned i = 0; i < policy_.workers; ++i)
        workers_.emplace_back([this, i] { Work(i); });
}

TFolderRun::~TFolderRun() { Finish(); }

void TFolderRun::Add(TFolderJob&& job) {
    if (StopRequested())
        return;
    const std::size_t count = job.files.size();
    const auto folder = std::make_shared<TFolder>(std::move(job), policy_, status_);
    if (policy_.workers == 0) {
        TByteTable table;
        TWorkerHost fixed(policy_, status_, 0);
        TFileHost& host = policy_.host ? *policy_.host : fixed;
        for (std::size_t position = 0; position < count && !folder->Stopped(); ++position) {
            if (StopRequested()) {
                folder->Stop();
                break;
            }
            folder->Hold();
            RunFile({folder, position, nextIndex_++}, 0, host, table);
        }
    } else {
        for (std::size_t position = 0; position < count; ++position) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return queue_.size() < capacity_; });
            if (StopRequested()) {
                folder->Stop();
                break;
            }
            folder->Hold();
            queue_.push_back({folder, position, nextIndex_++});
            lock.unlock();
            changed_.notify_all();
        }
    }
    folder->Release();
}

void TFolderRun::Finish() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_)
        if (worker.joinable())
            worker.join();
}

void TFolderRun::Work(unsigned worker) {
    TByteTable table;
    TWorkerHost host(policy_, status_, worker);
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty())
            return;
        TTask task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();

        if (StopRequested())
            Leave(task);
        else
            RunFile(task, worker, host, table);
        // Letting go of the task may end its folder's run: the folder is synced here, on the
        // worker, not on the thread that adds the folders.
    }
}

void TFolderRun::Leave(const TTask& task) {
    // Queued but never started: it stays as it is, and the status goes on past it.
    task.folder->Stop();
    status_.FileLeft(task.index);
    task.folder->Release();
}

void TFolderRun::RunFile(const TTask& task, unsigned worker, TFileHost& host, TByteTable& table) {
    TFolder& folder = *task.folder;
    const TFolderJob& job = folder.Job();
    const TRunFile& file = job.files[task.position];
    status_.FileStarted(worker, job.path, folder.Fd(), file, task.position, job.files.size());
    TFileEnd end{job.path, folder.Fd(), file, task.index, task.position, job.files.size(), {}, {}, {}, {}};
    bool convert = true;
    std::optional<TConvertOptions> fileOptions;
    if (job.check) {
        TFileCheck check = job.check(folder.Fd(), file.name);
        fileOptions = std::move(check.options);
        end.note = std::move(check.note);
        if (!check.skip.empty()) {
            end.skipped = std::move(check.skip);
            convert = false;
        } else if (check.outcome) {
            end.outcome = std::move(*check.outcome);
            convert = false;
        }
    }
    if (convert) {
        TRunRecorder* recorder = job.Recorder();
        TFileSettings settings;
        settings.blockSize = policy_.blockSize;
        settings.dryRun = policy_.dryRun;
        settings.countChanges = policy_.countChanges;
        settings.observer = recorder ? recorder->BeginFile(file.name) : nullptr;
        TOptionsHost ownOptions(host, fileOptions ? *fileOptions : TConvertOptions());
        end.outcome = ConvertFileAt(folder.Fd(), file.name, fileOptions ? ownOptions : host, table, settings);
        if (recorder) {
            recorder->EndFile(file.name, end.outcome);
            end.originalKept = recorder->OriginalKept(file.name);
        }
    }
    folder.Count(end);
    status_.FileDone(worker, end);
    folder.Release();
}

}  // namespace glyphmill
