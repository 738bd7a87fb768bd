// Measures the conversion beside the plain operation it is built on, side by side in one run:
// the block transform with each kernel the processor has beside memcpy, one large file beside a
// plain copy done the same way, a folder of small files beside a plain copy loop, the peak memory
// of converting a 1 GiB file, and the same file and folder runs keeping their originals beside
// runs that keep nothing, with the undo of the folder run beside the run. And glyphmill-cli on
// folders and trees of small files beside the same copy loop and recode.
// And the floor of a folder of small files (glyphmill_floor) beside the command and the window's
// run on the same files, on this disk and, as root, on a journaled ext4 image made for it. And the
// command on 10,000 and on 100,000 files (many): files/s and peak memory of each.
//   glyphmill_bench [--only transform|file|folder|memory|history|cli|floor|many] [--beside CLI] [--rounds N]
//                   [WORK_FOLDER]
// --beside CLI (floor) runs another build's glyphmill-cli in turn with this one's, kept and keeping off, so
// that a change is measured against the build before it; --rounds N (floor) takes medians of N runs, not 5.
// WORK_FOLDER defaults to the system's temporary folder; it needs about 1.3 GiB free (many: 2 GiB).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ByteTable.h"
#include "ConvertDirectory.h"
#include "ConvertFile.h"
#include "HistoryRecorder.h"
#include "Posix.h"
#include "Undo.h"

namespace {

using namespace glyphmill;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = std::size_t{1} << 20;

class TBenchHost : public TFolderHost {
public:
    TConvertOptions options;
    std::string folder;
    TConvertOptions CurrentOptions() override { return options; }
    std::string FolderText() override { return folder; }
    void SetFileProgress(int) override {}
    void SetTotalProgress(int) override {}
    void ProcessEvents() override {}
    void ShowMessage(const std::string& text) override {
        if (text != "Directory Succesfully Converted!") {
            std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
            std::exit(1);
        }
    }
};

TConvertOptions EveryOption() {
    TConvertOptions o;
    o.FargusToDos = o.FoldYo = o.DosToFargus = o.RusToDos = o.RusToFargus = o.ReplaceEnabled = true;
    o.ReplaceFromText = "65";
    o.ReplaceToText = "66";
    o.CodePage = cpDosToWin;
    return o;
}

double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the jobs in turn `rounds` times; returns the median seconds of each.
std::vector<double> InTurn(int rounds, const std::vector<std::function<void()>>& jobs) {
    std::vector<std::vector<double>> times(jobs.size());
    // Each round takes the jobs in an order of its own, the same for every benchmark run: what a
    // run leaves to the file system (inodes just freed, write-back under way) weighs on the next,
    // and in one fixed order each job would always follow the same one.
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937 shuffle(1);
    for (int i = 0; i < rounds; ++i) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::size_t j : order)
            times[j].push_back(Seconds(jobs[j]));
    }
    std::vector<double> medians;
    for (const auto& t : times)
        medians.push_back(Median(t));
    return medians;
}

// Runs a and b alternately `rounds` times; returns the median seconds of each.
std::pair<double, double> SideBySide(int rounds, const std::function<void()>& a, const std::function<void()>& b) {
    const auto medians = InTurn(rounds, {a, b});
    return {medians[0], medians[1]};
}

void WriteRandomFile(const fs::path& path, std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> block(std::min(size, 4 * MiB));
    std::mt19937 random(seed);
    for (auto& b : block)
        b = static_cast<std::uint8_t>(random());
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(block.size(), size - done);
        if (::write(fd.Get(), block.data(), n) != static_cast<ssize_t>(n))
            ThrowErrno("write");
        done += n;
    }
}

// The plain copy the conversion is measured against: read, write to a new file beside the
// source, fsync, rename over the source; the same block size, no conversion.
void PlainCopy(const std::string& name, std::vector<std::uint8_t>& buffer) {
    TFd in(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    std::string tmp = name + ".copy-XXXXXX";
    TFd out(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!in || !out)
        ThrowErrno("open");
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0)
            ThrowErrno("read");
        if (n == 0)
            break;
        if (::write(out.Get(), buffer.data(), static_cast<std::size_t>(n)) != n)
            ThrowErrno("write");
    }
    if (::fsync(out.Get()) != 0)
        ThrowErrno("fsync");
    out.Close("close");
    if (::rename(tmp.c_str(), name.c_str()) != 0)
        ThrowErrno("rename");
}

