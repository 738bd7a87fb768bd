#include "HistoryRecorder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <numeric>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "ContentHash.h"
#include "KeepOriginal.h"
#include "RunRepair.h"
#include "RunWords.h"

namespace glyphmill {

namespace {

constexpr char kLowSpace[] = "less than 5 % of the disk free: no original kept";
constexpr char kLowSpaceRest[] = "less than 5 % of the disk or its inodes free: the rest converted without keeping originals";
constexpr std::uint32_t kNotListed = std::numeric_limits<std::uint32_t>::max();

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One file of the run: its hashes as it streams past, its original kept before the rename, and
// its line of the journal.
class THistoryRecorder::TFileKeeper : public TReplaceObserver {
public:
    TFileKeeper(THistoryRecorder& recorder, std::string name, std::uint32_t order)
        : name(std::move(name)), order(order), recorder_(recorder) {}

    // The hashes' states exist only while the file streams past: a run of many files holds a
    // few at a time, not one pair a file.
    void Begin() { hashes_ = std::make_unique<THashes>(); }
    void BlockRead(const std::uint8_t* data, std::size_t size) override { hashes_->before.Update(data, size); }
    void BlockConverted(const std::uint8_t* data, std::size_t size) override {
        hashes_->after.Update(data, size);
        this->size += size;
    }
    void Zeros(std::uint64_t count) override {
        size += count;
        static constexpr std::uint8_t kZeros[4096] = {};
        for (; count > 0; count -= std::min<std::uint64_t>(count, sizeof kZeros)) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
            hashes_->before.Update(kZeros, n);
            hashes_->after.Update(kZeros, n);
        }
    }

    // The store, where the run keeps its listed files by swapping: the scratch file is made there
    // under the file's name, and the swap leaves the original in its place.
    int SwapFolder(const std::string&) override {
        if (!recorder_.swapping_ || order == kNotListed || !recorder_.keeping_)
            return -1;
        swapping = true;
        return recorder_.run_.Get();
    }

    // With the original linked ahead, everything the file's line needs is known once the scratch
    // file is whole: the line is written now, so that the scratch file's sync puts it on its way.
    void BeforeSync(int dirFd, const std::string&, int, const struct stat& source) override {
        if (const TConvertedAlready* history = recorder_.convertedAlready_.get(); history && hashes_) {
            const auto run = history->FindContent(name, recorder_.convertedOptions_,
                                                  static_cast<std::uint64_t>(source.st_size), hashes_->before.Digest());
            if (run)
                throw ELeftAsIs(ConvertedAlreadyReason(*run));
        }
        // The link, in the folder's own store, is on the folder's device; so is a swap's scratch file.
        if ((swapping || (linkedAhead && linkedInode == source.st_ino)) && recorder_.folder_.st_dev == source.st_dev &&
            recorder_.keeping_ && !LowOnSpaceFor(dirFd, source)) {
            Hash(source);
            kept = TKeptBy::Link;
            keptInode = static_cast<std::uint64_t>(source.st_ino);
            WriteLine(recorder_.run_.Get());
        }
    }

    // Any other file is kept now, once the conversion has checked that it is unchanged: a link
    // made or removed changes the original's change time, which that check reads.
    void BeforeReplace(int dirFd, const std::string& name, int sourceFd, struct stat& source) override {
        const int runFd = recorder_.run_.Get();
        if (!recorded) {
            const bool ownLinkAhead = linkedAhead && linkedInode == source.st_ino;
            KeepNow(dirFd, name, sourceFd, source, runFd);
            // A link of the original made or removed here changed its change time: the check at
            // the rename compares the stat it has now. A copy leaves it as it was.
            if (!swapping && (ownLinkAhead || kept == TKeptBy::Link) && ::fstat(sourceFd, &source) != 0)
                ThrowErrno("fstat");
        }
    }

