// The preview of a run: what the options do to each layout, the warnings, the lines as the user
// reads them, and agreement with a real run on random folders, without writing anything.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ConvertDirectory.h"
#include "InspectSupport.h"
#include "Posix.h"
#include "Preview.h"
#include "TestSupport.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;
using L = TLayout;

TBytes Text(const std::string& utf8) { return TBytes(utf8.begin(), utf8.end()); }

TFd OpenDir(const std::filesystem::path& path) { return TFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY)); }

TConvertOptions CodePage(TCodePageMode mode) {
    TConvertOptions options;
    options.CodePage = mode;
    return options;
}

TEST(ConversionPlan, KnowsWhichLayoutsTheOptionsConvertAndInto) {
    const auto with = [](auto change) {
        TConvertOptions options;
        change(options);
        return options;
    };
    // KOI8-U and CP1125 write the Russian letters as KOI8-R and DOS 866 do, and Ukrainian letters
    // besides, which only the Russian letters' tables leave as they are: they are a source or a
    // target only beside a layout that cannot write those (KOI8-R, DOS 866, the game layouts).
    const TLayout kKoi8u = *EncodingOfKey("koi8-u"), kCp1125 = *EncodingOfKey("cp1125");
    const struct {
        const char* what;
        TConvertOptions options;
        std::vector<TLayout> sources, targets;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"ё fold alone", with([](auto& o) { o.FoldYo = true; }), {}, {}},
        {"DOS to WIN", CodePage(cpDosToWin), {L::Dos866}, {L::Win1251}},
        {"DOS to KOI", CodePage(cpDosToKoi), {L::Dos866, kCp1125}, {L::Koi8r, kKoi8u}},
        {"WIN to DOS", CodePage(cpWinToDos), {L::Win1251}, {L::Dos866}},
        {"WIN to KOI", CodePage(cpWinToKoi), {L::Win1251}, {L::Koi8r}},
        {"KOI to WIN", CodePage(cpKoiToWin), {L::Koi8r}, {L::Win1251}},
        {"KOI to DOS", CodePage(cpKoiToDos), {L::Koi8r, kKoi8u}, {L::Dos866, kCp1125}},
        {"Fargus to DOS", with([](auto& o) { o.FargusToDos = true; }), {L::Fargus}, {L::Dos866, kCp1125}},
        {"DOS to Fargus", with([](auto& o) { o.DosToFargus = true; }), {L::Dos866, kCp1125}, {L::Fargus}},
        // The RUS rules keep Х as the Latin X, which Fargus reads alike.
        {"RUS to DOS", with([](auto& o) { o.RusToDos = true; }), {L::Rus}, {L::Dos866, L::Fargus, kCp1125}},
        {"RUS to Fargus", with([](auto& o) { o.RusToFargus = true; }), {L::Rus}, {L::Fargus}},
        // A DOS 866 Ё would become Х on the way: only Fargus is carried whole.
        {"Fargus to DOS, then DOS to WIN", with([](auto& o) { o.FargusToDos = true, o.CodePage = cpDosToWin; }),
         {L::Fargus}, {L::Win1251}},
        {"RUS to DOS, then DOS to KOI", with([](auto& o) { o.RusToDos = true, o.CodePage = cpDosToKoi; }),
         {L::Dos866, L::Rus, kCp1125}, {L::Koi8r, kKoi8u}},
    };
    for (const auto& c : cases) {
        const TConversionPlan plan(c.options);
        EXPECT_EQ(plan.Sources(), c.sources) << c.what;
        EXPECT_EQ(plan.Targets(), c.targets) << c.what;
    }
    EXPECT_EQ(TConversionPlan(CodePage(cpKoiToDos)).TargetOf(L::Koi8r), L::Dos866);
    EXPECT_FALSE(TConversionPlan(CodePage(cpKoiToDos)).TargetOf(L::Dos866).has_value());
}

class PreviewTest : public ::testing::Test {
protected:
    TTempDir dir;

