// A subcommand of glyphmill-cli: it declares its options on its own CLI11 subcommand and runs when
// the command line chose it. Each lives in a file of its own and is listed once in main.cpp.
#pragma once

#include <memory>

#include <CLI/CLI.hpp>

#include "ExitStatus.h"

namespace glyphmill::cli {

class TSubcommand {
public:
    virtual ~TSubcommand() = default;
    virtual CLI::App& Command() = 0;
    // Returns the exit status; throws EUsage for bad usage found after parsing.
    virtual TExitStatus Run() = 0;
};

// The exit statuses, for every --help.
inline constexpr char kExitStatusHelp[] =
    "Exit status: 0 every file converted (or nothing to do), 1 at least one file or folder failed\n"
    "(the others are converted), 2 bad usage or a PATH that is not a folder or a regular file\n"
    "(nothing touched), 130 or 143 stopped by SIGINT or SIGTERM. See man glyphmill-cli.";

std::unique_ptr<TSubcommand> MakeConvertCommand(CLI::App& app);
std::unique_ptr<TSubcommand> MakeDetectCommand(CLI::App& app);
std::unique_ptr<TSubcommand> MakeUndoCommand(CLI::App& app);

}  // namespace glyphmill::cli
