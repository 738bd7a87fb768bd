// The block-by-block conversion between code pages and the Unicode forms (see Transcoder.h).
#include "Transcoder.h"

#include <cstdio>
#include <cstring>

namespace glyphmill {

namespace {

// Converts a stream block by block, with the tables its constructor picked for the pair of
// encodings. Convert writes the target's mark once, drops the source's, lets Carry complete a
// character the last block cut and hands the rest to Run. Run uses a byte-to-byte table, a kernel
// or a checked copy, or, when a side is wide, a loop over single characters. These report what
// they cannot convert to Untranslatable, which throws or counts it. The held bytes and the running
// offset pass from block to block, so blocks must come in input order, with Finish last.
constexpr std::uint16_t kNoSourceCharacter = 0x200;

// The meaning of place.character depends on the reason: a Unicode character for Unmappable, the
// source byte for NoCharacter. The default branch leaves it out of the text.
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
        std::snprintf(text, sizeof text, "byte offset %llu: not Unicode of the source's form",
                      static_cast<unsigned long long>(place.offset));
        break;
    }
    return text;
}

// The valid UTF-8 at the start of in[0..size), copied to out.
TUtf8Step CopyValidUtf8(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    TUtf8Step step;
    std::size_t i = 0;
    while (i < size) {
        // Eight bytes with no high bit set are all ASCII, hence valid, and are passed in one test;
        // a word with any other byte goes on a character at a time. The memcpy reads the word
        // without needing alignment.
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
    // Nothing was copied in the loop: i now ends the checked part, so one copy moves it all, and
    // bytes from a bad or cut character onwards stay out of the output.
    std::memcpy(out, in, i);
    step.read = step.written = i;
    return step;
}

// A UTF-16 or UTF-32 side whose form is a constant of the loop it is inlined in.
template <TWideForm Form>
struct TReadWide {
    int operator()(const std::uint8_t* at, std::size_t left, char32_t& c) const {
        return DecodeOneWide(Form, at, left, c);
    }
};
// UTF-8 a character at a time, inlined: ASCII and the two-byte characters (Cyrillic) here, the
// rest by the full check.
struct TReadUtf8 {
    int operator()(const std::uint8_t* at, std::size_t left, char32_t& c) const {
        if (at[0] < 0x80) {
            c = at[0];
            return 1;
        }
        // Lead bytes C0 and C1 are left out because they could only begin overlong forms. For
        // example, D0 90 gives 0x10 << 6 | 0x10 = U+0410. A cut or malformed pair falls through to
        // DecodeOneUtf8, which tells the two cases apart.
        if (at[0] >= 0xC2 && at[0] <= 0xDF && left >= 2 && (at[1] & 0xC0) == 0x80) {
            c = char32_t{at[0] & 0x1Fu} << 6 | (at[1] & 0x3Fu);
            return 2;
        }
        return DecodeOneUtf8(at, left, c);
    }
};
// The Unicode writers return at least 1, so the zero that means "unmappable" in
// RunCharactersBetween comes only from a code page target.
struct TWriteUtf8 {
    std::size_t operator()(char32_t c, std::uint8_t* at) const { return EncodeOneUtf8(c, at); }
};
template <TWideForm Form>
struct TWriteWide {
    std::size_t operator()(char32_t c, std::uint8_t* at) const { return EncodeOneWide(Form, c, at); }
};

}  // namespace

ETranscodeError::ETranscodeError(const TUntranslatable& place) : std::runtime_error(Describe(place)), place(place) {}

TTranscoder::TTranscoder(TTextEncoding from, TTextEncoding to, TMode mode, const TUtf8Kernel& kernel)
    : from_(from), to_(to), mode_(mode), kernel_(kernel), wide_(from.IsWide() || to.IsWide()) {
    if ((from.IsCodePage() && from.mapping == nullptr) || (to.IsCodePage() && to.mapping == nullptr))
        throw std::invalid_argument("a code page without its mapping");
    // Which tables are set later steers Run and Carry: encode_ only from a code page to UTF-8,
    // decode_ for every code page target, neither between two Unicode forms.
    if (from.IsCodePage() && to.IsUtf8())
        encode_ = SharedEncodeTable(*from.mapping);
    if (to.IsCodePage())
        decode_ = SharedDecodeTable(*to.mapping);
    if (from.IsCodePage() && to.IsCodePage())
        for (int b = 0; b < 256; ++b) {
            const char16_t c = (*from.mapping)[b];
            // Two steps, byte to character to target byte, are folded into one lookup. The
            // separate marker 0x200 lies outside the byte range and lets Run tell a source byte
            // without a character from a character the target lacks.
            direct_[b] = c == kNoCharacter ? kNoSourceCharacter : decode_->byteOf[c];
        }
    if (from.IsUtf8())
        sourceMark_ = Utf8ByteOrderMark();
    else if (from.IsWide())
        sourceMark_ = ByteOrderMarkOf(from.wide);
    // A code page source has no byte order mark to look for.
    bomDone_ = sourceMark_.empty();
}

