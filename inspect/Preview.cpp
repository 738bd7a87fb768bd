#include "Preview.h"

#include <algorithm>
#include <array>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>

#include "ConvertByte.h"
#include "ConvertFile.h"
#include "CountText.h"
#include "DisplayText.h"
#include "Posix.h"
#include "SignChanges.h"

namespace glyphmill {

namespace {

// The letter as it reads: ё as е, Ё as Е, the Latin X as Х.
char16_t Folded(char16_t letter) {
    switch (letter) {
    case u'ё':
        return u'е';
    case u'Ё':
        return u'Е';
    case u'X':
        return u'Х';
    default:
        return letter;
    }
}

char16_t Reading(TLayout layout, std::uint8_t byte) {
    const char16_t letter = LetterOf(layout, byte);
    return letter != 0 ? letter : byte == 'X' ? u'X' : 0;
}

// Every letter some layout writes: the Russian ones, and the Ukrainian and Belarusian ones of
// the code pages that write those languages.
std::vector<char16_t> AllLetters() {
    std::vector<char16_t> letters;
    for (const TLayout layout : kLayouts)
        for (int b = 0; b < 256; ++b)
            if (const char16_t letter = LetterOf(layout, static_cast<std::uint8_t>(b)); letter != 0)
                letters.push_back(letter);
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    return letters;
}

bool Contains(const std::vector<TLayout>& layouts, TLayout layout) {
    return std::find(layouts.begin(), layouts.end(), layout) != layouts.end();
}

// Whether a letter of `sample`, read in `source`, reads as another letter (or none) in `target`
// once converted: a letter the target cannot write (KOI8-R has no і, Windows-1251 no CP1125 ґ
// at the same byte) is left as its byte by the tables that carry the Russian letters only.
bool LosesLetters(std::span<const std::uint8_t> sample, std::span<const std::uint8_t> converted, TLayout source,
                  TLayout target) {
    for (std::size_t i = 0; i < sample.size() && i < converted.size(); ++i)
        if (const char16_t letter = Reading(source, sample[i]); letter != 0)
            if (Folded(Reading(target, converted[i])) != Folded(letter))
                return true;
    return false;
}

TFilePreview Preview(int dirFd, const std::string& name, const TConversionPlan& plan, const TPreviewSettings& settings,
                     const std::function<bool()>& stop) {
    TFilePreview file;
    file.name = name;
    TByteTable table = plan.Table();

    // The first bytes, for the detection and the lines.
    std::vector<std::uint8_t> sample;
    TFd fd(OpenToRead(dirFd, name.c_str()));
    if (fd) {
        struct stat info {};
        if (::fstat(fd.Get(), &info) == 0)
            file.size = static_cast<std::uint64_t>(info.st_size);
        sample.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kDetectSampleSize)));
        try {
            sample.resize(ReadUpTo(fd.Get(), sample.data(), sample.size()));
        } catch (const std::system_error&) {
            sample.clear();
        }
        fd.Reset();
    }

    // The whole file through the run's own dry run: its count of changes and its failures.
    if (settings.wholeFile) {
        TFixedHost host(plan.Options(), stop);
        TFileSettings dryRun;
        dryRun.dryRun = true;
        const TFileOutcome outcome = ConvertFileAt(dirFd, name, host, table, dryRun);
        file.changed = outcome.changed;
        if (outcome.result == TFileResult::Failed) {
            file.warnings.push_back(TWarning::WouldFail);
            file.failure = outcome.reason;
        }
    }

    file.now = DetectBytes(sample);
    std::vector<std::uint8_t> converted = sample;
    bool convertedOk = true;
    try {
        table.Convert(converted.data(), converted.size());
    } catch (const EConvertError&) {
        convertedOk = false;
    }
    if (convertedOk) {
        file.after = DetectBytes(converted);
        const auto mismatch = std::mismatch(sample.begin(), sample.end(), converted.begin());
        if (mismatch.first != sample.end())
            file.firstChange = static_cast<std::uint64_t>(mismatch.first - sample.begin());
    }

    if (settings.wholeFile && !file.Has(TWarning::WouldFail)) {
        const TContent content = file.now.content;
        if (file.changed == 0)
            file.warnings.push_back(TWarning::NothingToConvert);
        else if (content == TContent::Utf8)
            file.warnings.push_back(TWarning::Utf8Corrupted);
        else if (content == TContent::Binary || content == TContent::WideUnicode)
            file.warnings.push_back(TWarning::Binary);  // the window's byte tables garble UTF-16 as they would binary
        else if ((content == TContent::Text || content == TContent::Unknown8Bit) && !plan.Sources().empty()) {
            const auto& layouts = file.now.layouts;
            const auto in = [&layouts](const std::vector<TLayout>& set) {
                return std::any_of(layouts.begin(), layouts.end(), [&set](TLayout l) { return Contains(set, l); });
            };
            if (!in(plan.Sources())) {
                file.warnings.push_back(in(plan.Targets()) ? TWarning::AlreadyTarget : TWarning::NotSource);
            } else if (convertedOk) {
                // Read as the first of its layouts the run takes, as the After pane reads it.
                const auto source = std::find_if(layouts.begin(), layouts.end(),
                                                 [&plan](TLayout l) { return Contains(plan.Sources(), l); });
                if (const auto target = plan.TargetOf(*source); target && LosesLetters(sample, converted, *source, *target))
                    file.warnings.push_back(TWarning::LosesLetters);
            }
        }
    }

    // Of a text the run takes as its source: a file it would garble otherwise is warned of as such.
    const bool source = !file.Has(TWarning::WouldFail) && !file.Has(TWarning::AlreadyTarget) &&
                        !file.Has(TWarning::NotSource) && !file.Has(TWarning::Utf8Corrupted) &&
                        !file.Has(TWarning::Binary) && !file.Has(TWarning::NothingToConvert);
    if (settings.wholeFile && source && ChangesSigns(plan.Options())) {
        try {
            const std::optional<TLayout> layout =
                file.now.content == TContent::Text ? file.now.Layout() : std::nullopt;
            file.signChanges = SignChanges(CountBytes(dirFd, name), plan.Options(), layout);
        } catch (const std::system_error&) {
            // Read a moment ago: a file that went since is the run's to report.
        }
    }

    // After the run the user reads the file in the conversion's target.
    const TReading before = TReading::Of(file.now);
    TReading after = before;
    if (const auto layout = file.now.Layout()) {
        if (const auto target = plan.TargetOf(*layout))
            after.layout = target;
        else if (!plan.Targets().empty())
            after.layout = plan.Targets().front();
        else if (file.after.Layout())
            after = TReading::Of(file.after);
    }
    file.linesBefore = FirstLines(sample, before, settings.lines, settings.lineBytes);
    if (convertedOk)
        file.linesAfter = FirstLines(converted, after, settings.lines, settings.lineBytes);

    if (settings.note)
        if (std::string note = settings.note(dirFd, name); !note.empty())
            file.notes.push_back(std::move(note));
    return file;
}

}  // namespace

