// A file's own options for a run to one target, and the dry run that proves them (TargetFile.h).
#include "TargetFile.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "AutoSource.h"
#include "ByteTable.h"
#include "ConvertFile.h"
#include "Posix.h"
#include "TextPlace.h"
#include "Transcoder.h"

namespace glyphmill {

namespace {

[[noreturn]] void ThrowErrno() { throw std::system_error(errno, std::generic_category()); }

// Reads the file open as `fd` from its start, block by block, handing each to `look`, which
// returns where in the block the file stops being what the sample said, or npos. Returns the
// offset and the line of that byte, or none.
struct TContradiction {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
};
template <typename TLook>
std::optional<TContradiction> FindContradiction(int fd, bool utf8, TLook&& look) {
    std::vector<std::uint8_t> block(kDefaultBlockSize);
    TPlaceFinder lines({}, utf8, true);
    std::uint64_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno();
        const auto size = static_cast<std::size_t>(n);
        const std::size_t i = look(block.data(), size);
        if (i != std::string::npos) {
            lines.Add(at + i);
            if (i < size)
                lines.Feed(block.data(), i + 1);
            else
                lines.Feed(nullptr, 0);
            return TContradiction{at + i, lines.Done() ? lines.Places().back().line : 1};
        }
        if (size == 0)
            return std::nullopt;
        lines.Skip(block.data(), size);
        at += size;
    }
}

// The detection of kDetectSampleSize bytes of the file from `offset` on.
TDetection DetectFrom(int fd, std::uint64_t offset) {
    std::vector<std::uint8_t> sample(kDetectSampleSize);
    const ssize_t n = ::pread(fd, sample.data(), sample.size(), static_cast<off_t>(offset));
    if (n < 0)
        ThrowErrno();
    sample.resize(static_cast<std::size_t>(n));
    return DetectBytes(sample);
}

// A code page chosen from the first bytes holds for the rest of the file: each further stretch
// of the sample's size is detected as well, and one that is surely UTF-8, or surely text in a
// layout that reads it otherwise, makes the file "mixed: KOI8-R up to line N, then DOS 866".
// Returns that reason, or empty.
std::string RestOfText(int fd, std::span<const std::uint8_t> sample, const TDetection& detection) {
    const std::optional<TLayout> chosen = detection.Layout();
    if (!chosen)
        return {};
    std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(sample.begin(), sample.end(), '\n'));
    std::vector<std::uint8_t> stretch(kDetectSampleSize);
    for (std::uint64_t at = sample.size();;) {
        std::size_t got = 0;
        while (got < stretch.size()) {
            const ssize_t n = ::pread(fd, stretch.data() + got, stretch.size() - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ThrowErrno();
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == 0)
            return {};
        const std::span<const std::uint8_t> text(stretch.data(), got);
        const TDetection here = DetectBytes(text);
        if (Contradicts(detection, here, text))
            return "mixed: " + detection.DisplayName() + " up to line " + std::to_string(line) + ", then " +
                   here.DisplayName();
        line += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        at += got;
        if (got < stretch.size())
            return {};
    }
}

// What the detection of the first bytes says of the whole file holds for the whole file: a
// file whose first bytes are ASCII only is detected from its first byte that is not; one valid
// UTF-8 there must be valid UTF-8 to its end, or it is "mixed: UTF-8 up to line N, then ...";
// a code page chosen there must hold for the rest (RestOfText). Returns that reason, or empty;
// `sample` and `detection` become those of the file's text.
std::string WholeFile(int dirFd, const std::string& name, std::vector<std::uint8_t>& sample, TDetection& detection) {
    if (sample.size() < kDetectSampleSize ||
        (detection.content != TContent::Ascii && detection.content != TContent::Utf8 &&
         detection.content != TContent::Text))
        return {};
    const TFd fd(OpenToRead(dirFd, name.c_str()));
    if (!fd)
        ThrowErrno();
    if (detection.content == TContent::Text)
        return RestOfText(fd.Get(), sample, detection);
    if (detection.content == TContent::Ascii) {
        const auto high = FindContradiction(fd.Get(), false, [](const std::uint8_t* data, std::size_t size) {
            const auto* p = std::find_if(data, data + size, [](std::uint8_t b) { return b >= 0x80; });
            return p == data + size ? std::string::npos : static_cast<std::size_t>(p - data);
        });
        if (!high)
            return {};
        sample.resize(kDetectSampleSize);
        const ssize_t n = ::pread(fd.Get(), sample.data(), sample.size(), static_cast<off_t>(high->offset));
        if (n < 0)
            ThrowErrno();
        sample.resize(static_cast<std::size_t>(n));
        detection = DetectBytes(sample);
        if (detection.content != TContent::Utf8)
            return {};
    }
    // Valid UTF-8 to the end: checked by the conversion from UTF-8 to itself.
    TTranscoder check(TTextEncoding::Utf8(), TTextEncoding::Utf8(), TTranscoder::TMode::Stop);
    std::vector<std::uint8_t> out(TTranscoder::OutputRoom(kDefaultBlockSize));
    std::uint64_t seen = 0;
    const auto invalid = FindContradiction(fd.Get(), true, [&](const std::uint8_t* data, std::size_t size) {
        try {
            if (size == 0)
                check.Finish(out.data());
            else
                check.Convert(data, size, out.data());
        } catch (const ETranscodeError& e) {
            // A character cut by the block's end fails in the next block, or at the end.
            return e.place.offset >= seen ? std::min(static_cast<std::size_t>(e.place.offset - seen), size) : std::size_t{0};
        }
        seen += size;
        return std::string::npos;
    });
    if (!invalid)
        return {};
    return "mixed: UTF-8 up to line " + std::to_string(invalid->line) + ", then " +
           DetectFrom(fd.Get(), invalid->offset).DisplayName();
}

}  // namespace

TTargetFile TargetSourceOf(int dirFd, const std::string& name, const TConvertOptions& run) {
    TTargetFile file;
    std::vector<std::uint8_t> sample = ReadSample(dirFd, name);
    file.detection = DetectBytes(sample);
    if (std::string mixed = WholeFile(dirFd, name, sample, file.detection); !mixed.empty()) {
        file.skip = std::move(mixed);
        return file;
    }
    const TAutoSource source = AutoSourceOf(file.detection, *run.To, sample);
    file.from = source.from;
    if (source.from)
        file.options = OptionsFrom(run, *source.from);
    else
        file.skip = source.skip;
    file.unsure = source.unsure;
    return file;
}

TTargetFile CheckTargetFile(int dirFd, const std::string& name, const TConvertOptions& run,
                            const std::function<bool()>& stop) {
    TTargetFile file;
    try {
        file = TargetSourceOf(dirFd, name, run);
    } catch (const std::system_error& e) {
        file.skip = e.code().message();
        file.fails = true;
        return file;
    }
    if (!file.options)
        return file;
    TFixedHost host(*file.options, stop);
    TByteTable table;
    TFileSettings settings;
    settings.dryRun = true;
    const TFileOutcome outcome = ConvertFileAt(dirFd, name, host, table, settings);
    if (outcome.result == TFileResult::Converted)
        return file;
    file.options.reset();
    file.from.reset();
    file.fails = outcome.result == TFileResult::Failed;
    file.skip = file.fails ? outcome.reason : "stopped";
    return file;
}

}  // namespace glyphmill
