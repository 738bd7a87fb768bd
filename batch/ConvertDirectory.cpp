#include "ConvertDirectory.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

#include "ConvertByte.h"
#include "FolderRun.h"
#include "Percent.h"
#include "Posix.h"

namespace glyphmill {

namespace {

constexpr char kFileFailed[] = "Some problems 8((";

// The folder run's status as the window shows it: the total bar before each file but the first,
// the current file's name, a message box for each failed file, and the final message.
class TWindowStatus : public TRunStatus {
public:
    TWindowStatus(TFolderHost& host, std::size_t skipped, std::string skippedWhy = {})
        : host_(host), skipped_(skipped), skippedWhy_(std::move(skippedWhy)) {}

    void FileStarted(unsigned, const std::string&, int, const TRunFile& file, std::size_t position,
                     std::size_t count) override {
        if (position > 0)
            host_.SetTotalProgress(Percent(position, count));
        host_.SetCurrentFile(file.name);
        barLeft_ = false;
    }

    // Shown when the file fails, with its bar where it stopped, before the next file starts. The
    // window then takes the input that came meanwhile, so that Esc or Stop between two such boxes
    // ends the run before its next file.
    void FileFailed(unsigned, std::uint64_t index, const TRunFile&, const TFileOutcome&) override {
        shown_.insert(index);
        barLeft_ = true;
        host_.ShowMessage(kFileFailed);
        host_.ProcessEvents();
    }

    void FileDone(unsigned, TFileEnd& end) override {
        // A file the check left is one more skipped, not one converted or failed.
        if (!end.skipped.empty()) {
            ++skipped_;
            return;
        }
        // One fixed text whatever failed; the reasons come with the final message. A file that
        // failed only when its batch was made durable is told now.
        if (end.outcome.result == TFileResult::Failed && shown_.erase(end.index) == 0)
            host_.ShowMessage(kFileFailed);
    }

    void FolderDone(const TFolderEnd& end) override {
        host_.SetCurrentFile({});
        // Every file is converted or failed by now: a folder that cannot be synced is reported
        // with the count, never in its place.
        const std::string syncError =
            end.syncError == 0 ? std::string()
                               : std::string(" The folder could not be saved to disk: ") + std::strerror(end.syncError) + ".";
        // Why originals were not kept: one sentence at the end of the final message.
        const std::string note = end.keepingNote.empty() ? std::string() : " " + end.keepingNote;
        const std::string skipped = SkippedSentence(skipped_);
        // The files the check left were listed for the run but are no part of its count.
        const std::size_t files = end.files - CheckSkipped();
        if (end.stopped) {
            host_.SetFileProgress(0);
            host_.SetTotalProgress(0);
            host_.ShowMessage("Conversion stopped: " + std::to_string(end.converted) + " of " +
                              std::to_string(files) + " files converted." + syncError + skipped + note);
            return;
        }
        host_.SetTotalProgress(0);
        // The last file failed and left its bar where it stopped: the run is over, so is the file.
        if (barLeft_)
            host_.SetFileProgress(0);
        const std::string withErrors = "Directory converted with errors: " + std::to_string(end.failed) + " of " +
                                       std::to_string(files) + " files failed!" + syncError + skipped + note;
        if (end.failed > 0)
            host_.ShowMessageWithDetails(withErrors, end.failures);
        else if (!syncError.empty())
            host_.ShowMessage(withErrors);
        else if (files == 0 && skipped_ > 0)
            // Not a success to be told as one: the user would look for converted files.
            host_.ShowMessage(NothingConvertedSentence(skipped_) + (skippedWhy_.empty() ? "" : " " + skippedWhy_) + note);
        else
            host_.ShowMessage("Directory Succesfully Converted!" + skipped + note);
    }

private:
    std::size_t CheckSkipped() const { return skipped_ - skippedBefore_; }

