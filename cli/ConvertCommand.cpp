// glyphmill-cli convert: converts folders, trees and single files in place, as the window's Start
// converts a folder, on several threads, with a dry run, a JSON report and a progress bar.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AutoSource.h"
#include "CommandRun.h"
#include "ConvertArguments.h"
#include "FolderWalk.h"
#include "KeepSetting.h"
#include "ProgressBar.h"
#include "RunReport.h"
#include "StopSignals.h"
#include "StreamConvert.h"
#include "Subcommand.h"
#include "UsageError.h"
#include "WalkOptions.h"

namespace glyphmill::cli {

namespace {

// The parser writes the flags and option texts into the members, and Run turns them into one
// conversion, then passes every usage error before it touches a file. From there a walk hands each
// folder to a TCommandRun, which reports through the shared TRunReport and moves the progress bar.
// A lone "-" leaves this path early for ConvertStream.
class TConvertCommand : public TSubcommand {
public:
    // The parser keeps references to the members bound here and fills them while it parses, so
    // this object must stay at its address until parsing is over. The byte flags go straight into
    // options_; --from, --to and --replace stay text until Run, where a bad value throws EUsage.
    explicit TConvertCommand(CLI::App& app) {
        command_ = app.add_subcommand("convert", "Convert the files of folders, or single files, in place");
        command_->footer(kExitStatusHelp);
        command_->add_option("--from", from_, "Encoding of the files: auto (each file's, detected), " + CodePageNames(" (or ") + ")")
            ->type_name("ENCODING");
        command_->add_option("--to", to_, "Encoding to convert them to; omit both for no code page conversion")
            ->type_name("ENCODING");
        command_->add_flag("--letters-only", lettersOnly_,
                           "Convert dos, win and koi among themselves by the window's tables: the Russian "
                           "letters and a few signs only, every other byte as it is");
        command_->add_flag("--fargus-to-dos", options_.FargusToDos, "Fargus layout's letters to DOS 866");
        command_->add_flag("--fold-yo", options_.FoldYo, "Fold Windows-1251 yo letters to ye");
        command_->add_flag("--dos-to-fargus", options_.DosToFargus, "DOS 866 letters to the Fargus layout");
        command_->add_flag("--rus-to-dos", options_.RusToDos, "RUS; 7Wolf; LevCorp layout's letters to DOS 866");
        command_->add_flag("--rus-to-fargus", options_.RusToFargus,
                           "RUS; 7Wolf; LevCorp layout's letters to the Fargus layout");
        command_->add_option("--replace", replace_, "Replace every byte FROM by TO (decimal, 0 to 255)")
            ->type_name("FROM:TO");
        AddWalkOptions(*command_, recursive_, filter_);
        command_->add_flag("-n,--dry-run", dryRun_,
                           "Convert in memory only; report per file what would change, what it is and would be");
        command_->add_option("-j,--jobs", jobs_, "Files converted in parallel (default: the number of processors, and one while the files are small)")
            ->type_name("N")
            ->check(CLI::Range(1U, 1024U));
        command_->add_flag("--only-detected", onlyDetected_,
                           "Convert only the files detected as the --from code page; skip the others");
        command_->add_flag("--force", force_,
                           "Also convert the files a kept run already converted with the same options");
        command_->add_flag("--json", json_, "One JSON document on standard output");
        command_->add_flag("-q,--quiet", quiet_, "No summary and no progress bar; errors are still shown");
        command_->add_option("PATH", paths_, "Folders (their files) or regular files; - alone: standard input to standard output")
            ->type_name("PATH...");
    }

    CLI::App& Command() override { return *command_; }