std::string_view WarningText(TWarning warning) {
    switch (warning) {
    case TWarning::AlreadyTarget:
        return "already in the target";
    case TWarning::NotSource:
        return "not the source";
    case TWarning::Utf8Corrupted:
        return "UTF-8 would be corrupted";
    case TWarning::Binary:
        return "binary";
    case TWarning::NothingToConvert:
        return "nothing to convert";
    case TWarning::WouldFail:
        return "would fail";
    case TWarning::LosesLetters:
        return "would lose letters";
    }
    return "";
}

TConversionPlan::TConversionPlan(const TConvertOptions& options) : options_(options) {
    table_.Update(options);
    // What the compiled table makes of each byte; none where the run would fail on it.
    std::array<std::optional<std::uint8_t>, 256> result;
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        try {
            table_.Convert(&byte, 1);
            result[static_cast<std::size_t>(b)] = byte;
        } catch (const EConvertError&) {
        }
    }
    const std::vector<char16_t> letters = AllLetters();
    for (const TLayout source : kLayouts) {
        for (const TLayout target : kLayouts) {
            // Layouts that write alike every letter both write (KOI8-R and KOI8-U, DOS 866 and
            // CP1125) are one for the plan: no conversion takes a text from one to the other.
            if (source == target || std::all_of(letters.begin(), letters.end(), [&](char16_t letter) {
                    const auto from = ByteOfLetter(source, letter), to = ByteOfLetter(target, letter);
                    return !from || !to || from == to;
                }))
                continue;
            // Letters that the target cannot write (Fargus has no Ё, KOI8-R no і) are not asked of
            // it; those both write are, the Ukrainian ones too: a table that carries only the
            // Russian letters leaves a CP1125 text's і as a Windows-1251 ц.
            const bool carried = std::all_of(letters.begin(), letters.end(), [&](char16_t letter) {
                const auto from = ByteOfLetter(source, letter);
                if (!from || !ByteOfLetter(target, letter))
                    return true;
                const auto to = result[*from];
                return to && Folded(Reading(target, *to)) == Folded(letter);
            });
            if (!carried)
                continue;
            pairs_.emplace_back(source, target);
            if (!Contains(sources_, source))
                sources_.push_back(source);
            if (!Contains(targets_, target))
                targets_.push_back(target);
        }
    }
}

