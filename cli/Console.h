// How the headless programs print: whole lines on standard output and standard error, and one
// status line on a terminal's standard error that is redrawn in place and cleared before any
// other line. Safe to call from several threads.
#pragma once

#include <mutex>
#include <string>

namespace glyphmill::cli {

class TConsole {
public:
    // Error lines begin with "PROGRAM: " when a program name is given.
    explicit TConsole(std::string program = {});

    void Out(const std::string& line);
    void Error(const std::string& line);
    // Shown only when standard error is a terminal.
    void Status(const std::string& text);
    void ClearStatus();
    bool StatusShown() const { return statusAllowed_; }

private:
    void ClearStatusLocked();

    std::mutex mutex_;
    std::string program_;
    bool statusAllowed_;
    bool outIsTerminal_;
    bool statusOnScreen_ = false;
};

// Straight to the descriptor, never buffered: a killed program has printed all it got to, and a
// failing write loses only its own line. Once a write finds that the descriptor's reader has gone
// (EPIPE), nothing more is written to it.
void WriteAll(int fd, const std::string& text);

// A reader that goes away, as `| head` does, must cost the output, never the run: SIGPIPE is
// ignored, and WriteAll stops writing to that descriptor instead.
void IgnoreBrokenPipes();

}  // namespace glyphmill::cli
