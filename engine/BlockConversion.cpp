// One input's conversion block by block: the byte table in place, or the transcoder with the
// game layouts' rules and the byte options on the 8-bit side (see BlockConversion.h).
#include "BlockConversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>

#include "ConvertByte.h"
#include "Encodings.h"

namespace glyphmill {

namespace {

// The byte options without any code page conversion: what acts on the 8-bit side.
TConvertOptions ByteOptionsOf(TConvertOptions options) {
    options.CodePage = cpNone;
    options.From.reset();
    options.To.reset();
    return options;
}

bool AnyByteOption(const TConvertOptions& o) {
    return o.FargusToDos || o.FoldYo || o.DosToFargus || o.RusToDos || o.RusToFargus || o.ReplaceEnabled;
}

// The bytes at or above 0x80, eight at a time: the count must not cost the conversion's speed.
// Each byte's top bit is summed in its own lane of a word (no popcount: built for any x86-64, that
// is a library call per word, a quarter of a conversion's time), the lanes added up every 255
// words, before one could overflow.
std::uint64_t HighBytes(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t kLow = 0x0101010101010101ULL;
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
    std::uint64_t count = 0;
    std::size_t i = 0;
    while (i + 8 <= size) {
        std::uint64_t lanes = 0;
        for (int words = 0; words < 255 && i + 8 <= size; ++words, i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            lanes += (word >> 7) & kLow;
        }
        const std::uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
        count += (pairs * 0x0001000100010001ULL) >> 48;
    }
    for (; i < size; ++i)
        count += data[i] >> 7;
    return count;
}

const TEncoding& PageOf(const TEncoding& encoding) {
    return encoding.kind == TEncodingKind::GameLayout ? EncodingOf(encoding.base) : encoding;
}

// A Unicode entry of the registry as the transcoder takes it.
TTextEncoding UnicodeFormOf(const TEncoding& encoding) {
    if (encoding.unitSize == 1)
        return encoding.byteOrderMark ? TTextEncoding::Utf8WithBom() : TTextEncoding::Utf8();
    return TTextEncoding::Wide({encoding.unitSize, encoding.bigEndian}, encoding.byteOrderMark);
}

// How a source's bytes make characters, for the lines and columns of a failure.
TTextUnits UnitsOf(const TEncoding& source) {
    if (source.kind != TEncodingKind::Unicode)
        return {};
    if (source.unitSize == 1)
        return {true, std::nullopt};
    return {false, TWideForm{source.unitSize, source.bigEndian}};
}

// Both the same Unicode form, with or without the mark: only the mark changes.
bool SameUnicodeForm(const TEncoding& a, const TEncoding& b) {
    return a.kind == TEncodingKind::Unicode && b.kind == TEncodingKind::Unicode && a.unitSize == b.unitSize &&
           a.bigEndian == b.bigEndian;
}

}  // namespace

// The transcoder between the two encodings' code pages, with the layouts' rules around it: a
// layout's text is its code page's after its rule (the moved letters back in their places: what
// FargusToDos and RusToDos do); a layout target is written in its code page, where the bytes the
// layout gives to moved letters hold nothing, and then the rule moves the letters. ASCII stays.
class TBlockConversion::TTranscoding {
public:
    TTranscoding(const TEncoding& from, const TEncoding& to, TTranscoder::TMode mode)
        : from_(from), to_(to), sourceRule_(from.kind == TEncodingKind::GameLayout),
          targetRule_(to.kind == TEncodingKind::GameLayout) {
        for (int b = 0; b < 256; ++b)
            pre_[b] = post_[b] = static_cast<std::uint8_t>(b);
        for (const TByteMove& move : from.moves)
            if (move.from >= 0x80)
                for (int i = 0; i < move.count; ++i)
                    pre_[move.from + i] = static_cast<std::uint8_t>(move.to + i);
        if (to.kind != TEncodingKind::Unicode)
            targetPage_ = *PageOf(to).mapping;
        // A letter moved to an ASCII byte (RUS writes Х as X) is written there too; the ASCII
        // byte keeps its own character as well.
        for (const TByteMove& move : to.moves)
            for (int i = 0; i < move.count; ++i) {
                post_[move.to + i] = static_cast<std::uint8_t>(move.from + i);
                if (move.from >= 0x80)
                    targetPage_[move.from + i] = kNoCharacter;
            }
        // A letter moved to an ASCII byte is read as that letter only beside the layout's letters
        // (RUS's X in "ХОД" is Х, in "X-COM" X).
        for (const TByteMove& move : from.moves)
            if (move.from < 0x80 && move.count == 1) {
                asciiLetter_ = move.from;
                asciiLetterAs_ = move.to;
                for (int b = 0; b < 256; ++b) {
                    const char16_t c = (*PageOf(from).mapping)[pre_[b]];
                    cyrillic_[b] = b >= 0x80 && c >= 0x400 && c < 0x500;
                    latin_[b] = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
                }
            }
        // A byte that one move gives away and another fills keeps the letter it receives.
        for (const TByteMove& move : to.moves)
            if (move.from >= 0x80)
                for (int i = 0; i < move.count; ++i)
                    targetPage_[move.to + i] = (*PageOf(to).mapping)[move.to + i];
        const TTextEncoding source = from.kind == TEncodingKind::Unicode
                                         ? UnicodeFormOf(from)
                                         : TTextEncoding::CodePage(*PageOf(from).mapping);
        const TTextEncoding target =
            to.kind != TEncodingKind::Unicode ? TTextEncoding::CodePage(targetPage_) : UnicodeFormOf(to);
        transcoder_ = std::make_unique<TTranscoder>(source, target, mode);
        // The most bytes the output takes for each byte read: into UTF-8, a code page's byte
        // becomes its character's bytes (the longest of its page), a UTF-16 unit at most 3 for 2;
        // into UTF-16 or UTF-32, an ASCII byte of UTF-8 or a code page's byte takes a whole unit.
        if (target.IsUtf8() && source.IsCodePage()) {
            for (const char16_t c : *source.mapping)
                if (c != kNoCharacter)
                    longest_ = std::max<std::uint64_t>(longest_, c < 0x80 ? 1 : c < 0x800 ? 2 : 3);
        } else if (target.IsUtf8() && source.IsWide()) {
            longest_ = 2;
        } else if (target.IsWide()) {
            longest_ = target.wide.unitSize;
        }
        // and before the first, the target's byte order mark
        if (target.kind == TTextEncoding::TKind::Utf8WithBom)
            start_ = 3;
        else if (target.IsWide() && target.wideMark)
            start_ = target.wide.unitSize;
    }

