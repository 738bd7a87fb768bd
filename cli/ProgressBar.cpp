/*
 * Turns counts of finished files and bytes into one status line, redrawn about every 200 ms by a
 * thread of its own. Other threads just add to two atomic counters, so they never wait for the
 * drawing. Each redraw copies the counters, the totals and the elapsed time into one set of
 * figures, formats them and passes the text to the console. The mutex and condition variable serve
 * to end the thread promptly.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace glyphmill::cli {

namespace {

std::string Size(double bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    else if (bytes < 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
    return text;
}

std::string Duration(double seconds) {
    // Rounded before it is split, so 59.6 seconds gives "1:00", not "0:60".
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string FormatProgress(const TProgressFigures& f, int width) {
    // Small files cost their count, large ones their bytes: the share done is the mean of both.
    const double fileShare = f.filesTotal ? double(f.filesDone) / double(f.filesTotal) : 1.0;
    // With no bytes to count, the file share stands in, which avoids dividing by zero.
    const double byteShare = f.bytesTotal ? double(f.bytesDone) / double(f.bytesTotal) : fileShare;
    // 5 of 10 files and 1 of 4 MiB give 0.375: 9 of 24 cells and 37%. The clamp keeps the padding
    // below from going negative if the counts pass the totals.
    const double share = std::clamp((fileShare + byteShare) / 2, 0.0, 1.0);
    const int filled = static_cast<int>(share * width);
    // Appended rather than "[" + ...: GCC 12 at -O3 takes the inlined insert at the front for an
    // overlapping copy (a false -Wrestrict warning).
    std::string line = "[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), ' ');
    line += ']';
    char text[160];
    std::snprintf(text, sizeof text, " %3d%%  %llu/%llu files  %s/%s", static_cast<int>(share * 100),
                  static_cast<unsigned long long>(f.filesDone), static_cast<unsigned long long>(f.filesTotal),
                  Size(double(f.bytesDone)).c_str(), Size(double(f.bytesTotal)).c_str());
    line += text;
    if (f.seconds > 0.5 && share > 0) {
        line += "  " + Size(double(f.bytesDone) / f.seconds) + "/s";
        // Assumes the pace so far holds: 30 seconds for a quarter leaves 30 * 0.75 / 0.25 = 90,
        // "1:30".
        line += "  " + Duration(f.seconds * (1 - share) / share) + " left";
    }
    return line;
}

TProgressBar::TProgressBar(TConsole& console, std::uint64_t filesTotal, std::uint64_t bytesTotal)
    : console_(console), filesTotal_(filesTotal), bytesTotal_(bytesTotal) {
    if (!console_.StatusShown())
        return;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        Draw();  // at once, so that even a short run shows what it is doing
        // The wait releases the mutex, so Stop can set the flag and wake it early.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; }))
            Draw();
    });
}

TProgressBar::~TProgressBar() { Stop(); }

void TProgressBar::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        // Cleared after the join, or a last redraw could bring the line back.
        console_.ClearStatus();
    }
}

void TProgressBar::Draw() {
    TProgressFigures figures;
    figures.filesDone = files_;
    figures.filesTotal = filesTotal_;
    figures.bytesDone = bytes_;
    figures.bytesTotal = bytesTotal_;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    console_.Status(FormatProgress(figures));
}

}  // namespace glyphmill::cli
