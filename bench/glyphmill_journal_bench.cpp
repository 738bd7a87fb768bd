// What the listing of a folder's runs (undo --list) and the window's undo button cost to read a
// journal of three runs of 100,000 files each: with end lines that state their counts and their
// begin line's place, and the same journal as builds before wrote it (read from its start).
//   glyphmill_journal_bench [WORK_FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "ConvertOptions.h"
#include "FolderListing.h"
#include "Journal.h"
#include "Posix.h"
#include "Undo.h"

namespace {

using namespace glyphmill;
namespace fs = std::filesystem;

constexpr int kRuns = 3;
// Every run names the same files, file-0.txt to file-99999.txt, so only the run id and the times
// tell the runs apart.
constexpr std::size_t kFiles = 100000;

// The journal's lines after `first` bytes, with or without the counts and distances.
std::string Journal(bool counted) {
    std::string text;
    for (int r = 0; r < kRuns; ++r) {
        TRunRecord run;
        // One digit follows five zeros, so the ids keep one length while kRuns is at most 10. main
        // builds its folder names from the same literal, and the two must change together.
        run.id = "20991231-000000-00000" + std::to_string(r);
        // Start and end are equal within a run, and each run is one second later than the one
        // before it.
        run.start = run.end = 4102358400 + r;
        run.settings.CodePage = cpDosToWin;
        run.options = "DOS 866 -> WIN 1251";
        // Taken before the begin line is appended, so it is the offset of that line's first byte:
        // 0 for the first run.
        run.beginAt = text.size();
        text += BeginLine(run) + '\n';
        for (std::size_t i = 0; i < kFiles; ++i)
            text += ReplacedLine(run.id, {{"file-" + std::to_string(i) + ".txt", 4096, "0123456789abcdef",
                                           "fedcba9876543210", TRecordResult::Converted, TKeptBy::Link, "", 1000 + i}}) +
                    '\n';
        // Set after BeginLine, so the begin lines are the same in both forms of the journal and
        // only the end lines differ.
        if (counted)
            run.counts = TRunRecord::TCounts{kFiles, kFiles};
        // The range expression is evaluated once, before the loop appends anything, so text.size()
        // is the offset where this run's end lines start.
        for (const auto& line : EndLines(run, {}, counted ? std::optional<std::uint64_t>(text.size()) : std::nullopt))
            text += line + '\n';
    }
    return text;
}

// Takes the third of five sorted times, so one or two slow calls, such as a first read from a cold
// cache, cannot become the result.
double MedianMs(const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::path(argc > 1 ? argv[1] : fs::temp_directory_path().string()) / "glyphmill-journal-bench";
    // Whatever an earlier run left under this fixed name is deleted; the folder given as the
    // argument stays.
    fs::remove_all(work);
    fs::create_directories(work / ".glyphmill" / "runs");
    // Set explicitly because the mode create_directories gives depends on the umask.
    fs::permissions(work / ".glyphmill", fs::perms::owner_all);
    fs::permissions(work / ".glyphmill" / "runs", fs::perms::owner_all);
    for (int r = 0; r < kRuns; ++r)
        fs::create_directory(work / ".glyphmill" / "runs" / ("20991231-000000-00000" + std::to_string(r)));
    std::printf("journal of %d runs of %zu files each\n", kRuns, kFiles);
    for (const bool counted : {false, true}) {
        const std::string text = Journal(counted);
        {
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the journal before it is read and timed.
            std::ofstream(work / ".glyphmill" / "journal", std::ios::binary | std::ios::trunc) << text;
        }
        ::chmod((work / ".glyphmill" / "journal").c_str(), 0600);
        const TFd folder = OpenFolder(work.string());
        std::size_t listed = 0;
        bool offered = false;
        // The lambdas keep the last call's result for the printed line, so a listing that found no
        // runs shows beside its time.
        const double list = MedianMs([&] { listed = ListHistory(folder.Get()).runs.size(); });
        const double button = MedianMs([&] { offered = LastUndoableRun(folder.Get()).has_value(); });
        std::printf("%-40s %6.1f MiB  undo --list %9.2f ms (%zu runs)  undo button %9.2f ms (%s)\n",
                    counted ? "end lines with counts and distance" : "as written before (read from the start)",
                    static_cast<double>(text.size()) / (1 << 20), list, listed, button, offered ? "offered" : "none");
    }
    fs::remove_all(work);
    return 0;
}