void BenchTransform() {
    const std::size_t size = 64 * MiB;
    std::vector<std::uint8_t> data(size), copy(size);
    std::mt19937 random(1);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    // One table per available kernel, and memcpy last; all take turns in every round.
    std::vector<TByteTable> tables;
    std::vector<const char*> names;
    for (const TKernelEntry& kernel : Kernels())
        if (TByteTable::Available(kernel.id)) {
            tables.emplace_back().UseKernel(kernel.id);
            tables.back().Update(EveryOption());
            names.push_back(kernel.title);
        }
    std::vector<std::function<void()>> jobs;
    for (const auto& table : tables)
        jobs.push_back([&] { table.Convert(data.data(), size); });
    jobs.push_back([&] { std::memcpy(copy.data(), data.data(), size); });
    const auto medians = InTurn(15, jobs);
    const double memcopy = medians.back();
    const char* best = FindKernel(TByteTable::Best())->title;
    std::printf("transform, 64 MiB, every option and a code page (best kernel %s):", best);
    for (std::size_t k = 0; k < tables.size(); ++k)
        std::printf(" %s %.2f GB/s (%.2f x memcpy time);", names[k], size / medians[k] / 1e9, medians[k] / memcopy);
    std::printf(" memcpy %.2f GB/s\n", size / memcopy / 1e9);
}

void BenchOneFile(const fs::path& work) {
    const std::size_t size = 256 * MiB;
    const auto path = work / "large.bin";
    WriteRandomFile(path, size, 2);
    TBenchHost host;
    host.options = EveryOption();
    std::vector<std::uint8_t> buffer(kDefaultBlockSize);
    const auto [convert, copy] = SideBySide(
        7,
        [&] {
            if (!ConvertFile(path.string(), host))
                std::exit(1);
        },
        [&] { PlainCopy(path.string(), buffer); });
    std::printf("ConvertFile, 256 MiB: %.3f s (%.0f MB/s); plain copy %.3f s (%.0f MB/s); ratio %.2f\n", convert,
                size / convert / 1e6, copy, size / copy / 1e6, convert / copy);
    fs::remove(path);
}

void BenchFolder(const fs::path& work) {
    constexpr int kFiles = 10000;
    const auto folder = work / "folder";
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
        WriteRandomFile(folder / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
    TBenchHost host;
    host.options = EveryOption();
    host.folder = folder.string();
    std::vector<std::uint8_t> buffer(kDefaultBlockSize);
    const auto [run, loop] = SideBySide(
        5, [&] { ConvertDirectory(host); },
        [&] {
            for (int i = 0; i < kFiles; ++i)
                PlainCopy((folder / ("file" + std::to_string(i))).string(), buffer);
        });
    std::printf("folder run, 10,000 files of 4 KiB: %.0f files/s; plain copy loop %.0f files/s; ratio %.2f\n",
                kFiles / run, kFiles / loop, run / loop);
    fs::remove_all(folder);
}

void FillFolder(const fs::path& folder, int files) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i)
        WriteRandomFile(folder / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
}

// Keeping by hard link beside keeping nothing, on the large file and on the folder, then undo
// beside the run it takes back. The kept runs come and go as they would for a user: the fourth
// run removes the first one's store.
void BenchHistory(const fs::path& work) {
    TBenchHost host;
    host.options = EveryOption();
    const auto large = work / "large";
    fs::create_directories(large);
    WriteRandomFile(large / "large.bin", 256 * MiB, 2);
    host.folder = large.string();
    const auto [plainFile, keptFile] = SideBySide(
        7, [&] { ConvertDirectory(host); },
        [&] {
            THistoryRecorder recorder;
            ConvertDirectory(host, kDefaultBlockSize, &recorder);
        });
    std::printf("run on one 256 MiB file: keeping nothing %.3f s; keeping the original %.3f s; ratio %.3f\n",
                plainFile, keptFile, keptFile / plainFile);
    fs::remove_all(large);

    constexpr int kFiles = 10000;
    const auto folder = work / "folder";
    FillFolder(folder, kFiles);
    host.folder = folder.string();
    // Each run converts the other way: a run that changes no byte keeps nothing, and the same
    // options applied over and over reach such a fixed point after a few runs.
    host.options = {};
    host.options.CodePage = cpWinToDos;
    const auto run = [&](TRunRecorder* recorder) {
        host.options.CodePage = host.options.CodePage == cpDosToWin ? cpWinToDos : cpDosToWin;
        ConvertDirectory(host, kDefaultBlockSize, recorder);
    };
    // Measured as a user who keeps originals runs: with 3 runs kept already, so that each run also
    // removes the oldest run's originals.
    for (std::size_t i = 0; i < kRunsKept; ++i) {
        THistoryRecorder recorder;
        run(&recorder);
    }
    const auto [plainRun, keptRun] = SideBySide(
        9, [&] { run(nullptr); },
        [&] {
            THistoryRecorder recorder;
            run(&recorder);
        });
    std::printf("folder run, 10,000 files of 4 KiB: keeping nothing %.0f files/s; keeping originals %.0f files/s; "
                "ratio %.3f\n",
                kFiles / plainRun, kFiles / keptRun, keptRun / plainRun);

    TUndoHost undoHost;
    std::vector<double> runs, undos;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(Seconds([&] {
            THistoryRecorder recorder;
            run(&recorder);
        }));
        undos.push_back(Seconds([&] {
            TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (UndoLastRun(dir.Get(), undoHost).restored != kFiles)
                std::exit(1);
        }));
    }
    std::printf("undo of the 10,000-file run: %.0f files/s; the run %.0f files/s; ratio %.3f\n",
                kFiles / Median(undos), kFiles / Median(runs), Median(undos) / Median(runs));
    fs::remove_all(folder);
}

