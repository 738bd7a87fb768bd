// The progress bar on a terminal's standard error: files and bytes done, the rate and the time
// left, redrawn a few times a second by a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Console.h"

namespace glyphmill::cli {

struct TProgressFigures {
    std::uint64_t filesDone = 0, filesTotal = 0;
    std::uint64_t bytesDone = 0, bytesTotal = 0;
    double seconds = 0;
};

// One line, such as "[#####     ]  50%  5/10 files  2.0/4.0 MiB  1.3 MiB/s  0:02 left".
std::string FormatProgress(const TProgressFigures& figures, int width = 24);

class TProgressBar {
public:
    // Draws nothing when the console shows no status line.
    TProgressBar(TConsole& console, std::uint64_t filesTotal, std::uint64_t bytesTotal);
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;
    ~TProgressBar();

    // Any thread. Bytes come in while a file is converted; a file counts when it is done.
    void AddBytes(std::uint64_t bytes) { bytes_ += bytes; }
    void FileDone() { ++files_; }
    // Stops the thread and clears the line.
    void Stop();

private:
    void Draw();

    TConsole& console_;
    std::uint64_t filesTotal_, bytesTotal_;
    std::atomic<std::uint64_t> files_{0}, bytes_{0};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace glyphmill::cli
