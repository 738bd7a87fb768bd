/*
 * Binds the walk options to the caller's variables, which CLI11 fills during parsing, so both must
 * outlive the parse.
 */
#include "WalkOptions.h"

namespace glyphmill::cli {

void AddWalkOptions(CLI::App& command, bool& recursive, TPathFilter& filter) {
    command.add_flag("-r,--recursive", recursive, "Also the files of every subfolder (not hidden ones)");
    // Each --include takes one value: in `--include '*.txt' dir`, dir stays a separate argument
    // instead of becoming a second pattern.
    command.add_option("--include", filter.include,
                       "Only files whose path below PATH matches GLOB (repeatable; ** for any depth)")
        ->type_name("GLOB")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // TakeAll keeps the patterns of repeated options together.
    command.add_option("--exclude", filter.exclude, "Skip files and folders matching GLOB (repeatable)")
        ->type_name("GLOB")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace glyphmill::cli
