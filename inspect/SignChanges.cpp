// The signs a window's byte conversion gives another meaning (see SignChanges.h).
#include "SignChanges.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "ConvertByte.h"
#include "Encodings.h"
#include "Posix.h"
#include "TextPlace.h"

namespace glyphmill {

namespace {

// The character a byte of the layout stands for, or none.
std::optional<char16_t> CharacterIn(TLayout layout, std::uint8_t byte) {
    return CharacterOf(EncodingOf(CodePageOf(layout)), ToDos866(layout, byte));
}

bool IsYo(char16_t c) { return c == u'ё' || c == u'Ё'; }
// Turns anything but ё into Е, so ask IsYo first.
char16_t Ye(char16_t yo) { return yo == u'ё' ? u'е' : u'Е'; }

// A byte with no character in the target is shown by its value, as "byte 0x98", so the warning
// still names what the reader will meet.
std::string Quoted(std::optional<char16_t> c, std::uint8_t byte) {
    if (!c) {
        char text[16];
        std::snprintf(text, sizeof text, "byte 0x%02X", byte);
        return text;
    }
    return "'" + Utf8Of(*c) + "'";
}

}  // namespace

// Asked before CountBytes, it spares the preview a read of the whole file. Transcoding or a set
// target rules the warnings out even with the fold on.
bool ChangesSigns(const TConvertOptions& options) {
    if (options.Transcodes() || options.To)
        return false;
    const TCodePageChoice* choice = ChoiceOf(options.CodePage);
    return options.FoldYo || (choice && choice->table);
}

std::vector<std::string> SignChanges(const TByteCounts& counts, const TConvertOptions& options,
                                     std::optional<TLayout> layout) {
    if (!ChangesSigns(options))
        return {};
    const TCodePageChoice* choice = ChoiceOf(options.CodePage);
    const bool table = choice && choice->table;
    // The table's own source wins over the detected layout. The fold alone has no source, so
    // without a detected layout there is nothing to read the bytes in and the list is empty.
    const std::optional<TLayout> source = table ? choice->from : layout;
    if (!source)
        return {};
    // With the fold alone the text stays in its layout, and only bytes the fold rewrites can
    // differ.
    const TLayout target = table ? *choice->to : *source;
    // The table and the fold alone: the other rules move the letters they are asked to.
    TConvertOptions own;
    own.FoldYo = options.FoldYo;
    own.CodePage = options.CodePage;
    // Converting each byte with and without the fold tells which of the two rules changed it.
    TConvertOptions unfolded = own;
    unfolded.FoldYo = false;
    struct TChange {
        std::uint64_t count;
        std::uint8_t byte;
        std::string text;
    };
    std::vector<TChange> changes;
    for (int b = 0x80; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (counts[byte] == 0)
            continue;
        const std::optional<char16_t> before = CharacterIn(*source, byte);
        if (!before)
            continue;
        const std::uint8_t out = ConvertByte(byte, own);
        const std::optional<char16_t> after = CharacterIn(target, out);
        // Characters are compared, not bytes: a byte that moves but still reads the same is no
        // change.
        if (after == before)
            continue;
        const std::uint8_t tableOnly = ConvertByte(byte, unfolded);
        // The fold made this change. In DOS 866 text 0xA8 is и: the fold gives 0xC5, the table
        // alone leaves 0xA8, and и is no ё, so "'и' becomes '┼'" is reported.
        if (tableOnly != out) {
            if (IsYo(*before) && after == Ye(*before))
                continue;  // what the fold is for
        } else if (tableOnly != byte || LetterOf(*source, byte) != 0) {
            // What the table moves it moves by design (№, the typographic quotes); a letter it
            // leaves as it is is the preview's "would lose letters".
            continue;
        }
        // Left here without the fold: a sign whose byte stayed put, such as the Windows-1251 em
        // dash 0x97, which DOS 866 reads as Ч.
        changes.push_back({counts[byte], byte,
                           std::to_string(counts[byte]) + " \u00D7 " + Quoted(before, byte) + " becomes " +
                               Quoted(after, out)});
    }
    // Equal counts keep the loop's order, lowest byte first.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TChange& a, const TChange& b) { return a.count > b.count; });
    std::vector<std::string> texts;
    for (auto& change : changes)
        texts.push_back(std::move(change.text));
    return texts;
}

TByteCounts CountBytes(int dirFd, const std::string& name) {
    TFd fd(OpenToRead(dirFd, name.c_str()));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), name);
    TByteCounts counts{};
    std::vector<std::uint8_t> block(std::size_t{1} << 16);
    // Only an empty read ends the loop, so a short block is counted and reading goes on.
    for (;;) {
        const std::size_t n = ReadUpTo(fd.Get(), block.data(), block.size());
        if (n == 0)
            break;
        for (std::size_t i = 0; i < n; ++i)
            ++counts[block[i]];
    }
    return counts;
}

}  // namespace glyphmill
