// The block-by-block conversion between code pages and UTF-8 (see Transcoder.h).
#include "Transcoder.h"

#include <cstdio>
#include <cstring>

namespace glyphmill {

namespace {

constexpr std::uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};
constexpr std::uint16_t kNoSourceCharacter = 0x200;

std::string Describe(const TUntranslatable& place) {
    char text[96];
    switch (place.reason) {
    case TUtf8Stop::Unmappable:
        std::snprintf(text, sizeof text, "byte offset %llu: U+%04X has no place in the target encoding",
                      static_cast<unsigned long long>(place.offset), static_cast<unsigned>(place.character));
        break;
    case TUtf8Stop::NoCharacter:
        std::snprintf(text, sizeof text, "byte offset %llu: byte 0x%02X has no character in the source encoding",
                      static_cast<unsigned long long>(place.offset), static_cast<unsigned>(place.character));
        break;
    default:
        std::snprintf(text, sizeof text, "byte offset %llu: not UTF-8", static_cast<unsigned long long>(place.offset));
        break;
    }
    return text;
}

// The valid UTF-8 at the start of in[0..size), copied to out.
TUtf8Step CopyValidUtf8(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    TUtf8Step step;
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, in + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        char32_t c;
        const int length = DecodeOneUtf8(in + i, size - i, c);
        if (length <= 0) {
            step.stop = length == 0 ? TUtf8Stop::Incomplete : TUtf8Stop::Invalid;
            break;
        }
        i += static_cast<std::size_t>(length);
    }
    std::memcpy(out, in, i);
    step.read = step.written = i;
    return step;
}

}  // namespace

ETranscodeError::ETranscodeError(const TUntranslatable& place) : std::runtime_error(Describe(place)), place(place) {}

TTranscoder::TTranscoder(TTextEncoding from, TTextEncoding to, TMode mode, const TUtf8Kernel& kernel)
    : from_(from), to_(to), mode_(mode), kernel_(kernel) {
    if ((!from.IsUtf8() && from.mapping == nullptr) || (!to.IsUtf8() && to.mapping == nullptr))
        throw std::invalid_argument("a code page without its mapping");
    if (!from.IsUtf8() && to.IsUtf8())
        encode_ = SharedEncodeTable(*from.mapping);
    if (!to.IsUtf8())
        decode_ = SharedDecodeTable(*to.mapping);
    if (!from.IsUtf8() && !to.IsUtf8())
        for (int b = 0; b < 256; ++b) {
            const char16_t c = (*from.mapping)[b];
            direct_[b] = c == kNoCharacter ? kNoSourceCharacter : decode_->byteOf[c];
        }
    // A code page source has no byte order mark to look for.
    bomDone_ = !from.IsUtf8();
}

std::size_t TTranscoder::Start(std::uint8_t* out) {
    started_ = true;
    if (to_.kind != TTextEncoding::TKind::Utf8WithBom)
        return 0;
    std::memcpy(out, kBom, 3);
    return 3;
}

std::size_t TTranscoder::Untranslatable(TUntranslatable place, const std::uint8_t* at, std::size_t left) {
    if (mode_ == TMode::Stop || place.reason == TUtf8Stop::Invalid)
        throw ETranscodeError(place);
    ++count_;
    if (first_.size() < kPlacesKept)
        first_.push_back(place);
    char32_t c;
    return from_.IsUtf8() ? static_cast<std::size_t>(DecodeOneUtf8(at, left, c)) : 1;
}

