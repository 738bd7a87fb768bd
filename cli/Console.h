// How the headless programs print: whole lines on standard output and standard error, and one
// status line on a terminal's standard error that is redrawn in place and cleared before any
// other line. A line bound for a terminal has its control characters escaped. Safe to call from
// several threads.
#pragma once

#include <mutex>
#include <string>

#include "ExitStatus.h"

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
    bool errIsTerminal_;
    bool statusOnScreen_ = false;
};

// The line as a terminal is to show it: control characters (C0, DEL, and C1 as UTF-8 writes
// them) as octal escapes and backslashes doubled, as `ls -b` writes names, so that a file name or
// a journal's text cannot move the cursor, recolour or retitle the terminal it is shown on.
std::string ForTerminal(const std::string& line);

// Straight to the descriptor, never buffered: a killed program has printed all it got to, and a
// failing write loses only its own line. Once a write finds that the descriptor's reader has gone
// (EPIPE), nothing more is written to it.
void WriteAll(int fd, const std::string& text);

// The error of the first write to standard output or error (fd 1 or 2) that failed, EPIPE
// included; 0 while none has.
int WriteFailure(int fd);

// For output that is the command's result (a JSON report, a detection, a list of runs): a write of
// it that failed (a full disk, a reader gone) is told on standard error and fails the command,
// as a conversion to standard output does. Returns `status`, or SomeFailed in place of Success.
class TConsole;
TExitStatus CheckedOutput(TExitStatus status, TConsole& console);

// A reader that goes away, as `| head` does, must cost the output, never the run: SIGPIPE is
// ignored, and WriteAll stops writing to that descriptor instead.
void IgnoreBrokenPipes();

}  // namespace glyphmill::cli
