// glyphmill-cli: the window's conversion for shells, Makefiles and CI, as git-style subcommands.
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <malloc.h>

#include "Console.h"
#include "ExitStatus.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "Subcommand.h"
#include "UsageError.h"

using namespace glyphmill::cli;

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard error would otherwise be a scratch file's
    // number, and an error line would be written into that file. Without /dev/null nothing is safe
    // to open.
    if (!glyphmill::OpenClosedStandardStreams())
        return static_cast<int>(TExitStatus::SomeFailed);
    // A folder of many files has lists the size of its listing read and freed while others are
    // held (the listing, the history): allocated apart from the heap, each goes back to the system
    // when freed, where glibc's threshold, raised by the first such free, would leave the next ones
    // in the middle of the heap for the rest of the run.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    CLI::App app("Convert files among Cyrillic code pages and game-font layouts, in place.", "glyphmill-cli");
    app.set_version_flag("--version", "glyphmill-cli " GLYPHMILL_VERSION);
    app.footer(kExitStatusHelp);
    app.require_subcommand(1);

    std::vector<std::unique_ptr<TSubcommand>> subcommands;
    subcommands.push_back(MakeConvertCommand(app));
    subcommands.push_back(MakeDetectCommand(app));
    subcommands.push_back(MakeUndoCommand(app));

    IgnoreBrokenPipes();
    TConsole console("glyphmill-cli");
    const auto status = [](TExitStatus s) { return static_cast<int>(s); };
    try {
        app.parse(argc, argv);
        for (const auto& subcommand : subcommands) {
            if (!subcommand->Command().parsed())
                continue;
            if (subcommand->Command().get_name() != "undo")
                return status(subcommand->Run());
            // A run half taken back leaves the folder neither as it was nor as the run made it, and
            // an undo is short: a signal lets it finish, and the status tells that it came.
            const TStopSignals stopSignals;
            const TExitStatus undone = subcommand->Run();
            return status(TStopSignals::Caught() != 0 ? ExitStatusOfSignal(TStopSignals::Caught()) : undone);
        }
    } catch (const CLI::Success& done) {
        // --help and --version.
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        console.Error(std::string(error.what()) + " (see glyphmill-cli --help)");
        return status(TExitStatus::Usage);
    } catch (const EUsage& error) {
        console.Error(error.what());
        return status(TExitStatus::Usage);
    } catch (const std::exception& error) {
        console.Error(error.what());
        return status(TExitStatus::SomeFailed);
    }
    return status(TExitStatus::Usage);
}