std::size_t TTranscoder::Convert(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    std::size_t o = started_ ? 0 : Start(out);
    std::size_t i = 0;
    // The start of a UTF-8 source, held until it is clear whether it is a byte order mark.
    while (!bomDone_ && i < size) {
        if (in[i] != kBom[carrySize_]) {
            bomDone_ = true;
            break;
        }
        carry_[carrySize_++] = in[i++];
        if (carrySize_ == 3) {
            carrySize_ = 0;  // dropped: a UTF-8 target writes its own or none
            bomDone_ = true;
        }
    }
    bool running = false;
    try {
        if (bomDone_ && carrySize_ > 0 && i < size)
            i += Carry(in + i, size - i, offset_ + i, out, o);
        if (carrySize_ == 0 && i < size) {
            running = true;
            runWritten_ = 0;
            o += Run(in + i, size - i, offset_ + i, out + o);
        }
    } catch (ETranscodeError& e) {
        e.written = o + (running ? runWritten_ : 0);
        throw;
    }
    offset_ += size;
    return o;
}

std::size_t TTranscoder::Carry(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out,
                               std::size_t& written) {
    // The character cut by the last block, completed from this one: it is never longer than 4.
    std::uint8_t whole[4];
    const std::size_t held = carrySize_;
    const std::size_t taken = size < 4 - held ? size : 4 - held;
    std::memcpy(whole, carry_, held);
    std::memcpy(whole + held, in, taken);
    const std::size_t length = held + taken;
    TUtf8Step one;
    if (decode_) {
        one = DecodeOneCharacter(*decode_, whole, length, out + written);
    } else {
        char32_t c;
        const int bytes = DecodeOneUtf8(whole, length, c);
        if (bytes > 0) {
            std::memcpy(out + written, whole, static_cast<std::size_t>(bytes));
            one.read = one.written = static_cast<std::size_t>(bytes);
        } else {
            one.stop = bytes == 0 ? TUtf8Stop::Incomplete : TUtf8Stop::Invalid;
        }
    }
    if (one.stop == TUtf8Stop::Incomplete) {
        std::memcpy(carry_, whole, length);
        carrySize_ = length;
        return taken;
    }
    carrySize_ = 0;
    if (one.stop != TUtf8Stop::Done)
        return Untranslatable({offset - held, one.stop, one.character}, whole, length) - held;
    written += one.written;
    return one.read - held;
}

std::size_t TTranscoder::Run(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out) {
    std::size_t i = 0, o = 0;
    if (!from_.IsUtf8() && !to_.IsUtf8()) {
        for (; i < size; ++i) {
            const std::uint16_t b = direct_[in[i]];
            if (b < 0x100) {
                out[o++] = static_cast<std::uint8_t>(b);
            } else {
                const bool none = b == kNoSourceCharacter;
                runWritten_ = o;
                Untranslatable({offset + i, none ? TUtf8Stop::NoCharacter : TUtf8Stop::Unmappable,
                                none ? char32_t{in[i]} : char32_t{(*from_.mapping)[in[i]]}},
                               in + i, size - i);
            }
        }
        return o;
    }
    while (i < size) {
        TUtf8Step step = encode_   ? kernel_.encode(*encode_, in + i, size - i, out + o)
                         : decode_ ? kernel_.decode(*decode_, in + i, size - i, out + o)
                                   : CopyValidUtf8(in + i, size - i, out + o);
        if (step.stop == TUtf8Stop::NoCharacter)
            step.character = in[i + step.read];
        i += step.read, o += step.written;
        if (step.stop == TUtf8Stop::Done)
            break;
        if (step.stop == TUtf8Stop::Incomplete) {
            // At most three bytes: a longer valid beginning would be a whole character.
            carrySize_ = size - i;
            std::memcpy(carry_, in + i, carrySize_);
            break;
        }
        runWritten_ = o;
        i += Untranslatable({offset + i, step.stop, step.character}, in + i, size - i);
    }
    return o;
}

std::size_t TTranscoder::Finish(std::uint8_t* out) {
    const std::size_t o = started_ ? 0 : Start(out);
    if (carrySize_ > 0)
        throw ETranscodeError({offset_ - carrySize_, TUtf8Stop::Invalid, 0});
    return o;
}

}  // namespace glyphmill
