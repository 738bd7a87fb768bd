// The window program's start-up, run as a child process with a chosen command line and
// environment: what it prints and how it ends before any window exists.
#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TOutcome {
    int status = -1;  // exit status, or -1 when the program did not exit (a signal, a core dump)
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs the program with these arguments and exactly this environment (no display, no platform
// unless given).
TOutcome RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);

    std::vector<std::string> argumentStore{GLYPHMILL_PROGRAM};
    argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& a : argumentStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStore = environment;
    for (auto& e : environmentStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    const int spawned = posix_spawn(&pid, GLYPHMILL_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0)
        throw std::runtime_error("posix_spawn");
    // The outputs are a few lines, far below a pipe's capacity: reading one after the other
    // cannot block the child.
    TOutcome outcome;
    outcome.out = ReadAll(out[0]);
    outcome.err = ReadAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct TPrintCase {
    std::vector<std::string> arguments;
    std::string out;  // the whole standard output, or its beginning when it ends with "..."
};

void PrintTo(const TPrintCase& c, std::ostream* os) { *os << c.arguments.front(); }

class PrintAndExitTest : public testing::TestWithParam<TPrintCase> {};

// --help and --version print and end at once, with no display to be had.
TEST_P(PrintAndExitTest, WithoutAnyDisplay) {
    const TPrintCase& c = GetParam();
    const TOutcome outcome = RunProgram(c.arguments, {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    if (c.out.ends_with("...")) {
        EXPECT_TRUE(outcome.out.starts_with(c.out.substr(0, c.out.size() - 3))) << outcome.out;
        EXPECT_NE(outcome.out.find("--version"), std::string::npos) << outcome.out;
    } else {
        EXPECT_EQ(outcome.out, c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, PrintAndExitTest,
                         testing::Values(TPrintCase{{"--version"}, "glyphmill 1.0\n"},
                                         TPrintCase{{"-v"}, "glyphmill 1.0\n"},
                                         TPrintCase{{"--help"}, "Usage: glyphmill [options] [FOLDER]\n..."},
                                         TPrintCase{{"-h"}, "Usage: glyphmill [options] [FOLDER]\n..."}),
                         [](const testing::TestParamInfo<TPrintCase>& info) {
                             std::string name;  // "--version" -> "version", "-v" -> "v"
                             for (const char c : info.param.arguments.front())
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Anything else on the command line (a second folder, a folder beside an option that prints) is
// refused with one line and status 2, before the display is looked at, and with nothing on
// standard output.
TEST(StartUpTest, OtherArgumentsAreRefusedWithOneLine) {
    const std::vector<std::vector<std::string>> refused = {
        {"--bogus"},          {"one/folder", "another/folder"}, {"-platform", "offscreen"},
        {"--help-all"},       {"--version", "extra"},           {"--help", "some/folder"}};
    for (const auto& arguments : refused) {
        const TOutcome outcome = RunProgram(arguments, {"DISPLAY=:987"});
        SCOPED_TRACE(arguments.front());
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("glyphmill: ")) << outcome.err;
        EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    }
}

// No display, a display that does not exist, or a stale Wayland name: one line and status 1,
// never the toolkit's abort.
TEST(StartUpTest, MissingOrWrongDisplayEndsWithOneLine) {
    const struct {
        std::vector<std::string> environment;
        std::string message;
    } cases[] = {
        {{}, "Glyphmill needs a graphical display, and none could be opened (DISPLAY is not set).\n"},
        {{"DISPLAY=:987"}, "Glyphmill needs a graphical display, and none could be opened (DISPLAY=:987).\n"},
        {{"QT_QPA_PLATFORM=xcb", "DISPLAY=:987"},
         "Glyphmill needs a graphical display, and none could be opened (DISPLAY=:987).\n"},
        {{"WAYLAND_DISPLAY=wayland-987", "XDG_RUNTIME_DIR=/nonexistent"},
         "Glyphmill needs a graphical display, and none could be opened "
         "(DISPLAY is not set, WAYLAND_DISPLAY=wayland-987).\n"},
    };
    for (const auto& c : cases) {
        const TOutcome outcome = RunProgram({}, c.environment);
        EXPECT_EQ(outcome.status, 1) << c.message;
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_EQ(outcome.out, "");
    }
}

// One folder is taken: the program goes on to open its window, and only the missing display
// stops it (the folder in the field: StartUpFolderTest in the window tests).
TEST(StartUpTest, OneFolderIsTakenAndTheWindowIsNext) {
    const TOutcome outcome = RunProgram({"some/folder"}, {"DISPLAY=:987"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Glyphmill needs a graphical display, and none could be opened (DISPLAY=:987).\n");
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
