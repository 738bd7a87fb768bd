// The window in Russian: captions, tooltips, boxes and the About window translated under a Russian
// locale, the core's messages rebuilt in Russian with their numbers, and English left byte for byte.
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "CoreWords.h"
#include "DesignScale.h"
#include "PreviewWindow.h"
#include "QuestionBox.h"
#include "Translations.h"
#include "UiFixture.h"

namespace {

using namespace glyphmill::test;

// The fixture and the Translations tests hand this locale to TTranslations explicitly instead of
// taking the machine's own. The effect is tied to lifetime: texts looked up while such an object
// exists come out Russian, and after its destruction lookups give English again, which several
// tests use to see both languages within one process.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);

// A fresh pair of windows made while the Russian translation is installed, as at the program's start.
class RussianUiTest : public UiTest {
protected:
    // Held by pointer so that its start and end can be timed against the windows: made before them
    // in SetUp, dropped after them in TearDown, or dropped early by a test that needs an English
    // window.
    std::unique_ptr<TTranslations> translations;

    // The translation has to be in place before the base SetUp makes the windows, or their
    // captions would be looked up in English. A fatal failure here also keeps the test body from
    // running, so a missing translation shows up as this one assertion and not as a row of wrong
    // captions.
    void SetUp() override {
        translations = std::make_unique<TTranslations>(kRussian);
        ASSERT_TRUE(translations->Translated());
        UiTest::SetUp();
    }
    // Reverse order of SetUp: the windows go first, while their translation is still installed.
    // The reset does nothing if a test has already dropped the object, and without it Russian
    // would leak into the tests that expect English.
    void TearDown() override {
        UiTest::TearDown();
        translations.reset();
    }
};

TEST_F(RussianUiTest, MainWindowCaptionsAreRussian) {
    const struct {
        const char* name;
        const char* text;
    } captions[] = {
        {"Label1", "Папка для перекодирования"},
        {"Button4", "Старт"},
        {"ButtonStop", "Стоп"},
        {"ButtonPreview", "Предпросмотр..."},
        {"ButtonUndo", "Отменить последний запуск"},
        {"Label2", "Текущий файл"},
        {"RadioGroup1Item0", "Не менять"},
        {"CheckBox6", "Замена"},
    };
    // The table mixes buttons and labels, so each name is looked up as both. findChild gives null
    // when the object found under the name has another type: "Label1" leaves button null, while
    // "CheckBox6" and "RadioGroup1Item0" match because check boxes and radio buttons are
    // QAbstractButtons too.
    for (const auto& c : captions) {
        auto* button = Form1->findChild<QAbstractButton*>(QLatin1String(c.name));
        auto* label = Form1->findChild<QLabel*>(QLatin1String(c.name));
        // Must stay fatal: with both pointers null the next line would call text() on a null
        // label.
        ASSERT_TRUE(button != nullptr || label != nullptr) << c.name;
        EXPECT_EQ(button ? button->text() : label->text(), QString::fromUtf8(c.text)) << c.name;
    }
    // A group box is neither a button nor a label and carries a title instead of a text, so it
    // cannot go in the table above.
    EXPECT_EQ(Control<QGroupBox>("GroupBox1")->title(), QString::fromUtf8("Предобработка"));
    // A code page's name is the same in every language.
    EXPECT_EQ(Control<QRadioButton>("RadioGroup1Item2")->text(), "DOS866    -->>  KOI8-R");
    EXPECT_EQ(Form1->windowTitle(), "Glyphmill 1.0");
}

// The long Russian captions of the run buttons take the row's free room, whole, without overlapping.
TEST_F(RussianUiTest, RunButtonsShowTheirWholeCaptionsSideBySide) {
    auto* preview = Control<QPushButton>("ButtonPreview");
    auto* undo = Control<QPushButton>("ButtonUndo");
    auto* stop = Control<QPushButton>("ButtonStop");
    // Stop is left out of the width check, having a short caption; it takes part below as the
    // right end of the row.
    for (auto* button : {preview, undo})
        EXPECT_GE(button->width(), ButtonCaptionWidth(*button)) << button->text().toStdString();
    // QRect::right() is left + width - 1, the last column inside the button, so the strict
    // comparison allows buttons that touch but not ones that share a column. A button at 10 with
    // width 50 has right() 59, and a neighbour starting at 60 passes.
    EXPECT_LT(preview->geometry().right(), undo->geometry().left());
    EXPECT_LT(undo->geometry().right(), stop->geometry().left());
    EXPECT_EQ(undo->y(), stop->y());
    // Rather than grow the whole window: it is as large as the English one.
    const QSize russian = Form1->size();
    // The Russian size was copied above, so it no longer matters what the removal does to Form1.
    // The removal must come before the next line, since the second TForm1 takes the language in
    // force when it is constructed.
    translations.reset();
    const TForm1 english;
    EXPECT_EQ(russian, english.size());
}

// The tooltips of the code page items are kept in a table apart from the calls that translate them.
TEST_F(RussianUiTest, TooltipsAreRussian) {
    EXPECT_EQ(Control<QPushButton>("Button4")->toolTip(),
              QString::fromUtf8("Перекодирует все файлы папки на месте (Ctrl+Enter)"));
    // For the two long tooltips just the opening words are compared, so the rest of the text can
    // be reworded without touching this test. The actual text is printed on failure because
    // startsWith alone would report no more than false.
    EXPECT_TRUE(Control<QRadioButton>("RadioGroup1Item1")->toolTip().startsWith(
        QString::fromUtf8("Переносит русские буквы и № из DOS 866")))
        << Control<QRadioButton>("RadioGroup1Item1")->toolTip().toStdString();
    EXPECT_TRUE(Control<QCheckBox>("CheckBox14")->toolTip().startsWith(QString::fromUtf8("Заменяет ё")));
}

TEST_F(RussianUiTest, AboutWindowIsRussian) {
    EXPECT_EQ(Form2->windowTitle(), QString::fromUtf8("О программе"));
    EXPECT_EQ(Form2->findChild<QLabel*>("Label3")->text(), QString::fromUtf8("Утилита переводчиков Korvane"));
}

// The preview's conversion: its controls and its question, with Russian plural forms.
TEST_F(RussianUiTest, PreviewConversionIsRussian) {
    // The checks on this window read nothing but captions, so callables that return default values
    // are enough.
    TPreviewWindow window([] { return glyphmill::TConvertOptions(); }, [] { return std::string(); });
    EXPECT_EQ(window.findChild<QLabel*>("ConvertToLabel")->text(), QString::fromUtf8("Перекодировать в:"));
    EXPECT_EQ(window.findChild<QPushButton*>("ConvertChecked")->text(),
              QString::fromUtf8("Перекодировать отмеченные файлы"));
    EXPECT_EQ(window.findChild<QPushButton*>("StopConversion")->text(), QString::fromUtf8("Стоп"));
    // Russian picks the noun's form by the number's ending: 1 and 21 take "файл", 2 and 3 "файла",
    // 5 and 12 "файлов", 12 being an exception to the rule for numbers ending in 2. The two counts
    // of a question are inflected separately, and the verb follows the second: "остаётся" for 1,
    // "остаются" for 3 and 5. With left = 0 the second sentence disappears.
    const struct {
        std::size_t convert, left;
        glyphmill::TEncodingId target;
        const char* russian;
    } questions[] = {
        {12, 3, glyphmill::TEncodingId::Utf8, "Перекодировать 12 файлов в UTF-8? 3 файла остаются как есть."},
        {21, 1, glyphmill::TEncodingId::Koi8r, "Перекодировать 21 файл в KOI8-R? 1 файл остаётся как есть."},
        {1, 5, glyphmill::TEncodingId::Utf8, "Перекодировать 1 файл в UTF-8? 5 файлов остаются как есть."},
        {2, 0, glyphmill::TEncodingId::Dos866, "Перекодировать 2 файла в DOS 866?"},
    };
    // ConvertQuestion is static, so the wording is tested without the window made above.
    for (const auto& q : questions)
        EXPECT_EQ(TPreviewWindow::ConvertQuestion(q.convert, q.left, q.target), QString::fromUtf8(q.russian))
            << q.russian;
}

// The core's messages reach the box in Russian, their numbers and names kept.
TEST_F(RussianUiTest, RunMessagesAreRussian) {
    // Where a count stands after the noun ("перекодировано файлов — 3 из 12") one form serves for
    // any number; where it stands before it ("Пропущен 1 файл") the form must agree. Reasons in
    // parentheses stay in English. The last row shows that translation stops at the first unknown
    // sentence: "2 files were skipped." is left in English there, although a sentence of that
    // shape is translated in an earlier row.
    const struct {
        const char* english;
        const char* russian;
    } cases[] = {
        {"Directory Succesfully Converted!", "Папка успешно перекодирована!"},
        {"Selected directory is Wrong!", "Выбрана неверная папка!"},
        {"Directory Succesfully Converted! 1 file was skipped.", "Папка успешно перекодирована! Пропущен 1 файл."},
        // Every file skipped: the count's plural form, then why in the question's words.
        {"Nothing was converted: the folder's only file was skipped.",
         "Ничего не перекодировано: единственный файл папки пропущен."},
        {"Nothing was converted: all 21 files were skipped.",
         "Ничего не перекодировано: пропущены все файлы — 21 файл."},
        {"Nothing was converted: all 2 files were skipped. 1 of 2 files would lose letters; 1 does not look like "
         "DOS 866.",
         "Ничего не перекодировано: пропущены все файлы — 2 файла. Потеряют буквы: 1 из 2 файлов; не похожи на "
         "DOS 866: 1."},
        {"Nothing was converted: all 200 files were skipped.",
         "Ничего не перекодировано: пропущены все файлы — 200 файлов."},
        {"Conversion stopped: 3 of 12 files converted. 415 files were skipped.",
         "Перекодирование остановлено: перекодировано файлов — 3 из 12. Пропущено файлов: 415."},
        {"Directory converted with errors: 2 of 7 files failed! The folder's history cannot be trusted "
         "(.glyphmill belongs to another user): no original kept.",
         "Папка перекодирована с ошибками: не удалось перекодировать файлов — 2 из 7! Истории папки нельзя "
         "доверять (.glyphmill belongs to another user): исходные файлы не сохранены."},
        {"Directory Succesfully Converted! Less than 5 % of the disk or its inodes free: the rest converted without "
         "keeping originals.",
         "Папка успешно перекодирована! На диске осталось меньше 5 % места или индексных дескрипторов: остальные "
         "файлы перекодированы без сохранения исходных."},
        {"Run undone: 4 files restored, 1 changed since the run and kept as it is.",
         "Запуск отменён: восстановлено файлов — 4, изменено после запуска и оставлено как есть — 1."},
        // A sentence the window does not know stays as the core wrote it, with all that follows.
        {"Directory Succesfully Converted! Something new. 2 files were skipped.",
         "Папка успешно перекодирована! Something new. 2 files were skipped."},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that the size check below counts this message's box alone, and
        // boxes[0] is the one just shown.
        boxes.clear();
        Form1->ShowMessage(c.english);
        ASSERT_EQ(boxes.size(), 1u) << c.english;
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.russian));
    }
}

