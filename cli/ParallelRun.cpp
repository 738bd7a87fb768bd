#include "ParallelRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteTable.h"
#include "ConvertFile.h"
#include "ConvertedAlready.h"
#include "Detect.h"
#include "HistoryRecorder.h"
#include "Preview.h"

namespace glyphmill::cli {

// A folder while its files are converted. The last task to let go of it syncs the folder, so
// that the renames are on disk, records the run in the folder's history, and then releases the
// lock.
class TParallelRun::TFolderRun {
public:
    // `names`: the folder's files, in the order they are queued.
    TFolderRun(TFolderVisit&& visit, const std::vector<std::string>& names, const TRunSettings& settings,
               TRunReport& report)
        : path_(std::move(visit.path)), fd_(std::move(visit.fd)), lock_(std::move(visit.lock)),
          dryRun_(settings.dryRun), report_(report), convertedAlready_(ReadHistory(fd_.Get())) {
        if (dryRun_ || !settings.keepOriginals)
            return;
        recorder_ = std::make_unique<THistoryRecorder>();
        recorder_->BeginRun(fd_.Get(), settings.options, names);
    }
    TFolderRun(const TFolderRun&) = delete;
    TFolderRun& operator=(const TFolderRun&) = delete;
    ~TFolderRun() {
        if (recorder_)
            recorder_->FilesDone();
        // A file system that cannot sync a folder at all (EINVAL, ENOTSUP) leaves nothing to do.
        if (!dryRun_ && converted_ > 0 && ::fsync(fd_.Get()) != 0 && errno != EINVAL && errno != ENOTSUP)
            report_.FolderFailed(path_, std::string("cannot save the folder to disk: ") + std::strerror(errno));
        if (recorder_) {
            recorder_->EndRun(stopped_);
            const TRunRecord& record = recorder_->Record();
            if (!record.keeping.empty())
                report_.FolderNote(path_, record.keeping);
            if (!recorder_->JournalProblem().empty())
                report_.FolderNote(path_, "the run cannot be undone: " + recorder_->JournalProblem());
        }
        lock_.reset();
    }

    int Fd() const { return fd_.Get(); }
    void Converted() { ++converted_; }
    // A file of the folder was stopped or never started: its history records the run as stopped.
    void Stopped() { stopped_ = true; }
    // Null when the folder's journal cannot be read: the run never depended on its history.
    const TConvertedAlready* ConvertedAlready() const { return convertedAlready_.get(); }
    // Null when no original is kept (a dry run, or keeping is switched off).
    THistoryRecorder* Recorder() const { return recorder_.get(); }

private:
    std::string path_;
    TFd fd_;
    std::unique_ptr<TFolderLock> lock_;
    bool dryRun_;
    TRunReport& report_;
    std::atomic<std::uint64_t> converted_{0};
    std::atomic<bool> stopped_{false};
    // The folder's journal, read once before this run; its look-ups only read.
    std::unique_ptr<const TConvertedAlready> convertedAlready_;
    std::unique_ptr<THistoryRecorder> recorder_;

    static std::unique_ptr<const TConvertedAlready> ReadHistory(int dirFd) {
        try {
            return std::make_unique<const TConvertedAlready>(dirFd);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
};

namespace {

// What one file's conversion needs: the options, fixed for the whole run, and the file's
// progress, turned into bytes for the progress bar. Messages are for the window: the command
// reports from each file's outcome.
class TWorkerHost : public TFileHost {
public:
    TWorkerHost(const TConvertOptions& options, TProgressBar* progress, std::function<bool()> stopRequested)
        : options_(options), progress_(progress), stopRequested_(std::move(stopRequested)) {}

    void StartFile(int dirFd, const std::string& name) {
        size_ = 0;
        shown_ = 0;
        struct stat info {};
        if (progress_ && ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            size_ = static_cast<std::uint64_t>(info.st_size);
    }
    void EndFile(std::uint64_t bytesRead) {
        if (!progress_)
            return;
        // Whatever the percentages showed, the file counts with the bytes it really had.
        if (bytesRead > shown_)
            progress_->AddBytes(bytesRead - shown_);
        progress_->FileDone();
    }

    TConvertOptions CurrentOptions() override { return options_; }
    void SetFileProgress(int percent) override {
        const std::uint64_t bytes = size_ * static_cast<std::uint64_t>(percent) / 100;
        if (progress_ && bytes > shown_) {
            progress_->AddBytes(bytes - shown_);
            shown_ = bytes;
        }
    }
    void ProcessEvents() override {}
    void ShowMessage(const std::string&) override {}
    bool StopRequested() override { return stopRequested_ && stopRequested_(); }

private:
    TConvertOptions options_;
    TProgressBar* progress_;
    std::function<bool()> stopRequested_;
    std::uint64_t size_ = 0;
    std::uint64_t shown_ = 0;
};

}  // namespace

TParallelRun::TParallelRun(const TRunSettings& settings, TRunReport& report, TProgressBar* progress)
    : settings_(settings), report_(report), progress_(progress),
      capacity_(std::size_t{64} * std::max(1U, settings.jobs)) {
    for (unsigned i = 0; i < std::max(1U, settings_.jobs); ++i)
        workers_.emplace_back([this] { Work(); });
}

TParallelRun::~TParallelRun() { Finish(); }

void TParallelRun::Add(TFolderVisit&& visit) {
    if (StopRequested())
        return;
    std::vector<TFileEntry> files = std::move(visit.files);
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files)
        names.push_back(file.name);
    const auto folder = std::make_shared<TFolderRun>(std::move(visit), names, settings_, report_);
    for (auto& file : files) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < capacity_; });
        if (StopRequested()) {
            folder->Stopped();
            return;
        }
        queue_.push_back({folder, std::move(file), nextSequence_++});
        lock.unlock();
        changed_.notify_all();
    }
}

