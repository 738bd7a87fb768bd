// Converts a stream of blocks between 8-bit code pages and the Unicode forms (UTF-8, UTF-16,
// UTF-32), any two of them, by the code pages' published mappings, with the state that spans
// blocks: a character split between two blocks and the byte order mark at the start. Output
// length differs from input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "CyrillicMappings.h"
#include "UnicodeForms.h"
#include "Utf8Kernels.h"

namespace glyphmill {

// One side of a conversion. A source's byte order mark at its start is dropped whether or not its
// form is written with one; a target written with one gets it first.
struct TTextEncoding {
    enum class TKind { CodePage, Utf8, Utf8WithBom, Wide };
    TKind kind = TKind::Utf8;
    const TByteMapping* mapping = nullptr;  // for CodePage
    TWideForm wide{};                       // for Wide
    bool wideMark = false;                  // for Wide: written with a byte order mark

    static TTextEncoding CodePage(const TByteMapping& mapping) { return {TKind::CodePage, &mapping}; }
    static TTextEncoding Utf8() { return {TKind::Utf8, nullptr}; }
    static TTextEncoding Utf8WithBom() { return {TKind::Utf8WithBom, nullptr}; }
    static TTextEncoding Wide(TWideForm form, bool byteOrderMark) {
        return {TKind::Wide, nullptr, form, byteOrderMark};
    }
    bool IsUtf8() const { return kind == TKind::Utf8 || kind == TKind::Utf8WithBom; }
    bool IsWide() const { return kind == TKind::Wide; }
    bool IsCodePage() const { return kind == TKind::CodePage; }
};

// A place in the input that cannot be converted.
struct TUntranslatable {
    std::uint64_t offset = 0;  // of its first byte, from the start of the input
    // Invalid (not UTF-8, or not the UTF-16 or UTF-32 of the source), Unmappable (the target has no byte for `character`) or NoCharacter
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

    // Output room Convert and Finish need for a block of `size` bytes: a byte of a code page
    // becomes at most four of UTF-32 (or three of UTF-8, at most as many), and a mark four.
    static constexpr std::size_t OutputRoom(std::size_t size) { return 4 * (size + 8) + kKernelSlack; }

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
    // Between a UTF-16 or UTF-32 side and any other, a character at a time.
    std::size_t RunCharacters(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out);
    template <typename TRead>
    std::size_t RunCharactersFrom(TRead read, const std::uint8_t* in, std::size_t size, std::uint64_t offset,
                                  std::uint8_t* out);
    template <typename TRead, typename TWrite>
    std::size_t RunCharactersBetween(TRead read, TWrite write, const std::uint8_t* in, std::size_t size,
                                     std::uint64_t offset, std::uint8_t* out);
    // The one character at in[0..size) converted to out, as RunCharacters converts it.
    TUtf8Step OneCharacter(const std::uint8_t* in, std::size_t size, std::uint8_t* out) const;
    // The one character of the source at in[0..size): its length, 0 when cut, -1 when invalid,
    // -2 for a code page byte without a character.
    int ReadOne(const std::uint8_t* in, std::size_t size, char32_t& c) const;
    // Writes c in the target; 0 when the target cannot hold it.
    std::size_t WriteOne(char32_t c, std::uint8_t* out) const;

    TTextEncoding from_, to_;
    TMode mode_;
    const TUtf8Kernel& kernel_;
    std::shared_ptr<const TUtf8EncodeTable> encode_;
    std::shared_ptr<const TUtf8DecodeTable> decode_;
    std::array<std::uint16_t, 256> direct_{};  // code page to code page: each byte's byte, or kNone
    bool wide_ = false;                        // a side is UTF-16 or UTF-32
    std::span<const std::uint8_t> sourceMark_;  // the byte order mark a Unicode source may start with

    std::uint64_t offset_ = 0;  // input bytes read before the current block
    bool started_ = false;      // the start (the target's byte order mark) written
    bool bomDone_ = false;      // a Unicode source's start looked at
    std::uint8_t carry_[4] = {};
    std::size_t carrySize_ = 0;  // bytes of a character (or of a byte order mark) cut by a block's end
    std::size_t runWritten_ = 0;  // what Run wrote before an untranslatable place
    std::uint64_t count_ = 0;
    std::vector<TUntranslatable> first_;
};

}  // namespace glyphmill