    TExitStatus Run() override {
        // Declared first so that it outlives everything below that asks Caught() whether to stop.
        const TStopSignals stopSignals;
        const auto stopRequested = [] { return TStopSignals::Caught() != 0; };
        if (replace_)
            ParseReplacement(*replace_, options_);
        // Must follow the byte flags and ParseReplacement, because it reads them: --rus-to-fargus
        // alone becomes the pair Rus to Fargus, but stays a byte rule once --replace has set
        // ReplaceEnabled. A pair of two Unicode encodings is likewise refused only if the byte
        // options are already known.
        SetConversion(from_, to_, lettersOnly_, options_);
        std::optional<TLayout> onlyDetected;
        if (onlyDetected_) {
            if (!from_)
                throw EUsage("--only-detected needs --from");
            if (FromDetection(options_))
                throw EUsage("--only-detected needs the encoding --from names; --from auto detects each file's");
            // Read from the text again rather than from options_.From, which SetConversion leaves
            // alone under --letters-only, where it sets CodePage instead.
            onlyDetected = ParseCodePage(*from_);
            if (EncodingOf(*onlyDetected).kind == TEncodingKind::Unicode || !EncodingOf(*onlyDetected).detected)
                throw EUsage("--only-detected: the detection does not tell " +
                             std::string(EncodingOf(*onlyDetected).name) + " apart; --from auto skips what is not sure");
        }
        // Has to come before ResolvePaths, which would look for a file called "-". The comparison
        // is with the whole text, so "./-" still names a file.
        if (std::find(paths_.begin(), paths_.end(), "-") != paths_.end()) {
            if (paths_.size() != 1)
                throw EUsage("- (standard input to standard output) is a PATH of its own: name a file ./- or give - alone");
            if (dryRun_ || json_ || onlyDetected_ || recursive_)
                throw EUsage("- converts standard input to standard output: -n, --json, --only-detected and -r take "
                             "files and folders");
            TConsole console("glyphmill-cli");
            return ConvertStream(STDIN_FILENO, STDOUT_FILENO, options_, console, [] { return TStopSignals::Caught(); });
        }
        // Both calls throw EUsage for a PATH that cannot be used, so one bad PATH among several
        // ends the command before any folder is converted.
        const std::vector<TPathArgument> paths = ResolvePaths(paths_);
        RefuseHistoryPaths(paths);

        TConsole console("glyphmill-cli");
        TReportSettings reportSettings{json_, quiet_, dryRun_};
        TRunReport report(console, reportSettings);
        // The third value is lockFolders: a dry run writes nothing and so takes no lock.
        TWalkSettings walkSettings{recursive_, filter_, !dryRun_, stopRequested};

        std::unique_ptr<TProgressBar> progress;
        // The totals cost an extra walk over all the paths, so it is made only when a bar will be
        // seen.
        if (console.StatusShown() && !quiet_)
            progress = CountAndShowProgress(console, walkSettings, paths);

        // The range check on -j refuses 0, so jobs_ == 0 can only mean that the option was not
        // given. On 8 processors, no -j gives 8 with the last field true, while -j 8 gives 8 with
        // it false, which lets the run tell a default from a demand.
        TRunSettings runSettings{options_, dryRun_, jobs_ ? jobs_ : DefaultJobs(), onlyDetected, force_,
                                 KeepingOriginalsEnabled(), stopRequested, jobs_ == 0};
        report.Begin();
        {
            // The run holds a reference to the report and a bare pointer to the bar. The block
            // destroys it before the bar is stopped and the report ended.
            TCommandRun run(runSettings, report, progress.get());
            TFolderWalk walk(walkSettings, paths);
            // Each visit is moved, so the folder's descriptor and lock pass to the run. A folder
            // that cannot be walked goes to the report directly and the walk continues with the
            // others.
            walk.Run([&](TFolderVisit&& visit) { run.Add(std::move(visit)); },
                     [&](const std::string& path, const std::string& reason) { report.FolderFailed(path, reason); });
            run.Finish();
        }
        if (progress)
            progress->Stop();
        // The JSON report is the command's result: one not written fails it (a summary only tells).
        const TExitStatus status = report.End(TStopSignals::Caught());
        return json_ ? CheckedOutput(status, console) : status;
    }

private:
    // hardware_concurrency() may return 0 when the number is not known; that becomes one job.
    static unsigned DefaultJobs() { return std::max(1U, std::thread::hardware_concurrency()); }

    // The totals for the bar, from a walk that changes nothing: no lock, no clean-up.
    static std::unique_ptr<TProgressBar> CountAndShowProgress(TConsole& console, TWalkSettings settings,
                                                              const std::vector<TPathArgument>& paths) {
        // The settings are a copy, so the converting walk keeps its own lock setting. The stop
        // function is copied along, and a signal can end the count too.
        settings.lockFolders = false;
        std::uint64_t files = 0, bytes = 0;
        // The same walk with the same filter and paths counts a folder or file reached twice as
        // the conversion will take it, once. Folder errors are dropped here because the converting
        // walk meets them again and reports them.
        TFolderWalk(settings, paths)
            .Run(
                [&](TFolderVisit&& visit) {
                    for (const auto& file : visit.files) {
                        struct stat info {};
                        // A file that cannot be examined adds no bytes but still counts as a file:
                        // sizes 100 and 50 and a third just deleted give 3 files and 150 bytes.
                        if (::fstatat(visit.fd.Get(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                            bytes += static_cast<std::uint64_t>(info.st_size);
                        ++files;
                    }
                },
                [](const std::string&, const std::string&) {});
        return std::make_unique<TProgressBar>(console, files, bytes);
    }

    CLI::App* command_ = nullptr;
    TConvertOptions options_;
    // Optional, so that an option left out differs from one given an empty text.
    std::optional<std::string> from_, to_, replace_;
    bool lettersOnly_ = false, recursive_ = false, dryRun_ = false, json_ = false, quiet_ = false, onlyDetected_ = false, force_ = false;
    unsigned jobs_ = 0;
    TPathFilter filter_;
    std::vector<std::string> paths_;
};

}  // namespace

// Built on the heap, since the parser's references to the members would dangle if the object were
// moved.
std::unique_ptr<TSubcommand> MakeConvertCommand(CLI::App& app) { return std::make_unique<TConvertCommand>(app); }

}  // namespace glyphmill::cli
