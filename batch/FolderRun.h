// The folder run, the one core both front ends drive: it takes each folder (its lock, its files
// listed once under it), converts each file or leaves it as the front end's check says, tells the
// recorder of the run and of every file, syncs the folder, and ends the folder's run. Files are
// made durable in batches: each converted into its scratch file, then the batch synced, checked,
// recorded and renamed together, and its folders synced once, on a thread of its own while the
// next batch is converted. The window
// runs one folder on its own thread, one file at a time, with options read live; the command runs
// the folders of a tree on a pool of workers with fixed options. They differ only in the policy
// and in the status sink they hand it.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConvertFile.h"
#include "FolderLock.h"
#include "Posix.h"
#include "RunRecorder.h"

namespace glyphmill {

inline constexpr std::size_t kBatchFiles = 1024;
// Each batch of a worker may hold this many times the files of the one before: the first file is
// shown done at once, and the few small batches before the full ones cost little (growing by 2,
// ten batches of 1 to 512 files, each with its syncs, made a run of 10,000 files some 6 % slower).
inline constexpr std::size_t kBatchGrowth = 8;
// The files' recent size from which a run with several workers has them all take files, when its
// policy asks for it (TRunPolicy::spreadFromBytes).
inline constexpr std::uint64_t kSpreadFromBytes = std::uint64_t{64} << 10;

// A folder taken for a run: its descriptor, its lock, and its files listed once under the lock.
struct TTakenFolder {
    TFd fd;
    std::unique_ptr<TFolderLock> lock;  // null for a run that writes nothing
    std::vector<std::string> files;     // byte-wise name order
};

// Locks the folder and lists its files, removing the scratch files a killed run left; a run that
// writes nothing (`write` false) only lists them. Throws EFolderBusy when another run holds the
// folder, std::system_error when it cannot be locked or listed.
TTakenFolder TakeFolder(TFd folder, bool write);

// What a front end decides about a file before the run converts it, on the thread that takes it.
struct TFileCheck {
    // Not empty: the file is left as it is, for this reason.
    std::string skip;
    // Set: the front end dealt with the file itself (a dry run's preview, a file it could not
    // examine), and this is the outcome; the run converts nothing.
    std::optional<TFileOutcome> outcome;
    // Handed back with the file's end, for the front end's own report.
    std::any note;
    // Set: the options this file is converted with, instead of the policy's.
    std::optional<TConvertOptions> options;
    // Set: asked when the file's conversion fails before anything is written; a reason not empty
    // leaves the file as it is for that reason instead of failing it.
    std::function<std::string()> onFailure;
};

// One folder handed to the run.
struct TFolderJob {
    std::string path;  // as the front end shows it
    TTakenFolder folder;
    std::vector<TRunFile> files;  // the files to convert, in this order
    // Told of the run and of every file; null keeps no history.
    TRunRecorder* recorder = nullptr;
    std::unique_ptr<TRunRecorder> ownedRecorder;  // the recorder, when the job owns it
    // Asked before each file; empty converts every file.
    std::function<TFileCheck(int dirFd, const std::string& name)> check;

