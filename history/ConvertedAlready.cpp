#include "ConvertedAlready.h"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include "ContentHash.h"
#include "FolderHistory.h"
#include "HistoryStore.h"
#include "RunWords.h"

namespace glyphmill {

namespace {

// The replacement fields stand for nothing while Replace is off: the window keeps "000" in them,
// the command leaves them empty, and the two convert alike.
bool SameConversion(TConvertOptions a, TConvertOptions b) {
    for (TConvertOptions* o : {&a, &b})
        if (!o->ReplaceEnabled)
            o->ReplaceFromText = o->ReplaceToText = {};
    return a == b;
}

}  // namespace

TConvertedAlready::TConvertedAlready(int dirFd) : dirFd_(dirFd) {
    std::vector<TRunRecord> runs;
    try {
        runs = ListRuns(dirFd);
    } catch (const EUntrustedHistory&) {
        return;  // a history someone else could have written tells nothing
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->undone)
            continue;
        runs_.push_back({run->settings, run->start});
        for (auto& f : run->files)
            // A file the run left as it was is left so again: converting it twice does no harm.
            if (f.result == TRecordResult::Converted && f.before != f.after)
                outputs_[f.name].push_back({f.size, std::move(f.after), runs_.size() - 1});
        run->files.clear();
        run->files.shrink_to_fit();
    }
}

std::optional<std::int64_t> TConvertedAlready::Find(const std::string& name, const TConvertOptions& options) const {
    const auto found = outputs_.find(name);
    if (found == outputs_.end())
        return std::nullopt;
    struct stat info {};
    if (::fstatat(dirFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::optional<std::string> hash;  // read only once some run's output could match
    for (const auto& output : found->second) {
        const TRun& run = runs_[output.run];
        if (!SameConversion(run.options, options) || output.size != static_cast<std::uint64_t>(info.st_size))
            continue;
        try {
            if (!hash)
                hash = HashText(HashFileAt(dirFd_, name));
        } catch (const std::system_error&) {
            return std::nullopt;
        }
        if (*hash == output.hash)
            return run.start;
    }
    return std::nullopt;
}

std::string ConvertedAlreadyReason(std::int64_t runStart) {
    return "converted already by the run of " + RunDate(runStart);
}

}  // namespace glyphmill