    std::vector<TFilePreview> PreviewAll(const TConvertOptions& options, const TPreviewSettings& settings = {}) {
        const TFd folder = OpenDir(dir.Path());
        return PreviewFiles(folder.Get(), ListFiles(folder.Get()), TConversionPlan(options), settings);
    }
};

TEST_F(PreviewTest, WarnsWhereTheRunWouldDoHarm) {
    const std::string text = kRussianParagraph;
    WriteBytes(dir / "a-dos.txt", Encode(text, L::Dos866));
    WriteBytes(dir / "b-win.txt", Encode(text, L::Win1251));
    WriteBytes(dir / "c-koi.txt", Encode(text, L::Koi8r));
    WriteBytes(dir / "d-utf8.txt", Text(text));
    WriteBytes(dir / "e-ascii.txt", Text("plain text\n"));
    TBytes binary = RandomBytes(2048, 4);
    for (std::size_t i = 0; i < binary.size(); i += 3)
        binary[i] = 0;
    WriteBytes(dir / "f-binary.bin", binary);
    WriteBytes(dir / "g-readonly.txt", Encode(text, L::Dos866));
    std::filesystem::permissions(dir / "g-readonly.txt", std::filesystem::perms::owner_read);

    const auto files = PreviewAll(CodePage(cpDosToWin));
    ASSERT_EQ(files.size(), 7u);
    const struct {
        const char* now;
        std::vector<TWarning> warnings;
    } expected[] = {
        // The paragraph's Russian letters read alike in DOS 866 and CP1125, and in KOI8-R and KOI8-U.
        {"DOS 866 or CP1125", {}},
        {"Windows-1251", {TWarning::AlreadyTarget}},
        {"KOI8-R or KOI8-U", {TWarning::NotSource}},
        {"UTF-8", {TWarning::Utf8Corrupted}},
        {"ASCII", {TWarning::NothingToConvert}},
        {"binary", {TWarning::Binary}},
        {"DOS 866 or CP1125", {TWarning::WouldFail}},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].now.DisplayName(), expected[i].now) << files[i].name;
        EXPECT_EQ(files[i].warnings, expected[i].warnings) << files[i].name;
    }
    EXPECT_EQ(files[0].after.DisplayName(), "Windows-1251");
    EXPECT_EQ(files[6].failure, "the file is read-only");
    EXPECT_EQ(files[1].WarningsText(), "already in the target");
    EXPECT_EQ(SummaryLine(files), "7 files: 1 DOS 866, 1 already Windows-1251, 1 KOI8-R (not the source), 1 UTF-8, "
                                  "1 ASCII, 1 binary, 1 would fail \u2014 the run would garble 4");

    // KOI8-R to WIN: the DOS 866 files are no KOI8-R; a replacement that cannot parse fails all.
    auto options = CodePage(cpKoiToWin);
    EXPECT_EQ(PreviewAll(options)[0].warnings, std::vector<TWarning>{TWarning::NotSource});
    options.ReplaceEnabled = true;
    const auto failing = PreviewAll(options);
    EXPECT_TRUE(std::all_of(failing.begin(), failing.end(), [](const auto& f) { return f.Has(TWarning::WouldFail); }));
}

