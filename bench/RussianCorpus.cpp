/*
 * Turns folders of gzip-packed manual pages into decoded strings for the benchmark. Each page
 * takes the same path: its name comes from a sorted list, zlib unpacks it, StripRoff removes the
 * markup line by line, and FromUtf8 decodes the bytes into code points. The Russian and Ukrainian
 * texts then pass through Reduce, which narrows them to a small character set; PageTexts leaves
 * that step out. The functions keep no state between calls apart from constant tables of names. A
 * page that cannot be opened or unpacked ends the whole call with an exception.
 */
#include "RussianCorpus.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <zlib.h>

namespace glyphmill::bench {

namespace {

// Reads pieces of 64 KiB until gzread gives 0 at the end of the data or a negative number on an
// error. The last result outlives the loop, so that the file is closed first and the failure
// thrown afterwards.
std::string ReadGzip(const std::string& path) {
    gzFile file = ::gzopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot open " + path);
    std::string text;
    char buffer[65536];
    int n = 0;
    while ((n = ::gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::gzclose(file);
    if (n < 0)
        throw std::runtime_error("cannot unpack " + path);
    return text;
}

// The roff special characters that stand for text.
const std::map<std::string, std::string>& SpecialCharacters() {
    // Built on the first call and shared afterwards. The keys are bare names, so \(em and \[em]
    // find the same entry.
    static const std::map<std::string, std::string> names = {
        {"em", "—"}, {"en", "–"}, {"aq", "'"},  {"dq", "\""}, {"lq", "“"}, {"rq", "”"}, {"Fo", "«"},
        {"Fc", "»"}, {"bu", "•"}, {"co", "©"},  {"ti", "~"},  {"ha", "^"}, {"rs", "\\"}, {"hy", "-"},
        {"mi", "-"}, {"pl", "+"}, {"->", "->"}, {"<-", "<-"}, {"oq", "'"}, {"cq", "'"},  {"ga", "`"},
        {"at", "@"}, {"sh", "#"}, {"Do", "$"},  {"ba", "|"},  {"br", "|"}, {"lB", "["},  {"rB", "]"},
        {"lC", "{"}, {"rC", "}"}, {"la", "<"},  {"ra", ">"},  {"sl", "/"}, {"eq", "="},  {"mu", "×"},
    };
    return names;
}

std::string Special(const std::string& name) {
    const auto& names = SpecialCharacters();
    if (const auto it = names.find(name); it != names.end())
        return it->second;
    // A name such as u0416 holds a code point in hex: 0416 becomes 0x416, the letter Ж, written as
    // UTF-8 because the stripping works on bytes.
    if (name.size() == 5 && name[0] == 'u') {
        const char32_t c = static_cast<char32_t>(std::stoul(name.substr(1), nullptr, 16));
        return ToUtf8(std::u32string(1, c));
    }
    return "";
}

// Skips an escape's argument: (xx, [name] or one character. Returns the argument.
std::string EscapeArgument(const std::string& line, std::size_t& i) {
    // On entry i stands just after the escape's letter, or on the bracket when StripEscapes has
    // stepped back to it; on return it stands after the argument.
    if (i >= line.size())
        return "";
    if (line[i] == '(') {
        std::string name = line.substr(i + 1, 2);
        // On a line cut short this leaves i past the end, which the comparisons with line.size()
        // in StripEscapes allow for.
        i += 3;
        return name;
    }
    if (line[i] == '[') {
        const std::size_t end = line.find(']', i);
        std::string name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        // Without a closing bracket the rest of the line is taken as the name.
        i = end == std::string::npos ? line.size() : end + 1;
        return name;
    }
    return std::string(1, line[i++]);
}

std::string StripEscapes(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= line.size())
            break;
        const char e = line[i++];
        switch (e) {
        case '"':  // comment to the end of the line
            return out;
        case 'f':
        case '*':
        case 'n':
        case 'F':
        case 'm':
        case 'M':
            // The argument is read just to move i past it: \fBword leaves word.
            EscapeArgument(line, i);
            break;
        case '(':
        case '[':
            // Steps back onto the bracket, by which EscapeArgument tells the two-character form
            // from the bracketed one.
            --i;
            out += Special(EscapeArgument(line, i));
            break;
        case 's':
            while (i < line.size() && (line[i] == '+' || line[i] == '-' || std::isdigit(static_cast<unsigned char>(line[i]))))
                ++i;
            break;
        case 'h':
        case 'v':
        case 'w':
        case 'l':
        case 'L':
        case 'o':
        case 'X':
            // A quoted argument goes together with its quotes, so \h'2n'x leaves x. With no
            // closing quote the rest of the line goes too.
            if (i < line.size() && line[i] == '\'') {
                const std::size_t end = line.find('\'', i + 1);
                i = end == std::string::npos ? line.size() : end + 1;
            }
            break;
        case 'e':
        case '\\':
            out += '\\';
            break;
        case '-':
            out += '-';
            break;
        case ' ':
        case '~':
        case '0':
            out += ' ';
            break;
        // These leave nothing behind, so the characters on both sides become neighbours: a\&b
        // gives ab.
        case '&':
        case ':':
        case '/':
        case ',':
        case '%':
        case '|':
        case '^':
        case 'c':
        case ')':
        case '{':
        case '}':
            break;
        default:
            out += e;
        }
    }
    return out;
}

// The text arguments of a macro line, quotes removed.
std::string MacroText(const std::string& args) {
    std::string out;
    for (const char c : args)
        if (c != '"')
            out += c;
    return out;
}

bool IsUkrainianLetter(char32_t c) {
    return c == U'і' || c == U'І' || c == U'ї' || c == U'Ї' || c == U'є' || c == U'Є' || c == U'ґ' || c == U'Ґ';
}

// Quotation marks and dashes that the code pages do not share become ASCII; anything that is
// neither ASCII nor a Russian letter (nor a Ukrainian one, for Ukrainian text) is dropped.
std::u32string Reduce(const std::u32string& text, bool ukrainian) {
    // The result can be longer than the text, since an ellipsis becomes three full stops, or
    // shorter, since a dropped character leaves no blank in its place.
    std::u32string out;
    for (const char32_t c : text) {
        // А to я is one run of code points, but Ё and ё lie outside it and need tests of their
        // own.
        if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё' ||
            (ukrainian && IsUkrainianLetter(c)))
            out += c;
        else if (c == U'«' || c == U'»' || c == U'“' || c == U'”' || c == U'„')
            out += U'"';
        else if (c == U'‘' || c == U'’' || c == U'‚' || c == 0x2BC)
            out += U'\'';
        else if (c == U'—' || c == U'–' || c == U'‐' || c == U'−')
            out += U'-';
        else if (c == U'…')
            out += U"...";
        else if (c == U'№')
            out += U'N';
        else if (c == 0xA0)
            out += U' ';
    }
    return out;
}

}  // namespace