// Setting started_ makes this happen once, whether Convert or Finish comes first. The mark depends
// on the target alone, and a target without one gets zero bytes.
std::size_t TTranscoder::Start(std::uint8_t* out) {
    started_ = true;
    std::span<const std::uint8_t> mark;
    if (to_.kind == TTextEncoding::TKind::Utf8WithBom)
        mark = Utf8ByteOrderMark();
    else if (to_.IsWide() && to_.wideMark)
        mark = ByteOrderMarkOf(to_.wide);
    std::memcpy(out, mark.data(), mark.size());
    return mark.size();
}

// Bytes invalid in the source's form throw even in Count mode, since their length is not known and
// there is no sure place to go on from. Otherwise the character is decoded again just for its
// length, which the caller skips.
std::size_t TTranscoder::Untranslatable(TUntranslatable place, const std::uint8_t* at, std::size_t left) {
    if (mode_ == TMode::Stop || place.reason == TUtf8Stop::Invalid)
        throw ETranscodeError(place);
    ++count_;
    // Only the list is limited; count_ goes on past kPlacesKept.
    if (first_.size() < kPlacesKept)
        first_.push_back(place);
    char32_t c;
    if (from_.IsWide())
        return static_cast<std::size_t>(DecodeOneWide(from_.wide, at, left, c));
    return from_.IsUtf8() ? static_cast<std::size_t>(DecodeOneUtf8(at, left, c)) : 1;
}

std::size_t TTranscoder::Convert(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    std::size_t o = started_ ? 0 : Start(out);
    std::size_t i = 0;
    // The start of a Unicode source, held until it is clear whether it is a byte order mark.
    while (!bomDone_ && i < size) {
        // carrySize_ doubles as the number of mark bytes matched so far. On a mismatch the matched
        // bytes are ordinary text and stay in carry_ for Carry to complete: EF BB followed by 80
        // is U+FEC0, not a mark.
        if (in[i] != sourceMark_[carrySize_]) {
            bomDone_ = true;
            break;
        }
        carry_[carrySize_++] = in[i++];
        if (carrySize_ == sourceMark_.size()) {
            carrySize_ = 0;  // dropped: a Unicode target writes its own or none
            bomDone_ = true;
        }
    }
    // When Run throws, its result never reaches o, so the handler must know whether the failure
    // came from Run or from Carry.
    bool running = false;
    try {
        if (bomDone_ && carrySize_ > 0 && i < size)
            i += Carry(in + i, size - i, offset_ + i, out, o);
        // If Carry still lacks bytes, it has used up the block, and carry_ must not be overwritten
        // by a run.
        if (carrySize_ == 0 && i < size) {
            running = true;
            // Counted places of an earlier block may have left a value here, which must not be
            // added to this block's output.
            runWritten_ = 0;
            o += Run(in + i, size - i, offset_ + i, out + o);
        }
    } catch (ETranscodeError& e) {
        e.written = o + (running ? runWritten_ : 0);
        throw;
    }
    // Moved on only after the block is done, so that offset_ + i above is a position in the whole
    // input.
    offset_ += size;
    return o;
}

std::size_t TTranscoder::Carry(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out,
                               std::size_t& written) {
    // The character cut by the last block, completed from this one: it is never longer than 4.
    std::uint8_t whole[4];
    const std::size_t held = carrySize_;
    // Takes what fits into four bytes, which may reach past the character's end; only the bytes
    // the character really used are reported back.
    const std::size_t taken = size < 4 - held ? size : 4 - held;
    std::memcpy(whole, carry_, held);
    std::memcpy(whole + held, in, taken);
    const std::size_t length = held + taken;
    TUtf8Step one;
    // Tested before decode_, because a wide source with a code page target has decode_ set as
    // well, and its bytes are not UTF-8.
    if (wide_) {
        one = OneCharacter(whole, length, out + written);
    } else if (decode_) {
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
        // Still cut, as when a block holds a single byte: the longer beginning is held again,
        // nothing is written and all the bytes taken count as used.
        std::memcpy(carry_, whole, length);
        carrySize_ = length;
        return taken;
    }
    carrySize_ = 0;
    // The character began in an earlier block, so its place is held bytes before this one. With
    // one byte held and the block at offset 2, the place is 1. The held bytes are also taken off
    // the result, which counts bytes of `in` only.
    if (one.stop != TUtf8Stop::Done)
        return Untranslatable({offset - held, one.stop, one.character}, whole, length) - held;
    written += one.written;
    // A three-byte character with one byte held used two bytes of this block.
    return one.read - held;
}

