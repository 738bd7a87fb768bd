// The options that choose the files of a tree, -r/--recursive, --include and --exclude: declared
// once here for every subcommand that walks folders.
#pragma once

#include <CLI/CLI.hpp>

#include "PathPatterns.h"

namespace glyphmill::cli {

void AddWalkOptions(CLI::App& command, bool& recursive, TPathFilter& filter);

}  // namespace glyphmill::cli
