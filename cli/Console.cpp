#include "Console.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace glyphmill::cli {

namespace {

// The descriptors, by bit, whose reader has gone.
std::atomic<unsigned> readerGone{0};

unsigned Bit(int fd) { return fd >= 0 && fd < 32 ? 1U << fd : 0U; }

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
            return;
        }
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

TConsole::TConsole(std::string program)
    : program_(std::move(program)), statusAllowed_(::isatty(STDERR_FILENO) == 1),
      outIsTerminal_(::isatty(STDOUT_FILENO) == 1) {}

void TConsole::Out(const std::string& line) {
    const std::lock_guard lock(mutex_);
    // The status line stays unless it would be in the way on the same terminal.
    if (outIsTerminal_)
        ClearStatusLocked();
    WriteAll(STDOUT_FILENO, line + "\n");
}

void TConsole::Error(const std::string& line) {
    const std::lock_guard lock(mutex_);
    ClearStatusLocked();
    WriteAll(STDERR_FILENO, (program_.empty() ? "" : program_ + ": ") + line + "\n");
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

void TConsole::ClearStatusLocked() {
    if (!statusOnScreen_)
        return;
    WriteAll(STDERR_FILENO, "\r\x1b[K");
    statusOnScreen_ = false;
}

}  // namespace glyphmill::cli