// Two flags are carried from line to line, one for a macro definition and one for a table. The
// order of the tests matters: a table request in a definition's body is skipped with the body, and
// a definition inside a table is skipped with the table.
std::string StripRoff(const std::string& roff) {
    std::string text;
    bool inTable = false, inDefinition = false;
    std::size_t start = 0;
    while (start < roff.size()) {
        std::size_t end = roff.find('\n', start);
        // A last line without a newline runs to the end of the source; start then moves past the
        // size and ends the loop.
        if (end == std::string::npos)
            end = roff.size();
        const std::string line = roff.substr(start, end - start);
        start = end + 1;
        if (inDefinition) {
            inDefinition = line != "..";
            continue;
        }
        if (line.starts_with(".TS")) {
            inTable = true;
            continue;
        }
        if (line.starts_with(".TE")) {
            inTable = false;
            continue;
        }
        if (inTable)
            continue;
        if (line.starts_with(".de")) {
            inDefinition = true;
            continue;
        }
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            // In .SH NAME the blank is at 3, so the name is the two characters from 1, and the
            // text starts at 4. With no blank the whole rest of the line is the name.
            std::size_t nameEnd = line.find_first_of(" \t", 1);
            const std::string name = line.substr(1, nameEnd == std::string::npos ? std::string::npos : nameEnd - 1);
            static const char* const kTextMacros[] = {"SH", "SS", "B", "I", "BI", "BR", "IB", "IR", "RB", "RI", "SM", "SB"};
            const bool textMacro = std::any_of(std::begin(kTextMacros), std::end(kTextMacros),
                                               [&](const char* m) { return name == m; });
            // A heading without arguments falls through to the next branch and leaves an empty
            // line, as the paragraph macros do. Arguments given to those, such as the tag of .IP,
            // are dropped.
            if (textMacro && nameEnd != std::string::npos)
                text += StripEscapes(MacroText(line.substr(nameEnd + 1))) + "\n";
            else if (name == "PP" || name == "SH" || name == "SS" || name == "TP" || name == "IP" || name == "sp")
                text += "\n";
            continue;
        }
        text += StripEscapes(line) + "\n";
    }
    return text;
}

// The lead byte gives the length and the top bits. For Ж, D0 96, 0xD0 & 0x1F is 0x10, which
// shifted by six is 0x400; the low six bits of 0x96 add 0x16 and make 0x416.
std::u32string FromUtf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A stray continuation byte counts as one character with its own value, so i moves forward
        // on malformed input as well.
        std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += length;
    }
    return out;
}

// The size of the code point picks the number of bytes: an em dash, 0x2014, falls in the
// three-byte range and gives E2 80 94.
std::string ToUtf8(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// The pages of the folder, in name order.
std::vector<std::string> Pages(const char* folder) {
    std::vector<std::string> pages;
    // A missing folder gives an empty list, and the caller decides what that means: ManPageTexts
    // throws, the others return no texts.
    if (!std::filesystem::is_directory(folder))
        return pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".gz")
            pages.push_back(entry.path().string());
    // The directory iterator promises no order, and ManPageTexts splits the pages by position, so
    // without the sort a page could change halves between runs.
    std::sort(pages.begin(), pages.end());
    return pages;
}

}  // namespace

std::vector<std::u32string> ManPageTexts(THalf half) {
    const std::vector<std::string> pages = Pages(kManPagesFolder);
    if (pages.empty())
        throw std::runtime_error(std::string("no manual pages in ") + kManPagesFolder + " (install manpages-ru)");
    std::vector<std::u32string> texts;
    // Of five pages the model gets 0, 2 and 4, and the measurement 1 and 3.
    for (std::size_t i = half == THalf::Model ? 0 : 1; i < pages.size(); i += 2)
        texts.push_back(Reduce(FromUtf8(StripRoff(ReadGzip(pages[i]))), false));
    return texts;
}

std::vector<std::u32string> UkrainianTexts() {
    std::vector<std::u32string> texts;
    for (const std::string& page : Pages(kUkrainianPagesFolder))
        texts.push_back(Reduce(FromUtf8(StripRoff(ReadGzip(page))), true));
    return texts;
}

// Without Reduce, letters such as ä and ß, which it would drop, stay in the text.
std::vector<std::u32string> PageTexts(const char* folder) {
    std::vector<std::u32string> texts;
    for (const std::string& page : Pages(folder))
        texts.push_back(FromUtf8(StripRoff(ReadGzip(page))));
    return texts;
}

}  // namespace glyphmill::bench
