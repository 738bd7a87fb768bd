// Measures the durable in-place conversion of one 256 MiB file of Russian text (built from the
// installed manpages-ru): DOS 866 to UTF-8 and UTF-8 to Windows-1251, by glyphmill-cli, by glibc's
// iconv program and by ICU's uconv, each doing the same job (write the result beside the file,
// sync it, rename it over the file, sync the folder), beside a plain copy of the output's size
// done the same way. Paired runs in turns, the input laid afresh before each; medians.
//   glyphmill_file_transcode_bench [RUNS] [FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <iconv.h>
#include <sys/wait.h>

#include "RussianCorpus.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t kCorpusSize = 256 * MiB;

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

// The measuring half of the pages as UTF-8.
std::string Pages() {
    std::string pages;
    for (const auto& text : glyphmill::bench::ManPageTexts(glyphmill::bench::THalf::Measure))
        pages += glyphmill::bench::ToUtf8(text) + "\n";
    if (pages.empty())
        throw std::runtime_error("no Russian manual pages found");
    return pages;
}

// The pages repeated up to 256 MiB, cut on a line end.
std::string Corpus(const std::string& pages) {
    std::string corpus;
    while (corpus.size() < kCorpusSize)
        corpus += pages;
    corpus.resize(corpus.rfind('\n', kCorpusSize) + 1);
    return corpus;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double Seconds(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command);
    return seconds;
}

struct TTool {
    std::string name;
    std::string command;  // converts the file in place, durably
    std::vector<double> seconds;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Direction(const char* what, const std::string& input, const std::string& output, const char* cliFrom,
               const char* cliTo, const char* iconvFrom, const char* iconvTo, const char* uconvFrom,
               const char* uconvTo, int runs, const fs::path& folder) {
    const fs::path master = folder / "master", file = folder / "text", scratch = folder / "text.new",
                   sameSize = folder / "output-sized";
    WriteFile(master, input);
    WriteFile(sameSize, output);
    // What any tool but glyphmill-cli does to be as durable: the result beside the file, synced,
    // renamed over it, the folder synced.
    const auto durably = [&](const std::string& producer) {
        return producer + " > " + Quoted(scratch) + " && sync " + Quoted(scratch) + " && mv " + Quoted(scratch) + " " +
               Quoted(file) + " && sync " + Quoted(folder);
    };
    std::vector<TTool> tools = {
        {"glyphmill-cli",
         std::string("GLYPHMILL_KEEP_ORIGINALS=0 '") + GLYPHMILL_CLI + "' convert -q --from " + cliFrom + " --to " +
             cliTo + " " + Quoted(file),
         {}},
        {"iconv", durably(std::string("iconv -f ") + iconvFrom + " -t " + iconvTo + " " + Quoted(file)), {}},
        {"uconv", durably(std::string("uconv -f ") + uconvFrom + " -t " + uconvTo + " " + Quoted(file)), {}},
        {"copy (output's size)", durably("cat " + Quoted(sameSize)), {}},
    };
    for (int run = 0; run < runs; ++run)
        for (std::size_t k = 0; k < tools.size(); ++k) {
            // In turns, each tool first in some run.
            TTool& tool = tools[(k + static_cast<std::size_t>(run)) % tools.size()];
            fs::copy_file(master, file, fs::copy_options::overwrite_existing);
            Seconds("sync " + Quoted(file));
            tool.seconds.push_back(Seconds(tool.command));
            if (fs::file_size(file) != output.size())
                throw std::runtime_error(tool.name + " wrote " + std::to_string(fs::file_size(file)) +
                                         " bytes, not " + std::to_string(output.size()));
        }
    std::printf("%s, %zu MiB -> %zu MiB, median of %d paired runs:\n", what, input.size() / MiB, output.size() / MiB,
                runs);
    for (const TTool& tool : tools) {
        const double median = Median(tool.seconds);
        std::printf("  %-22s %7.3f s  %6.0f MB/s of input\n", tool.name.c_str(), median,
                    static_cast<double>(input.size()) / median / 1e6);
    }
    fs::remove(master);
    fs::remove(sameSize);
    fs::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "glyphmill-file-bench";
    try {
        fs::create_directories(folder);
        // 256 MiB of input in each direction: the DOS text is the pages in DOS 866 repeated.
        const std::string pages = Pages();
        const std::string dos = Corpus(Iconv("UTF-8", "CP866", pages));
        const std::string utf8 = Corpus(pages);
        const std::string win = Iconv("UTF-8", "CP1251", utf8);
        Direction("DOS 866 to UTF-8", dos, Iconv("CP866", "UTF-8", dos), "dos", "utf8", "CP866", "UTF-8", "cp866",
                  "utf-8", runs, folder);
        Direction("UTF-8 to Windows-1251", utf8, win, "utf8", "win", "UTF-8", "CP1251", "utf-8", "windows-1251", runs,
                  folder);
        fs::remove_all(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glyphmill_file_transcode_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
