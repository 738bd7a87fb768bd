#include "HistoryRecorder.h"

#include <algorithm>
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

// Older runs leave the list at once, at the start of the run and under the folder lock; their
// files are removed by the returned thread. A store that cannot be removed now is tried again at
// the next run.
std::thread RemoveOldRuns(int runsFd) {
    try {
        const auto ids = ListRunFolders(runsFd);
        for (std::size_t i = 0; i + (kRunsKept - 1) < ids.size(); ++i)
            RetireRunFolder(runsFd, ids[i]);
    } catch (const std::system_error&) {
    }
    return std::thread([runs = TFd(::fcntl(runsFd, F_DUPFD_CLOEXEC, 0))] {
        try {
            if (runs)
                RemoveRetiredRuns(runs.Get());
        } catch (const std::system_error&) {
        }
    });
}

}  // namespace

THistoryRecorder::THistoryRecorder(TSpaceProbe space) : space_(std::move(space)) {}

THistoryRecorder::~THistoryRecorder() {
    if (remover_.joinable())
        remover_.join();
}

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
        remover_ = RemoveOldRuns(runs_.Get());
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

void THistoryRecorder::Zeros(std::uint64_t count) {
    static constexpr std::uint8_t kZeros[4096] = {};
    for (; count > 0; count -= std::min<std::uint64_t>(count, sizeof kZeros)) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
        before_.Update(kZeros, n);
        after_.Update(kZeros, n);
    }
}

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

void THistoryRecorder::FilesDone() {
    // Before the folder: once a replaced name is on disk for certain, so is its kept original.
    if (run_ && ::fsync(run_.Get()) != 0)
        journalProblem_ = "cannot sync the kept originals";
}

void THistoryRecorder::EndRun(bool stopped) {
    if (remover_.joinable())
        remover_.join();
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
