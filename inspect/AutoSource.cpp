// The source of a file from its detection, for a run to one target (see AutoSource.h).
#include "AutoSource.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "Layouts.h"
#include "LetterScore.h"
#include "Posix.h"
#include "Preview.h"

namespace glyphmill {

namespace {

// The layout that reads the sample best after those the detection lists: the one it was not sure
// against. Scored with the detection's own letter model.
std::optional<TLayout> RunnerUp(const TDetection& detection, std::span<const std::uint8_t> sample) {
    // Only the pair scores are summed here, without the rarity, drawing and context scores
    // DetectText adds, so the result can differ from that ranking's second place. It only supplies
    // a name for the skip text.
    const TLetterScore& model = LetterScore();
    std::optional<TLayout> best;
    long bestScore = 0;
    for (std::size_t l = 0; l < kLayoutCount; ++l) {
        if (detection.Includes(kLayouts[l]))
            continue;
        long score = 0;
        // The sample is scored as if a boundary came before it, the same start DetectText gives
        // each layout.
        int previous = kClassBoundary;
        for (const std::uint8_t b : sample) {
            const int c = model.classOf[l][b];
            score += model.pair[static_cast<std::size_t>(previous * kClassCount + c)];
            previous = c;
        }
        // The test for an empty best lets the first candidate in even with a negative score. On
        // equal scores the layout earlier in kLayouts stays.
        if (!best || score > bestScore)
            best = kLayouts[l], bestScore = score;
    }
    // Empty when the detection lists every layout; AutoSourceOf then names one layout alone.
    return best;
}

// Whether every layout of the group reads every byte of the text as the same character.
bool ReadAlike(const std::vector<TLayout>& layouts, std::span<const std::uint8_t> text) {
    if (layouts.size() < 2)
        return true;
    // Marking the byte values first means each is compared once, however long the text, and a byte
    // the text lacks cannot set two layouts apart.
    std::array<bool, 256> present{};
    for (const std::uint8_t b : text)
        present[b] = true;
    // Layouts are compared by the character a byte becomes, not by its letter class as in the
    // scores, so layouts tied in the detection can still differ here.
    const auto character = [](TLayout layout, std::uint8_t byte) {
        return CharacterOf(EncodingOf(CodePageOf(layout)), ToDos866(layout, byte));
    };
    for (int b = 0; b < 256; ++b) {
        if (!present[static_cast<std::size_t>(b)])
            continue;
        const auto byte = static_cast<std::uint8_t>(b);
        const auto first = character(layouts.front(), byte);
        for (std::size_t i = 1; i < layouts.size(); ++i)
            if (character(layouts[i], byte) != first)
                return false;
    }
    return true;
}

// Reads errno when called, so nothing that may change it can come between the failed call and this
// one.
[[noreturn]] void ThrowErrno() { throw std::system_error(errno, std::generic_category()); }

std::string Already(TEncodingId target) { return "already " + std::string(EncodingOf(target).name); }

}  // namespace

bool Contradicts(const TDetection& first, const TDetection& here, std::span<const std::uint8_t> stretch) {
    // Without a layout from the first bytes, as for ASCII or UTF-8, there is no choice to
    // contradict.
    const std::optional<TLayout> chosen = first.Layout();
    if (!chosen)
        return false;
    if (here.content == TContent::Utf8)
        return true;
    // The content test comes first because only a Text detection is sure to have a layout to
    // dereference. A sure detection of another layout is still no contradiction when both give the
    // same characters for the bytes in this stretch.
    return here.content == TContent::Text && here.confidence >= kSureConfidence && !here.Includes(*chosen) &&
           !ReadAlike({*chosen, *here.Layout()}, stretch);
}

std::vector<std::uint8_t> ReadSample(int dirFd, const std::string& name) {
    const int fd = OpenToRead(dirFd, name.c_str());
    if (fd < 0)
        ThrowErrno();
    std::vector<std::uint8_t> sample(kDetectSampleSize);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the sample is full or
    // the file ends.
    while (got < sample.size()) {
        const ssize_t n = ::read(fd, sample.data() + got, sample.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved before the close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category());
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts off the unread zero bytes, which would otherwise count as NULs and could make a short
    // text look binary.
    sample.resize(got);
    return sample;
}

TAutoSource AutoSourceOf(const TDetection& detection, TEncodingId target, std::span<const std::uint8_t> sample) {
    TAutoSource source;
    // Every content but Text returns from inside the switch, so the code after it can rely on at
    // least one detected layout.
    switch (detection.content) {
    case TContent::Empty:
        source.skip = "empty";
        return source;
    case TContent::Ascii:
        source.skip = "ASCII only: nothing to convert";
        return source;
    case TContent::Binary:
        source.skip = "binary";
        return source;
    case TContent::Unknown8Bit:
        source.skip = "not sure: an 8-bit text in none of the known encodings";
        source.unsure = true;
        return source;
    case TContent::Utf8: {
        // The byte order mark makes a different encoding: a marked file in a run to plain UTF-8 is
        // converted, not skipped.
        const TEncodingId utf8 = detection.byteOrderMark ? TEncodingId::Utf8Bom : TEncodingId::Utf8;
        if (utf8 == target)
            source.skip = Already(target);
        else
            source.from = utf8;
        return source;
    }
    case TContent::WideUnicode:
        if (*detection.wideForm == target)
            source.skip = Already(target);
        else
            source.from = *detection.wideForm;
        return source;
    case TContent::Text:
        break;
    }
    // Tested before the confidence: a file whose tied layouts include the target is left alone
    // even at 0.5, and is not marked unsure.
    if (detection.Includes(target)) {
        source.skip = Already(target);
        return source;
    }
    const bool gameLayout = EncodingOf(*detection.Layout()).kind == TEncodingKind::GameLayout;
    // At a confidence of 0.95 a code page passes its 0.9, while a game layout falls short of its
    // 0.99.
    if (detection.confidence < (gameLayout ? kSureGameLayoutConfidence : kSureConfidence)) {
        const auto other = RunnerUp(detection, sample);
        source.skip = "not sure: " + std::string(LayoutName(*detection.Layout())) +
                      (other ? " or " + std::string(LayoutName(*other)) : std::string());
        source.unsure = true;
        return source;
    }
    // A group whose members read the text differently ("DOS 866 or CP1125 or Mac Cyrillic", whose
    // « » are three pairs of other signs) is no ground to pick its first.
    if (!ReadAlike(detection.layouts, sample)) {
        // The confidence cannot reveal this case, since DetectText weighs only layouts whose score
        // differs from the leader's; a tied group can reach nearly 1.0.
        source.skip = "not sure: " + detection.DisplayName();
        source.unsure = true;
        return source;
    }
    // All layouts of the group give the same characters for the sample, so the first can stand for
    // them.
    source.from = detection.Layout();
    return source;
}

std::vector<std::string> ConversionWarnings(const TDetection& detection, TEncodingId from, TEncodingId to) {
    const bool fromUnicode = EncodingOf(from).kind == TEncodingKind::Unicode;
    std::vector<std::string> warnings;
    const auto warn = [&](TWarning warning) { warnings.emplace_back(WarningText(warning)); };
    // Each case takes its first matching branch, so at most one warning comes out; empty, ASCII
    // and unknown 8-bit contents give none.
    switch (detection.content) {
    case TContent::Utf8:
        if (!fromUnicode)
            warn(TWarning::Utf8Corrupted);
        else if (EncodingOf(to).kind == TEncodingKind::Unicode)
            warn(TWarning::NothingToConvert);
        break;
    case TContent::Binary:
        warn(TWarning::Binary);
        break;
    case TContent::WideUnicode:
        // Read as anything but its own form (with or without the mark), the text is garbled.
        if (EncodingOf(from).unitSize != EncodingOf(*detection.wideForm).unitSize ||
            EncodingOf(from).bigEndian != EncodingOf(*detection.wideForm).bigEndian)
            warn(TWarning::NotSource);
        else if (EncodingOf(to).kind == TEncodingKind::Unicode && EncodingOf(to).unitSize == EncodingOf(from).unitSize &&
                 EncodingOf(to).bigEndian == EncodingOf(from).bigEndian && EncodingOf(to).byteOrderMark ==
                 EncodingOf(*detection.wideForm).byteOrderMark)
            warn(TWarning::NothingToConvert);
        break;
    case TContent::Text:
        if (EncodingOf(to).kind != TEncodingKind::Unicode && detection.Includes(to))
            warn(TWarning::AlreadyTarget);
        else if (!fromUnicode && !detection.Includes(from))
            warn(TWarning::NotSource);
        break;
    default:
        break;
    }
    return warnings;
}

// Takes the options by value, so the run's own stay unchanged and can serve the next file.
TConvertOptions OptionsFrom(TConvertOptions options, TEncodingId from) {
    // The target must be set, as FromDetection checks; dereferencing an empty optional is
    // undefined.
    const TEncodingId to = *options.To;
    options.From = from;
    options.To = to;
    return options;
}

}  // namespace glyphmill
