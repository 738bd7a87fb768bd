// Runs the folder run on one folder, headless, and prints what the window would show as lines:
// "file N", "total N", "message TEXT", or "error TEXT" when an error escapes the run. Keeps the
// originals as the window does (unless switched off); --undo undoes the folder's last run instead.
//   glyphmill_run [--fargus-to-dos] [--fold-yo] [--dos-to-fargus] [--rus-to-dos] [--rus-to-fargus]
//                 [--replace FROM TO] [--code-page N] [--block-size BYTES] [--batch-files N] [--syncs-at-once N] [--stop-at-pump N]
//                 [--keep-by link|swap] FOLDER
// --stop-at-pump N stops the process (SIGSTOP) at the Nth pump of events, between two blocks, so
// that a test can act on the folder while a run is under way and then let it go on (SIGCONT).
// --keep-by keeps each original by a link made ahead, or by a swap with its scratch file, whatever
// the file system (a run otherwise chooses by the file system).
//   glyphmill_run --undo FOLDER
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <csignal>
#include <unistd.h>

#include "Console.h"
#include "ConvertDirectory.h"
#include "HistoryRecorder.h"
#include "KeepSetting.h"
#include "StandardStreams.h"
#include "Undo.h"

namespace {

using namespace glyphmill;

// Printed as glyphmill-cli prints: a killed run has printed all it got to, and a failing write
// (faults are injected in tests) loses only its own line.
cli::TConsole gConsole;

void PrintLine(const std::string& line) { gConsole.Out(line); }

class TConsoleHost : public TFolderHost, public TUndoHost {
public:
    TConvertOptions options;
    std::string folder;
    long stopAtPump = 0;

    TConvertOptions CurrentOptions() override { return options; }
    std::string FolderText() override { return folder; }
    void SetFileProgress(int percent) override { PrintLine("file " + std::to_string(percent)); }
    void SetTotalProgress(int percent) override { PrintLine("total " + std::to_string(percent)); }
    void ProcessEvents() override {
        if (++pumps_ == stopAtPump)
            ::raise(SIGSTOP);
    }
    void ShowMessage(const std::string& text) override { PrintLine("message " + text); }

private:
    long pumps_ = 0;
};

[[noreturn]] void Usage() {
    PrintLine("usage: glyphmill_run [--fargus-to-dos] [--fold-yo] [--dos-to-fargus] [--rus-to-dos] "
              "[--rus-to-fargus] [--replace FROM TO] [--code-page N] [--block-size BYTES] [--batch-files N] [--syncs-at-once N] [--stop-at-pump N] [--keep-by link|swap] FOLDER");
    std::exit(2);
}

int Undo(const std::string& folderText) {
    TConsoleHost host;
    const TFd folder = OpenFolder(folderText);
    if (!folder)
        Usage();
    const TUndoReport report = UndoLastRun(folder.Get(), host);
    if (!report.untrusted.empty()) {
        PrintLine("message " + UndoMessage(report));
        return 1;
    }
    if (!report.found) {
        PrintLine("nothing to undo");
        return 2;
    }
    for (const auto& file : report.files)
        PrintLine("undo " + file.name + ": " + UndoFileText(file));
    PrintLine("message " + UndoMessage(report));
    return report.restored == report.files.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // As the programs do: a closed standard output or error is never a converted file's number.
    if (!OpenClosedStandardStreams())
        return 1;
    if (argc == 3 && std::string(argv[1]) == "--undo") {
        try {
            return Undo(argv[2]);
        } catch (const std::exception& e) {
            PrintLine(std::string("error ") + e.what());
            return 1;
        }
    }
    TConsoleHost host;
    std::size_t blockSize = kDefaultBlockSize;
    std::size_t batchFiles = kBatchFiles;
    std::size_t syncsAtOnce = kSyncsAtOnce;
    TKeepWay keepWay = TKeepWay::Chosen;
    bool haveFolder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage();
            return argv[++i];
        };
        if (arg == "--fargus-to-dos")
            host.options.FargusToDos = true;
        else if (arg == "--fold-yo")
            host.options.FoldYo = true;
        else if (arg == "--dos-to-fargus")
            host.options.DosToFargus = true;
        else if (arg == "--rus-to-dos")
            host.options.RusToDos = true;
        else if (arg == "--rus-to-fargus")
            host.options.RusToFargus = true;
        else if (arg == "--replace") {
            host.options.ReplaceEnabled = true;
            host.options.ReplaceFromText = next();
            host.options.ReplaceToText = next();
        } else if (arg == "--code-page")
            host.options.CodePage = static_cast<TCodePageMode>(std::atoi(next().c_str()));
        else if (arg == "--block-size")
            blockSize = static_cast<std::size_t>(std::strtoull(next().c_str(), nullptr, 10));
        else if (arg == "--batch-files")
            batchFiles = static_cast<std::size_t>(std::strtoull(next().c_str(), nullptr, 10));
        else if (arg == "--syncs-at-once")
            syncsAtOnce = static_cast<std::size_t>(std::strtoull(next().c_str(), nullptr, 10));
        else if (arg == "--stop-at-pump")
            host.stopAtPump = std::atol(next().c_str());
        else if (arg == "--keep-by") {
            const std::string way = next();
            if (way != "link" && way != "swap")
                Usage();
            keepWay = way == "link" ? TKeepWay::Link : TKeepWay::Swap;
        }
        else if (!arg.starts_with("--") && !haveFolder) {
            host.folder = arg;
            haveFolder = true;
        } else
            Usage();
    }
    if (!haveFolder || blockSize == 0)
        Usage();
    try {
        std::unique_ptr<THistoryRecorder> recorder;
        if (KeepingOriginalsEnabled())
            recorder = std::make_unique<THistoryRecorder>();
        if (recorder)
            recorder->KeepBy(keepWay);
        ConvertDirectory(host, blockSize, recorder.get(), {}, batchFiles, syncsAtOnce);
    } catch (const std::exception& e) {
        PrintLine(std::string("error ") + e.what());
        return 1;
    }
    return 0;
}
