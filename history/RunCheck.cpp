// The preview of a run with the folder's history, and the question Start asks from it.
#include "RunCheck.h"

#include <algorithm>

#include "FolderListing.h"
#include "ConvertedAlready.h"
#include "CountText.h"
#include "RunWords.h"

namespace glyphmill {

// The history lookup rides on the preview's own pass: the note callback asks it about a file, and
// a hit is stored twice, as the run's start in convertedAlready for CheckRun to test and as the
// sentence added to that file's notes. The callback holds references to locals of this function,
// so the settings must not outlive the call.
TRunPreview PreviewRun(int dirFd, const std::vector<std::string>& names, const TConvertOptions& options,
                       const std::function<bool()>& stop, const std::function<void(std::size_t)>& progress) {
    TRunPreview result;
    const TConvertedAlready history(dirFd);
    TPreviewSettings settings;
    settings.lines = 0;
    // Asked on this thread only, file after file: the map needs no lock.
    settings.note = [&history, &options, &result](int, const std::string& name) {
        const auto run = history.Find(name, options);
        if (!run)
            return std::string();
        result.convertedAlready.emplace(name, *run);
        return ConvertedAlreadyReason(*run);
    };
    result.files = PreviewFiles(dirFd, names, TConversionPlan(options), settings, stop, progress);
    // Judged by count alone: 3 previews for 10 names means stopped, while a stop asked for after
    // the last file leaves this false.
    result.stopped = result.files.size() < names.size();
    return result;
}

// CheckRun puts a name in at most one of the four sets, so for a folder's distinct names the union
// has as many entries as the sets together.
std::set<std::string> TRunCheck::Names() const {
    std::set<std::string> names = convertedAlready;
    names.insert(alreadyTarget.begin(), alreadyTarget.end());
    names.insert(notSource.begin(), notSource.end());
    names.insert(losesLetters.begin(), losesLetters.end());
    return names;
}

// The else-if chain is what counts a file once: its order is the order of reasons, so a file
// converted already that also looks like the target adds nothing to targetLayouts. A file without
// any of these reasons still counts in check.files, the total the question quotes.
TRunCheck CheckRun(const TRunPreview& preview, const TConversionPlan& plan) {
    TRunCheck check;
    check.files = preview.files.size();
    for (const TLayout source : plan.Sources())
        check.sources += (check.sources.empty() ? "" : " or ") + std::string(LayoutName(source));
    for (const TFilePreview& file : preview.files) {
        if (const auto run = preview.convertedAlready.find(file.name); run != preview.convertedAlready.end()) {
            check.convertedAlready.insert(file.name);
            // Many files usually share one run, so its start is added only the first time it is
            // met.
            if (std::find(check.runs.begin(), check.runs.end(), run->second) == check.runs.end())
                check.runs.push_back(run->second);
        } else if (file.Has(TWarning::AlreadyTarget)) {
            check.alreadyTarget.insert(file.name);
            // The target it is read as: the first of its possible layouts that the run writes.
            const auto& layouts = file.now.layouts;
            const auto& targets = plan.Targets();
            const auto layout = std::find_if(layouts.begin(), layouts.end(), [&targets](TLayout l) {
                return std::find(targets.begin(), targets.end(), l) != targets.end();
            });
            // When none of the possible layouts is one the run writes, the file is grouped under
            // its own display name instead, so the group counts still add up to the size of
            // alreadyTarget.
            const std::string name = layout != layouts.end() ? std::string(LayoutName(*layout)) : file.now.DisplayName();
            // A vector searched by name rather than a map, which would sort the groups and lose
            // the order in which they were first found.
            const auto group = std::find_if(check.targetLayouts.begin(), check.targetLayouts.end(),
                                            [&name](const auto& g) { return g.first == name; });
            if (group == check.targetLayouts.end())
                check.targetLayouts.emplace_back(name, 1);
            else
                ++group->second;
        } else if (file.Has(TWarning::NotSource)) {
            check.notSource.insert(file.name);
        } else if (file.Has(TWarning::LosesLetters)) {
            check.losesLetters.insert(file.name);
        }
    }
    // The runs were gathered in file order; ascending start times put the oldest first, as
    // RunCheckQuestion lists them.
    std::sort(check.runs.begin(), check.runs.end());
    return check;
}

std::optional<TRunCheck> CheckFolderRun(int dirFd, const TConvertOptions& options,
                                        const std::function<bool()>& stop) {
    const TRunPreview preview = PreviewRun(dirFd, ListFiles(dirFd), options, stop);
    // Asking once more catches a stop that came after the last file, which the preview's count
    // cannot show.
    if (preview.stopped || (stop && stop()))
        return std::nullopt;
    return CheckRun(preview, TConversionPlan(options));
}

// Collects the parts in the order CheckRun tests the reasons, then joins them. Verbs agree with
// each part's own count, not with the folder's total.
std::string RunCheckQuestion(const TRunCheck& check) {
    // Each part starts with its count; the first names the whole ("4 of 3000 files").
    std::vector<std::pair<std::size_t, std::string>> parts;
    if (const std::size_t n = check.convertedAlready.size(); n > 0) {
        std::string runs;
        // Three runs read "A, B and C": nothing before the first, "and" before the last, a comma
        // before those between.
        for (std::size_t i = 0; i < check.runs.size(); ++i)
            runs += (i == 0 ? "" : i + 1 == check.runs.size() ? " and " : ", ") + RunDate(check.runs[i]);
        parts.emplace_back(n, std::string(n == 1 ? "was" : "were") + " converted already by the run" +
                                  (check.runs.size() == 1 ? "" : "s") + " of " + runs + " with these options");
    }
    for (const auto& [layout, n] : check.targetLayouts)
        parts.emplace_back(n, std::string(n == 1 ? "looks" : "look") + " like " + layout + " already");
    if (const std::size_t n = check.notSource.size(); n > 0)
        parts.emplace_back(n, std::string(n == 1 ? "does" : "do") + " not look like " + check.sources);
    if (const std::size_t n = check.losesLetters.size(); n > 0)
        parts.emplace_back(n, "would lose letters");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += i == 0 ? "" : "; ";
        text += std::to_string(parts[i].first);
        // Only the first part carries the total: counts of 4 and 2 in 3000 files give "4 of 3000
        // files ...; 2 ...".
        if (i == 0)
            text += " of " + CountText(check.files, "file", "files");
        text += " " + parts[i].second;
    }
    return text.empty() ? text : text + ".";
}

}  // namespace glyphmill