std::size_t TTranscoder::Run(const std::uint8_t* in, std::size_t size, std::uint64_t offset, std::uint8_t* out) {
    if (wide_)
        return RunCharacters(in, size, offset, out);
    std::size_t i = 0, o = 0;
    if (from_.IsCodePage() && to_.IsCodePage()) {
        for (; i < size; ++i) {
            const std::uint16_t b = direct_[in[i]];
            if (b < 0x100) {
                out[o++] = static_cast<std::uint8_t>(b);
            } else {
                const bool none = b == kNoSourceCharacter;
                // Noted before the call, since Untranslatable may throw and Convert then needs the
                // length of the output written so far.
                runWritten_ = o;
                Untranslatable({offset + i, none ? TUtf8Stop::NoCharacter : TUtf8Stop::Unmappable,
                                none ? char32_t{in[i]} : char32_t{(*from_.mapping)[in[i]]}},
                               in + i, size - i);
            }
        }
        return o;
    }
    while (i < size) {
        // Two code pages have returned above, so encode_ means code page to UTF-8, decode_ means
        // UTF-8 to code page, and neither means UTF-8 to UTF-8, which is still checked while
        // copied.
        TUtf8Step step = encode_   ? kernel_.encode(*encode_, in + i, size - i, out + o)
                         : decode_ ? kernel_.decode(*decode_, in + i, size - i, out + o)
                                   : CopyValidUtf8(in + i, size - i, out + o);
        // The step stopped at this byte, and it is the byte itself that the place has to report.
        // This must come before i moves on.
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
        // In Count mode this steps over the character and the loop starts the kernel again behind
        // it; in Stop mode it throws.
        i += Untranslatable({offset + i, step.stop, step.character}, in + i, size - i);
    }
    return o;
}

int TTranscoder::ReadOne(const std::uint8_t* in, std::size_t size, char32_t& c) const {
    if (from_.IsWide())
        return DecodeOneWide(from_.wide, in, size, c);
    if (from_.IsUtf8())
        return DecodeOneUtf8(in, size, c);
    c = (*from_.mapping)[in[0]];
    // A byte below 0x80 counts as a character whatever its mapping holds. The byte is read without
    // a look at size, so the caller must pass at least one.
    if (in[0] >= 0x80 && c == kNoCharacter)
        return -2;
    return 1;
}

std::size_t TTranscoder::WriteOne(char32_t c, std::uint8_t* out) const {
    if (to_.IsWide())
        return EncodeOneWide(to_.wide, c, out);
    if (to_.IsUtf8())
        return EncodeOneUtf8(c, out);
    // byteOf is indexed by 16-bit values, so characters above U+FFFF are turned away before the
    // lookup.
    const std::uint16_t b = c < 0x10000 ? decode_->byteOf[c] : TUtf8DecodeTable::kNone;
    if (b == TUtf8DecodeTable::kNone)
        return 0;
    out[0] = static_cast<std::uint8_t>(b);
    return 1;
}

TUtf8Step TTranscoder::OneCharacter(const std::uint8_t* in, std::size_t size, std::uint8_t* out) const {
    TUtf8Step step;
    char32_t c = 0;
    const int length = ReadOne(in, size, c);
    if (length <= 0) {
        // Turns ReadOne's codes into stops: 0 is cut, -1 invalid and -2 a byte without a
        // character. In these cases nothing is written.
        step.stop = length == 0 ? TUtf8Stop::Incomplete : length == -1 ? TUtf8Stop::Invalid : TUtf8Stop::NoCharacter;
        step.character = in[0];
        return step;
    }
    step.written = WriteOne(c, out);
    if (step.written == 0) {
        step.stop = TUtf8Stop::Unmappable;
        step.character = c;
        return step;
    }
    step.read = static_cast<std::size_t>(length);
    return step;
}

