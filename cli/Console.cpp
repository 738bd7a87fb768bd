/*
 * Writes whole lines to standard output and error, and a status line that is redrawn in place on
 * standard error. Output goes through one write loop, which reports no error to its caller but
 * records it in process-wide atomics; CheckedOutput reads them at the end to settle the exit
 * status. IgnoreBrokenPipes has to run before the first write, or a closed pipe kills the process
 * by SIGPIPE before EPIPE can be recorded.
 */
#include "Console.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace glyphmill::cli {

namespace {

// The descriptors, by bit, whose reader has gone.
std::atomic<unsigned> readerGone{0};

// Descriptors outside 0 to 31 get no bit, since such a shift would be undefined; their writes are
// attempted every time.
unsigned Bit(int fd) { return fd >= 0 && fd < 32 ? 1U << fd : 0U; }

// The first failed write's error, for standard output and error.
std::atomic<int> writeFailure[3] = {0, 0, 0};

void NoteFailure(int fd, int error) {
    if (fd >= 1 && fd <= 2) {
        int none = 0;
        // Swaps only while the slot is still 0, so a later error never replaces the first.
        writeFailure[fd].compare_exchange_strong(none, error);
    }
}

}  // namespace

void WriteAll(int fd, const std::string& text) {
    if ((readerGone.load() & Bit(fd)) != 0)
        return;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE) {
            // A pipe's reader never comes back: every later write would fail the same way.
            readerGone.fetch_or(Bit(fd));
            NoteFailure(fd, EPIPE);
            return;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, and a recorded 0 would read as no failure.
            NoteFailure(fd, n < 0 ? errno : ENOSPC);
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Control bytes become three octal digits: ESC, 0x1B, gives 0, 3, 3 and is shown as \033.
// Backslashes are doubled so that a literal \033 in the text stays distinguishable.
std::string ForTerminal(const std::string& line) {
    std::string shown;
    shown.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // The C1 controls are two bytes in UTF-8, C2 80 to C2 9F: C2 85 is shown as \302\205,
        // while C2 A0 passes unchanged.
        const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(line[i + 1]) <= 0x9F;
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F || c1) {
            for (int n = 0; n < (c1 ? 2 : 1); ++n) {
                const auto b = static_cast<unsigned char>(line[i + static_cast<std::size_t>(n)]);
                shown += '\\';
                shown += static_cast<char>('0' + (b >> 6));
                shown += static_cast<char>('0' + ((b >> 3) & 7));
                shown += static_cast<char>('0' + (b & 7));
            }
            i += c1 ? 1 : 0;
        } else {
            shown += line[i];
        }
    }
    return shown;
}

int WriteFailure(int fd) { return fd >= 1 && fd <= 2 ? writeFailure[fd].load() : 0; }

TExitStatus CheckedOutput(TExitStatus status, TConsole& console) {
    const int error = WriteFailure(STDOUT_FILENO);
    if (error == 0)
        return status;
    console.Error("standard output: " + std::generic_category().message(error));
    // Only Success is lowered; a status that already tells of a problem is kept.
    return status == TExitStatus::Success ? TExitStatus::SomeFailed : status;
}

void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// Members are initialised in the order of their declaration, so statusAllowed_ must be declared
// before errIsTerminal_.
TConsole::TConsole(std::string program)
    : program_(std::move(program)), statusAllowed_(::isatty(STDERR_FILENO) == 1),
      outIsTerminal_(::isatty(STDOUT_FILENO) == 1), errIsTerminal_(statusAllowed_) {}

void TConsole::Out(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // The status line stays unless it would be in the way on the same terminal.
    if (outIsTerminal_)
        ClearStatusLocked();
    // The newline is added after the escaping, which would turn it into \012.
    WriteAll(STDOUT_FILENO, (outIsTerminal_ ? ForTerminal(line) : line) + "\n");
}

void TConsole::Error(const std::string& line) {
    const std::lock_guard lock(mutex_);
    ClearStatusLocked();
    const std::string text = (program_.empty() ? "" : program_ + ": ") + line;
    WriteAll(STDERR_FILENO, (errIsTerminal_ ? ForTerminal(text) : text) + "\n");
}

void TConsole::Status(const std::string& text) {
    if (!statusAllowed_)
        return;
    const std::lock_guard lock(mutex_);
    // Carriage return, the text, then erase what a longer earlier text left on the line.
    WriteAll(STDERR_FILENO, "\r" + text + "\x1b[K");
    statusOnScreen_ = true;
}

void TConsole::ClearStatus() {
    const std::lock_guard lock(mutex_);
    ClearStatusLocked();
}

// The caller already holds mutex_, which ClearStatus would lock again.
void TConsole::ClearStatusLocked() {
    if (!statusOnScreen_)
        return;
    WriteAll(STDERR_FILENO, "\r\x1b[K");
    statusOnScreen_ = false;
}

}  // namespace glyphmill::cli