void TParallelRun::Finish() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_)
        if (worker.joinable())
            worker.join();
}

void TParallelRun::Work() {
    TByteTable table;
    TWorkerHost host(settings_.options, progress_, settings_.stopRequested);
    TFileSettings fileSettings;
    fileSettings.countChanges = true;
    std::optional<TConversionPlan> plan;
    if (settings_.dryRun)
        plan.emplace(settings_.options);
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty())
            return;
        TTask task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();

        if (StopRequested()) {
            // Queued but never started: it stays as it is, and the report goes on past it.
            task.folder->Stopped();
            report_.FileLeft(task.sequence);
            continue;
        }
        host.StartFile(task.folder->Fd(), task.file.name);
        TFileReport file = plan ? Preview(task, *plan) : Convert(task, host, table, fileSettings);
        host.EndFile(file.outcome.size);
        report_.FileDone(task.sequence, std::move(file));
        // Dropping the task may be the folder's last reference: its sync happens here, on the
        // worker, not on the thread that walks the tree.
    }
}

TFileReport TParallelRun::Convert(const TTask& task, TFileHost& host, TByteTable& table,
                                  TFileSettings fileSettings) {
    TFileReport file;
    file.path = task.file.path;
    if (settings_.onlyDetected) {
        try {
            const TDetection detection = DetectFile(task.folder->Fd(), task.file.name);
            file.detected = detection.DisplayName();
            if (!detection.Includes(*settings_.onlyDetected)) {
                file.skipped = true;
                file.skipReason = "detected as " + file.detected;
                return file;
            }
        } catch (const std::system_error& e) {
            file.outcome.reason = e.code().message();
            return file;
        }
    }
    if (!settings_.force)
        if (std::string reason = ConvertedAlready(task); !reason.empty()) {
            file.skipped = true;
            file.skipReason = std::move(reason);
            return file;
        }
    THistoryRecorder* recorder = task.folder->Recorder();
    if (recorder)
        fileSettings.observer = recorder->BeginFile(task.file.name);
    file.outcome = ConvertFileAt(task.folder->Fd(), task.file.name, host, table, fileSettings);
    if (recorder) {
        recorder->EndFile(task.file.name, file.outcome);
        file.originalKept = recorder->OriginalKept(task.file.name);
    }
    if (file.outcome.result == TFileResult::Converted)
        task.folder->Converted();
    else if (file.outcome.result == TFileResult::Stopped)
        task.folder->Stopped();
    return file;
}

TFileReport TParallelRun::Preview(const TTask& task, const TConversionPlan& plan) {
    TPreviewSettings previewSettings;
    previewSettings.lines = 0;
    previewSettings.note = [&](int, const std::string&) { return ConvertedAlready(task); };
    const TFilePreview preview = PreviewFile(task.folder->Fd(), task.file.name, plan, previewSettings);
    TFileReport file;
    file.path = task.file.path;
    const bool fails = preview.Has(TWarning::WouldFail);
    file.outcome.result = fails ? TFileResult::Failed : TFileResult::Converted;
    file.outcome.reason = preview.failure;
    file.outcome.size = preview.size;
    file.outcome.changed = preview.changed;
    file.detected = preview.now.DisplayName();
    if (!fails)
        file.detectedAfter = preview.after.DisplayName();
    for (const TWarning warning : preview.warnings)
        if (warning != TWarning::WouldFail)
            file.warnings.emplace_back(WarningText(warning));
    if (!preview.notes.empty()) {
        if (settings_.force || fails)
            file.warnings.insert(file.warnings.end(), preview.notes.begin(), preview.notes.end());
        else {
            // The run itself would skip it.
            file.skipped = true;
            file.skipReason = preview.notes.front();
            file.detectedAfter.clear();
        }
    }
    if (!file.skipped && settings_.onlyDetected && !fails && !preview.now.Includes(*settings_.onlyDetected)) {
        file.skipped = true;
        file.skipReason = "detected as " + file.detected;
        file.detectedAfter.clear();
    }
    return file;
}

std::string TParallelRun::ConvertedAlready(const TTask& task) const {
    const TConvertedAlready* history = task.folder->ConvertedAlready();
    const auto run = history ? history->Find(task.file.name, settings_.options) : std::nullopt;
    return run ? ConvertedAlreadyReason(*run) : std::string();
}

}  // namespace glyphmill::cli
