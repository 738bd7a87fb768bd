// The block kernels between an 8-bit code page and UTF-8, both ways, and the one list that
// says which of them this processor runs (best first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CyrillicMappings.h"

namespace glyphmill {

// A code page's mapping in the forms the kernels to UTF-8 look up.
struct TUtf8EncodeTable {
    // Byte b's UTF-8 form is lead[b], second[b], third[b], of which length[b] (1..3) count;
    // length[b] is 0 for a byte without a character. lead[b] is b for b below 0x80 when
    // asciiSame.
    alignas(64) std::array<std::uint8_t, 256> lead{};
    alignas(64) std::array<std::uint8_t, 256> second{};
    alignas(64) std::array<std::uint8_t, 256> third{};
    std::array<std::uint8_t, 256> length{};
    // lead and second for bytes 0x80..0xFF as eight 16-byte slices, each XORed with the one
    // before it, for the AVX2 kernel's vpshufb look-ups (see Utf8KernelAvx2.cpp).
    alignas(16) std::array<std::uint8_t, 128> leadSlices{};
    alignas(16) std::array<std::uint8_t, 128> secondSlices{};
    // The three bytes packed low byte first, so that one 4-byte store writes a character.
    std::array<std::uint32_t, 256> packed{};
    // Bytes below 0x80 are ASCII; the vector kernels run only then.
    bool asciiSame = false;

    explicit TUtf8EncodeTable(const TByteMapping& mapping);
};

// A code page's mapping in the forms the kernels from UTF-8 look up.
struct TUtf8DecodeTable {
    static constexpr std::uint16_t kNone = 0x100;
    // byteOf[c] is the byte of character c (of the Basic Multilingual Plane), or kNone.
    std::vector<std::uint16_t> byteOf;
    // The bytes of U+0000..U+00FF and of U+0400..U+04FF, 0 where there is none (or where the
    // byte is 0: the kernels then ask byteOf), looked up by the vector kernels.
    alignas(64) std::array<std::uint8_t, 256> latinPage{};
    alignas(64) std::array<std::uint8_t, 256> cyrillicPage{};
    // The same pages as XORed 16-byte slices for the AVX2 kernel: latinPage from 0x80 on
    // (eight slices), cyrillicPage whole (sixteen, the first of each half not XORed).
    alignas(16) std::array<std::uint8_t, 128> latinSlices{};
    alignas(16) std::array<std::uint8_t, 256> cyrillicSlices{};
    bool asciiSame = false;

    explicit TUtf8DecodeTable(const TByteMapping& mapping);
};

// The tables of a mapping, made once and shared: a run makes a transcoder for each file, and the
// table from UTF-8 alone is 128 KiB, whose making cost more than converting a small file.
// Looked up by the mapping's content, not its address; safe from any thread.
std::shared_ptr<const TUtf8EncodeTable> SharedEncodeTable(const TByteMapping& mapping);
std::shared_ptr<const TUtf8DecodeTable> SharedDecodeTable(const TByteMapping& mapping);

// Why a kernel stopped before the end of its input.
enum class TUtf8Stop {
    Done,         // everything was read
    Incomplete,   // the input ends inside a character that is valid so far
    Invalid,      // the bytes at `read` are not UTF-8 (also overlong forms and surrogates)
    Unmappable,   // the character at `read` has no byte in the code page
    NoCharacter,  // the byte at `read` has no character in the code page
};

struct TUtf8Step {
    std::size_t read = 0;     // bytes of input converted
    std::size_t written = 0;  // bytes of output written
    TUtf8Stop stop = TUtf8Stop::Done;
    char32_t character = 0;   // the character that stopped it, for Unmappable
};

// Room a kernel may write beyond the bytes it reports written.
inline constexpr std::size_t kKernelSlack = 64;
// Output room each direction needs for `size` bytes of input.
constexpr std::size_t EncodeRoom(std::size_t size) { return 3 * size + kKernelSlack; }
constexpr std::size_t DecodeRoom(std::size_t size) { return size + kKernelSlack; }

// Converts in[0..size) to out until the end or the first character it cannot convert.
using TUtf8EncodeFunction = TUtf8Step (*)(const TUtf8EncodeTable& table, const std::uint8_t* in, std::size_t size,
                                         std::uint8_t* out);
using TUtf8DecodeFunction = TUtf8Step (*)(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size,
                                         std::uint8_t* out);

struct TUtf8Kernel {
    const char* name;
    bool (*available)();
    TUtf8EncodeFunction encode;
    TUtf8DecodeFunction decode;
};

// Every kernel this build has, best first; the scalar one, last, runs everywhere.
std::span<const TUtf8Kernel> Utf8Kernels();
// The first kernel of the list this processor runs, found at the first call.
const TUtf8Kernel& BestUtf8Kernel();

TUtf8Step EncodeUtf8Scalar(const TUtf8EncodeTable& table, const std::uint8_t* in, std::size_t size, std::uint8_t* out);
TUtf8Step DecodeUtf8Scalar(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size, std::uint8_t* out);

// Converts the one character at in[0..size), as DecodeUtf8Scalar would: what the vector
// kernels do with whatever their fast path does not take.
TUtf8Step DecodeOneCharacter(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size,
                             std::uint8_t* out);

// The one character at in[0..size): its length in bytes, or 0 when the input ends inside a
// character valid so far, or -1 when the bytes are not UTF-8; `character` receives it.
int DecodeOneUtf8(const std::uint8_t* in, std::size_t size, char32_t& character);

#if defined(__x86_64__)
TUtf8Step EncodeUtf8Avx2(const TUtf8EncodeTable& table, const std::uint8_t* in, std::size_t size, std::uint8_t* out);
TUtf8Step DecodeUtf8Avx2(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size, std::uint8_t* out);
TUtf8Step EncodeUtf8Avx512(const TUtf8EncodeTable& table, const std::uint8_t* in, std::size_t size, std::uint8_t* out);
TUtf8Step DecodeUtf8Avx512(const TUtf8DecodeTable& table, const std::uint8_t* in, std::size_t size, std::uint8_t* out);
#endif

}  // namespace glyphmill
