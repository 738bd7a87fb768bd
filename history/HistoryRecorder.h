// Keeps a folder run's history: each original in .glyphmill/runs/<run id>/ before its name is
// replaced, the content hashes as the files stream past, the journal's lines (the run's beginning
// before the first file it changes, each file before its rename, the end), and the retention of
// the last 3 runs (LinkAhead and OldRunRemoval do the threads' parts). A run that changes no byte
// keeps nothing and leaves no line. Files may be converted one after another or on several threads.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ConvertedAlready.h"
#include "HistoryStore.h"
#include "Journal.h"
#include "LinkAhead.h"
#include "OldRunRemoval.h"
#include "RunRecorder.h"
#include "SwapKeeping.h"

namespace glyphmill {

class THistoryRecorder : public TRunRecorder {
public:
    // space: how full the file system is; tests give a probe of their own.
    explicit THistoryRecorder(TSpaceProbe space = FileSystemSpace);
    THistoryRecorder(const THistoryRecorder&) = delete;
    THistoryRecorder& operator=(const THistoryRecorder&) = delete;
    ~THistoryRecorder() override;

    // Why the journal record could not be written; empty when it was.
    const std::string& JournalProblem() const { return journalProblem_; }
    // Why some or all originals were not kept, as a sentence for the run's final message; empty
    // when every original was kept (or keeping was switched off by the user).
    std::string KeepingNote() const override;
    std::vector<std::string> Notes() const override {
        std::vector<std::string> notes;
        if (!record_.keeping.empty())
            notes.push_back(record_.keeping);
        if (!journalProblem_.empty())
            notes.push_back("the run cannot be undone: " + journalProblem_);
        notes.insert(notes.end(), storeNotes_.begin(), storeNotes_.end());
        return notes;
    }
    bool OriginalKept(const std::string& name) override;

    // `files` are the names the run may convert, in the order it takes them. Each file's original
    // is linked into the store ahead of its conversion, on a thread of its own, so that the
    // conversion does not wait for it.
    void BeginRun(int dirFd, const TConvertOptions& options, const std::vector<TRunFile>& files) override;
    // Any thread, each name once. Returns when the file's original has been linked (when kept by link).
    TReplaceObserver* BeginFile(const std::string& name) override;
    void EndFile(const std::string& name, const TFileOutcome& outcome) override;
    void FilesDone() override;
    void EndRun(bool stopped) override;

    // Before BeginRun: how the originals are kept (tests choose; a run otherwise swaps where the
    // file system commits a swap whole, and links each original ahead elsewhere).
    void KeepBy(TKeepWay way) { keepWay_ = way; }

    // Before BeginRun: a file whose content a kept run of `history` already wrote with `options`
    // is left as it is, known by the hash of the bytes its conversion read: no file is read twice
    // to find it.
    void LeaveConvertedAlready(std::shared_ptr<const TConvertedAlready> history, const TConvertOptions& options) {
        convertedAlready_ = std::move(history);
        convertedOptions_ = options;
    }

private:
    class TFileKeeper;
    friend class TFileKeeper;

    void OpenStore(int dirFd, bool lowOnSpace);
    // Any thread: the journal's first line of the run, and the retirement of older runs.
    void StartRecording();
    // From now on nothing more is kept, for the reason given (the first reason stays).
    void StopKeeping(const std::string& reason);
    // Any thread: the kept originals' links and the journal up to `line` (and every line written
    // so far) are on disk. Throws std::system_error.
    void MakeDurable(std::uint64_t line);
    std::string KeepingReason();
    // The keeper of the file `name`, or null. Under mutex_.
    TFileKeeper* Find(const std::string& name);
    // Every keeper of the run, its own files' and any other's.
    template <typename TDo>
    void ForEachKeeper(TDo&& each) {
        for (auto& keeper : keepers_)
            each(keeper);
        for (auto& keeper : extra_)
            each(keeper);
    }

    TSpaceProbe space_;
    struct stat folder_ {};
    TFd history_;
    TFd runs_;
    TFd run_;
    std::unique_ptr<TJournalWriter> journal_;
    // The history is open and the run's store made (unless low on space).
    bool storeOpen_ = false;
    // The journal as found when the run began; rewritten, and its older runs retired, only once the
    // run changes a file. journal_ is set before this turns true.
    TJournal journalAtStart_;
    std::mutex recordingMutex_;
    std::atomic<bool> recording_{false};
    std::atomic<bool> keeping_{false};
    TKeepWay keepWay_ = TKeepWay::Chosen;
    // The run's listed files are kept by swapping each with its scratch file made in the store.
    bool swapping_ = false;
    // A file was kept by a link or copy made before its rename: the store is synced before it.
    std::atomic<bool> linkedInStore_{false};
    // Guards record_.keeping once files are converted, on any thread.
    std::mutex reasonMutex_;
    std::mutex durableMutex_;
    std::uint64_t durableLine_ = 0;
    std::string journalProblem_;
    // The stores of earlier runs left as they are, and why, one sentence each.
    std::vector<std::string> storeNotes_;
    // The run's own fields; its files are the keepers' (and the journal's).
    TRunRecord record_;

    std::mutex mutex_;
    // The run's files in the order it takes them (fixed once the run begins: the linker walks it),
    // then any other file it is asked to convert.
    // Each keeper stays where it is: the run's files in one allocation made at the run's beginning,
    // any other in a deque. The run's files are found by name through their places sorted by name
    // (a few bytes a file, where a map would take tens); the few others through a map whose keys
    // are the keepers' own names.
    std::vector<TFileKeeper> keepers_;
    std::deque<TFileKeeper> extra_;
    std::vector<std::uint32_t> byName_;
    std::unordered_map<std::string_view, TFileKeeper*> extraByName_;
    std::size_t kept_ = 0;

    TLinkAhead linker_;
    TOldRunRemoval removal_;
    std::shared_ptr<const TConvertedAlready> convertedAlready_;
    TConvertOptions convertedOptions_;
};

}  // namespace glyphmill
