// What a run would do to a folder before it writes anything, as the preview window shows it: the
// files a kept run already converted with the same options, and those it would likely garble.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ConvertOptions.h"
#include "Preview.h"

namespace glyphmill {

struct TRunPreview {
    // In the order of `names`; a file converted already carries "converted already by the run of
    // ..." among its notes.
    std::vector<TFilePreview> files;
    // The start of the kept run that already wrote each such file's current content.
    std::map<std::string, std::int64_t> convertedAlready;
    bool stopped = false;
};

// Previews the files `names` of the folder open as dirFd with the folder's history at hand (a
// history that cannot be read or trusted finds nothing converted already). Asks `stop` before
// each file; a stopped preview holds the files done so far.
TRunPreview PreviewRun(int dirFd, const std::vector<std::string>& names, const TConvertOptions& options,
                       const std::function<bool()>& stop = {},
                       const std::function<void(std::size_t done)>& progress = {});

// The files a run would convert to no good, each counted once and for the first reason that
// applies: converted already, then looking like the run's target, then not like its source, then
// holding letters the run would lose.
struct TRunCheck {
    std::size_t files = 0;  // every file the run would take
    std::set<std::string> convertedAlready;
    std::vector<std::int64_t> runs;  // the runs that converted them, oldest first
    std::set<std::string> alreadyTarget;
    // How many of alreadyTarget each target layout has, in the order the layouts were first found.
    std::vector<std::pair<std::string, std::size_t>> targetLayouts;
    std::set<std::string> notSource;
    std::set<std::string> losesLetters;  // letters the table cannot carry to the target
    std::string sources;  // "DOS 866", "DOS 866 or Fargus"

    bool Empty() const {
        return convertedAlready.empty() && alreadyTarget.empty() && notSource.empty() && losesLetters.empty();
    }
    // Every file counted above.
    std::set<std::string> Names() const;
};

TRunCheck CheckRun(const TRunPreview& preview, const TConversionPlan& plan);

// Lists the folder as a run would (changing nothing) and checks every file; nullopt once `stop`
// said so. Throws std::system_error when the folder cannot be listed.
std::optional<TRunCheck> CheckFolderRun(int dirFd, const TConvertOptions& options,
                                        const std::function<bool()>& stop = {});

// "411 of 3000 files were converted already by the run of 2026-12-15 12:03 with these options;
// 4 look like Windows-1251 already; 2 would lose letters." Empty when the check found nothing.
std::string RunCheckQuestion(const TRunCheck& check);

}  // namespace glyphmill
