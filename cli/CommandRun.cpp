#include "CommandRun.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "AutoSource.h"
#include "ConvertArguments.h"
#include "ConvertedAlready.h"
#include "Detect.h"
#include "HistoryRecorder.h"
#include "Preview.h"
#include "TargetFile.h"

namespace glyphmill::cli {

namespace {

// The folder's journal, read once before its run; its look-ups only read. Null when it cannot be
// read: the run never depended on its history.
std::shared_ptr<const TConvertedAlready> ReadHistory(int dirFd) {
    try {
        return std::make_shared<const TConvertedAlready>(dirFd);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// "converted already by the run of DATE" when a kept run wrote the file's content with these
// options, else empty.
std::string ConvertedAlready(const TConvertedAlready* history, const std::string& name,
                             const TConvertOptions& options) {
    const auto run = history ? history->Find(name, options) : std::nullopt;
    return run ? ConvertedAlreadyReason(*run) : std::string();
}

// Before a file is converted: what it is detected as, with --only-detected, and whether a kept
// run converted it already. The report starts here and travels with the file as the check's note.
TFileCheck CheckFile(const TRunSettings& settings, const TConvertedAlready* history, bool leftByRecorder, int dirFd,
                     const std::string& name) {
    TFileCheck check;
    TFileReport file;
    if (FromDetection(settings.options)) {
        try {
            const TTargetFile target = TargetSourceOf(dirFd, name, settings.options);
            file.detected = target.detection.DisplayName();
            check.options = target.options;
            if (!target.options)
                check.skip = AutoSkipReason(target.skip, target.unsure);
        } catch (const std::system_error& e) {
            TFileOutcome failed;
            failed.reason = e.code().message();
            check.outcome = failed;
        }
    } else if (settings.onlyDetected) {
        try {
            const TDetection detection = DetectFile(dirFd, name);
            file.detected = detection.DisplayName();
            if (!detection.Includes(*settings.onlyDetected))
                check.skip = "detected as " + file.detected;
        } catch (const std::system_error& e) {
            TFileOutcome failed;
            failed.reason = e.code().message();
            check.outcome = failed;
        }
    }
    if (check.skip.empty() && !check.outcome && !settings.force) {
        if (leftByRecorder) {
            // The recorder finds it by the hash of the bytes the conversion reads; a file whose
            // conversion fails first is looked up here after all.
            check.onFailure = [history, &name, &settings] { return ConvertedAlready(history, name, settings.options); };
        } else {
            check.skip = ConvertedAlready(history, name, settings.options);
        }
    }
    // A dry run by the published mappings: what the file is, and the preview's warnings where the
    // run would likely garble it.
    if (settings.dryRun && settings.options.Transcodes() && check.skip.empty() && !check.outcome) {
        try {
            const TDetection detection = DetectFile(dirFd, name);
            file.detected = detection.DisplayName();
            file.warnings = ConversionWarnings(detection, *settings.options.From, *settings.options.To);
        } catch (const std::system_error&) {
            // The engine's dry run reads the file and says why it cannot.
        }
    }
    check.note = std::move(file);
    return check;
}

// A dry run's file: the preview, with the run's own dry run inside it.
TFileCheck PreviewCheck(const TRunSettings& settings, const TConversionPlan& plan, const TConvertedAlready* history,
                        int dirFd, const std::string& name) {
    TPreviewSettings previewSettings;
    previewSettings.lines = 0;
    previewSettings.note = [&](int, const std::string&) { return ConvertedAlready(history, name, settings.options); };
    const TFilePreview preview = PreviewFile(dirFd, name, plan, previewSettings);
    TFileReport file;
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
    file.warnings.insert(file.warnings.end(), preview.signChanges.begin(), preview.signChanges.end());
    if (!preview.notes.empty()) {
        if (settings.force || fails)
            file.warnings.insert(file.warnings.end(), preview.notes.begin(), preview.notes.end());
        else {
            // The run itself would skip it.
            file.skipped = true;
            file.skipReason = preview.notes.front();
            file.detectedAfter.clear();
        }
    }
    if (!file.skipped && settings.onlyDetected && !fails && !preview.now.Includes(*settings.onlyDetected)) {
        file.skipped = true;
        file.skipReason = "detected as " + file.detected;
        file.detectedAfter.clear();
    }
    TFileCheck check;
    if (file.skipped)
        check.skip = file.skipReason;
    else
        check.outcome = file.outcome;
    check.note = std::move(file);
    return check;
}

}  // namespace

TCommandRun::TCommandRun(const TRunSettings& settings, TRunReport& report, TProgressBar* progress)
    : settings_(settings), report_(report), progress_(progress), shown_(std::max(1U, settings.jobs)) {
    TRunPolicy policy;
    policy.workers = std::max(1U, settings_.jobs);
    policy.spreadFromBytes = settings_.jobsByDefault ? kSpreadFromBytes : 0;
    policy.options = settings_.options;
    policy.countChanges = true;
    policy.dryRun = settings_.dryRun;
    policy.stop = settings_.stopRequested;
    run_ = std::make_unique<TFolderRun>(policy, static_cast<TRunStatus&>(*this));
}

TCommandRun::~TCommandRun() {
    // Reached by an error under way: the workers are waited for; the error in flight is the one told.
    try {
        Finish();
    } catch (...) {
    }
}

void TCommandRun::Add(TFolderVisit&& visit) {
    if (settings_.stopRequested && settings_.stopRequested())
        return;
    TFolderJob job;
    job.path = std::move(visit.path);
    job.folder.fd = std::move(visit.fd);
    job.folder.lock = std::move(visit.lock);
    job.files = std::move(visit.files);
    std::shared_ptr<const TConvertedAlready> history = ReadHistory(job.folder.fd.Get());
    bool leftByRecorder = false;
    if (!settings_.dryRun && settings_.keepOriginals) {
        auto recorder = std::make_unique<THistoryRecorder>();
        if (history && !settings_.force) {
            recorder->LeaveConvertedAlready(history, settings_.options);
            leftByRecorder = true;
        }
        job.ownedRecorder = std::move(recorder);
    }
    // A conversion by the published mappings is previewed by the engine's own dry run: the
    // preview's table knows the byte conversions only.
    if (settings_.dryRun && !settings_.options.Transcodes() && !FromDetection(settings_.options)) {
        auto plan = std::make_shared<const TConversionPlan>(settings_.options);
        job.check = [this, plan, history](int dirFd, const std::string& name) {
            return PreviewCheck(settings_, *plan, history.get(), dirFd, name);
        };
    } else if (settings_.onlyDetected || !settings_.force || settings_.dryRun || FromDetection(settings_.options)) {
        job.check = [this, history, leftByRecorder](int dirFd, const std::string& name) {
            return CheckFile(settings_, history.get(), leftByRecorder, dirFd, name);
        };
    }
    run_->Add(std::move(job));
}

void TCommandRun::Finish() { run_->Finish(); }

void TCommandRun::FileStarted(unsigned worker, const std::string&, int dirFd, const TRunFile& file, std::size_t,
                              std::size_t) {
    TShown& shown = shown_[worker];
    shown = {};
    struct stat info {};
    if (progress_ && ::fstatat(dirFd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        shown.size = static_cast<std::uint64_t>(info.st_size);
}

void TCommandRun::FileProgress(unsigned worker, int percent) {
    TShown& shown = shown_[worker];
    const std::uint64_t bytes = shown.size * static_cast<std::uint64_t>(percent) / 100;
    if (progress_ && bytes > shown.shown) {
        progress_->AddBytes(bytes - shown.shown);
        shown.shown = bytes;
    }
}

void TCommandRun::FileDone(unsigned worker, TFileEnd& end) {
    TFileReport* noted = std::any_cast<TFileReport>(&end.note);
    TFileReport file = noted ? std::move(*noted) : TFileReport();
    file.path = end.file.shown.empty() ? JoinPath(end.folderPath, end.file.name) : end.file.shown;
    if (!end.skipped.empty()) {
        file.skipped = true;
        file.skipReason = end.skipped;
    } else {
        file.outcome = end.outcome;
    }
    file.originalKept = end.originalKept;
    if (progress_) {
        // Whatever the percentages showed, the file counts with the bytes it really had.
        const TShown& shown = shown_[worker];
        if (file.outcome.size > shown.shown)
            progress_->AddBytes(file.outcome.size - shown.shown);
        progress_->FileDone();
    }
    report_.FileDone(end.index, std::move(file));
}

void TCommandRun::FileLeft(std::uint64_t index) { report_.FileLeft(index); }

void TCommandRun::FolderDone(const TFolderEnd& end) {
    if (end.syncError != 0)
        report_.FolderFailed(end.path, std::string("cannot save the folder to disk: ") + std::strerror(end.syncError));
    for (const auto& note : end.notes)
        report_.FolderNote(end.path, note);
}

}  // namespace glyphmill::cli