// The box's icon is told by the core's English words, not by the Russian shown.
TEST_F(RussianUiTest, TranslatedBoxKeepsItsIconAndHasRussianButtons) {
    // With the recording handler replaced by an empty one, a real modal box opens, which is the
    // only way to see its icon and buttons.
    SetBoxHandler({});
    QString text, details;
    QImage icon, warning;
    // Armed before the call because ShowMessageWithDetails does not return until the box is
    // closed; the timer fires in the event loop that the box runs. qWaitFor covers the case where
    // it fires before the box is up.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* box = QApplication::activeModalWidget();
        text = box->findChild<QLabel*>("MessageBoxText")->text();
        // Compared as QImage, which has a pixel by pixel operator==; QPixmap has none. The values
        // are copied out here because the box need not outlive the call that opened it.
        icon = box->findChild<QLabel*>("MessageBoxIcon")->pixmap().toImage();
        // The expected icon is drawn by the box's own style at the size that style gives for
        // message boxes, so the comparison holds under whichever style the tests run with.
        const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        warning = box->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, box).pixmap(size).toImage();
        details = box->findChild<QPushButton*>("MessageBoxShowDetails")->text();
        // Closes the box, which lets the blocked ShowMessageWithDetails call return and the checks
        // after it run.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    Form1->ShowMessageWithDetails("Directory converted with errors: 1 of 2 files failed!", "a.txt: read-only\n");
    EXPECT_EQ(text, QString::fromUtf8("Папка перекодирована с ошибками: не удалось перекодировать файлов — 1 из 2!"));
    EXPECT_EQ(icon, warning);
    EXPECT_EQ(details, QString::fromUtf8("Подробности..."));
}

