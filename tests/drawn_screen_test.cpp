// Screens drawn in pseudo-graphics (DOS read-me files, menus, game screens) in every code page that
// can draw them: the detection names the code page whose box drawing it is, so that `--from auto`
// converts them right or leaves them as not sure, never wrong. The reference is glibc iconv.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutoSource.h"
#include "Detect.h"
#include "InspectSupport.h"

namespace {

using namespace glyphmill;
using glyphmill::test::Encode;
using glyphmill::test::Iconv;

// A DOS menu screen: a framed title, three lines of prose and a table (which was read as KOI8-R).
const std::string kMenuScreen =
    "╔═══════════════════════════════════════╗\n"
    "║ ГЛАВНОЕ МЕНЮ                          ║\n"
    "╚═══════════════════════════════════════╝\n"
    "Добро пожаловать в игру.\n"
    "Выберите пункт меню.\n"
    "Нажмите Enter.\n"
    "┌───────────────────┬───────────────────┐\n"
    "│ F1                │ Помощь            │\n"
    "└───────────────────┴───────────────────┘\n";

// The parts the screens below are made of.
const std::string kTitle = "╔═══════════════════════╗\n║  ПЕРЕВОД ИГРЫ ВЕРСИЯ 2 ║\n╚═══════════════════════╝\n";
const std::string kMenu =
    "╔════════════════════╗\n"
    "║ 1. Новая игра      ║\n"
    "║ 2. Загрузить       ║\n"
    "╠════════════════════╣\n"
    "║ 3. Выход           ║\n"
    "╚════════════════════╝\n";
const std::string kTable =
    "┌──────────┬────────┬──────┐\n"
    "│ Файл     │ Размер │ Дата │\n"
    "├──────────┼────────┼──────┤\n"
    "│ GAME.EXE │ 123456 │ 1997 │\n"
    "│ шрифт    │ 4096   │ 1998 │\n"
    "└──────────┴────────┴──────┘\n";
const std::string kBar = "Загрузка: ████████████░░░░░░░░ 60%\n░░░░▒▒▒▒▓▓▓▓████\n";
const std::string kRule = "────────────────────────────────────────\n";
const std::string kProse =
    "Перед установкой русификатора сохраните оригинальные файлы игры в отдельной папке.\n"
    "Программа заменит шрифты и тексты диалогов, после чего игру можно запускать как обычно.\n";
const std::string kUkrainianProse = "Перед встановленням збережіть усі файли гри в окремій теці.\n"
                                    "Програма замінить шрифти і тексти діалогів, після чого гру можна запускати.\n";

// The code pages that have box drawing, by their keys.
const std::array<const char*, 5> kDrawingPages = {"cp866", "koi8-r", "koi8-u", "cp1125", "cp855"};

// What `--from auto --to utf8` does with the bytes: the text it converts them to, or none where it
// leaves them as they are.
std::optional<std::string> AutoToUtf8(const std::vector<std::uint8_t>& bytes) {
    const TDetection d = DetectBytes(bytes);
    const TAutoSource source = AutoSourceOf(d, TEncodingId::Utf8, bytes);
    if (!source.from)
        return std::nullopt;
    if (EncodingOf(*source.from).kind != TEncodingKind::CodePage)
        return "(as " + std::string(EncodingOf(*source.from).name) + ")";
    const auto utf8 = Iconv(std::string(bytes.begin(), bytes.end()), "UTF-8",
                            std::string(EncodingOf(*source.from).iconvName).c_str());
    return std::string(utf8.begin(), utf8.end());
}

TEST(DrawnScreens, AMenuScreenIsDos866AndConvertsRight) {
    const auto bytes = Encode(kMenuScreen, TLayout::Dos866);
    const TDetection d = DetectBytes(bytes);
    ASSERT_EQ(d.content, TContent::Text);
    EXPECT_EQ(d.Layout(), TLayout::Dos866) << d.DisplayName();
    EXPECT_GT(d.confidence, 0.99) << d.DisplayName();
    EXPECT_EQ(AutoToUtf8(bytes), kMenuScreen) << d.DisplayName();
}

// Every screen in every code page that can draw it: converted to the very same text.
TEST(DrawnScreens, AreConvertedRightInEveryCodePageThatDrawsThem) {
    const std::vector<std::pair<const char*, std::string>> screens = {
        {"the issue's menu", kMenuScreen},
        {"a title over prose", kTitle + kProse},
        {"a menu alone", kMenu},
        {"a table alone", kTable},
        {"a title, a rule and a bar", kTitle + kRule + kBar},
        {"prose between rules", kRule + kProse + kRule},
        {"everything", kTitle + kProse + kMenu + kTable + kBar},
        {"a title and one line", kTitle + "Нажмите любую клавишу.\n"},
        {"DOS line ends", "╔════════╗\r\n║ ВЫХОД  ║\r\n╚════════╝\r\nНажмите любую клавишу.\r\n"},
    };
    for (const char* key : kDrawingPages) {
        const TLayout page = *EncodingOfKey(key);
        for (const auto& [what, screen] : screens) {
            const auto bytes = Encode(screen, page);
            EXPECT_EQ(AutoToUtf8(bytes), screen) << key << ", " << what << ": " << DetectBytes(bytes).DisplayName();
        }
    }
    // Ukrainian prose, in the code pages that write it.
    for (const char* key : {"koi8-u", "cp1125"}) {
        const std::string screen = kTitle + kUkrainianProse + kTable;
        const auto bytes = Encode(screen, *EncodingOfKey(key));
        EXPECT_EQ(AutoToUtf8(bytes), screen) << key << ": " << DetectBytes(bytes).DisplayName();
    }
}

// Drawing without a letter is named by a code page whose drawing it is (several draw alike: DOS 866,
// CP1125 and CP855 put ═ at the same byte), or left as not sure; never read as letters.
TEST(DrawnScreens, DrawingAloneIsNamedByTheCodePagesThatDrawIt) {
    const std::string frame = "╔═══╗\n║   ║\n╚═══╝\n";
    const std::string bar = "░░░░▒▒▒▒▓▓▓▓████\n";
    const std::string grid = "┌───┬───┐\n│   │   │\n└───┴───┘\n";
    // KOI8-R's ═ is the no-break space of Windows-1251 and ISO-8859-5: a long line of it is drawn.
    std::string rule;
    for (int i = 0; i < 40; ++i)
        rule += "═";
    rule += "\n";
    for (const char* key : kDrawingPages) {
        const TLayout page = *EncodingOfKey(key);
        for (const std::string& drawing : {frame, bar, grid, rule, frame + grid + bar}) {
            const auto bytes = Encode(drawing, page);
            const TDetection d = DetectBytes(bytes);
            ASSERT_EQ(d.content, TContent::Text) << key;
            EXPECT_TRUE(d.Includes(page)) << key << ": " << drawing << " as " << d.DisplayName();
            const auto converted = AutoToUtf8(bytes);
            EXPECT_TRUE(!converted || *converted == drawing) << key << ": " << drawing << " as " << d.DisplayName();
        }
    }
}

// Runs of one byte in text that draws nothing are not a screen, though another code page draws with
// those bytes: Windows-1251's "ООО" is DOS 866's ╬╬╬, KOI8-R's "Мммм" its "э═══", a run of no-break
// spaces in Windows-1251 or ISO-8859-5 KOI8-R's ═══, and a Windows-1251 text in capitals is all box
// drawing to DOS 866 (a rule of dashes under it makes it look drawn).
TEST(DrawnScreens, RunsInTextThatDrawsNothingStayLetters) {
    const std::string nbsp = "\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0";
    const std::string text = "Он сказал, что заказ отправлен в пятницу.\nООО \"Ромашка\", тел. 123-45-67\n"
                             "———————————\nМммм, вкусно!\n";
    for (const std::string& padded : {nbsp + "Да.\n" + nbsp + "Нет.\n", "Итого" + nbsp + nbsp + "5\n"})
        for (const char* key : {"cp1251", "iso-8859-5", "koi8-r", "cp866"}) {
            const auto bytes = Encode(padded, *EncodingOfKey(key));
            EXPECT_EQ(AutoToUtf8(bytes), padded) << key << ": " << DetectBytes(bytes).DisplayName();
        }
    for (const char* key : {"cp1251", "koi8-r", "cp866", "mac-cyrillic", "iso-8859-5"}) {
        std::string inPage = text;
        if (std::string(key) != "cp1251" && std::string(key) != "mac-cyrillic")
            for (std::size_t at = inPage.find("—"); at != std::string::npos; at = inPage.find("—"))
                inPage.replace(at, std::string("—").size(), "-");
        const auto bytes = Encode(inPage, *EncodingOfKey(key));
        EXPECT_EQ(AutoToUtf8(bytes), inPage) << key << ": " << DetectBytes(bytes).DisplayName();
    }
    for (const std::string capitals : {"ВНИМАНИЕ! НЕ ВЫКЛЮЧАЙТЕ КОМПЬЮТЕР\nДО ОКОНЧАНИЯ УСТАНОВКИ ИГРЫ\n"
                                       "СОХРАНИТЕ ВСЕ ФАЙЛЫ\n————————————————\n",
                                       "————————\nЗАГРУЗКА\nИГРА\nВЫХОД\n————————\n",
                                       "ЗАЩИТА ОТ КОПИРОВАНИЯ СНЯТА\nБАЗА ДАННЫХ ЗАГРУЖЕНА\n——————\n"}) {
        const auto bytes = Encode(capitals, TLayout::Win1251);
        EXPECT_EQ(AutoToUtf8(bytes), capitals) << DetectBytes(bytes).DisplayName();
    }
}

}  // namespace
