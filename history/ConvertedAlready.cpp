#include "ConvertedAlready.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <tuple>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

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

// 48 bits of the name's hash.
std::uint64_t NameKey(const std::string& name) { return XXH3_64bits(name.data(), name.size()) >> 16; }

std::uint64_t Packed(std::uint64_t name, std::uint64_t size) { return name << 16 | (size & 0xffff); }

}  // namespace

TConvertedAlready::TConvertedAlready(int dirFd) : dirFd_(dirFd) {
    // Each run's records as they are read, by run id: its outputs, and the names of its files that
    // it left as they were, whose records come after an output of the same name (a file recorded
    // before its rename, which then failed or never came).
    struct TRead {
        std::vector<TOutput> outputs;
        std::vector<std::uint64_t> left;
    };
    std::unordered_map<std::string, TRead> read;
    THistory history;
    try {
        history = OpenHistory(dirFd, TJournalFiles::None, [&read](const std::string& id, const TFileRecord& f) {
            TRead& run = read[id];
            // A file the run left as it was is left so again: converting it twice does no harm.
            if (f.result == TRecordResult::Converted && !f.after.empty() && f.before != f.after) {
                std::uint64_t hash = 0;
                std::from_chars(f.after.data(), f.after.data() + f.after.size(), hash, 16);
                run.outputs.push_back({hash, Packed(NameKey(f.name), f.size)});
            } else {
                run.left.push_back(NameKey(f.name));
            }
        });
    } catch (const EUntrustedHistory&) {
        return;  // a history someone else could have written tells nothing
    }
    const auto byName = [](const TOutput& a, const TOutput& b) {
        return std::tie(a.nameAndSize, a.hash) < std::tie(b.nameAndSize, b.hash);
    };
    const auto& runs = history.journal.runs;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const auto found = read.find(run->id);
        if (run->undone || run->olderMeaning || found == read.end())
            continue;
        auto& [outputs, left] = found->second;
        std::sort(left.begin(), left.end());
        std::erase_if(outputs, [&left](const TOutput& o) { return std::binary_search(left.begin(), left.end(), o.Name()); });
        std::sort(outputs.begin(), outputs.end(), byName);
        // An output a newer run with the same options wrote too is found as the newer run's.
        for (const TRun& newer : runs_) {
            if (!SameConversion(newer.options, run->settings))
                continue;
            std::vector<TOutput> older;
            std::set_difference(outputs.begin(), outputs.end(), newer.outputs.begin(), newer.outputs.end(),
                                std::back_inserter(older), byName);
            outputs = std::move(older);
        }
        outputs.shrink_to_fit();
        runs_.push_back({run->settings, run->start, std::move(outputs)});
        read.erase(found);
    }
}

template <typename TMatches>
std::optional<std::int64_t> TConvertedAlready::FindBy(const std::string& name, const TConvertOptions& options,
                                                      TMatches&& matches) const {
    const std::uint64_t key = NameKey(name);
    for (const TRun& run : runs_) {
        if (!SameConversion(run.options, options))
            continue;
        const auto [first, last] = std::equal_range(run.outputs.begin(), run.outputs.end(), TOutput{0, Packed(key, 0)},
                                                    [](const TOutput& a, const TOutput& b) { return a.Name() < b.Name(); });
        for (auto output = first; output != last; ++output) {
            const std::optional<bool> match = matches(*output, key);
            if (!match)
                return std::nullopt;
            if (*match)
                return run.start;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> TConvertedAlready::Find(const std::string& name, const TConvertOptions& options) const {
    std::optional<struct stat> info;
    std::optional<std::uint64_t> hash;  // read only once some run's output could match
    // nullopt: the file cannot be read as a regular file, and matches nothing.
    return FindBy(name, options, [&](const TOutput& output, std::uint64_t key) -> std::optional<bool> {
        if (!info) {
            struct stat s {};
            if (::fstatat(dirFd_, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(s.st_mode))
                return std::nullopt;
            info = s;
        }
        if (output.nameAndSize != Packed(key, static_cast<std::uint64_t>(info->st_size)))
            return false;
        try {
            if (!hash)
                hash = HashFileAt(dirFd_, name);
        } catch (const std::system_error&) {
            return std::nullopt;
        }
        return *hash == output.hash;
    });
}

std::optional<std::int64_t> TConvertedAlready::FindContent(const std::string& name, const TConvertOptions& options,
                                                           std::uint64_t size, std::uint64_t hash) const {
    return FindBy(name, options, [&](const TOutput& output, std::uint64_t key) -> std::optional<bool> {
        return output.nameAndSize == Packed(key, size) && output.hash == hash;
    });
}

std::string ConvertedAlreadyReason(std::int64_t runStart) {
    return "converted already by the run of " + RunDate(runStart);
}

}  // namespace glyphmill