    // Keeps the original of a file not kept before its sync, and writes its line.
    void KeepNow(int dirFd, const std::string& name, int sourceFd, const struct stat& source, int runFd) {
        Hash(source);
        if (swapping) {
            // The swap keeps the original, when BeforeSync found that it may.
            if (kept == TKeptBy::None) {
                if (recorder_.keeping_ && LowOnSpaceFor(dirFd, source))
                    recorder_.StopKeeping(kLowSpaceRest);
                SetReason(recorder_.KeepingReason());
            }
            WriteLine(runFd);
            return;
        }
        if (runFd >= 0 && recorder_.keeping_ && LowOnSpaceFor(dirFd, source))
            recorder_.StopKeeping(kLowSpaceRest);
        if (runFd < 0 || !recorder_.keeping_) {
            if (linkedAhead)
                DropAheadLink(runFd);
            SetReason(recorder_.KeepingReason());
        } else {
            // The name was given to another file since its link was made ahead.
            if (linkedAhead)
                DropAheadLink(runFd);
            recorder_.linkedInStore_ = true;
            const TKeptBy by = KeepOriginal(dirFd, name, sourceFd, source, runFd, recorder_.space_);
            kept = by;
            if (by == TKeptBy::None) {
                SetReason(kLowSpace);
            } else {
                struct stat link {};
                if (::fstatat(runFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0)
                    keptInode = static_cast<std::uint64_t>(link.st_ino);
            }
        }
        WriteLine(runFd);
    }

    // On disk before the rename: after any kill or crash the file is known as converted, and
    // undone. The first file of a batch makes every line of the batch durable at once.
    void BeforeRename(const std::string&) override {
        if (!recorded)
            return;
        try {
            recorder_.MakeDurable(journalLine_);
        } catch (const std::system_error& e) {
            Unrecorded(recorder_.run_.Get(), e);
        }
    }

    // The size recorded is the converted file's, which the name holds after the rename (a
    // conversion to or from UTF-8 changes it): undo and "converted already" compare it.
    void Hash(const struct stat&) {
        if (hashes_) {
            before = hashes_->before.Digest();
            after = hashes_->after.Digest();
            hashed = true;
            hashes_.reset();
        }
        // The first byte the run changes makes it a run to record (and to undo).
        if (before != after)
            recorder_.StartRecording();
    }

    // A link holds the original's blocks and inode once the name lets go of it; a copy needs as
    // much again.
    bool LowOnSpaceFor(int dirFd, const struct stat& source) {
        try {
            return LowOnSpace(recorder_.space_(dirFd), static_cast<std::uint64_t>(source.st_blocks) * 512, 1);
        } catch (const std::system_error&) {
            return false;
        }
    }

    // A file left as it was before the run records needs no line yet: the end line has it.
    void WriteLine(int runFd) {
        if (!recorder_.recording_.load(std::memory_order_acquire))
            return;
        if (!recorder_.journal_) {
            // The run's first line could not be written: nothing it keeps could be found again.
            if (kept != TKeptBy::None)
                LetGoOfKept(runFd);
            kept = TKeptBy::None;
            keptInode = 0;
            SetReason(recorder_.KeepingReason());
            return;
        }
        TFileRecord line = Record();
        line.result = TRecordResult::Converted;
        try {
            journalLine_ = recorder_.journal_->Write(ReplacedLine(recorder_.record_.id, {line}));
            recorded = true;
        } catch (const std::system_error& e) {
            Unrecorded(runFd, e);
        }
    }

    // Unrecorded, the file could not be undone after a crash, nor known as converted: it is not
    // converted.
    [[noreturn]] void Unrecorded(int runFd, const std::system_error& e) {
        if (kept != TKeptBy::None)
            LetGoOfKept(runFd);
        kept = TKeptBy::None;
        keptInode = 0;
        throw std::runtime_error("cannot record the file in the folder's history: " + e.code().message());
    }

    // An original swapped into the store that is not to be kept goes at once.
    void Replaced(const std::string&) override {
        replaced_ = true;
        if (swapping && kept == TKeptBy::None)
            ::unlinkat(recorder_.run_.Get(), name.c_str(), 0);
    }

    // The original is no longer to be kept. A swap's store holds the scratch file until the swap,
    // which the conversion removes if it fails; Replaced lets go of the original swapped in.
    void LetGoOfKept(int runFd) {
        if (!swapping)
            ::unlinkat(runFd, name.c_str(), 0);
    }

    void End(const TFileOutcome& outcome) {
        hashes_.reset();
        if (outcome.leftAsIs) {
            // As a file the run never began: no record, and no original kept.
            if (kept != TKeptBy::None || linkedAhead)
                DropAheadLink(recorder_.run_.Get());
            kept = TKeptBy::None;
            keptInode = 0;
            hashed = false;
            return;
        }
        ended = true;
        // A replaced name holds the converted content (its size counted as it streamed past); one
        // left as it was, the bytes read.
        if (replaced_) {
            result = TRecordResult::Converted;
            return;
        }
        size = outcome.size;
        // The name still holds the original: its link in the store goes again.
        if (kept != TKeptBy::None || linkedAhead)
            DropAheadLink(recorder_.run_.Get());
        kept = TKeptBy::None;
        keptInode = 0;
        hashed = false;
        result = outcome.result == TFileResult::Stopped ? TRecordResult::Stopped : TRecordResult::Failed;
        SetReason(outcome.reason);
    }

    // The store's name for the file goes: a link made ahead, or an original swapped in. A swap's
    // scratch file, never swapped, is the conversion's to remove.
    void DropAheadLink(int runFd) {
        if (runFd >= 0 && (!swapping || replaced_))
            ::unlinkat(runFd, name.c_str(), 0);
        linkedAhead = false;
    }

    // The file's line: its record with the hashes as text (kept as numbers, as a run of many files
    // holds one record a file).
    TFileRecord Record() const {
        TFileRecord record{name, size, {}, {}, result, kept, reason_ ? *reason_ : std::string(), keptInode};
        if (hashed) {
            record.before = HashText(before);
            record.after = HashText(after);
        }
        return record;
    }

    void SetReason(const std::string& reason) {
        if (reason.empty())
            reason_.reset();
        else
            reason_ = std::make_unique<std::string>(reason);
    }

    // A run of many files holds one keeper a file through the run: its record is kept as a few
    // numbers, the hashes' states only while it streams past, and a reason only when it has one.
    const std::string name;
    // The bytes of the converted content as it streams past; the bytes read once the file is left
    // as it was.
    std::uint64_t size = 0;
    std::uint64_t before = 0, after = 0;
    std::uint64_t keptInode = 0;  // the kept original's, 0 when not recorded
    ino_t linkedInode = 0;  // set by the linker before the file is begun
    // The file's place in the run's order, which the linker follows.
    const std::uint32_t order;
    TRecordResult result = TRecordResult::Stopped;
    TKeptBy kept = TKeptBy::None;
    bool hashed : 1 = false;
    bool ended : 1 = false;
    // Whether the journal has the file's line.
    bool recorded : 1 = false;
    bool linkedAhead : 1 = false;
    // The file's scratch file is made in the store, to be swapped with it.
    bool swapping : 1 = false;

private:
    bool replaced_ : 1 = false;
    THistoryRecorder& recorder_;
    std::uint64_t journalLine_ = 0;
    struct THashes {
        TContentHash before;
        TContentHash after;
    };
    std::unique_ptr<THashes> hashes_;
    std::unique_ptr<std::string> reason_;  // why it failed, or why no original was kept
};

THistoryRecorder::THistoryRecorder(TSpaceProbe space) : space_(std::move(space)) {}

THistoryRecorder::~THistoryRecorder() {
    // A run that ended without FilesDone (an error escaped it) leaves no links of files it never
    // replaced.
    linker_.Stop();
    for (auto& keeper : keepers_)
        if (!keeper.ended && keeper.linkedAhead)
            keeper.DropAheadLink(run_.Get());
    removal_.Finish();
}

void THistoryRecorder::BeginRun(int dirFd, const TConvertOptions& options, const std::vector<TRunFile>& files) {
    record_ = {};
    record_.id = NewRunId();
    record_.start = Now();
    record_.settings = options;
    record_.options = OptionsInWords(options);
    removal_.Finish();
    linker_.Reset();
    kept_ = 0;
    keepers_.clear();
    extra_.clear();
    storeOpen_ = false;
    swapping_ = false;
    linkedInStore_ = false;
    recording_ = false;
    journalAtStart_ = {};
    durableLine_ = 0;
    storeNotes_.clear();
    byName_.clear();
    extraByName_.clear();
    keepers_.reserve(files.size());
    for (const auto& file : files)
        keepers_.emplace_back(*this, file.name, static_cast<std::uint32_t>(keepers_.size()));
    byName_.resize(keepers_.size());
    std::iota(byName_.begin(), byName_.end(), 0U);
    std::sort(byName_.begin(), byName_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return keepers_[a].name < keepers_[b].name;
    });
    // With less than 5 % free nothing is kept; the journal still records the run if it can.
    bool lowOnSpace = false;
    try {
        lowOnSpace = LowOnSpace(space_(dirFd), 0);
    } catch (const std::system_error&) {
    }
    if (lowOnSpace)
        record_.keeping = kLowSpace;
    try {
        OpenStore(dirFd, lowOnSpace);
    } catch (const std::exception& e) {
        // A history that cannot be made or trusted costs the run nothing but its originals.
        if (run_) {
            run_.Reset();
            ::unlinkat(runs_.Get(), record_.id.c_str(), AT_REMOVEDIR);
        }
        journal_.reset();
        if (dynamic_cast<const EUntrustedHistory*>(&e)) {
            history_.Reset();
            runs_.Reset();
            record_.keeping = std::string("the folder's history cannot be trusted (") + e.what() + "): no original kept";
        } else if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
            record_.keeping = "cannot keep the originals (" + system->code().message() + "): no original kept";
        } else {
            record_.keeping = std::string("cannot keep the originals (") + e.what() + "): no original kept";
        }
        return;
    }
    if (!run_)
        return;
    keeping_ = true;
    // A store on another mount (another file system, or a bind mount of the same one, on the
    // history's folder) cannot take a file by a swap; nor by a link, so its originals are copied.
    swapping_ = OnOneMount(run_.Get(), dirFd) && KeepBySwap(runs_.Get(), keepWay_);
    if (swapping_)
        return;
    std::vector<const std::string*> names;
    names.reserve(keepers_.size());
    for (const auto& keeper : keepers_)
        names.push_back(&keeper.name);
    // Each file's fields are set before its conversion may begin: BeginFile waits for its link.
    linker_.Start(dirFd, run_.Get(), names, [this](std::size_t order, const struct stat& kept) {
        TFileKeeper& keeper = keepers_[order];
        keeper.linkedAhead = true;
        keeper.linkedInode = kept.st_ino;
    });
}