TEST_F(RussianUiTest, StartQuestionAnswersAreRussian) {
    // As with the message box, an empty handler brings up the real question instead of a scripted
    // answer, so the timer below has to be set before AskStartQuestion blocks.
    SetStartQuestionHandler({});
    QStringList answers;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* box = QApplication::activeModalWidget();
        // The order of names here fixes the order of the answers compared at the end: skip,
        // convert all, cancel.
        for (const char* name : {"StartQuestionSkip", "StartQuestionConvertAll", "StartQuestionCancel"})
            answers << box->findChild<QPushButton*>(QLatin1String(name))->text();
        // Esc has to count as Cancel, the answer that starts nothing; the return value of
        // AskStartQuestion is checked for it below.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(AskStartQuestion(CoreText("1 of 2 files does not look like DOS 866.")), TStartAnswer::Cancel);
    EXPECT_EQ(answers, QStringList({QString::fromUtf8("Пропустить их"), QString::fromUtf8("Перекодировать все"),
                                    QString::fromUtf8("Отмена")}));
}

TEST_F(RussianUiTest, QtsOwnButtonsAreRussianWhereInstalled) {
    // These captions come from Qt's own catalogue, which is installed separately from the
    // program's, so its absence skips the test and does not fail it.
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
        GTEST_SKIP() << "Qt's Russian translation is not installed";
    QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    // The "&" that marks a button's keyboard shortcut is removed, so that "&Да" and "Да" both
    // pass.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text().remove('&'), QString::fromUtf8("Да"));
}

