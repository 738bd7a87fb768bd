#include "StopSignals.h"

#include <atomic>
#include <iterator>

#include <signal.h>

#include "Posix.h"

namespace glyphmill::cli {

namespace {

// Written by the handler: a lock-free atomic is safe to touch from a signal handler.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
struct sigaction previous[std::size(kStopSignals)];

void Note(int signal) {
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int stop : kStopSignals)
        ::sigaction(stop, &fallback, nullptr);
}

}  // namespace

TStopSignals::TStopSignals() {
    caught.store(0);
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the engine's reads and writes need not see the signal at all.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (::sigaction(kStopSignals[i], &action, &previous[i]) != 0)
            ThrowErrno("catch the stop signals");
}

TStopSignals::~TStopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &previous[i], nullptr);
}

int TStopSignals::Caught() { return caught.load(); }

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
    }
}

}  // namespace glyphmill::cli
