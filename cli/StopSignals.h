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

// "SIGINT", "SIGTERM", else "signal N".
std::string SignalName(int signal);

}  // namespace glyphmill::cli