// The character loop, made once for each pair of forms so that reading and writing a character
// are inlined: a side's form is fixed for the whole input.
template <typename TRead, typename TWrite>
std::size_t TTranscoder::RunCharactersBetween(TRead read, TWrite write, const std::uint8_t* in, std::size_t size,
                                              std::uint64_t offset, std::uint8_t* out) {
    std::size_t i = 0, o = 0;
    while (i < size) {
        char32_t c = 0;
        const int length = read(in + i, size - i, c);
        if (length > 0) {
            // A writer's 0 means the target has no byte for c. Nothing was written then, so o
            // stays and the next character takes the same room.
            if (const std::size_t n = write(c, out + o)) {
                i += static_cast<std::size_t>(length), o += n;
                continue;
            }
            i += Untranslatable({offset + i, TUtf8Stop::Unmappable, c}, in + i, size - i);
        } else if (length == 0) {
            carrySize_ = size - i;  // at most three bytes: four make a whole character
            std::memcpy(carry_, in + i, carrySize_);
            break;
        } else {
            // Only the code page reader gives -2, so for a Unicode source a negative length is
            // reported as Invalid and throws in both modes.
            const bool none = length == -2;
            i += Untranslatable({offset + i, none ? TUtf8Stop::NoCharacter : TUtf8Stop::Invalid, in[i]}, in + i,
                                size - i);
        }
    }
    return o;
}

template <typename TRead>
std::size_t TTranscoder::RunCharactersFrom(TRead read, const std::uint8_t* in, std::size_t size, std::uint64_t offset,
                                           std::uint8_t* out) {
    // The target's form is settled here and the source's in RunCharacters, so the two choices are
    // made once per run and not for each character.
    if (to_.IsCodePage()) {
        const TUtf8DecodeTable& table = *decode_;
        return RunCharactersBetween(
            read,
            [&table](char32_t c, std::uint8_t* at) -> std::size_t {
                const std::uint16_t b = c < 0x10000 ? table.byteOf[c] : TUtf8DecodeTable::kNone;
                if (b == TUtf8DecodeTable::kNone)
                    return 0;
                *at = static_cast<std::uint8_t>(b);
                return 1;
            },
            in, size, offset, out);
    }
    if (to_.IsUtf8())
        return RunCharactersBetween(read, TWriteUtf8{}, in, size, offset, out);
    // Each form a constant of its own loop.
    if (to_.wide == kUtf16Le)
        return RunCharactersBetween(read, TWriteWide<kUtf16Le>{}, in, size, offset, out);
    if (to_.wide == kUtf16Be)
        return RunCharactersBetween(read, TWriteWide<kUtf16Be>{}, in, size, offset, out);
    if (to_.wide == kUtf32Le)
        return RunCharactersBetween(read, TWriteWide<kUtf32Le>{}, in, size, offset, out);
    return RunCharactersBetween(read, TWriteWide<kUtf32Be>{}, in, size, offset, out);
}

std::size_t TTranscoder::RunCharacters(const std::uint8_t* in, std::size_t size, std::uint64_t offset,
                                       std::uint8_t* out) {
    if (from_.IsCodePage()) {
        const TByteMapping& mapping = *from_.mapping;
        return RunCharactersFrom(
            [&mapping](const std::uint8_t* at, std::size_t, char32_t& c) {
                // A code page character is one byte long, so this reader never returns 0 and
                // nothing of such a source is ever held in carry_.
                c = mapping[*at];
                return *at >= 0x80 && c == kNoCharacter ? -2 : 1;
            },
            in, size, offset, out);
    }
    if (from_.IsUtf8())
        return RunCharactersFrom(TReadUtf8{}, in, size, offset, out);
    if (from_.wide == kUtf16Le)
        return RunCharactersFrom(TReadWide<kUtf16Le>{}, in, size, offset, out);
    if (from_.wide == kUtf16Be)
        return RunCharactersFrom(TReadWide<kUtf16Be>{}, in, size, offset, out);
    if (from_.wide == kUtf32Le)
        return RunCharactersFrom(TReadWide<kUtf32Le>{}, in, size, offset, out);
    return RunCharactersFrom(TReadWide<kUtf32Be>{}, in, size, offset, out);
}

std::size_t TTranscoder::Finish(std::uint8_t* out) {
    // An input without any block still gets the target's mark.
    const std::size_t o = started_ ? 0 : Start(out);
    // Held bytes can no longer be completed, be they a cut character or part of a mark. Thrown
    // directly, so Count mode stops here too; with 10 bytes read and 2 held, the place is offset
    // 8.
    if (carrySize_ > 0)
        throw ETranscodeError({offset_ - carrySize_, TUtf8Stop::Invalid, 0});
    return o;
}

}  // namespace glyphmill