void THistoryRecorder::OpenStore(int dirFd, bool lowOnSpace) {
    if (::fstat(dirFd, &folder_) != 0)
        ThrowErrno("stat folder");
    history_ = OpenPrivateFolder(dirFd, kHistoryFolder, true, folder_);
    runs_ = OpenPrivateFolder(history_.Get(), kRunsFolder, true, folder_);
    // A run's name that holds what this program did not make there (another user's folder renamed
    // in by the owner of runs/) makes the history one not to use: nothing in it is emptied.
    CheckRunFolders(runs_.Get());
    // The earlier runs' files are read only when a run was cut short: a journal of many files'
    // runs would take much memory whole.
    journalAtStart_ = ReadJournal(history_.Get(), folder_, TJournalFiles::None);
    TJournal& journal = journalAtStart_;
    if (std::any_of(journal.runs.begin(), journal.runs.end(), [](const TRunRecord& r) { return !r.finished; })) {
        journal = ReadJournal(history_.Get(), folder_);
        TJournalWriter writer(history_.Get(), folder_);
        FinishCutShortRuns(dirFd, runs_.Get(), journal, writer, folder_);
        for (auto& run : journal.runs)
            run.files = {};
    }
    // A store the journal does not know was left by a run killed before it changed a file: its
    // links are of the files as they are now. They go before any file is opened, as removing a
    // link changes the change time that the conversion's unchanged check reads.
    try {
        for (const auto& id : ListRunFolders(runs_.Get())) {
            if (std::any_of(journal.runs.begin(), journal.runs.end(), [&id](const TRunRecord& r) { return r.id == id; }))
                continue;
            try {
                if (std::string left = RemoveRunFolder(runs_.Get(), id); !left.empty())
                    storeNotes_.push_back(std::move(left));
            } catch (const EUntrustedHistory& e) {
                storeNotes_.push_back(std::string(e.what()) + ": left as it is");
            }
        }
    } catch (const std::system_error&) {
    }
    if (!lowOnSpace) {
        run_ = CreateRunFolder(runs_.Get(), record_.id, folder_);
        // The way down to the store is on disk before anything is kept in it.
        SyncFolderFd(runs_.Get(), "sync history");
        SyncFolderFd(history_.Get(), "sync history");
        SyncFolderFd(dirFd, "sync history");
    }
    storeOpen_ = true;
}

