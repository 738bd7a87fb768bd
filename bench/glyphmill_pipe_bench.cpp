// Measures the processor time of a conversion through standard input and output (convert -)
// beside the same conversion of a file in place, on 64 MiB of Russian text (built from the
// installed manpages-ru) in both directions between DOS 866 and UTF-8: the pipe works out the
// place of a failure only when one comes, so it should cost no more than the file. Runs in turns;
// medians of user plus system time of the glyphmill-cli process.
//   glyphmill_pipe_bench [RUNS] [FOLDER]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RussianCorpus.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCorpusSize = std::size_t{64} << 20;

std::string Iconv(const char* from, const char* to, const std::string& input) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::string out(4 * input.size() + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t left = input.size();
    char* at = out.data();
    std::size_t room = out.size();
    if (iconv(cd, &in, &left, &at, &room) == static_cast<std::size_t>(-1))
        throw std::runtime_error("iconv failed on the corpus");
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs glyphmill-cli with `args`, standard input from `in` (or none) and standard output to
// /dev/null; the seconds of processor time it took, user and system.
double ProcessorSeconds(const std::vector<std::string>& args, const fs::path& in) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int input = in.empty() ? ::open("/dev/null", O_RDONLY) : ::open(in.c_str(), O_RDONLY);
        const int output = ::open("/dev/null", O_WRONLY);
        if (input < 0 || output < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
            ::_exit(126);
        ::setenv("GLYPHMILL_KEEP_ORIGINALS", "0", 1);  // the conversion alone, as the pipe has it
        std::vector<char*> argv{const_cast<char*>(GLYPHMILL_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("glyphmill-cli failed");
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Direction(const char* what, const std::string& input, const char* from, const char* to, int runs,
               const fs::path& folder) {
    const fs::path source = folder / "input", file = folder / "file";
    Write(source, input);
    std::vector<double> pipe, inPlace;
    for (int run = 0; run < runs; ++run) {
        pipe.push_back(ProcessorSeconds({"convert", "--from", from, "--to", to, "-"}, source));
        Write(file, input);
        inPlace.push_back(ProcessorSeconds({"convert", "-q", "--force", "--from", from, "--to", to, file.string()}, {}));
    }
    const double p = Median(pipe), f = Median(inPlace);
    std::printf("%-16s  pipe %6.3f s  in place %6.3f s  pipe / in place %.2fx\n", what, p, f, p / f);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "glyphmill-pipe-bench";
    try {
        fs::create_directories(folder);
        std::string pages;
        for (const auto& text : glyphmill::bench::ManPageTexts(glyphmill::bench::THalf::Measure))
            pages += glyphmill::bench::ToUtf8(text) + "\n";
        if (pages.empty())
            throw std::runtime_error("no Russian manual pages found");
        std::string utf8;
        while (utf8.size() < kCorpusSize)
            utf8 += pages;
        std::printf("%zu MiB of text, %d runs, medians of user + system time\n", utf8.size() >> 20, runs);
        Direction("DOS 866 to UTF-8", Iconv("UTF-8", "CP866", utf8), "dos", "utf8", runs, folder);
        Direction("UTF-8 to DOS 866", utf8, "utf8", "dos", runs, folder);
        fs::remove_all(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glyphmill_pipe_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
