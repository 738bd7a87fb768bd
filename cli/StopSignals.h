// SIGINT and SIGTERM as the window's Stop: the handler only notes the signal, and the run asks
// for it between blocks and between files.
#pragma once

#include <string>

namespace glyphmill::cli {

// Catches SIGINT and SIGTERM while it lives. The first one is noted; the handler then gives both
// their default action back, so that a second one ends the program at once, as it would have
// without this: the engine's order of writes leaves every file whole or converted either way.
class TStopSignals {
public:
    TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
    ~TStopSignals();

    // 0, or the signal caught first. Any thread.
    static int Caught();
};

// The exit status of a program stopped by `signal`, as a shell shows a program it ended: 128 plus
// the signal's number.
inline int ExitStatusOfSignal(int signal) { return 128 + signal; }

// "SIGINT", "SIGTERM", else "signal N".
std::string SignalName(int signal);

}  // namespace glyphmill::cli