TEST(Translations, OnlyARussianLocaleIsTranslated) {
    // The language decides, not the country: Russian with Ukraine as its territory is translated
    // just as with Russia.
    const struct {
        QLocale locale;
        bool translated;
    } cases[] = {
        {QLocale::c(), false},
        {QLocale(QLocale::English, QLocale::UnitedStates), false},
        {QLocale(QLocale::German, QLocale::Germany), false},
        {kRussian, true},
        {QLocale(QLocale::Russian, QLocale::Ukraine), true},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts with nothing installed by the one
        // before.
        const TTranslations translations(c.locale);
        EXPECT_EQ(translations.Translated(), c.translated) << c.locale.name().toStdString();
        // Checks both directions in one line: translate() returns its source text when no
        // translator knows it, so "Start" must come back unchanged for the untranslated locales
        // and changed for the Russian ones.
        EXPECT_EQ(QCoreApplication::translate("TForm1", "Start") == "Start", !c.translated)
            << c.locale.name().toStdString();
    }
    // Nothing is left installed once the translations are gone.
    EXPECT_EQ(QCoreApplication::translate("TForm1", "Start"), "Start");
}

// The preview's words for a file and its summary line: layout names and counts kept, the words between
// them translated; English exactly as the core wrote it.
TEST(Translations, PreviewSummaryAndDetectionWords) {
    // The flag tells which function the line goes through: PreviewSummaryText for a summary,
    // DetectionText for one file's encoding. In the first row the counts between the colon and the
    // dash add up to the total, 2 + 1 + 1 + 1 + 1 + 1 = 7, while the 4 after the dash is a
    // separate figure.
    const struct {
        const char* english;
        const char* russian;
        bool summary;
    } cases[] = {
        {"7 files: 2 DOS 866, 1 already Windows-1251, 1 KOI8-R (not the source), 1 UTF-8, 1 binary, 1 would fail "
         "\u2014 the run would garble 4",
         "Всего файлов 7: 2 DOS 866, 1 уже Windows-1251, 1 KOI8-R (не исходная), 1 UTF-8, 1 двоичный, 1 не удастся "
         "\u2014 запуск испортит 4",
         true},
        {"1 file: 1 empty", "1 файл: 1 пустой", true},
        {"0 files", "Всего файлов 0", true},
        {"DOS 866 or Fargus", "DOS 866 или Fargus", false},
        {"unknown 8-bit", "неизвестная 8-битная", false},
        {"Windows-1251", "Windows-1251", false},
    };
    for (const auto& c : cases) {
        const auto text = [&c](const char* line) { return c.summary ? PreviewSummaryText(line) : DetectionText(line); };
        // The English check must come before the translations are made. They are destroyed at the
        // end of the pass, which puts the next case back in English, and the lambda looks its
        // words up at the call, so the same call can give both results.
        EXPECT_EQ(text(c.english), QString::fromUtf8(c.english)) << "untranslated: " << c.english;
        const TTranslations translations(kRussian);
        EXPECT_EQ(text(c.english), QString::fromUtf8(c.russian)) << c.english;
    }
}

