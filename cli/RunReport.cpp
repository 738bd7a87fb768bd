/*
 * Turns the outcomes of files, which may arrive from several threads and in any order, into one
 * ordered report, either a JSON document on descriptor 1 or lines on the console. A file's result
 * waits in a map under its sequence number until its turn comes; only then is it added to the
 * totals and written. One mutex guards the map, the totals and the folder lists. With JSON the
 * document is opened before the first file and closed after the last, so the calls must keep that
 * order.
 */
#include "RunReport.h"

#include <nlohmann/json.hpp>

#include "CountText.h"
#include "JsonText.h"
#include "StopSignals.h"

namespace glyphmill::cli {

namespace {

using nlohmann::json;

// Skipped is asked first, so the outcome of a skipped file is never looked at. A Converted result
// with no changed bytes reads "unchanged".
const char* ResultName(const TFileReport& file) {
    if (file.skipped)
        return "skipped";
    if (file.outcome.result == TFileResult::Stopped)
        return "stopped";
    if (file.outcome.result != TFileResult::Converted)
        return "failed";
    return file.outcome.changed == 0 ? "unchanged" : "converted";
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

// A dry run's line for a person: what would change, what the file is and would be, the warnings.
std::string DryRunLine(const TFileReport& file) {
    // With 3 of 120 bytes changing, the line reads "PATH: 3 of 120 bytes would change (BEFORE ->
    // AFTER)", followed by the warnings joined with "; ".
    const TFileOutcome& outcome = file.outcome;
    std::string line = file.path + ": ";
    line += outcome.changed == 0 ? std::string("unchanged")
                                 : std::to_string(outcome.changed) + " of " + std::to_string(outcome.size) +
                                       " bytes would change";
    if (!file.detected.empty()) {
        line += " (" + file.detected;
        // The arrow needs a change: an unchanged file stays what it was detected as.
        if (outcome.changed != 0 && !file.detectedAfter.empty())
            line += " -> " + file.detectedAfter;
        line += ")";
    }
    // "nothing to convert" is dropped when no byte changes, since the line already says
    // "unchanged".
    std::vector<std::string> warnings;
    for (const auto& warning : file.warnings)
        if (warning != "nothing to convert" || outcome.changed != 0)
            warnings.push_back(warning);
    if (!warnings.empty())
        line += ": " + Joined(warnings);
    return line;
}

}  // namespace

TRunReport::TRunReport(TConsole& console, const TReportSettings& settings) : console_(console), settings_(settings) {}

void TRunReport::Begin() {
    // Leaves the object and its "files" array open for the records; End closes both. No lock is
    // taken, so this must run before any file is reported.
    if (settings_.json)
        WriteAll(1, "{\"dry_run\":" + std::string(settings_.dryRun ? "true" : "false") + ",\"files\":[");
}

void TRunReport::FileDone(std::uint64_t sequence, TFileReport file) {
    const std::lock_guard lock(mutex_);
    // Each number must come once, through here or FileLeft: a missing one holds back all the later
    // files.
    waiting_.emplace(sequence, std::move(file));
    EmitInOrder();
}

void TRunReport::FileLeft(std::uint64_t sequence) {
    const std::lock_guard lock(mutex_);
    // The empty entry only fills the number's place, so that the files after it can still be
    // written.
    waiting_.emplace(sequence, std::nullopt);
    EmitInOrder();
}

void TRunReport::EmitInOrder() {
    // Needs mutex_ held. The map is sorted, so its first key is the lowest one waiting. With next_
    // at 0 and files 1 and 2 waiting, nothing happens; once 0 arrives, all three go out and next_
    // becomes 3.
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it), ++next_)
        if (it->second)
            Emit(*it->second);
}