std::optional<TLayout> TConversionPlan::TargetOf(TLayout source) const {
    for (const auto& [from, to] : pairs_)
        if (from == source)
            return to;
    return std::nullopt;
}

bool TFilePreview::Has(TWarning warning) const {
    return std::find(warnings.begin(), warnings.end(), warning) != warnings.end();
}

bool TFilePreview::Garbled() const {
    return Has(TWarning::AlreadyTarget) || Has(TWarning::NotSource) || Has(TWarning::Utf8Corrupted) ||
           Has(TWarning::Binary) || Has(TWarning::LosesLetters);
}

std::string TFilePreview::WarningsText() const {
    std::string text;
    const auto add = [&text](std::string_view part) {
        if (!text.empty())
            text += "; ";
        text += part;
    };
    for (const TWarning warning : warnings)
        add(WarningText(warning));
    for (const auto& change : signChanges)
        add(change);
    for (const auto& note : notes)
        add(note);
    return text;
}

TFilePreview PreviewFile(int dirFd, const std::string& name, const TConversionPlan& plan,
                         const TPreviewSettings& settings) {
    return Preview(dirFd, name, plan, settings, {});
}

std::vector<TFilePreview> PreviewFiles(int dirFd, const std::vector<std::string>& names, const TConversionPlan& plan,
                                       const TPreviewSettings& settings, const std::function<bool()>& stop,
                                       const std::function<void(std::size_t)>& progress) {
    std::vector<TFilePreview> files;
    files.reserve(names.size());
    for (const auto& name : names) {
        if (stop && stop())
            break;
        files.push_back(Preview(dirFd, name, plan, settings, stop));
        if (progress)
            progress(files.size());
    }
    return files;
}

std::string SummaryLine(const std::vector<TFilePreview>& files) {
    // Groups in order of first appearance, each with its count.
    std::vector<std::pair<std::string, std::size_t>> groups;
    std::size_t garbled = 0;
    for (const auto& file : files) {
        // By the likeliest layout: "DOS 866 or Fargus" counts as DOS 866 here.
        const auto layout = file.now.Layout();
        std::string group = layout ? std::string(LayoutName(*layout)) : file.now.DisplayName();
        if (file.Has(TWarning::WouldFail))
            group = "would fail";
        else if (file.Has(TWarning::AlreadyTarget))
            group = "already " + group;
        else if (file.Has(TWarning::NotSource))
            group += " (not the source)";
        garbled += file.Garbled();
        const auto it = std::find_if(groups.begin(), groups.end(), [&group](const auto& g) { return g.first == group; });
        if (it == groups.end())
            groups.emplace_back(group, 1);
        else
            ++it->second;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string line = CountText(files.size(), "file", "files");
    for (std::size_t i = 0; i < groups.size(); ++i)
        line += (i == 0 ? ": " : ", ") + std::to_string(groups[i].second) + " " + groups[i].first;
    if (garbled > 0)
        line += " \u2014 the run would garble " + std::to_string(garbled);
    return line;
}

}  // namespace glyphmill