// A Ukrainian text's own letters count: the window's tables carry the Russian letters only, and a
// CP1125 or KOI8-U text holding і would keep it as a Windows-1251 ц. A Russian text that reads
// alike in both stays a source. A source's letters that its target cannot write at all are lost
// too: a Windows-1251 і becomes a KOI8-R Ё.
TEST_F(PreviewTest, WarnsOfATextWhoseUkrainianLettersTheRunWouldLeave) {
    const TLayout kKoi8u = *EncodingOfKey("koi8-u"), kCp1125 = *EncodingOfKey("cp1125");
    const std::string ukrainian = "Це український текст: їжак, євро, ґанок, місто і село. Привіт усім!\n";
    const struct {
        const char* what;
        TCodePageMode mode;
        TLayout layout;
        std::string text;
        std::vector<TWarning> warnings;
    } cases[] = {
        {"Ukrainian CP1125, DOS to WIN", cpDosToWin, kCp1125, ukrainian, {TWarning::NotSource}},
        {"Ukrainian KOI8-U, KOI to WIN", cpKoiToWin, kKoi8u, ukrainian, {TWarning::NotSource}},
        {"Russian CP1125, DOS to WIN", cpDosToWin, kCp1125, kRussianParagraph, {}},
        // KOI8-R writes no і: no table could carry it, and the run would lose it.
        {"Ukrainian CP1125, DOS to KOI", cpDosToKoi, kCp1125, ukrainian, {TWarning::LosesLetters}},
        {"Ukrainian Windows-1251, WIN to KOI", cpWinToKoi, L::Win1251, ukrainian, {TWarning::LosesLetters}},
        {"Ukrainian Windows-1251, WIN to DOS", cpWinToDos, L::Win1251, ukrainian, {TWarning::LosesLetters}},
        {"Russian Windows-1251, WIN to KOI", cpWinToKoi, L::Win1251, kRussianParagraph, {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        WriteBytes(dir / "a.txt", Encode(c.text, c.layout));
        const auto files = PreviewAll(CodePage(c.mode));
        ASSERT_EQ(files.size(), 1u) << c.what;
        EXPECT_EQ(files[0].warnings, c.warnings) << c.what << ": " << files[0].now.DisplayName();
    }
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The window's tables leave a sign's byte as it is where the target reads another sign, and its
// fold rewrites bytes 0xA8 and 0xB8 whatever the text's code page: the preview names each such
// sign with its count, as a warning of the file; what the table moves by design and the ё the fold
// is for are no such change.
TEST_F(PreviewTest, NamesTheSignsTheWindowsTableOrFoldWouldChange) {
    auto fold = [](TConvertOptions o) {
        o.FoldYo = true;
        return o;
    };
    const struct {
        const char* what;
        TConvertOptions options;
        TLayout layout;
        std::string text;
        std::vector<std::string> changes;
    } cases[] = {
        {"dashes and boxes, WIN to DOS", CodePage(cpWinToDos), L::Win1251,
         kRussianParagraph + "Итог — 5 – 7 — «цена» № 5…\n",
         {"2 \u00D7 '—' becomes 'Ч'", "1 \u00D7 '…' becomes 'Е'", "1 \u00D7 '–' becomes 'Ц'"}},
        {"boxes, DOS to WIN", CodePage(cpDosToWin), L::Dos866, kRussianParagraph + "╔═╗\n╚═╝\n",
         {"2 \u00D7 '═' becomes 'Н'", "1 \u00D7 '╗' becomes '»'", "1 \u00D7 '╝' becomes 'ј'", "1 \u00D7 '╚' becomes 'И'",
          "1 \u00D7 '╔' becomes 'Й'"}},
        {"letters only, DOS to WIN", CodePage(cpDosToWin), L::Dos866, kRussianParagraph, {}},
        {"the fold on a DOS text", fold(CodePage(cpNone)), L::Dos866, kRussianParagraph + "ёлки и Ёжик\n",
         {std::to_string(Count(kRussianParagraph + "ёлки и Ёжик\n", "и")) + " \u00D7 'и' becomes '┼'"}},
        {"the fold on a Windows text", fold(CodePage(cpWinToDos)), L::Win1251, kRussianParagraph + "ёлки и Ёжик\n", {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        WriteBytes(dir / "a.txt", Encode(c.text, c.layout));
        const auto files = PreviewAll(c.options);
        ASSERT_EQ(files.size(), 1u) << c.what;
        EXPECT_EQ(files[0].signChanges, c.changes) << c.what << ": " << files[0].now.DisplayName();
        // Shown with the file's warnings.
        for (const auto& change : c.changes)
            EXPECT_NE(files[0].WarningsText().find(change), std::string::npos) << c.what;
    }
}

TEST_F(PreviewTest, ShowsTheFirstLinesAsTheUserReadsThem) {
    const std::string text = "Первая строка\r\nВторая: Хорошо\n\x1b[1mТретья\n";
    WriteBytes(dir / "dos.txt", Encode(text, L::Dos866));
    WriteBytes(dir / "fargus.txt", Encode(text, L::Fargus));
    WriteBytes(dir / "rus.txt", Encode(text, L::Rus));
    WriteBytes(dir / "win.txt", Encode(text, L::Win1251));
    const std::vector<std::string> lines = {"Первая строка", "Вторая: Хорошо", "\u241b[1mТретья"};

    TPreviewSettings settings;
    settings.lines = 3;
    const auto files = PreviewAll(CodePage(cpDosToWin), settings);
    ASSERT_EQ(files.size(), 4u);
    for (const auto& file : files)
        EXPECT_EQ(file.linesBefore, lines) << file.name;
    EXPECT_EQ(files[0].linesAfter, lines) << "converted, and read in Windows-1251";
    EXPECT_NE(files[3].linesAfter[0], lines[0]) << "a Windows-1251 file garbled";

    settings.lines = 1;
    settings.lineBytes = 6;
    EXPECT_EQ(PreviewAll(CodePage(cpNone), settings)[0].linesBefore, std::vector<std::string>{"Первая"});
}

// A UTF-16 or UTF-32 file shows its characters, its mark not among them, under the name of its
// form.
TEST_F(PreviewTest, ShowsTheFirstLinesOfUtf16AndUtf32AsTheirCharacters) {
    const std::string text = "Первая строка\r\nВторая: 😀\n\x1b[1mТретья\n";
    std::vector<std::uint8_t> marked = {0xFF, 0xFE};
    const auto le = Iconv(text, "UTF-16LE");
    marked.insert(marked.end(), le.begin(), le.end());
    WriteBytes(dir / "a-utf16le.txt", marked);
    WriteBytes(dir / "b-utf16be.txt", Iconv(text, "UTF-16BE"));
    WriteBytes(dir / "c-utf32.txt", Iconv(text, "UTF-32"));
    TPreviewSettings settings;
    settings.lines = 3;
    const auto files = PreviewAll(CodePage(cpDosToWin), settings);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& file : files)
        EXPECT_EQ(file.linesBefore, (std::vector<std::string>{"Первая строка", "Вторая: 😀", "\u241b[1mТретья"}))
            << file.name;
    EXPECT_EQ(files[0].now.DisplayName(), "UTF-16LE with BOM");
    EXPECT_EQ(files[1].now.DisplayName(), "UTF-16BE");
    EXPECT_EQ(files[2].now.DisplayName(), "UTF-32LE with BOM");
}

TEST_F(PreviewTest, AsksTheNoteOfEachFile) {
    WriteBytes(dir / "a.txt", Encode(kRussianParagraph, L::Dos866));
    WriteBytes(dir / "b.txt", Encode(kRussianParagraph, L::Dos866));
    TPreviewSettings settings;
    settings.note = [](int, const std::string& name) {
        return name == "b.txt" ? std::string("converted already by the run of 1 May") : std::string();
    };
    const auto files = PreviewAll(CodePage(cpDosToWin), settings);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].WarningsText(), "");
    EXPECT_EQ(files[1].WarningsText(), "converted already by the run of 1 May");
}

TEST_F(PreviewTest, StopsBetweenFilesWhenAsked) {
    for (const char* name : {"a", "b", "c", "d"})
        WriteBytes(dir / name, Text("x"));
    const TFd folder = OpenDir(dir.Path());
    std::size_t asked = 0;
    const auto files = PreviewFiles(folder.Get(), ListFiles(folder.Get()), TConversionPlan({}), {},
                                    [&asked] { return ++asked > 4; });
    EXPECT_LT(files.size(), 4u);
}

// A random folder of texts in every layout, UTF-8, ASCII, binary, empty and read-only files.
void FillRandomFolder(const TTempDir& dir, std::mt19937& random) {
    const std::string text = kRussianParagraph + "Ёлка и ЁЖИК. " + kRussianParagraph;
    const int files = 12;
    for (int i = 0; i < files; ++i) {
        const std::string name = "file" + std::to_string(i);
        TBytes bytes;
        switch (random() % 6) {
        case 0:
        case 1: {
            TBytes one = Encode(text, kLayouts[random() % kLayoutCount]);
            const std::size_t copies = random() % 4 == 0 ? 300 : 1 + random() % 3;  // past one 256 KiB block
            for (std::size_t k = 0; k < copies; ++k)
                bytes.insert(bytes.end(), one.begin(), one.end());
            break;
        }
        case 2:
            bytes = RandomBytes(1 + random() % 5000, static_cast<unsigned>(random()));
            break;
        case 3:
            bytes = Text(text);
            break;
        case 4:
            bytes = Text("ASCII only, with X and A and B.\n");
            break;
        default:
            break;
        }
        WriteBytes(dir / name, bytes);
        if (random() % 8 == 0)
            std::filesystem::permissions(dir / name, std::filesystem::perms::owner_read);
    }
    // A scratch file left by a killed run: the preview must leave it too.
    WriteBytes(dir / (std::string(kScratchPrefix) + "0123456789abcdef"), Text("left over"));
}

TConvertOptions RandomOptions(std::mt19937& random) {
    TConvertOptions o;
    o.FargusToDos = random() % 3 == 0;
    o.FoldYo = random() % 3 == 0;
    o.DosToFargus = random() % 3 == 0;
    o.RusToDos = random() % 3 == 0;
    o.RusToFargus = random() % 3 == 0;
    o.ReplaceEnabled = random() % 3 == 0;
    // "2 5" parses only when a byte matches, so some files fail and others do not.
    const char* const numbers[] = {"65", "149", "240", "300", "2 5", "  88"};
    o.ReplaceFromText = numbers[random() % 4];
    o.ReplaceToText = numbers[random() % 6];
    o.CodePage = static_cast<TCodePageMode>(random() % 7);
    return o;
}

struct TStamp {
    TBytes bytes;
    std::int64_t mtime = 0;
    bool operator==(const TStamp&) const = default;
};

std::map<std::string, TStamp> Stamps(const std::filesystem::path& folder) {
    std::map<std::string, TStamp> stamps;
    for (const auto& name : NamesIn(folder)) {
        struct stat info {};
        ::stat((folder / name).c_str(), &info);
        stamps[name] = {ReadBytes(folder / name), info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec};
    }
    return stamps;
}

TEST(PreviewAgreement, ChangesExactlyTheBytesThatARealRunChanges) {
    std::mt19937 random(20260515);
    for (int round = 0; round < 12; ++round) {
        TTempDir dir;
        FillRandomFolder(dir, random);
        const TConvertOptions options = RandomOptions(random);
        const auto before = Stamps(dir.Path());

        const TFd folder = OpenDir(dir.Path());
        const auto names = ListFiles(folder.Get());
        const auto files = PreviewFiles(folder.Get(), names, TConversionPlan(options));
        ASSERT_EQ(files.size(), names.size());
        ASSERT_EQ(Stamps(dir.Path()), before) << "the preview wrote";

        TFakeHost host;
        host.folder = dir.Path().string();
        host.options = options;
        ConvertDirectory(host);
        std::size_t failing = 0;
        for (const auto& file : files) {
            const TBytes& original = before.at(file.name).bytes;
            const TBytes converted = ReadBytes(dir / file.name);
            ASSERT_EQ(converted.size(), original.size());
            std::size_t changed = 0;
            std::optional<std::uint64_t> first;
            for (std::size_t i = 0; i < original.size(); ++i)
                if (original[i] != converted[i]) {
                    ++changed;
                    if (!first && i < kDetectSampleSize)
                        first = i;
                }
            const bool fails = file.Has(TWarning::WouldFail);
            failing += fails;
            SCOPED_TRACE("round " + std::to_string(round) + ", " + file.name);
            if (fails) {
                EXPECT_EQ(changed, 0u) << "a file that fails is left as it was";
                continue;
            }
            EXPECT_EQ(file.changed, changed);
            EXPECT_EQ(file.firstChange, first);
            const std::size_t head = std::min(converted.size(), kDetectSampleSize);
            EXPECT_EQ(file.after, DetectBytes(std::span<const std::uint8_t>(converted.data(), head)));
        }
        EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "message Some problems 8(("),
                  static_cast<std::ptrdiff_t>(failing));
    }
}

}  // namespace