    TFolderHost& host_;
    std::size_t skipped_;
    const std::size_t skippedBefore_ = skipped_;
    const std::string skippedWhy_;
    std::unordered_set<std::uint64_t> shown_;  // failed files whose box was shown at once
    bool barLeft_ = false;  // the file bar shows where the last file failed
};

// Runs the files chosen of the taken folder on the window's thread, with the options read live.
void RunChosen(TFolderHost& host, TFolderJob job, std::size_t skipped, std::size_t blockSize,
               std::size_t batchFiles, std::size_t syncsAtOnce = kSyncsAtOnce, std::string skippedWhy = {}) {
    TWindowStatus status(host, skipped, std::move(skippedWhy));
    TRunPolicy policy;
    policy.host = &host;
    policy.blockSize = blockSize;
    policy.batchFiles = batchFiles;
    policy.syncsAtOnce = syncsAtOnce;
    // Asked before each file: a stop between two files (after a failed file's box) ends the run
    // there. The host's pump comes with each block and after each such box.
    policy.stop = [&host] { return host.StopRequested(); };
    TFolderRun run(policy, status);
    run.Add(std::move(job));
    run.Finish();
}

// A folder the user may not write: no scratch file can be made in it (root may write any folder
// but one of a read-only file system).
int FolderWriteError(int dirFd) { return ::faccessat(dirFd, ".", W_OK, AT_EACCESS) != 0 ? errno : 0; }

}  // namespace

std::string RunRefusal(int dirFd, const TConvertOptions& options) {
    constexpr char kNothing[] = "Nothing can be converted: ";
    // The byte value to replace is parsed for every byte: one that is not a number fails every
    // file at its first byte. (The value written is parsed only where that byte is met.)
    if (options.ReplaceEnabled) {
        try {
            ParseReplaceNumber(options.ReplaceFromText);
        } catch (const EConvertError&) {
            if (options.ReplaceFromText.find_first_not_of(' ') == std::string::npos)
                return std::string(kNothing) + "the byte value to replace is empty.";
            return std::string(kNothing) + "the byte value to replace, \"" + options.ReplaceFromText +
                   "\", is not a number.";
        }
    }
    if (const int error = FolderWriteError(dirFd); error != 0)
        return std::string(kNothing) + "the folder cannot be written (" + std::strerror(error) + ").";
    return {};
}

std::optional<TTakenFolder> TakeFolderForRun(TFolderHost& host) {
    host.SetTotalProgress(0);
    TFd folder = OpenFolder(host.FolderText());
    if (!folder) {
        host.ShowMessage("Selected directory is Wrong!");
        return std::nullopt;
    }
    TTakenFolder taken;
    try {
        // One listing made now: files replaced during the run are never found a second time.
        taken = TakeFolder(std::move(folder), true);
    } catch (const EFolderBusy& busy) {
        host.ShowMessage(busy.what());
        return std::nullopt;
    }
    if (taken.files.empty()) {
        host.ShowMessage("Directory is Empty!");
        return std::nullopt;
    }
    // Refused once, with the reason, rather than a failure box for every file.
    if (const std::string refusal = RunRefusal(taken.fd.Get(), host.CurrentOptions()); !refusal.empty()) {
        host.ShowMessage(refusal);
        return std::nullopt;
    }
    return taken;
}

namespace {

// The job of the taken folder's files that `take` keeps, in the listing's order; `skipped` counts
// the others. The run holds its own list of names: the listing goes.
template <typename TTake>
TFolderJob JobOf(TTakenFolder taken, TTake take, std::size_t& skipped) {
    TFolderJob job;
    job.folder = std::move(taken);
    for (auto& name : job.folder.files)
        if (take(name))
            job.files.push_back({name, name});
    skipped = job.folder.files.size() - job.files.size();
    job.folder.files = {};
    return job;
}

}  // namespace

std::string SkippedSentence(std::size_t skipped) {
    if (skipped == 0)
        return {};
    return skipped == 1 ? " 1 file was skipped." : " " + std::to_string(skipped) + " files were skipped.";
}

std::string NothingConvertedSentence(std::size_t skipped) {
    return skipped == 1 ? "Nothing was converted: the folder's only file was skipped."
                        : "Nothing was converted: all " + std::to_string(skipped) + " files were skipped.";
}

void ConvertDirectory(TFolderHost& host, std::size_t blockSize, TRunRecorder* recorder, const TSkip& skip,
                      std::size_t batchFiles, std::size_t syncsAtOnce) {
    std::optional<TTakenFolder> taken = TakeFolderForRun(host);
    if (!taken)
        return;
    ConvertDirectory(host, std::move(*taken), blockSize, recorder, skip, batchFiles, syncsAtOnce);
}

void ConvertDirectory(TFolderHost& host, TTakenFolder taken, std::size_t blockSize, TRunRecorder* recorder,
                      const TSkip& skip, std::size_t batchFiles, std::size_t syncsAtOnce) {
    // Only the skipped files the folder still holds count.
    std::size_t skipped = 0;
    TFolderJob job =
        JobOf(std::move(taken), [&skip](const std::string& name) { return !skip.names.contains(name); }, skipped);
    job.recorder = recorder;
    RunChosen(host, std::move(job), skipped, blockSize, batchFiles, syncsAtOnce, skip.why);
}

void ConvertDirectoryFiles(TFolderHost& host, const std::set<std::string>& only,
                           std::function<TFileCheck(int dirFd, const std::string& name)> check,
                           TRunRecorder* recorder, std::size_t blockSize) {
    std::optional<TTakenFolder> taken = TakeFolderForRun(host);
    if (!taken)
        return;
    // The files chosen that the folder still holds; files that came since were never shown.
    std::size_t skipped = 0;
    TFolderJob job = JobOf(std::move(*taken), [&only](const std::string& name) { return only.contains(name); }, skipped);
    job.recorder = recorder;
    job.check = std::move(check);
    RunChosen(host, std::move(job), skipped, blockSize, kBatchFiles);
}

bool ConvertFile(const std::string& fileName, TFolderHost& host, TByteTable& table, std::size_t blockSize) {
    const auto slash = fileName.rfind('/');
    TFd folder;
    int dirFd = AT_FDCWD;
    std::string name = fileName;
    if (slash != std::string::npos) {
        folder = TFd(::open(slash == 0 ? "/" : fileName.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            host.ShowMessage(kFileFailed);
            return false;
        }
        dirFd = folder.Get();
        name = fileName.substr(slash + 1);
    }
    TFileSettings settings;
    settings.blockSize = blockSize;
    return ConvertOneFile(dirFd, name, host, table, settings).result == TFileResult::Converted;
}

TFileOutcome ConvertOneFile(int dirFd, const std::string& name, TFolderHost& host, TByteTable& table,
                            const TFileSettings& settings) {
    TFileOutcome outcome = ConvertFileAt(dirFd, name, host, table, settings);
    if (outcome.result == TFileResult::Failed)
        host.ShowMessage(kFileFailed);
    return outcome;
}

bool ConvertFile(const std::string& fileName, TFolderHost& host) {
    TByteTable table;
    return ConvertFile(fileName, host, table);
}

}  // namespace glyphmill
