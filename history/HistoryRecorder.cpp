#include "HistoryRecorder.h"

#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "RunWords.h"

namespace glyphmill {

namespace {

constexpr char kLowSpace[] = "less than 5 % of the disk free: no original kept";

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Older runs go first; the run about to begin is the last of the kept ones. A store that cannot
// be removed now is tried again at the next run.
void RemoveOldRuns(int runsFd) {
    try {
        auto ids = ListRunFolders(runsFd);
        for (std::size_t i = 0; i + (kRunsKept - 1) < ids.size(); ++i)
            RemoveRunFolder(runsFd, ids[i]);
    } catch (const std::system_error&) {
    }
}

}  // namespace

THistoryRecorder::THistoryRecorder(TSpaceProbe space) : space_(std::move(space)) {}

void THistoryRecorder::BeginRun(int dirFd, const TConvertOptions& options, const std::vector<std::string>&) {
    record_ = {};
    record_.id = NewRunId();
    record_.start = Now();
    record_.settings = options;
    record_.options = OptionsInWords(options);
    kept_ = 0;
    // With less than 5 % free nothing is kept; the journal still records the run if it can.
    bool lowOnSpace = false;
    try {
        lowOnSpace = LowOnSpace(space_(dirFd), 0);
    } catch (const std::system_error&) {
    }
    if (lowOnSpace)
        record_.keeping = kLowSpace;
    try {
        if (::fstat(dirFd, &folder_) != 0)
            ThrowErrno("stat folder");
        history_ = OpenPrivateFolder(dirFd, kHistoryFolder, true, folder_);
        runs_ = OpenPrivateFolder(history_.Get(), kRunsFolder, true, folder_);
        RemoveOldRuns(runs_.Get());
        if (lowOnSpace)
            return;
        run_ = CreateRunFolder(runs_.Get(), record_.id, folder_);
        // The way down to the store is on disk before anything is kept in it.
        SyncFolderFd(runs_.Get(), "sync history");
        SyncFolderFd(history_.Get(), "sync history");
        SyncFolderFd(dirFd, "sync history");
    } catch (const std::system_error& e) {
        run_.Reset();
        // Any other failure to make the store fails the files: none is replaced without its original.
        if (!lowOnSpace)
            storeProblem_ = "cannot keep the original: " + e.code().message();
    }
}

TReplaceObserver* THistoryRecorder::BeginFile(const std::string& name) {
    file_ = {};
    file_.name = name;
    replaced_ = false;
    before_.Reset();
    after_.Reset();
    return this;
}

void THistoryRecorder::BlockRead(const std::uint8_t* data, std::size_t size) { before_.Update(data, size); }

void THistoryRecorder::BlockConverted(const std::uint8_t* data, std::size_t size) { after_.Update(data, size); }

void THistoryRecorder::BeforeReplace(int dirFd, const std::string& name, int sourceFd, const struct stat& source) {
    if (!storeProblem_.empty())
        throw std::runtime_error(storeProblem_);
    if (!run_) {
        file_.reason = record_.keeping;
        return;
    }
    const TKeptBy by = KeepOriginal(dirFd, name, sourceFd, source, run_.Get(), space_);
    file_.kept = KeptByText(by);
    if (by == TKeptBy::None)
        file_.reason = kLowSpace;
}

void THistoryRecorder::Replaced(const std::string&) { replaced_ = true; }

void THistoryRecorder::EndFile(const std::string& name, const TFileOutcome& outcome) {
    file_.size = outcome.size;
    if (replaced_) {
        file_.result = "converted";
        file_.before = HashText(before_.Digest());
        file_.after = HashText(after_.Digest());
        kept_ += !file_.kept.empty();
    } else {
        // The name still holds the original: a link made before a failed rename goes again.
        if (!file_.kept.empty() && run_)
            ::unlinkat(run_.Get(), name.c_str(), 0);
        file_.kept.clear();
        file_.result = outcome.result == TFileResult::Stopped ? "stopped" : "failed";
        file_.reason = outcome.reason;
    }
    record_.files.push_back(std::move(file_));
}

void THistoryRecorder::EndRun(bool stopped) {
    record_.end = Now();
    record_.stopped = stopped;
    if (run_ && kept_ == 0) {
        run_.Reset();
        ::unlinkat(runs_.Get(), record_.id.c_str(), AT_REMOVEDIR);
    }
    if (!history_) {
        journalProblem_ = storeProblem_;
        return;
    }
    try {
        AppendRunRecord(history_.Get(), record_, folder_);
    } catch (const std::system_error& e) {
        journalProblem_ = "cannot write the journal: " + e.code().message();
    }
}

}  // namespace glyphmill