    TRunRecorder* Recorder() const { return ownedRecorder ? ownedRecorder.get() : recorder; }
};

struct TRunPolicy {
    // 0: the files are converted on the calling thread, inside Add. N: on a pool of N workers
    // shared by every folder added, with at most 64 files per worker queued at a time.
    unsigned workers = 0;
    // Given (with 0 workers only): the host every file is converted with, asked for the options of
    // each block, told the file's progress and asked to stop (the window). Null: the options are
    // `options` for the whole run and the stop is `stop`.
    TFileHost* host = nullptr;
    TConvertOptions options;
    std::size_t blockSize = kDefaultBlockSize;
    bool countChanges = false;
    // Nothing is written: every file through the engine's dry run (unless the check dealt with it),
    // no folder sync.
    bool dryRun = false;
    // Asked before each file is started and between blocks: true leaves the files not yet
    // started as they are (the files converted before are replaced first). Empty: never.
    std::function<bool()> stop;
    // A batch of files is replaced, and its files reported done, once it holds this many files or
    // bytes, or this long after its first file began, whichever comes first; and at the end of
    // each folder (with no workers) or whenever a worker finds nothing more to do. The files are
    // also capped by the descriptors the process may open (two a file until its batch is replaced).
    // A worker's first batches are smaller (1, 8, 64, ... files), so that the first files are
    // shown done, and a stop answered, as promptly as one by one.
    std::size_t batchFiles = kBatchFiles;
    // A batch's scratch files synced at once. 1 also replaces each batch before the next is begun
    // (not while it is converted), which keeps the order of the system calls the same on every run.
    std::size_t syncsAtOnce = kSyncsAtOnce;
    std::uint64_t batchBytes = std::uint64_t{8} << 20;
    std::chrono::milliseconds batchTime{200};
    // With several workers: while the files converted lately average fewer bytes than this, and
    // none is converting a second block, the first worker alone takes files. 0: every worker
    // always does. A small file costs the folder's locks and its file system's journal far more
    // than its conversion, and workers side by side only contend for those (10,000 files of
    // 4 KiB: one worker 8 to 16 % faster than two); from some 64 KiB on, two are faster.
    std::uint64_t spreadFromBytes = 0;
    // Starts each thread of the run (a worker, a worker's committer); empty: std::thread. A
    // thread that cannot be started (std::system_error: too many threads for the user) is done
    // without: fewer workers, or a worker that replaces its batches itself.
    std::function<std::thread(std::function<void()>)> startThread;
};

// How a file ended.
struct TFileEnd {
    const std::string& folderPath;
    int dirFd;
    const TRunFile& file;
    std::uint64_t index;   // 0, 1, 2, ... in the order files were queued, across folders
    std::size_t position;  // in its folder, from 0
    std::size_t count;     // files in its folder
    TFileOutcome outcome;
    std::string skipped;   // the check's reason; the outcome then means nothing
    std::any note;         // the check's
    std::optional<bool> originalKept;  // unset when the folder keeps no history
};

// How a folder's run ended: its files are done, the folder synced and the run recorded; its lock
// is released.
struct TFolderEnd {
    const std::string& path;
    std::size_t files = 0, converted = 0, failed = 0;
    bool stopped = false;
    std::string failures;  // "NAME: REASON" per failed file, one a line
    int syncError = 0;     // errno of the folder's sync, 0 when it is on disk
    std::string keepingNote;         // the recorder's sentence for a final message
    std::vector<std::string> notes;  // the recorder's notes for a report
};

// What a front end is told while the run goes on. FileStarted, FileProgress and FileDone come
// from the thread that converts the file; `worker` tells the pool's workers apart (0 to N-1).
// FileDone comes when the file's batch is replaced, in the order the worker took its files.
class TRunStatus {
public:
    virtual ~TRunStatus() = default;
    virtual void FileStarted(unsigned /*worker*/, const std::string& /*folderPath*/, int /*dirFd*/,
                             const TRunFile& /*file*/, std::size_t /*position*/, std::size_t /*count*/) {}
    // Percent of the file, from a run with fixed options; a host given in the policy is told
    // itself.
    virtual void FileProgress(unsigned /*worker*/, int /*percent*/) {}
    virtual void FileDone(unsigned /*worker*/, TFileEnd& /*end*/) {}
    // A file whose conversion failed, told at once, before the run takes its next file: it has
    // nothing to make durable, so its failure need not wait for the rest of its batch. Its
    // FileDone still comes, in its order. `index` is the one its FileDone will carry.
    virtual void FileFailed(unsigned /*worker*/, std::uint64_t /*index*/, const TRunFile& /*file*/,
                            const TFileOutcome& /*outcome*/) {}
    // A file queued but never started, because the run was stopped.
    virtual void FileLeft(std::uint64_t /*index*/) {}
    virtual void FolderDone(const TFolderEnd& /*end*/) {}
};

class TFolderRun {
public:
    TFolderRun(const TRunPolicy& policy, TRunStatus& status);
    TFolderRun(const TFolderRun&) = delete;
    TFolderRun& operator=(const TFolderRun&) = delete;
    ~TFolderRun();

