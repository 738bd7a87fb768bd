// Keeps a folder run's history: each original in .glyphmill/runs/<run id>/ just before its
// name is replaced, the content hashes as the files stream past, the journal record at the end,
// and the retention of the last 3 runs.
#pragma once

#include <string>
#include <thread>

#include "ContentHash.h"
#include "HistoryStore.h"
#include "Journal.h"
#include "KeepOriginal.h"
#include "RunRecorder.h"

namespace glyphmill {

inline constexpr std::size_t kRunsKept = 3;

class THistoryRecorder : public TRunRecorder, private TReplaceObserver {
public:
    // space: how full the file system is; tests give a probe of their own.
    explicit THistoryRecorder(TSpaceProbe space = FileSystemSpace);
    THistoryRecorder(const THistoryRecorder&) = delete;
    THistoryRecorder& operator=(const THistoryRecorder&) = delete;
    ~THistoryRecorder() override;

    // The run as recorded, once it has ended.
    const TRunRecord& Record() const { return record_; }
    // Why the journal record could not be written; empty when it was.
    const std::string& JournalProblem() const { return journalProblem_; }

    void BeginRun(int dirFd, const TConvertOptions& options, const std::vector<std::string>& files) override;
    TReplaceObserver* BeginFile(const std::string& name) override;
    void EndFile(const std::string& name, const TFileOutcome& outcome) override;
    void FilesDone() override;
    void EndRun(bool stopped) override;

private:
    void BlockRead(const std::uint8_t* data, std::size_t size) override;
    void BlockConverted(const std::uint8_t* data, std::size_t size) override;
    void Zeros(std::uint64_t count) override;
    void BeforeReplace(int dirFd, const std::string& name, int sourceFd, const struct stat& source) override;
    void Replaced(const std::string& name) override;

    TSpaceProbe space_;
    struct stat folder_ {};
    TFd history_;
    TFd runs_;
    TFd run_;
    // Set when the store could not be made: every file then fails rather than lose its original.
    std::string storeProblem_;
    std::string journalProblem_;
    TRunRecord record_;
    TFileRecord file_;
    bool replaced_ = false;
    std::size_t kept_ = 0;
    TContentHash before_;
    TContentHash after_;
    // Removes the stores of runs older than the last three while the files are converted: the
    // run waits on fsync most of the time, so the removal costs it next to nothing.
    std::thread remover_;
};

}  // namespace glyphmill
