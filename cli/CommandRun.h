// The command's side of the folder run: the policy it runs with (a pool of workers, the options
// fixed, files converted already skipped unless forced, --only-detected) and its status sink,
// which turns each file's end into the report and the progress bar. A dry run goes through the
// same run, each file previewed instead of converted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConvertOptions.h"
#include "FolderRun.h"
#include "FolderWalk.h"
#include "Layouts.h"
#include "ProgressBar.h"
#include "RunReport.h"

namespace glyphmill::cli {

struct TRunSettings {
    TConvertOptions options;
    // A dry run goes through the preview: the engine's own dry run, and the detection of each file
    // now and after, with the warnings where the run would likely do harm.
    bool dryRun = false;
    unsigned jobs = 1;
    // Convert only the files detected as this layout; skip the others.
    std::optional<TLayout> onlyDetected;
    // Convert again the files that a run kept in the folder's history already converted with the
    // same options; without it they are skipped with that reason.
    bool force = false;
    // Keep each folder's originals in its history, as the window's Start does, so that the run
    // can be undone.
    bool keepOriginals = true;
    // The run's Stop: true leaves the file being converted as it was, starts no other file, and
    // ends each folder's run as stopped. Empty: never.
    std::function<bool()> stopRequested;
    // The jobs are the default, not the user's: while the files are small, one of them converts.
    bool jobsByDefault = false;
};

class TCommandRun : private TRunStatus {
public:
    // `progress` may be null.
    TCommandRun(const TRunSettings& settings, TRunReport& report, TProgressBar* progress);
    TCommandRun(const TCommandRun&) = delete;
    TCommandRun& operator=(const TCommandRun&) = delete;
    ~TCommandRun() override;

    // Hands the folder to the run; waits while the run's queue is full.
    void Add(TFolderVisit&& visit);
    // Waits until every file is done and every folder ended.
    void Finish();

private:
    // Per worker: the file's size and the bytes of it shown on the bar so far.
    struct TShown {
        std::uint64_t size = 0, shown = 0;
    };

    void FileStarted(unsigned worker, const std::string& folderPath, int dirFd, const TRunFile& file,
                     std::size_t position, std::size_t count) override;
    void FileProgress(unsigned worker, int percent) override;
    void FileDone(unsigned worker, TFileEnd& end) override;
    void FileLeft(std::uint64_t index) override;
    void FolderDone(const TFolderEnd& end) override;

    TRunSettings settings_;
    TRunReport& report_;
    TProgressBar* progress_;
    std::vector<TShown> shown_;
    std::unique_ptr<TFolderRun> run_;
};

}  // namespace glyphmill::cli