    // The bytes of ё, Ё, е and Е on the side the byte options act on: the source's, as its
    // layout's rule left them (in its code page), or, from Unicode, the target's as written.
    TYoBytes EightBitYo() const {
        const auto byteOf = [this](char16_t letter) -> std::uint16_t {
            for (int b = 0x80; b < 256; ++b) {
                if (from_.kind != TEncodingKind::Unicode) {
                    if ((*PageOf(from_).mapping)[b] == letter)
                        return static_cast<std::uint16_t>(b);
                } else if (to_.kind != TEncodingKind::Unicode && targetPage_[b] == letter) {
                    return post_[b];
                }
            }
            return kNoYoByte;
        };
        return {byteOf(u'ё'), byteOf(u'Ё'), byteOf(u'е'), byteOf(u'Е')};
    }

    // The source's letter moved to an ASCII byte, read as it where a letter of the layout stands
    // beside it and no Latin letter does; previous_ is the byte before the block (0 at the
    // start). One that ends the block is left as it is and held (true) until the next block
    // comes, or, `last`, the input's end, where the byte before it decides.
    bool ReadAsciiLetter(std::uint8_t* data, std::size_t size, bool last) {
        for (std::uint8_t* p = data;
             (p = static_cast<std::uint8_t*>(std::memchr(p, *asciiLetter_, static_cast<std::size_t>(data + size - p))));
             ++p) {
            const bool hasAfter = p + 1 < data + size;
            if (!hasAfter && !last) {
                if (size > 1)
                    previous_ = p[-1];
                return true;  // held for the next block
            }
            const std::uint8_t before = p > data ? p[-1] : previous_;
            const std::uint8_t after = hasAfter ? p[1] : 0;
            if ((cyrillic_[before] || cyrillic_[after]) && !latin_[before] && !latin_[after])
                *p = asciiLetterAs_;
        }
        if (size > 0)
            previous_ = data[size - 1];
        return false;
    }

    const TEncoding& from_;
    const TEncoding& to_;
    const bool sourceRule_, targetRule_;
    std::optional<std::uint8_t> asciiLetter_;
    std::uint8_t asciiLetterAs_ = 0, previous_ = 0;
    bool letterHeld_ = false;  // the input's last byte so far is that letter, not yet read
    std::array<bool, 256> cyrillic_{}, latin_{};
    std::array<std::uint8_t, 256> pre_{}, post_{};
    TByteMapping targetPage_{};
    std::unique_ptr<TTranscoder> transcoder_;
    std::unique_ptr<std::uint8_t[]> out_;
    std::size_t room_ = 0;
    bool byteOptions_ = false;
    // The output's most bytes for each byte read, and before the first (a byte order mark).
    std::uint64_t longest_ = 1;
    std::uint64_t start_ = 0;

