// Converts a stream of blocks between an 8-bit code page and UTF-8 (or between two of either),
// by the code pages' published mappings, with the state that spans blocks: a character split
// between two blocks and the byte order mark at the start. Output length differs from input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CyrillicMappings.h"
#include "Utf8Kernels.h"

namespace glyphmill {

// One side of a conversion.
struct TTextEncoding {
    enum class TKind { CodePage, Utf8, Utf8WithBom };
    TKind kind = TKind::Utf8;
    const TByteMapping* mapping = nullptr;  // for CodePage

    static TTextEncoding CodePage(const TByteMapping& mapping) { return {TKind::CodePage, &mapping}; }
    static TTextEncoding Utf8() { return {TKind::Utf8, nullptr}; }
    static TTextEncoding Utf8WithBom() { return {TKind::Utf8WithBom, nullptr}; }
    bool IsUtf8() const { return kind != TKind::CodePage; }
};

// A place in the input that cannot be converted.
struct TUntranslatable {
    std::uint64_t offset = 0;  // of its first byte, from the start of the input
    // Invalid (not UTF-8), Unmappable (the target has no byte for `character`) or NoCharacter
    // (the source byte `character` has no character in the source code page).
    TUtf8Stop reason = TUtf8Stop::Invalid;
    char32_t character = 0;
};

// The conversion stopped at `place`.
class ETranscodeError : public std::runtime_error {
public:
    explicit ETranscodeError(const TUntranslatable& place);
    TUntranslatable place;
    // Stop mode: the output bytes the failing Convert wrote before the place, all valid.
    std::size_t written = 0;
};

class TTranscoder {
public:
    // Stop: the first untranslatable place throws. Count: characters the target cannot hold
    // and source bytes without a character are counted (the first few kept) and left out of
    // the output, so that one pass finds them all; bytes that are not UTF-8 still throw.
    enum class TMode { Stop, Count };
    static constexpr std::size_t kPlacesKept = 3;

    TTranscoder(TTextEncoding from, TTextEncoding to, TMode mode = TMode::Stop,
                const TUtf8Kernel& kernel = BestUtf8Kernel());

    // Output room Convert and Finish need for a block of `size` bytes.
    static constexpr std::size_t OutputRoom(std::size_t size) { return EncodeRoom(size + 8); }

    // Converts the next block of input into out (OutputRoom(size) bytes of room) and returns
    // the bytes written. Throws ETranscodeError; the transcoder is then of no further use.
    std::size_t Convert(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
    // Ends the input: a character it cut throws; out needs OutputRoom(0) bytes of room.
    std::size_t Finish(std::uint8_t* out);

    // The untranslatable places found in Count mode: how many, and the first kPlacesKept.
    std::uint64_t UntranslatableCount() const { return count_; }
    const std::vector<TUntranslatable>& FirstUntranslatable() const { return first_; }

private:
    // Converts in[0..size), which starts at `offset` of the input and on a character.
    std::size_t Run(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out);
    // Completes the held character from in[0..size) (at `offset`), writing it at out + written;
    // returns the bytes of `in` used.
    std::size_t Carry(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out,
                      std::size_t& written);
    std::size_t Start(std::uint8_t* out);
    // Records a place (or throws it) and returns the bytes it spans.
    std::size_t Untranslatable(TUntranslatable place, const std::uint8_t* at, std::size_t left);

    TTextEncoding from_, to_;
    TMode mode_;
    const TUtf8Kernel& kernel_;
    std::shared_ptr<const TUtf8EncodeTable> encode_;
    std::shared_ptr<const TUtf8DecodeTable> decode_;
    std::array<std::uint16_t, 256> direct_{};  // code page to code page: each byte's byte, or kNone

    std::uint64_t offset_ = 0;  // input bytes read before the current block
    bool started_ = false;      // the start (the target's byte order mark) written
    bool bomDone_ = false;      // a UTF-8 source's start looked at
    std::uint8_t carry_[4] = {};
    std::size_t carrySize_ = 0;  // bytes of a character (or of a byte order mark) cut by a block's end
    std::size_t runWritten_ = 0;  // what Run wrote before an untranslatable place
    std::uint64_t count_ = 0;
    std::vector<TUntranslatable> first_;
};

}  // namespace glyphmill