// Without a translation every message of the core comes out exactly as it went in.
TEST(Translations, UntranslatedCoreMessagesAreUnchanged) {
    // CoreText has to put a message back together without losing a character, whether it knows the
    // sentence or not. The reason holding "%1" and "%2" guards the filling in of numbers: with
    // chained QString::arg calls, a placeholder inside an inserted reason would be replaced by the
    // next value.
    const char* const messages[] = {
        "Directory Succesfully Converted!",
        "Directory Succesfully Converted! 1 file was skipped.",
        "Nothing was converted: all 200 files were skipped. 200 of 200 files were converted already by the run of "
        "2026-12-15 12:03 with these options.",
        "Nothing was converted: the folder's only file was skipped.",
        "Conversion stopped: 0 of 1 files converted. The folder could not be saved to disk: Input/output error.",
        "Directory converted with errors: 1 of 3 files failed! 2 files were skipped. Cannot keep the originals "
        "(No space left on device): no original kept.",
        "Undo the run of 2026-12-15 12:03 (DOS 866 -> WIN 1251, Replace 1 = 2, 5 files)?",
        "Undo the run of 2026-12-15 12:03 (no conversion, 1 file)?",
        "Run not fully undone: 1 file restored, 2 deleted since the run and not restored, 1 could not be restored "
        "(undo again to finish).",
        "The folder's history cannot be trusted (a %1 and %2 in a reason): nothing was undone.",
        "Some words the window does not know.",
        "411 of 3000 files were converted already by the runs of 2026-12-14 09:00 and 2026-12-15 12:03 with these "
        "options; 1 looks like Windows-1251 already; 2 do not look like DOS 866.",
        "1 of 1 file was converted already by the run of 2026-12-15 12:03 with these options.",
        "not the source; would fail",
        "not sure: DOS 866 or KOI8-R",
        "ASCII only: nothing to convert",
        "",
    };
    for (const char* message : messages)
        EXPECT_EQ(CoreText(message), QString::fromUtf8(message));
}

// The questions and the preview's warnings, rebuilt in Russian around their dates, names and counts.
TEST(Translations, RussianCoreTextKeepsTheVariableParts) {
    const TTranslations translations(kRussian);
    // In Russian the count moves from the front of a clause to its end, and only the first clause
    // takes a capital: "1 of 6 files does not look like DOS 866; 1 would lose letters." opens with
    // "Не похожи" and goes on with "потеряют буквы: 1". Layout names are kept as one piece, so
    // "DOS 866 or Fargus" keeps its English "or" here, unlike in DetectionText. "binary" is
    // translated but "binary file" is not, so a known word at the start of a longer text is not
    // enough for a match.
    const struct {
        const char* english;
        const char* russian;
    } cases[] = {
        {"Undo the run of 2026-12-15 12:03 (DOS 866 -> WIN 1251, Replace 1 = 2, 5 files)?",
         "Отменить запуск от 2026-12-15 12:03 (DOS 866 -> WIN 1251, Replace 1 = 2, файлов: 5)?"},
        // A "%2" inside a reason is the reason's own text, not a place for a number.
        {"The folder's history cannot be trusted (a %2 here): nothing was undone.",
         "Истории папки нельзя доверять (a %2 here): ничего не отменено."},
        {"411 of 3000 files were converted already by the run of 2026-12-15 12:03 with these options; 4 look like "
         "Windows-1251 already.",
         "Уже перекодировано запуском от 2026-12-15 12:03 с этими параметрами: 411 из 3000 файлов; уже похожи на "
         "Windows-1251: 4."},
        {"1 of 2 files does not look like DOS 866 or Fargus.", "Не похожи на DOS 866 or Fargus: 1 из 2 файлов."},
        {"3 of 9 files look like KOI8-R already; 1 does not look like DOS 866.",
         "Уже похожи на KOI8-R: 3 из 9 файлов; не похожи на DOS 866: 1."},
        {"2 of 6 files would lose letters.", "Потеряют буквы: 2 из 6 файлов."},
        {"1 of 6 files does not look like DOS 866; 1 would lose letters.",
         "Не похожи на DOS 866: 1 из 6 файлов; потеряют буквы: 1."},
        {"would lose letters", "потеряет буквы"},
        {"already in the target; converted already by the run of 2026-12-15 12:03",
         "уже в целевой кодировке; уже перекодирован запуском от 2026-12-15 12:03"},
        {"binary", "двоичный"},
        {"binary file", "binary file"},
        // Why the preview leaves a file out of its conversion.
        {"ASCII only: nothing to convert", "только ASCII: нечего перекодировать"},
        {"not sure: DOS 866 or KOI8-R", "не ясно: DOS 866 или KOI8-R"},
        {"not sure: an 8-bit text in none of the known encodings",
         "не ясно: 8-битный текст ни в одной из известных кодировок"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoreText(c.english), QString::fromUtf8(c.russian)) << c.english;
}

}  // namespace