// Waits for the first file whose bytes change: a run that changes nothing (no conversion chosen,
// or every file converted already) is no run to undo, so it must neither take one of the kept
// runs' places nor push an older run out of the journal. Retiring at the run's end instead would
// remove the oldest run's originals all at once there, where the removal now overlaps the
// conversion of the files that follow.
void THistoryRecorder::StartRecording() {
    if (recording_.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(recordingMutex_);
    if (recording_.load(std::memory_order_relaxed) || !storeOpen_)
        return;
    try {
        // The journal keeps the runs whose originals are kept, and is rewritten once it holds
        // twice as many: it never grows with the number of runs.
        TJournal& journal = journalAtStart_;
        if (journal.runs.size() >= 2 * kRunsKept) {
            journal.runs.erase(journal.runs.begin(),
                               journal.runs.end() - static_cast<std::ptrdiff_t>(kRunsKept - 1));
            std::vector<std::string> kept;
            for (const auto& run : journal.runs)
                kept.push_back(run.id);
            RewriteJournal(history_.Get(), kept, folder_);
        }
        removal_.Start(runs_.Get(), record_.id, journal.runs);
        journal_ = std::make_unique<TJournalWriter>(history_.Get(), folder_);
        // The run is known before its first changed file is replaced.
        record_.beginAt = journal_->End();
        journal_->Append(BeginLine(record_));
    } catch (const std::exception& e) {
        // Unrecorded, no original could be found again after a crash: the run keeps nothing more.
        journal_.reset();
        const auto* system = dynamic_cast<const std::system_error*>(&e);
        StopKeeping("cannot write the journal (" + (system ? system->code().message() : std::string(e.what())) +
                    "): the rest converted without keeping originals");
    }
    // Read for this moment only: the earlier runs' records are not held through the run.
    journalAtStart_ = {};
    recording_.store(true, std::memory_order_release);
}

void THistoryRecorder::MakeDurable(std::uint64_t line) {
    const std::lock_guard lock(durableMutex_);
    if (line <= durableLine_)
        return;
    // The kept originals' links first: a line on disk names an original that is on disk too. A
    // swap needs none: until it, the name holds the original the line names.
    if (run_ && (!swapping_ || linkedInStore_) && ::fsync(run_.Get()) != 0)
        ThrowErrno("sync the kept originals");
    const std::uint64_t written = journal_->Written();
    journal_->Sync(written);
    durableLine_ = written;
}

void THistoryRecorder::StopKeeping(const std::string& reason) {
    linker_.RequestStop();
    if (!keeping_.exchange(false))
        return;
    const std::lock_guard lock(reasonMutex_);
    if (record_.keeping.empty())
        record_.keeping = reason;
}

std::string THistoryRecorder::KeepingReason() {
    const std::lock_guard lock(reasonMutex_);
    return record_.keeping;
}

std::string THistoryRecorder::KeepingNote() const {
    // A run that found the disk nearly full keeps nothing without a word in its messages, as it
    // always did; the journal and the command's notes say so.
    if (record_.keeping == kLowSpace)
        return {};
    std::string note = !record_.keeping.empty()  ? record_.keeping
                       : journalProblem_.empty() ? std::string()
                                                 : "the run cannot be undone: " + journalProblem_;
    if (note.empty())
        return note;
    note.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(note.front())));
    return note + ".";
}

