// Standard input to standard output through the block conversion (see StreamConvert.h).
#include "StreamConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "AutoSource.h"
#include "BlockConversion.h"
#include "ConvertArguments.h"
#include "ConvertByte.h"
#include "ConvertFile.h"
#include "Detect.h"
#include "Posix.h"
#include "TextPlace.h"

namespace glyphmill::cli {

namespace {

// What one read gives, so that a slow writer's lines are converted as they come.
std::size_t ReadSome(int fd, std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            ThrowErrno("read");
    }
}

void Write(int fd, std::span<const std::uint8_t> bytes) { glyphmill::WriteAll(fd, bytes.data(), bytes.size(), "write"); }

// The input from a code page chosen by the detection of its first bytes (`stretch`), each further
// stretch of the sample's size detected before it is converted. A stretch's text is written only
// once the stretch after it is found to agree: where one contradicts the choice (another code
// page, UTF-8), the text the two files were joined at may lie in the stretch before it, which is
// left out too, so that nothing is written in the wrong encoding.
TExitStatus ConvertCheckingStretches(int in, int out, std::vector<std::uint8_t>& block, std::size_t size,
                                     const TDetection& chosen, TBlockConversion& conversion, TConsole& console,
                                     const std::function<int()>& stop) {
    std::vector<std::uint8_t> pending;
    std::uint64_t lineOfPending = 1, pendingLines = 0;
    while (size > 0) {
        if (const int signal = stop ? stop() : 0)
            return ExitStatusOfSignal(signal);
        const std::uint64_t lines = static_cast<std::uint64_t>(std::count(block.data(), block.data() + size, '\n'));
        const std::span<const std::uint8_t> converted = conversion.Convert(block.data(), size);
        if (conversion.Stopped()) {
            Write(out, pending);
            Write(out, converted);
            console.Error("-: " + *conversion.Stopped());
            return TExitStatus::SomeFailed;
        }
        Write(out, pending);
        lineOfPending += pendingLines;
        pending.assign(converted.begin(), converted.end());
        pendingLines = lines;
        size = ReadUpTo(in, block.data(), kDetectSampleSize);
        const std::span<const std::uint8_t> stretch(block.data(), size);
        if (size == 0)
            break;
        const TDetection here = DetectBytes(stretch);
        if (Contradicts(chosen, here, stretch)) {
            console.Error("-: mixed: " + chosen.DisplayName() + " up to line " + std::to_string(lineOfPending) +
                          ", then " + here.DisplayName());
            return TExitStatus::SomeFailed;
        }
    }
    Write(out, pending);
    Write(out, conversion.Finish());
    return TExitStatus::Success;
}

}  // namespace

TExitStatus ConvertStream(int in, int out, const TConvertOptions& given, TConsole& console,
                          const std::function<int()>& stop) {
    std::vector<std::uint8_t> block(kDefaultBlockSize);
    try {
        // The first bytes: with --from auto, the whole sample the detection reads.
        std::size_t size = FromDetection(given) ? ReadUpTo(in, block.data(), kDetectSampleSize)
                                                : ReadSome(in, block.data(), block.size());
        TConvertOptions options = given;
        bool copy = false, asciiOnly = false;
        std::optional<TDetection> chosen;  // the code page chosen by the detection
        if (FromDetection(given)) {
            const std::span<const std::uint8_t> sample(block.data(), size);
            const TDetection detection = DetectBytes(sample);
            const TAutoSource source = AutoSourceOf(detection, *given.To, sample);
            if (source.from) {
                options = OptionsFrom(given, *source.from);
                if (detection.content == TContent::Text)
                    chosen = detection;
            } else if (detection.content == TContent::Binary || detection.content == TContent::Unknown8Bit ||
                       (detection.content == TContent::Text && !detection.Includes(*given.To))) {
                // Binary or unsure: nothing is written.
                console.Error("-: " + AutoSkipReason(source.skip, source.unsure));
                return TExitStatus::SomeFailed;
            } else if (detection.content == TContent::Utf8) {
                // Already the target: copied through the check that it stays UTF-8 to its end.
                options = given;
                options.From = given.To;
            } else {
                copy = true;  // already the target, ASCII or empty
                asciiOnly = detection.content == TContent::Ascii;
            }
        }
        TByteTable table;
        std::unique_ptr<TBlockConversion> conversion;
        if (!copy)
            conversion = std::make_unique<TBlockConversion>(options, table);
        if (chosen)
            return ConvertCheckingStretches(in, out, block, size, *chosen, *conversion, console, stop);
        // What was ASCII only in the first bytes stays so: a byte that is not stops the output there.
        TPlaceFinder lines({}, false, true);
        while (size > 0) {
            if (const int signal = stop ? stop() : 0)
                return ExitStatusOfSignal(signal);
            if (asciiOnly) {
                const auto* high = std::find_if(block.data(), block.data() + size, [](std::uint8_t b) { return b >= 0x80; });
                if (high != block.data() + size) {
                    const auto at = static_cast<std::size_t>(high - block.data());
                    Write(out, std::span<const std::uint8_t>(block.data(), at));
                    lines.Add(lines.Offset() + at);
                    lines.Feed(block.data(), at + 1);
                    const TTextPlace place = lines.Places().back();
                    char byte[8];
                    std::snprintf(byte, sizeof byte, "0x%02X", *high);
                    console.Error("-: mixed: ASCII only up to line " + std::to_string(place.line) + ", column " +
                                  std::to_string(place.column) + ", then byte " + byte);
                    return TExitStatus::SomeFailed;
                }
                lines.Skip(block.data(), size);
            }
            Write(out, conversion ? conversion->Convert(block.data(), size)
                                  : std::span<const std::uint8_t>(block.data(), size));
            if (conversion && conversion->Stopped()) {
                // Written up to the place, as iconv writes; nothing after it.
                console.Error("-: " + *conversion->Stopped());
                return TExitStatus::SomeFailed;
            }
            size = ReadSome(in, block.data(), block.size());
        }
        if (conversion)
            Write(out, conversion->Finish());
    } catch (const std::system_error& e) {
        console.Error("-: " + e.code().message());
        return TExitStatus::SomeFailed;
    } catch (const EConvertError& e) {
        console.Error(std::string("-: the replacement text is not a number (") + e.what() + ")");
        return TExitStatus::SomeFailed;
    } catch (const std::exception& e) {
        console.Error(std::string("-: ") + e.what());
        return TExitStatus::SomeFailed;
    }
    return TExitStatus::Success;
}

}  // namespace glyphmill::cli