void TRunReport::Emit(const TFileReport& entry) {
    const TFileOutcome& outcome = entry.outcome;
    ++totals_.files;
    // At most one of skipped, stopped and failed holds, so a file lands in just one of the counts
    // below.
    const bool stopped = !entry.skipped && outcome.result == TFileResult::Stopped;
    const bool failed = !entry.skipped && !stopped && outcome.result != TFileResult::Converted;
    // Only the files converted count in bytes and changes: a failed or stopped file converted
    // nothing.
    if (entry.skipped) {
        ++totals_.skipped;
    } else if (stopped) {
        ++totals_.stopped;
    } else if (failed) {
        ++totals_.failed;
    } else {
        totals_.bytes += outcome.size;
        totals_.changed += outcome.changed;
        ++(outcome.changed == 0 ? totals_.unchanged : totals_.converted);
        // Unset, where the run keeps no originals, adds 0 just as false does.
        totals_.originalsKept += entry.originalKept.value_or(false);
    }

    if (settings_.json) {
        json record = {{"path", entry.path}, {"result", ResultName(entry)}};
        // A failed file's record still carries its size and changed bytes, although the totals
        // leave them out.
        if (!entry.skipped && !stopped) {
            record["size"] = outcome.size;
            record["changed"] = outcome.changed;
        }
        if (failed)
            record["error"] = outcome.reason;
        if (entry.skipped)
            record["reason"] = entry.skipReason;
        if (!entry.detected.empty())
            record["detected"] = entry.detected;
        if (!entry.detectedAfter.empty())
            record["detected_after"] = entry.detectedAfter;
        if (settings_.dryRun && !entry.skipped)
            record["warnings"] = entry.warnings;
        // A missing key means the question does not arise for this file; false means that its
        // original was not kept.
        if (entry.originalKept && !entry.skipped && !failed && !stopped)
            record["original_kept"] = *entry.originalKept;
        // The comma goes before each record but the first, so the array is valid JSON without
        // knowing which record is the last.
        WriteAll(1, (firstRecord_ ? "\n" : ",\n") + Dump(record));
        firstRecord_ = false;
        return;
    }
    // Failures come before the quiet check, so they are told even in a quiet run. A file converted
    // outside a dry run matches no branch and prints nothing.
    if (failed)
        console_.Error(entry.path + ": " + outcome.reason);
    else if (settings_.quiet)
        return;
    else if (entry.skipped)
        console_.Out(entry.path + ": skipped, " + entry.skipReason);
    else if (stopped)
        console_.Out(entry.path + ": stopped, left as it was");
    else if (settings_.dryRun)
        console_.Out(DryRunLine(entry));
}

void TRunReport::FolderFailed(const std::string& path, const std::string& reason) {
    const std::lock_guard lock(mutex_);
    // The set counts a path once: two failures of one folder give a count of 1, yet both reasons
    // are reported.
    failedFolders_.insert(path);
    totals_.folderErrors = failedFolders_.size();
    if (settings_.json)
        folderErrors_.emplace_back(path, reason);
    else
        console_.Error(path + ": " + reason);
}

void TRunReport::FolderNote(const std::string& path, const std::string& note) {
    const std::lock_guard lock(mutex_);
    // Notes leave the totals alone, so they do not alter the exit status.
    if (settings_.json)
        folderNotes_.emplace_back(path, note);
    else
        console_.Error(path + ": " + note);
}

TExitStatus TRunReport::End(int stopSignal) {
    const std::lock_guard lock(mutex_);
    const TTotals& t = totals_;
    if (settings_.json) {
        json errors = json::array();
        for (const auto& [path, reason] : folderErrors_)
            errors.push_back({{"path", path}, {"error", reason}});
        json notes = json::array();
        for (const auto& [path, note] : folderNotes_)
            notes.push_back({{"path", path}, {"note", note}});
        const json totals = {{"files", t.files},     {"converted", t.converted}, {"unchanged", t.unchanged},
                             {"failed", t.failed},   {"skipped", t.skipped},     {"bytes", t.bytes},
                             {"changed", t.changed}, {"folder_errors", t.folderErrors},
                             {"originals_kept", t.originalsKept}, {"stopped", t.stopped}};
        // Already JSON text, either a quoted name or a bare null, because it is pasted into the
        // document as it stands.
        const std::string stop = stopSignal != 0 ? Dump(SignalName(stopSignal)) : "null";
        WriteAll(1, "\n],\"errors\":" + Dump(errors) + ",\"notes\":" + Dump(notes) + ",\"totals\":" + Dump(totals) +
                        ",\"stopped_by\":" + stop + "}\n");
    } else if (!settings_.quiet) {
        std::string line = stopSignal != 0 ? "Stopped by " + SignalName(stopSignal) + ": " : "";
        line += settings_.dryRun ? "Dry run, nothing written: " : "";
        line += CountText(t.files, "file", "files") + ": ";
        line += std::to_string(t.converted) + (settings_.dryRun ? " would change, " : " converted, ");
        line += std::to_string(t.unchanged) + " unchanged, " + std::to_string(t.failed) + " failed";
        if (t.skipped > 0)
            line += ", " + std::to_string(t.skipped) + " skipped";
        if (t.stopped > 0)
            line += ", " + std::to_string(t.stopped) + " stopped";
        line += "; ";
        line += std::to_string(t.changed) + " of " + std::to_string(t.bytes) + " bytes " +
                (settings_.dryRun ? "would change" : "changed");
        if (t.folderErrors > 0)
            line += "; " + CountText(t.folderErrors, "folder", "folders") + " could not be converted";
        console_.Out(line);
    }
    // A signal decides the status even when files have failed too.
    if (stopSignal != 0)
        return ExitStatusOfSignal(stopSignal);
    // Skipped files do not make the run fail.
    return t.failed == 0 && t.folderErrors == 0 ? TExitStatus::Success : TExitStatus::SomeFailed;
}

TTotals TRunReport::Totals() const {
    // The copy is taken under the lock; during a run it leaves out files still waiting for their
    // turn.
    const std::lock_guard lock(mutex_);
    return totals_;
}

}  // namespace glyphmill::cli
