// What glyphmill-cli shows on a terminal of text it does not write itself: file names and a
// journal's text with control characters in them are escaped, never sent raw.
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Console.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

TEST(TerminalTextTest, ControlCharactersAreEscapedAsLsEscapesThem) {
    const struct {
        const char* what;
        std::string line, shown;
    } cases[] = {
        {"text as it is", "папка/файл.txt: DOS 866", "папка/файл.txt: DOS 866"},
        {"an escape sequence", "a\x1b[31mb", "a\\033[31mb"},
        {"a title sequence ended by BEL", "\x1b]0;owned\x07", "\\033]0;owned\\007"},
        {"line ends", "a\nb\rc\td", "a\\012b\\015c\\011d"},
        {"DEL", "a\x7f", "a\\177"},
        {"a C1 control in UTF-8 (CSI)", "a\xc2\x9b" "31m", "a\\302\\23331m"},
        {"a letter after C2 (no-break space)", "a\xc2\xa0z", "a\xc2\xa0z"},
        {"C2 at the end", "a\xc2", "a\xc2"},
        {"a backslash", "a\\033", "a\\\\033"},
        {"NUL", std::string("a\0b", 3), "a\\000b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::ForTerminal(c.line), c.shown) << c.what;
}

// Runs glyphmill-cli with standard output on a terminal when `terminal`, else on a pipe; returns
// what it wrote there.
std::string OutputOf(const std::vector<std::string>& args, bool terminal) {
    int reader = -1, writer = -1;
    if (terminal) {
        if (::openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0)
            return "openpty failed";
    } else {
        int fds[2];
        if (::pipe(fds) != 0)
            return "pipe failed";
        reader = fds[0];
        writer = fds[1];
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (::dup2(writer, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(GLYPHMILL_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(writer);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

// A file named to retitle and recolour the terminal: shown escaped on one, and as it is through a
// pipe, where a program reads the names.
TEST(TerminalTextTest, AFileNameNeverReachesATerminalRaw) {
    TTempDir dir;
    const std::string name = "a\x1b]0;owned\x07\x1b[31mb";
    WriteBytes(dir / name, {'t', 'e', 'x', 't', '\n'});
    const std::string onTerminal = OutputOf({"detect", dir.Path().string()}, true);
    EXPECT_NE(onTerminal.find("/a\\033]0;owned\\007\\033[31mb: "), std::string::npos) << onTerminal;
    EXPECT_EQ(onTerminal.find('\x1b'), std::string::npos) << onTerminal;
    const std::string throughPipe = OutputOf({"detect", dir.Path().string()}, false);
    EXPECT_NE(throughPipe.find("/" + name + ": "), std::string::npos) << throughPipe;
}

}  // namespace
}  // namespace glyphmill
