// glyphmill-cli detect: says what each file is (empty, ASCII, UTF-8, binary, or which 8-bit
// layout of Russian text, with a confidence), changing nothing.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Console.h"
#include "Detect.h"
#include "FolderWalk.h"
#include "JsonText.h"
#include "Subcommand.h"
#include "WalkOptions.h"

namespace glyphmill::cli {

namespace {

using nlohmann::json;

// The content's name in the JSON report. The switch has no default, so a compiler that checks enum
// switches can point out a value added to TContent.
const char* ContentName(const TDetection& detection) {
    switch (detection.content) {
    case TContent::Empty: return "empty";
    case TContent::Ascii: return "ascii";
    case TContent::Utf8: return "utf-8";
    case TContent::Binary: return "binary";
    case TContent::Text: return "text";
    case TContent::Unknown8Bit: return "unknown 8-bit";
    // wideForm must be set whenever the content is WideUnicode. Units of 2 bytes give "utf-16",
    // others "utf-32"; the byte order is not told here.
    case TContent::WideUnicode: return EncodingOf(*detection.wideForm).unitSize == 2 ? "utf-16" : "utf-32";
    }
    return "";
}

// Run walks the paths once on the calling thread and detects file by file: text lines are printed
// as files are done, while JSON is gathered and written as one document at the end.
class TDetectCommand : public TSubcommand {
public:
    explicit TDetectCommand(CLI::App& app) {
        command_ = app.add_subcommand("detect", "Say what each file is: its layout and the confidence; changes nothing");
        command_->footer(kExitStatusHelp);
        AddWalkOptions(*command_, recursive_, filter_);
        command_->add_flag("--json", json_, "One JSON document on standard output");
        command_->add_option("PATH", paths_, "Folders (their files) or regular files")->type_name("PATH");
    }

    CLI::App& Command() override { return *command_; }

    TExitStatus Run() override {
        TWalkSettings settings{recursive_, filter_, false, {}};
        TFolderWalk walk(settings, ResolvePaths(paths_));
        TConsole console("glyphmill-cli");
        // Made as arrays because a default json value is null: with no files or no errors the
        // document still shows [].
        json files = json::array(), errors = json::array();
        std::size_t failed = 0;
        // Serves both the walk's folder errors and the files that fail below, so either kind makes
        // the exit status SomeFailed.
        const auto fail = [&](const std::string& path, const std::string& reason) {
            ++failed;
            if (json_)
                errors.push_back({{"path", path}, {"error", reason}});
            else
                console.Error(path + ": " + reason);
        };
        walk.Run(
            [&](TFolderVisit&& visit) {
                for (const auto& file : visit.files) {
                    // A file named on the command line is shown as it was typed: "a.txt" stays
                    // "a.txt", where joining its folder "." would give "./a.txt". A file found in
                    // the folder "docs" becomes "docs/a.txt".
                    const std::string shown = file.shown.empty() ? JoinPath(visit.path, file.name) : file.shown;
                    TDetection detection;
                    try {
                        // Opened by name within the visit's descriptor, not by path. A failure
                        // costs only this file, and the loop goes on.
                        detection = DetectFile(visit.fd.Get(), file.name);
                    } catch (const std::system_error& e) {
                        fail(shown, e.code().message());
                        continue;
                    }
                    if (json_) {
                        json layouts = json::array();
                        for (const TLayout layout : detection.layouts)
                            layouts.push_back(std::string(LayoutName(layout)));
                        files.push_back({{"path", shown},
                                         {"content", ContentName(detection)},
                                         {"detected", detection.DisplayName()},
                                         {"layouts", layouts},
                                         {"confidence", detection.confidence}});
                    } else {
                        char confidence[32];
                        // Two decimals are for the reader, 0.876 becoming "0.88"; the JSON above
                        // keeps the full value.
                        std::snprintf(confidence, sizeof confidence, "%.2f", detection.confidence);
                        console.Out(shown + ": " + detection.DisplayName() + " (confidence " + confidence + ")");
                    }
                }
            },
            fail);
        if (json_)
            WriteAll(1, Dump({{"files", files}, {"errors", errors}}) + "\n");
        // Checked in both forms, since the text lines are the command's result as well: a failed
        // write turns Success into SomeFailed.
        return CheckedOutput(failed == 0 ? TExitStatus::Success : TExitStatus::SomeFailed, console);
    }

private:
    CLI::App* command_ = nullptr;
    bool recursive_ = false, json_ = false;
    TPathFilter filter_;
    std::vector<std::string> paths_;
};

}  // namespace

std::unique_ptr<TSubcommand> MakeDetectCommand(CLI::App& app) { return std::make_unique<TDetectCommand>(app); }

}  // namespace glyphmill::cli