    // Runs the folder: on the calling thread, or queued to the workers (waiting while the queue is
    // full, so that a large tree is never held in memory as a whole). Once the run is stopped,
    // starts or queues nothing more. A folder's run ends with its last file, on the thread that
    // did it; one without files ends at once.
    void Add(TFolderJob&& job);
    // Waits until every queued file is done and every folder ended. A worker that failed (an
    // error out of a batch's replacement, or a status that threw) leaves the rest of the run to
    // the others; its error is rethrown here, the first one, once every worker ended.
    void Finish();

private:
    class TFolder;
    struct TTask {
        std::shared_ptr<TFolder> folder;
        std::size_t position;
        std::uint64_t index;
    };
    struct TBatchFile;
    struct TBatch;
    class TBatches;
    void Work(unsigned worker);
    void WorkOn(unsigned worker);
    // Waits for the workers to end; the files queued that none can take any more are left.
    void Join();
    std::thread StartThread(std::function<void()> run) const;
    // Converts the file into its scratch file, in the batch being filled; hands the batch on to be
    // replaced when it is full.
    void RunFile(const TTask& task, unsigned worker, TFileHost& host, TByteTable& table, TBatches& batches);
    // The batch being filled goes to be replaced, on the committer's thread, while this thread
    // goes on converting; the batch handed before it is waited for and its files told done first.
    void Hand(TBatches& batches, unsigned worker);
    // Waits for the batch handed on, if any, and tells of its files.
    void Collect(TBatches& batches, unsigned worker);
    // Every file converted so far replaced and told done: the batch handed on, then the one filled.
    void Commit(TBatches& batches, unsigned worker);
    // Caps the batch being filled by the inodes free where its next file's scratch file goes.
    void FitInodes(TBatches& batches, unsigned worker, int dirFd);
    // Replaces the batch's files and syncs their folders (on the committer's thread).
    void Replace(TBatch& batch);
    // Tells of each file of the replaced batch in turn, and lets go of them.
    void Report(TBatch& batch, unsigned worker);
    void Leave(const TTask& task);
    bool StopRequested() const { return policy_.stop && policy_.stop(); }
    std::size_t RefillMark() const { return capacity_ / 2; }
    // Whether `worker` takes files now (see TRunPolicy::spreadFromBytes).
    bool Takes(unsigned worker) const {
        return worker == 0 || spread_.load(std::memory_order_relaxed) || workerFailed_.load(std::memory_order_relaxed);
    }
    // Every worker started has failed: nobody takes files any more (under mutex_).
    bool NoWorkerLeft() const { return !workers_.empty() && failedWorkers_ == workers_.size(); }
    // A file converted, of `size` bytes; `large`: one that needed more than one block, known before
    // its end.
    void Learn(std::uint64_t size, bool large);

    TRunPolicy policy_;
    TRunStatus& status_;
    std::mutex mutex_;
    // Each wakes the threads that can go on: the workers when files are queued (or the run is
    // closed), the thread adding files when the queue is down to its refill mark.
    std::condition_variable work_;
    std::condition_variable space_;
    std::deque<TTask> queue_;
    std::size_t capacity_;
    std::size_t batchFiles_;
    bool closed_ = false;
    std::uint64_t nextIndex_ = 0;
    // The files' recent size, each file's weighing an eighth; and whether every worker takes files.
    std::atomic<std::uint64_t> recentSize_{0};
    std::atomic<bool> spread_;
    std::vector<std::thread> workers_;
    // The first error out of a worker, and how many failed (under mutex_); set once any did, so
    // that the other workers take files whatever the spread.
    std::exception_ptr workerError_;
    std::size_t failedWorkers_ = 0;
    std::atomic<bool> workerFailed_{false};
};

}  // namespace glyphmill
