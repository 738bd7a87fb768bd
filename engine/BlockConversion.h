// The conversion of one input's blocks, built once per input from the options: through the
// 256-entry byte table in place, or, between two registry encodings by their published mappings,
// through the transcoder into a buffer of its own, as the output's length may differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <stdexcept>
#include <vector>

#include "ByteTable.h"
#include "ConvertOptions.h"
#include "TextPlace.h"
#include "Transcoder.h"

namespace glyphmill {

// The input does not convert; the reason is in words, with the places.
class EConversionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A character the target cannot hold, or a byte without a character, fails the whole input: the
// first kPlacesNamed places are named, then how many more there are. So that all are found in one
// pass, the conversion goes on to the end before it fails (Finish). Bytes that are not UTF-8 in a
// UTF-8 source fail at once.
inline constexpr std::size_t kPlacesNamed = 3;

class TBlockConversion {
public:
    // Hands the blocks of the input to `feed`, from its start, until `feed` returns false.
    using TFeed = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    using TReread = std::function<void(const TFeed& feed)>;

    // `table` is the caller's, reused across inputs (the byte table's conversions). `reread`
    // reads the input again to find the lines and columns of a failure. Without it (standard
    // input, written as it converts) the first place that does not convert stops the
    // conversion: Convert returns the output before it and Stopped() says where; the lines are
    // counted block by block as the input passes, the place within its block only then.
    TBlockConversion(const TConvertOptions& options, TByteTable& table, TReread reread = {});
    ~TBlockConversion();
    TBlockConversion(const TBlockConversion&) = delete;
    TBlockConversion& operator=(const TBlockConversion&) = delete;

    // The output may differ in length from the input: block offsets of the input are no offsets
    // of the output (a file's holes cannot be kept).
    bool ChangesLength() const { return transcoder_ != nullptr; }
    // The most bytes the output of an input of `size` bytes can have: known before the input is
    // read, so that room for it can be asked for first.
    std::uint64_t OutputBound(std::uint64_t size) const;
    // The byte table's options as they are before a block (the window may change them between
    // blocks); the options of a transcoding stay those it was built from.
    void Update(const TConvertOptions& options);

    // Without a reread: the failure that ended the conversion, with its place; call Convert no
    // more once it is set.
    const std::optional<std::string>& Stopped() const { return stopped_; }

    // Converts the next block (in place, possibly) and returns its output: `data` itself or the
    // conversion's own buffer, valid until the next call. Adds to *changed, when given, the bytes
    // whose value changes (for a transcoding: the bytes outside ASCII, all rewritten; between
    // UTF-8 with and without a byte order mark: the mark's bytes, counted by Finish).
    // Throws EConvertError (a replacement text) or EConversionFailure.
    std::span<const std::uint8_t> Convert(std::uint8_t* data, std::size_t size, std::uint64_t* changed = nullptr);
    // The end of the input: the output's last bytes (a byte order mark of an empty input). Throws
    // EConversionFailure when any place did not convert.
    std::span<const std::uint8_t> Finish(std::uint64_t* changed = nullptr);

private:
    class TTranscoding;
    // The source's rules, the byte options on its side, and the transcoder; then the target's.
    std::size_t SourceToTarget(std::uint8_t* in, std::size_t size, std::uint8_t* out);
    void TargetRules(std::uint8_t* out, std::size_t n);
    [[noreturn]] void Fail(const std::vector<TUntranslatable>& places, std::uint64_t count);
    std::vector<TTextPlace> PlacesOf(const std::vector<TUntranslatable>& places);

    TByteTable& table_;
    TReread reread_;
    std::unique_ptr<TTranscoding> transcoder_;
    // Without a reread: the places followed as the input passes, fed up to `fed_`, with the
    // input's last bytes held back (a character cut by a block starts at most three bytes back).
    std::unique_ptr<TPlaceFinder> follower_;
    std::vector<std::uint8_t> heldBack_;
    std::vector<std::uint8_t> asRead_;  // the block as read, where the rules rewrite it
    std::vector<std::uint8_t> joined_;  // a letter held from the block before, and this block
    std::optional<std::string> stopped_;
    std::uint64_t in_ = 0, out_ = 0;  // bytes converted so far
};

}  // namespace glyphmill
