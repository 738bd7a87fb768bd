// glyphmill-cli undo: takes a folder's last run back (every file still as the run left it gets its
// kept original again), or with --list shows the folder's runs; the window's Undo last run.
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "Console.h"
#include "CountText.h"
#include "FolderLock.h"
#include "JsonText.h"
#include "Posix.h"
#include "RunWords.h"
#include "StopSignals.h"
#include "Subcommand.h"
#include "Undo.h"
#include "UsageError.h"

namespace glyphmill::cli {

namespace {

using nlohmann::json;

// The words for the "result" key of the JSON output. With no default label, a compiler can warn
// when an enumerator is added and not handled here.
const char* ResultName(TUndoFileResult result) {
    switch (result) {
    case TUndoFileResult::Restored: return "restored";
    case TUndoFileResult::Changed: return "changed";
    case TUndoFileResult::NotKept: return "not kept";
    case TUndoFileResult::Deleted: return "deleted";
    case TUndoFileResult::KeptMismatch: return "kept original mismatch";
    case TUndoFileResult::Failed: return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

// Shared by the list and the undo, so that a run has the same keys in both documents. "cutShort"
// is the opposite of the record's finished flag.
json RunJson(const TRunRecord& run) {
    return {{"id", run.id},         {"date", RunDate(run.start)}, {"start", run.start},
            {"options", run.options}, {"files", run.Converted()},  {"undone", run.undone},
            {"cutShort", !run.finished}};
}

// The constructor binds the options to the fields below, parsing fills them, and Run then opens
// the folder and hands its descriptor to List or Undo. CLI11 keeps references to those fields, so
// the object must stay in place until the arguments are parsed.
class TUndoCommand : public TSubcommand {
public:
    explicit TUndoCommand(CLI::App& app) {
        command_ = app.add_subcommand("undo", "Undo the last run in a folder: its files get their originals back");
        command_->footer(kUndoExitStatusHelp);
        command_->add_flag("--list", list_, "List the folder's runs (date, options, files, undone or not); undo nothing");
        command_->add_flag("--json", json_, "One JSON document on standard output");
        command_->add_option("FOLDER", folder_, "The folder whose last run to undo")->type_name("FOLDER")->required();
    }

    CLI::App& Command() override { return *command_; }

    TExitStatus Run() override {
        // O_DIRECTORY makes the open fail on anything but a folder, so a wrong path ends as bad
        // usage before the history is read.
        const TFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            throw EUsage(folder_ + ": " + std::generic_category().message(errno));
        // A list is the command's result: one not written fails it. An undo's lines only tell of
        // the files it restored.
        return list_ ? CheckedOutput(List(folder.Get()), console_) : Undo(folder.Get());
    }

private:
    // Prints the runs and changes nothing. Ends with Success, with SomeFailed when the history is
    // not trusted, or with the signal's status when reading was stopped.
    TExitStatus List(int dirFd) {
        // A journal grown without bound is read until SIGINT or SIGTERM, which end the command as
        // they would have without being caught.
        THistoryListing listing;
        {
            // Lives only for this block: the earlier signal actions are back before the listing is
            // printed.
            const TStopSignals stopSignals;
            // The reader asks this while it works; a caught signal makes it give up with
            // EJournalReadStopped.
            SetJournalReadStop([] { return TStopSignals::Caught() != 0; });
            try {
                listing = ListHistory(dirFd);
            } catch (const EJournalReadStopped&) {
                // This path returns from inside the block and so never gets to the reset below it.
                SetJournalReadStop(nullptr);
                const int signal = TStopSignals::Caught();
                // No run is listed, as the reading did not finish, but a JSON reader still gets a
                // whole document, with "stopped_by" to tell it from an empty history.
                if (json_)
                    WriteAll(1, Dump({{"runs", json::array()}, {"stopped_by", SignalName(signal)}}) + "\n");
                console_.Error(folder_ + ": stopped by " + SignalName(signal) + " while reading the journal");
                return ExitStatusOfSignal(signal);
            }
            SetJournalReadStop(nullptr);
        }
        // An untrusted history shows none of its runs. With --json the reason goes both into the
        // document and to the console's error line.
        if (!listing.untrusted.empty()) {
            const std::string text = "the folder's history cannot be trusted (" + listing.untrusted + ")";
            if (json_)
                WriteAll(1, Dump({{"runs", json::array()}, {"untrusted", listing.untrusted}}) + "\n");
            console_.Error(folder_ + ": " + text);
            return TExitStatus::SomeFailed;
        }
        const auto& runs = listing.runs;
        if (json_) {
            json list = json::array();
            for (std::size_t i = 0; i < runs.size(); ++i) {
                json run = RunJson(runs[i]);
                // undoable runs parallel to runs, index by index. The cast gives JSON a plain true
                // or false.
                run["undoable"] = static_cast<bool>(listing.undoable[i]);
                list.push_back(std::move(run));
            }
            WriteAll(1, Dump({{"runs", list}, {"ignoredLines", listing.ignoredLines}}) + "\n");
        } else {
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const TRunRecord& run = runs[i];
                // The first state that fits wins: a run both undone and cut short shows as
                // "undone", and "cannot be undone" is left for finished runs not yet undone. An
                // undoable run gets no mark.
                const char* state = run.undone              ? "  undone"
                                    : !run.finished         ? "  cut short"
                                    : listing.undoable[i]   ? ""
                                                            : "  cannot be undone";
                console_.Out(RunDate(run.start) + "  " + run.options + "  " + CountText(run.Converted(), "file", "files") + state);
            }
            if (listing.ignoredLines > 0)
                console_.Out(CountText(listing.ignoredLines, "journal line", "journal lines") +
                             " ignored: torn or not written by this program");
        }
        return TExitStatus::Success;
    }

    // Undoes the last run and reports it file by file. Trouble with the folder as a whole goes
    // through Failure; a folder without a run to undo ends with Usage.
    TExitStatus Undo(int dirFd) {
        TUndoHost host;
        TUndoReport report;
        try {
            report = UndoLastRun(dirFd, host);
        } catch (const EFolderBusy& busy) {
            // As convert reports a busy folder: a failure of this folder, nothing touched.
            return Failure(busy.what());
        } catch (const std::system_error& e) {
            return Failure(e.what() + std::string(": ") + e.code().message());
        }
        // Asked before found, so that a distrusted history is told as a failure and not as
        // "nothing to undo".
        if (!report.untrusted.empty())
            return Failure(UndoMessage(report));
        if (!report.found) {
            // With --json the message goes only into the document; without it, only to the console
            // as an error.
            if (json_)
                WriteAll(1, Dump({{"found", false}, {"message", kNothingToUndo}}) + "\n");
            else
                console_.Error(folder_ + ": " + kNothingToUndo);
            return TExitStatus::Usage;
        }
        const std::string message = UndoMessage(report);
        if (json_) {
            json files = json::array();
            // Every file of the report is listed, whatever its result; "result" is a fixed word to
            // test for, and "text" is the wording the plain output prints too.
            for (const auto& file : report.files)
                files.push_back({{"name", file.name}, {"result", ResultName(file.result)}, {"text", UndoFileText(file)}});
            WriteAll(1, Dump({{"found", true},
                              {"run", RunJson(report.run)},
                              {"files", files},
                              {"restored", report.restored},
                              {"changed", report.changed},
                              {"notKept", report.notKept},
                              {"deleted", report.deleted},
                              {"mismatched", report.mismatched},
                              {"failed", report.failed},
                              {"undone", report.undone},
                              {"message", message}}) +
                            "\n");
        } else {
            for (const auto& file : report.files)
                console_.Out(folder_ + "/" + file.name + ": " + UndoFileText(file));
            console_.Out(message);
        }
        // One file not restored is enough to fail: 4 restored out of 5 gives SomeFailed. A run
        // without files compares 0 with 0 and succeeds.
        return report.restored == report.files.size() ? TExitStatus::Success : TExitStatus::SomeFailed;
    }

    // A failure of the whole folder, nothing undone: one line on standard error, and with --json
    // still one whole document.
    TExitStatus Failure(const std::string& text) {
        // "found" is false here as well as when there is nothing to undo; the "error" key in place
        // of "message" tells the two apart.
        if (json_)
            WriteAll(1, Dump({{"found", false}, {"error", text}}) + "\n");
        console_.Error(folder_ + ": " + text);
        return TExitStatus::SomeFailed;
    }

    static constexpr char kNothingToUndo[] = "nothing to undo";
    // Takes the place of the shared kExitStatusHelp, because 1 and 2 cover other cases here than
    // in a conversion.
    static constexpr char kUndoExitStatusHelp[] =
        "Exit status: 0 every file restored (or --list), 1 some files changed since the run and kept as\n"
        "they are, or the folder busy with a run, 2 nothing to undo or bad usage. See man glyphmill-cli.";

    // Owned by the CLI11 app that created it, so it is valid only as long as that app.
    CLI::App* command_ = nullptr;
    TConsole console_{"glyphmill-cli"};
    // Written by CLI11 while it parses; Run must not be called before that.
    bool list_ = false, json_ = false;
    std::string folder_;
};

}  // namespace

// The caller owns the command and has to keep it alive through parsing and Run, since the app's
// options write into it.
std::unique_ptr<TSubcommand> MakeUndoCommand(CLI::App& app) { return std::make_unique<TUndoCommand>(app); }

}  // namespace glyphmill::cli