// In a child process of its own, so that no memory of this one is counted.
void BenchPeakMemory(const fs::path& work, const char* self) {
    const auto path = work / "huge.bin";
    WriteRandomFile(path, 1024 * MiB, 3);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, "--convert-one", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("peak memory converting a 1 GiB file: %.1f MiB (exit status %d)\n", usage.ru_maxrss / 1024.0,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    fs::remove(path);
}

// --- glyphmill-cli, as a user runs it: a child process, timed from start to exit.

// Text in DOS 866: ASCII and the code page's letters, which every converter maps one to one.
void WriteDosText(const fs::path& path, std::size_t size, unsigned seed) {
    static const std::vector<std::uint8_t> alphabet = [] {
        std::vector<std::uint8_t> bytes;
        for (int b = 0x20; b < 0x7F; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
        for (int b = 0x80; b < 0xB0; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
        for (int b = 0xE0; b < 0xF0; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
        return bytes;
    }();
    std::mt19937 random(seed);
    std::vector<std::uint8_t> text(size);
    for (auto& b : text)
        b = alphabet[random() % alphabet.size()];
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (::write(fd.Get(), text.data(), size) != static_cast<ssize_t>(size))
        ThrowErrno("write");
}

struct TChildRun {
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv to its end, standard output and error to /dev/null; exits the benchmark if it fails.
TChildRun RunChild(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss / 1024.0};
}

std::vector<std::string> CommandArgs(std::vector<std::string> options, const fs::path& path) {
    std::vector<std::string> argv = {GLYPHMILL_CLI, "convert", "-q", "--fold-yo", "--letters-only", "--from", "dos", "--to", "win"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path.string());
    return argv;
}

bool HaveRecode() { return std::system("recode --version >/dev/null 2>&1") == 0; }

// 10,000 files of 4 KiB in one folder: glyphmill-cli with its default jobs beside the plain copy
// loop and beside recode in place; the same files as 100 folders of 100 with -r beside the flat
// folder; the peak memory of every run, -j 8 and files of 64 MiB included.
void BenchCommand(const fs::path& work) {
    constexpr int kFiles = 10000, kRounds = 5;
    const auto flat = work / "flat", tree = work / "tree", recoded = work / "recode";
    fs::create_directories(flat);
    for (int i = 0; i < kFiles; ++i) {
        WriteDosText(flat / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
        const auto folder = tree / ("folder" + std::to_string(i / 100));
        fs::create_directories(folder);
        WriteDosText(folder / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
    }
    const bool recode = HaveRecode();
    std::vector<std::string> recodeArgs = {"recode", "-f", "866/..1251/"};
    for (int i = 0; i < kFiles; ++i)
        recodeArgs.push_back((recoded / ("file" + std::to_string(i))).string());

    std::vector<std::uint8_t> buffer(kDefaultBlockSize);
    std::vector<double> command, loop, recodeTimes, treeTimes;
    double peak = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto run = RunChild(CommandArgs({}, flat));
        command.push_back(run.seconds);
        peak = std::max(peak, run.peakMiB);
        loop.push_back(Seconds([&] {
            for (int i = 0; i < kFiles; ++i)
                PlainCopy((flat / ("file" + std::to_string(i))).string(), buffer);
        }));
        const auto treeRun = RunChild(CommandArgs({"-r"}, tree));
        treeTimes.push_back(treeRun.seconds);
        peak = std::max(peak, treeRun.peakMiB);
        if (recode) {
            // recode drops what it cannot map, so each round starts from fresh text.
            fs::remove_all(recoded);
            fs::create_directories(recoded);
            for (int i = 0; i < kFiles; ++i)
                WriteDosText(recoded / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
            ::sync();
            recodeTimes.push_back(RunChild(recodeArgs).seconds);
        }
    }
    const double c = Median(command), l = Median(loop), t = Median(treeTimes);
    std::printf("glyphmill-cli, 10,000 files of 4 KiB, default jobs (%u): %.0f files/s; plain copy loop %.0f files/s; "
                "%.2f x the loop's files/s\n",
                std::thread::hardware_concurrency(), kFiles / c, kFiles / l, l / c);
    if (recode) {
        const double r = Median(recodeTimes);
        std::printf("recode 866/..1251/ in place on the same files (no fsync): %.0f files/s; glyphmill-cli %.2f x its "
                    "files/s\n",
                    kFiles / r, r / c);
    }
    std::printf("glyphmill-cli -r, 100 folders of 100 files: %.0f files/s; flat folder %.0f files/s; tree time %.2f x "
                "flat\n",
                kFiles / t, kFiles / c, t / c);

    const double eightJobs = RunChild(CommandArgs({"-j", "8"}, flat)).peakMiB;
    fs::remove_all(tree);
    const auto large = work / "large";
    fs::create_directories(large);
    for (int i = 0; i < 8; ++i)
        WriteRandomFile(large / ("file" + std::to_string(i)), 64 * MiB, static_cast<unsigned>(i));
    const double largeFiles = RunChild(CommandArgs({"-j", "8"}, large)).peakMiB;
    std::printf("glyphmill-cli peak memory: %.1f MiB (default jobs, all runs above); -j 8 on 10,000 files %.1f MiB; "
                "-j 8 on 8 files of 64 MiB %.1f MiB\n",
                peak, eightJobs, largeFiles);
    fs::remove_all(large);
    fs::remove_all(flat);
    fs::remove_all(recoded);
}

// --- Many files: glyphmill-cli keeping originals on 10,000 and on 100,000 files of 4 KiB in one
// folder, each run the other way; one run first so that a kept run is in the journal. The files/s
// of both, and the peak memory of the runs measured.
void BenchManyFiles(const fs::path& work) {
    for (const int files : {10000, 100000}) {
        const auto folder = work / "many";
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i)
            WriteDosText(folder / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
        bool toWin = true;
        const auto run = [&] {
            const bool win = toWin;
            toWin = !toWin;
            return RunChild({GLYPHMILL_CLI, "convert", "-q", "--from", win ? "dos" : "win", "--to", win ? "win" : "dos",
                             folder.string()});
        };
        run();
        std::vector<double> seconds;
        double peak = 0;
        for (int i = 0; i < 3; ++i) {
            const TChildRun r = run();
            seconds.push_back(r.seconds);
            peak = std::max(peak, r.peakMiB);
        }
        std::printf("glyphmill-cli convert, %d files of 4 KiB, originals kept: %.0f files/s (median of 3), peak memory %.1f MiB\n",
                    files, files / Median(seconds), peak);
        std::fflush(stdout);
        fs::remove_all(folder);
    }
}

// --- The floor of a folder of small files: glyphmill_floor converts every file unsynced, makes them
// all durable with one syncfs, renames them and syncs the folder once.

// The folder runs beside the floor, in turn on the same 10,000 files of 4 KiB, each run
// converting them the other way (DOS 866 to Windows-1251 and back) so that every run changes
// every file; with 3 runs kept already, as a user who keeps originals has.
std::string gBeside;  // another build's glyphmill-cli, run in turn with this one's
int gFloorRounds = 5;

void FloorRuns(const fs::path& folder, const char* disk) {
    constexpr int kFiles = 10000;
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
        WriteDosText(folder / ("file" + std::to_string(i)), 4096, static_cast<unsigned>(i));
    bool toWin = true;  // the direction of the next run
    const auto flip = [&] {
        const bool now = toWin;
        toWin = !toWin;
        return now;
    };
    const auto commandOf = [&](const std::string& cli, bool keep) {
        const bool win = flip();
        if (!keep)
            ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1);
        RunChild({cli, "convert", "-q", "--from", win ? "dos" : "win", "--to", win ? "win" : "dos", folder.string()});
        ::unsetenv("GLYPHMILL_KEEP_ORIGINALS");
    };
    const auto command = [&](bool keep) { commandOf(GLYPHMILL_CLI, keep); };
    TBenchHost host;
    host.folder = folder.string();
    const auto window = [&] {
        host.options = {};
        host.options.CodePage = flip() ? cpDosToWin : cpWinToDos;
        THistoryRecorder recorder;
        ConvertDirectory(host, kDefaultBlockSize, &recorder);
    };
    const auto floor = [&] {
        std::vector<std::string> argv = {GLYPHMILL_FLOOR};
        if (!flip())
            argv.push_back("--win-to-dos");
        argv.push_back(folder.string());
        RunChild(argv);
    };
    for (std::size_t i = 0; i < kRunsKept; ++i)
        command(true);
    std::vector<std::function<void()>> jobs = {[&] { command(true); }, [&] { command(false); }, window, floor};
    std::vector<const char*> names = {"glyphmill-cli convert (default jobs), originals kept",
                                      "glyphmill-cli convert, keeping off",
                                      "the window's run (one file at a time), originals kept",
                                      "the floor (one syncfs, renames, one folder sync)"};
    if (!gBeside.empty()) {
        jobs.push_back([&] { commandOf(gBeside, true); });
        jobs.push_back([&] { commandOf(gBeside, false); });
        names.push_back("the other build's glyphmill-cli, originals kept");
        names.push_back("the other build's glyphmill-cli, keeping off");
    }
    const auto t = InTurn(gFloorRounds, jobs);
    std::printf("%s, 10,000 files of 4 KiB, medians of %d runs in turn:\n", disk, gFloorRounds);
    for (std::size_t i = 0; i < t.size(); ++i)
        std::printf("  %-58s %6.2f s  %6.0f files/s  %5.2fx the floor\n", names[i], t[i], kFiles / t[i], t[i] / t[3]);
    if (!gBeside.empty())
        std::printf("  this build beside the other: originals kept %.3fx the time, keeping off %.3fx\n", t[0] / t[4],
                    t[1] / t[5]);
    fs::remove_all(folder);
}

// A journaled ext4 made for the run on a loop device (as root only), removed afterwards, also when
// the benchmark exits on a failure.
fs::path gImage, gMount;
void RemoveImage() {
    if (!gMount.empty()) {
        std::system(("umount " + gMount.string() + " 2>/dev/null").c_str());
        ::rmdir(gMount.c_str());
        gMount.clear();
    }
    if (!gImage.empty()) {
        ::unlink(gImage.c_str());
        gImage.clear();
    }
}

void BenchFloor(const fs::path& work) {
    FloorRuns(work / "floor", "this machine's disk");
    if (::geteuid() != 0) {
        std::printf("journaled ext4 image: skipped (needs root to mount it)\n");
        return;
    }
    gImage = work / "ext4.img";
    gMount = work / "ext4";
    std::atexit(RemoveImage);
    fs::create_directories(gMount);
    const std::string image = gImage.string(), mount = gMount.string();
    // Its inode tables and journal are written whole now, as on a disk long in use: made lazily,
    // the kernel writes them in the background during the first minutes, beside the runs measured.
    if (std::system(("truncate -s 1G " + image + " && mkfs.ext4 -F -q -E lazy_itable_init=0,lazy_journal_init=0 " +
                     image + " && mount -o loop " + image +
                     " " + mount).c_str()) != 0) {
        std::fprintf(stderr, "cannot make and mount the ext4 image\n");
        gMount.clear();  // nothing mounted
        RemoveImage();
        std::exit(1);
    }
    FloorRuns(gMount / "floor", "journaled ext4 on a loop device");
    RemoveImage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--convert-one") {
        TBenchHost host;
        host.options = EveryOption();
        return ConvertFile(argv[2], host) ? 0 : 1;
    }
    std::string only;
    int arg = 1;
    for (;;) {
        const std::string option = arg + 1 < argc ? argv[arg] : "";
        if (option == "--only")
            only = argv[arg + 1];
        else if (option == "--beside")
            gBeside = argv[arg + 1];
        else if (option == "--rounds")
            gFloorRounds = std::max(1, std::atoi(argv[arg + 1]));
        else
            break;
        arg += 2;
    }
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const fs::path base = arg < argc ? fs::path(argv[arg]) : fs::temp_directory_path();
    std::string pattern = (base / "glyphmill-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    if (wanted("transform"))
        BenchTransform();
    if (wanted("file"))
        BenchOneFile(work);
    if (wanted("folder"))
        BenchFolder(work);
    if (wanted("memory"))
        BenchPeakMemory(work, "/proc/self/exe");
    if (wanted("history"))
        BenchHistory(work);
    if (wanted("cli"))
        BenchCommand(work);
    if (wanted("floor"))
        BenchFloor(work);
    if (wanted("many"))
        BenchManyFiles(work);
    fs::remove_all(work);
    return 0;
}