TReplaceObserver* THistoryRecorder::BeginFile(const std::string& name) {
    TFileKeeper* keeper = nullptr;
    {
        const std::lock_guard lock(mutex_);
        keeper = Find(name);
        if (!keeper) {
            // Not among the run's files: kept as its turn comes, like a file the linker could not link.
            TFileKeeper& extra = extra_.emplace_back(*this, name, kNotListed);
            extraByName_.emplace(extra.name, &extra);
            extra.Begin();
            return &extra;
        }
    }
    linker_.WaitFor(keeper->order);
    keeper->Begin();
    return keeper;
}

void THistoryRecorder::EndFile(const std::string& name, const TFileOutcome& outcome) {
    // Under the lock: OriginalKept and FilesDone read what End writes.
    const std::lock_guard lock(mutex_);
    TFileKeeper* keeper = Find(name);
    if (!keeper)
        throw std::logic_error("a file ended that never began: " + name);
    keeper->End(outcome);
    kept_ += keeper->kept != TKeptBy::None;
}

bool THistoryRecorder::OriginalKept(const std::string& name) {
    const std::lock_guard lock(mutex_);
    const TFileKeeper* keeper = Find(name);
    return keeper && keeper->ended && keeper->kept != TKeptBy::None;
}

THistoryRecorder::TFileKeeper* THistoryRecorder::Find(const std::string& name) {
    const auto at = std::lower_bound(byName_.begin(), byName_.end(), name,
                                     [this](std::uint32_t i, const std::string& n) { return keepers_[i].name < n; });
    if (at != byName_.end() && keepers_[*at].name == name)
        return &keepers_[*at];
    const auto extra = extraByName_.find(name);
    return extra != extraByName_.end() ? extra->second : nullptr;
}