    std::uint8_t* Room(std::size_t size) {
        const std::size_t needed = TTranscoder::OutputRoom(size);
        if (needed > room_) {
            out_ = std::make_unique_for_overwrite<std::uint8_t[]>(needed);
            room_ = needed;
        }
        return out_.get();
    }
};

TBlockConversion::TBlockConversion(const TConvertOptions& options, TByteTable& table, TReread reread)
    : table_(table), reread_(std::move(reread)) {
    if (options.Transcodes()) {
        // Without a reread the input streams past and is written as it converts: the first
        // place that does not convert ends it, as iconv ends.
        transcoder_ = std::make_unique<TTranscoding>(EncodingOf(*options.From), EncodingOf(*options.To),
                                                     reread_ ? TTranscoder::TMode::Count : TTranscoder::TMode::Stop);
        transcoder_->byteOptions_ = AnyByteOption(options);
        // The fold of ё and Ё acts on the letters of the 8-bit side's own code page.
        table_.Update(ByteOptionsOf(options), transcoder_->EightBitYo());
        if (!reread_)
            follower_ = std::make_unique<TPlaceFinder>(std::vector<std::uint64_t>{},
                                                       UnitsOf(EncodingOf(*options.From)), true);
    } else {
        table_.Update(options);
    }
}

TBlockConversion::~TBlockConversion() = default;

std::uint64_t TBlockConversion::OutputBound(std::uint64_t size) const {
    if (!transcoder_)
        return size;
    // Saturated: a size near the largest is no size any disk can give.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (size > (most - transcoder_->start_) / transcoder_->longest_)
        return most;
    return size * transcoder_->longest_ + transcoder_->start_;
}

void TBlockConversion::Update(const TConvertOptions& options) {
    if (!transcoder_)
        table_.Update(options);
}

std::span<const std::uint8_t> TBlockConversion::Convert(std::uint8_t* data, std::size_t size, std::uint64_t* changed) {
    if (!transcoder_) {
        if (changed)
            *changed += table_.ConvertCountingChanges(data, size);
        else
            table_.Convert(data, size);
        return {data, size};
    }
    TTranscoding& t = *transcoder_;
    // Between UTF-8 and a code page the bytes outside ASCII change; a UTF-16 or UTF-32 side
    // changes every byte; the same form with or without its mark changes the mark (see Finish).
    if (changed && !SameUnicodeForm(t.from_, t.to_))
        *changed += t.from_.unitSize > 1 || t.to_.unitSize > 1 ? size : HighBytes(data, size);
    const bool unicodeSource = t.from_.kind == TEncodingKind::Unicode;
    // The follower needs the block as read, should it fail: the rules below rewrite it in place.
    const bool rewrites = t.sourceRule_ || t.asciiLetter_ || (t.byteOptions_ && !unicodeSource);
    const std::uint8_t* asRead = data;
    if (follower_ && rewrites) {
        asRead_.resize(size);
        std::memcpy(asRead_.data(), data, size);
        asRead = asRead_.data();
    }
    // A source letter at an ASCII byte is read by the bytes beside it: one that ends the block
    // waits for the next.
    std::uint8_t* in = data;
    std::size_t inSize = size;
    if (t.asciiLetter_) {
        if (t.letterHeld_) {
            joined_.resize(size + 1);
            joined_[0] = *t.asciiLetter_;
            std::memcpy(joined_.data() + 1, data, size);
            in = joined_.data();
            inSize = size + 1;
        }
        t.letterHeld_ = t.ReadAsciiLetter(in, inSize, false);
        inSize -= t.letterHeld_;
    }
    std::uint8_t* out = t.Room(inSize);
    std::size_t n = 0;
    try {
        n = SourceToTarget(in, inSize, out);
    } catch (const ETranscodeError& e) {
        if (!follower_)
            Fail({e.place}, 1);
        // What converted before the place is the output, the place the failure told after it.
        n = e.written;
        follower_->Add(e.place.offset);
        follower_->Feed(heldBack_.data(), heldBack_.size());
        follower_->Feed(asRead, size);
        heldBack_.clear();
        try {
            Fail({e.place}, 1);
        } catch (const EConversionFailure& failure) {
            stopped_ = failure.what();
        }
    }
    if (follower_ && !stopped_) {
        // The place of a failure is worked out only when one comes: until then the follower
        // passes over the blocks a block at a time. The last three bytes are held back (a
        // character cut by the block's end fails where it starts).
        const std::size_t keep = std::min<std::size_t>(3, heldBack_.size() + size);
        std::array<std::uint8_t, 6> tail{};
        std::size_t tailSize = 0;
        if (size >= keep) {
            follower_->Skip(heldBack_.data(), heldBack_.size());
            follower_->Skip(asRead, size - keep);
            std::memcpy(tail.data(), asRead + size - keep, keep);
            tailSize = keep;
        } else {
            std::memcpy(tail.data(), heldBack_.data(), heldBack_.size());
            std::memcpy(tail.data() + heldBack_.size(), asRead, size);
            tailSize = heldBack_.size() + size;
            follower_->Skip(tail.data(), tailSize - keep);
            std::memmove(tail.data(), tail.data() + tailSize - keep, keep);
            tailSize = keep;
        }
        heldBack_.assign(tail.data(), tail.data() + tailSize);
    }
    TargetRules(out, n);
    in_ += size;
    out_ += n;
    return {out, n};
}

std::size_t TBlockConversion::SourceToTarget(std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    TTranscoding& t = *transcoder_;
    if (t.sourceRule_)
        for (std::size_t i = 0; i < size; ++i)
            in[i] = t.pre_[in[i]];
    if (t.byteOptions_ && t.from_.kind != TEncodingKind::Unicode)
        table_.Convert(in, size);
    return t.transcoder_->Convert(in, size, out);
}

void TBlockConversion::TargetRules(std::uint8_t* out, std::size_t n) {
    TTranscoding& t = *transcoder_;
    if (t.targetRule_)
        for (std::size_t i = 0; i < n; ++i)
            out[i] = t.post_[out[i]];
    if (t.byteOptions_ && t.from_.kind == TEncodingKind::Unicode && t.to_.kind != TEncodingKind::Unicode)
        table_.Convert(out, n);
}

std::span<const std::uint8_t> TBlockConversion::Finish(std::uint64_t* changed) {
    if (!transcoder_)
        return {};
    TTranscoding& t = *transcoder_;
    std::uint8_t* out = t.Room(8);
    std::size_t n = 0;
    try {
        // The letter held at the input's end, read by the byte before it alone.
        if (t.letterHeld_) {
            std::uint8_t letter = *t.asciiLetter_;
            t.ReadAsciiLetter(&letter, 1, true);
            t.letterHeld_ = false;
            n = SourceToTarget(&letter, 1, out);
            TargetRules(out, n);
        }
        const std::size_t end = t.transcoder_->Finish(out + n);
        TargetRules(out + n, end);
        n += end;
    } catch (const ETranscodeError& e) {
        if (follower_)
            follower_->Add(e.place.offset);
        Fail({e.place}, 1);
    }
    if (t.transcoder_->UntranslatableCount() > 0)
        Fail(t.transcoder_->FirstUntranslatable(), t.transcoder_->UntranslatableCount());
    // A Unicode form to itself changes only the byte order mark, written or dropped.
    out_ += n;
    if (changed && SameUnicodeForm(t.from_, t.to_))
        *changed += out_ > in_ ? out_ - in_ : in_ - out_;
    return {out, n};
}

std::vector<TTextPlace> TBlockConversion::PlacesOf(const std::vector<TUntranslatable>& places) {
    const TTextUnits units = UnitsOf(transcoder_->from_);
    if (follower_) {
        follower_->Feed(heldBack_.data(), heldBack_.size());
        heldBack_.clear();
        follower_->Feed(nullptr, 0);
        const auto& all = follower_->Places();
        if (all.size() < places.size())
            return std::vector<TTextPlace>(places.size());
        return {all.end() - static_cast<std::ptrdiff_t>(places.size()), all.end()};
    }
    std::vector<std::uint64_t> offsets;
    for (const TUntranslatable& place : places)
        offsets.push_back(place.offset);
    TPlaceFinder finder(offsets, units);
    if (reread_)
        reread_([&](const std::uint8_t* data, std::size_t size) {
            finder.Feed(data, size);
            return !finder.Done();
        });
    if (!finder.Done())
        finder.Feed(nullptr, 0);
    std::vector<TTextPlace> found = finder.Places();
    found.resize(places.size());
    return found;
}

void TBlockConversion::Fail(const std::vector<TUntranslatable>& places, std::uint64_t count) {
    const std::vector<TTextPlace> at = PlacesOf(places);
    std::string text;
    for (std::size_t i = 0; i < places.size() && i < kPlacesNamed; ++i) {
        const TUntranslatable& place = places[i];
        if (!text.empty())
            text += "; ";
        switch (place.reason) {
        case TUtf8Stop::Unmappable:
            text += DescribeUnmappable(at[i], place.character, transcoder_->to_.name);
            break;
        case TUtf8Stop::NoCharacter:
            text += DescribeNoCharacter(at[i], static_cast<std::uint8_t>(place.character), transcoder_->from_.name);
            break;
        default:
            text += DescribeInvalidUtf8(at[i], place.offset, transcoder_->from_.iconvName);
            break;
        }
    }
    if (count > places.size())
        text += " and " + std::to_string(count - places.size()) + " more";
    throw EConversionFailure(text);
}

}  // namespace glyphmill
