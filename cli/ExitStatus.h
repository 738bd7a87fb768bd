// The exit statuses of glyphmill-cli, one list for every subcommand, as its --help and man page
// tell them.
#pragma once

namespace glyphmill::cli {

enum class TExitStatus : int {
    Success = 0,     // every file done (or nothing to do)
    SomeFailed = 1,  // at least one file or folder failed, the others done
    Usage = 2,       // bad usage or nothing to act on, nothing touched
};

// The exit status of a program stopped by `signal`, as a shell shows a program it ended: 128 plus
// the signal's number.
inline TExitStatus ExitStatusOfSignal(int signal) { return static_cast<TExitStatus>(128 + signal); }

}  // namespace glyphmill::cli