void THistoryRecorder::FilesDone() {
    linker_.Stop();
    // Files the run never reached (stopped, skipped) keep nothing.
    for (auto& keeper : keepers_)
        if (!keeper.ended && keeper.linkedAhead)
            keeper.DropAheadLink(run_.Get());
    // Before the folder: once a replaced name is on disk for certain, so is its kept original.
    if (run_ && ::fsync(run_.Get()) != 0)
        journalProblem_ = "cannot sync the kept originals";
}

void THistoryRecorder::EndRun(bool stopped) {
    removal_.Finish();
    for (const auto& left : removal_.Left())
        storeNotes_.push_back(left);
    record_.end = Now();
    record_.stopped = stopped;
    if (!recording_) {
        // No byte changed: the originals are the files as they are; the run keeps none and writes no line.
        ForEachKeeper([this](TFileKeeper& keeper) {
            if (!keeper.ended)
                return;
            if (run_ && keeper.kept != TKeptBy::None)
                ::unlinkat(run_.Get(), keeper.name.c_str(), 0);
            keeper.kept = TKeptBy::None;
            keeper.keptInode = 0;
        });
        kept_ = 0;
        journal_.reset();
    }
    if (run_ && kept_ == 0) {
        run_.Reset();
        ::unlinkat(runs_.Get(), record_.id.c_str(), AT_REMOVEDIR);
    }
    if (!journal_)
        return;  // the keeping reason says why

    // The files whose lines the journal has not got yet, or has as converted though their rename
    // then failed.
    std::vector<TFileRecord> rest;
    TRunRecord::TCounts counts;
    ForEachKeeper([&rest, &counts](const TFileKeeper& keeper) {
        if (keeper.ended && (!keeper.recorded || keeper.result != TRecordResult::Converted))
            rest.push_back(keeper.Record());
        if (keeper.ended && keeper.result == TRecordResult::Converted) {
            ++counts.converted;
            counts.kept += keeper.kept != TKeptBy::None;
        }
    });
    // The end line states them, so that the runs can be listed without reading their files.
    record_.counts = counts;
    try {
        std::uint64_t last = 0;
        for (const auto& line : EndLines(record_, rest, journal_->End()))
            last = journal_->Write(line);
        journal_->Sync(last);
    } catch (const std::system_error& e) {
        journalProblem_ = "cannot write the journal: " + e.code().message();
    }
}

}  // namespace glyphmill
