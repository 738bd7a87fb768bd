// What a run with the given options would do to each file of a folder, found without writing
// anything: the layout now and after, how many bytes would change, the warnings where the run
// would likely do harm, and the first lines before and after. The bytes go through the engine's
// own compiled table and its dry run, the very conversion that Start runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ByteTable.h"
#include "ConvertOptions.h"
#include "Detect.h"

namespace glyphmill {

enum class TWarning : std::uint8_t {
    AlreadyTarget,     // looks like the conversion's target already (DOS→WIN on a Windows-1251 file)
    NotSource,         // looks like neither its source nor its target (KOI8-R→WIN on a DOS 866 file)
    Utf8Corrupted,     // UTF-8 whose bytes would change
    Binary,            // binary whose bytes would change
    NothingToConvert,  // no byte would change
    WouldFail,         // the run would fail on it (read-only, a replacement text that does not parse)
    LosesLetters,      // its source's letters the table cannot carry to its target (a Windows-1251 і
                       // under WIN1251 -->> KOI8R, which has none, becomes Ё)
};

// "already in the target", "not the source", "UTF-8 would be corrupted", "binary",
// "nothing to convert", "would fail", "would lose letters".
std::string_view WarningText(TWarning warning);

// The options compiled once for a whole folder, and what they do to the letters of each layout:
// a layout is a source when the table carries every letter it can write to the same letter of
// another layout, its target. Ё and Е, Х and the Latin X count as the same letter, as they read
// alike and the game layouts trade one for the other.
class TConversionPlan {
public:
    explicit TConversionPlan(const TConvertOptions& options);

    const TConvertOptions& Options() const { return options_; }
    // Compiled from the options; copy it to convert with it.
    const TByteTable& Table() const { return table_; }
    const std::vector<TLayout>& Sources() const { return sources_; }
    const std::vector<TLayout>& Targets() const { return targets_; }
    // The layout the run turns `source` into, if it is a source.
    std::optional<TLayout> TargetOf(TLayout source) const;

private:
    TConvertOptions options_;
    TByteTable table_;
    std::vector<TLayout> sources_;
    std::vector<TLayout> targets_;
    std::vector<std::pair<TLayout, TLayout>> pairs_;
};

struct TFilePreview {
    std::string name;
    std::uint64_t size = 0;
    TDetection now;    // of the file's first bytes as they are
    TDetection after;  // of the same bytes converted
    std::uint64_t changed = 0;                // bytes of the whole file whose value would change
    std::optional<std::uint64_t> firstChange;  // offset of the first, when it lies in the first bytes
    std::vector<TWarning> warnings;
    std::string failure;             // the run's own reason, with WouldFail
    // Signs the window's table or fold would give another meaning ("12 × '—' becomes 'Ч'"):
    // warnings of the whole file (SignChanges.h).
    std::vector<std::string> signChanges;
    std::vector<std::string> notes;  // added by TPreviewSettings::note
    // The first lines before and after, UTF-8. Before: read as detected now. After: read in the
    // conversion's target (what the user will read the file as), or as detected after.
    std::vector<std::string> linesBefore;
    std::vector<std::string> linesAfter;

    bool Has(TWarning warning) const;
    // The run would garble the file: already in the target, not the source, UTF-8, binary, or
    // letters it would lose.
    bool Garbled() const;
    // The warnings' texts, the sign changes and the notes, joined by "; ".
    std::string WarningsText() const;
};

struct TPreviewSettings {
    std::size_t lines = 40;
    std::size_t lineBytes = 400;
    // Off: only the first bytes are read (for the lines of one file), the whole file is not;
    // `changed` stays 0 and no warning is given.
    bool wholeFile = true;
    // An extra note for a file ("converted already by the run of ..."), empty for none; asked on
    // the thread that previews, after the file was read.
    std::function<std::string(int dirFd, const std::string& name)> note;
};

// Previews the file `name` of the folder open as `dirFd`. Never throws: a file that cannot be
// read is a file that would fail.
TFilePreview PreviewFile(int dirFd, const std::string& name, const TConversionPlan& plan,
                         const TPreviewSettings& settings = {});

// Previews each file of `names` in turn, asking `stop` before each; on a stop it returns the files
// done so far. `progress` is told how many files are done.
std::vector<TFilePreview> PreviewFiles(int dirFd, const std::vector<std::string>& names,
                                       const TConversionPlan& plan, const TPreviewSettings& settings = {},
                                       const std::function<bool()>& stop = {},
                                       const std::function<void(std::size_t done)>& progress = {});

// One line for a folder: "12 files: 9 DOS 866, 3 already Windows-1251 — the run would garble 3".
// Files are counted by their likeliest layout, largest groups first.
std::string SummaryLine(const std::vector<TFilePreview>& files);

}  // namespace glyphmill
