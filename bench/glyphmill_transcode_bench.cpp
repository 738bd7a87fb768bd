// Measures the in-memory conversion between code pages and UTF-8 on 256 MiB of Russian text
// (built from the installed manpages-ru), with every UTF-8 kernel the processor has, beside
// memcpy of the same input and glibc iconv doing the same conversion, side by side in one run:
// DOS 866 to UTF-8 and UTF-8 to Windows-1251, in blocks of 1 MiB as a file run converts them;
// then UTF-16LE to and from UTF-8, Windows-1251 and DOS 866, which the transcoder converts a
// character at a time (no kernel of its own).
//   glyphmill_transcode_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <iconv.h>

#include "CyrillicMappings.h"
#include "RussianCorpus.h"
#include "Transcoder.h"

namespace {

using namespace glyphmill;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t kCorpusSize = 256 * MiB;
constexpr std::size_t kBlock = 1 * MiB;

// The measuring half of the pages in UTF-8.
std::string RussianPages() {
    std::string pages;
    for (const auto& text : bench::ManPageTexts(bench::THalf::Measure))
        pages += bench::ToUtf8(text) + "\n";
    if (pages.empty())
        throw std::runtime_error("no Russian manual pages found in " + std::string(bench::kManPagesFolder));
    return pages;
}

// The pages repeated up to 256 MiB, cut on a line end.
std::string Corpus(const std::string& pages) {
    std::string corpus;
    corpus.reserve(kCorpusSize + pages.size());
    while (corpus.size() < kCorpusSize)
        corpus += pages;
    corpus.resize(corpus.rfind('\n', kCorpusSize) + 1);
    return corpus;
}

// Seconds of the median of `runs` runs.
double Median(int runs, const std::function<void()>& job) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        job();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void Report(const char* what, const char* how, std::size_t input, std::size_t output, double seconds) {
    std::printf("  %-22s %-12s %8.3f s  %7.2f GB/s of input  (%zu -> %zu bytes)\n", what, how, seconds,
                static_cast<double>(input) / seconds / 1e9, input, output);
}

// The whole input converted block by block; returns the output's length.
std::size_t Transcode(TTextEncoding from, TTextEncoding to, const TUtf8Kernel& kernel, const std::string& input,
                      std::vector<std::uint8_t>& out) {
    TTranscoder transcoder(from, to, TTranscoder::TMode::Stop, kernel);
    std::size_t total = 0;
    for (std::size_t at = 0; at < input.size(); at += kBlock) {
        const std::size_t size = std::min(kBlock, input.size() - at);
        total += transcoder.Convert(reinterpret_cast<const std::uint8_t*>(input.data()) + at, size, out.data());
    }
    return total + transcoder.Finish(out.data());
}

std::size_t IconvBlocks(const char* from, const char* to, const std::string& input, std::vector<std::uint8_t>& out) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::size_t total = 0;
    char* in = const_cast<char*>(input.data());
    std::size_t left = input.size();
    while (left > 0) {
        std::size_t blockLeft = std::min(kBlock, left);
        const std::size_t before = blockLeft;
        char* at = reinterpret_cast<char*>(out.data());
        std::size_t room = out.size();
        // A character cut by the block's end stays in `in` for the next call (EINVAL).
        if (iconv(cd, &in, &blockLeft, &at, &room) == static_cast<std::size_t>(-1) && errno != EINVAL)
            throw std::runtime_error("iconv failed on the corpus");
        left -= before - blockLeft;
        total += out.size() - room;
    }
    iconv_close(cd);
    return total;
}

std::string IconvWhole(const char* from, const char* to, const std::string& input) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    std::string out(4 * input.size(), '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t left = input.size();
    char* at = out.data();
    std::size_t room = out.size();
    if (iconv(cd, &in, &left, &at, &room) == static_cast<std::size_t>(-1))
        throw std::runtime_error("iconv failed on the pages");
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

void Direction(const char* what, TTextEncoding from, TTextEncoding to, const char* iconvFrom, const char* iconvTo,
               const std::string& input, int runs) {
    std::printf("%s, %zu MiB, median of %d:\n", what, input.size() / MiB, runs);
    std::vector<std::uint8_t> out(TTranscoder::OutputRoom(kBlock));
    std::vector<std::uint8_t> copy(input.size());
    const double copySeconds = Median(runs, [&] { std::memcpy(copy.data(), input.data(), input.size()); });
    Report(what, "memcpy", input.size(), input.size(), copySeconds);
    std::size_t want = 0;
    for (const TUtf8Kernel& kernel : Utf8Kernels()) {
        if (from.IsWide() || to.IsWide()) {
            // The character loop, the same whatever the kernel: measured once.
            const double seconds = Median(runs, [&] { want = Transcode(from, to, kernel, input, out); });
            Report(what, "characters", input.size(), want, seconds);
            break;
        }
        if (!kernel.available()) {
            std::printf("  %-22s %-12s not run: this processor lacks it\n", what, kernel.name);
            continue;
        }
        std::size_t written = 0;
        const double seconds = Median(runs, [&] { written = Transcode(from, to, kernel, input, out); });
        Report(what, kernel.name, input.size(), written, seconds);
        if (want != 0 && written != want)
            throw std::runtime_error("the kernels disagree on the output's length");
        want = written;
    }
    std::size_t written = 0;
    const double seconds = Median(runs, [&] { written = IconvBlocks(iconvFrom, iconvTo, input, out); });
    Report(what, "glibc iconv", input.size(), written, seconds);
    if (written != want)
        throw std::runtime_error("iconv's output differs in length from the kernels'");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    try {
        const std::string pages = RussianPages();
        // The DOS text comes from iconv, so that the kernels measured are not also its source.
        const std::string dosText = Corpus(IconvWhole("UTF-8", "CP866", pages));
        const std::string utf8 = Corpus(pages);
        Direction("DOS 866 to UTF-8", TTextEncoding::CodePage(kCp866Mapping), TTextEncoding::Utf8(), "CP866", "UTF-8",
                  dosText, runs);
        Direction("UTF-8 to Windows-1251", TTextEncoding::Utf8(), TTextEncoding::CodePage(kWindows1251Mapping), "UTF-8",
                  "CP1251", utf8, runs);
        // Whole copies of the pages: a cut on the byte of a line end would split its code unit.
        const std::string pages16 = IconvWhole("UTF-8", "UTF-16LE", pages);
        std::string utf16;
        while (utf16.size() < kCorpusSize)
            utf16 += pages16;
        const TTextEncoding utf16le = TTextEncoding::Wide(kUtf16Le, false);
        Direction("UTF-16LE to UTF-8", utf16le, TTextEncoding::Utf8(), "UTF-16LE", "UTF-8", utf16, runs);
        Direction("UTF-8 to UTF-16LE", TTextEncoding::Utf8(), utf16le, "UTF-8", "UTF-16LE", utf8, runs);
        Direction("UTF-16LE to Windows-1251", utf16le, TTextEncoding::CodePage(kWindows1251Mapping), "UTF-16LE",
                  "CP1251", utf16, runs);
        Direction("DOS 866 to UTF-16LE", TTextEncoding::CodePage(kCp866Mapping), utf16le, "CP866", "UTF-16LE", dosText,
                  runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glyphmill_transcode_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
