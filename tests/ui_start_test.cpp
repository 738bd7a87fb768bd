// Start in the window, headless: the question it asks before a run that would convert files a
// second time or garble them, each answer, the run that changes nothing, and closing the window.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ByteTable.h"
#include "ConvertDirectory.h"
#include "DesignScale.h"
#include "InspectSupport.h"
#include "QuestionBox.h"
#include "RunWords.h"
#include "UiFixture.h"
#include "Undo.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

const std::string kText =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний "
    "даст мощный толчок подъёму сельского хозяйства. В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\n";

enum : int { kDontConvert = 0, kDosToWin = 1, kWinToDos = 3 };

TBytes Text(TLayout layout, std::size_t atLeast = 0) {
    TBytes bytes;
    do {
        const TBytes piece = Encode(kText, layout);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    } while (bytes.size() < atLeast);
    return bytes;
}

// What the run with these options makes of the bytes.
TBytes Converted(TBytes bytes, int codePage, int times = 1) {
    TConvertOptions options;
    options.CodePage = static_cast<TCodePageMode>(codePage);
    TByteTable table;
    table.Update(options);
    for (int i = 0; i < times; ++i)
        table.Convert(bytes.data(), bytes.size());
    return bytes;
}

class UiStartTest : public UiRunTest {
protected:
    void Choose(int codePage) { Form1->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item%1").arg(codePage))->click(); }
    void Start() { QTest::mouseClick(Control<QPushButton>("Button4"), Qt::LeftButton); }
    void UseFolder(const std::filesystem::path& folder) {
        Control<TDirectoryEdit>("DirectoryEdit1")->setText(QString::fromStdString(folder.string()));
    }
    static std::vector<TRunRecord> Runs(const std::filesystem::path& folder) {
        return ListRuns(OpenFolder(folder.string()).Get());
    }
};

// Two files converted by a first run, then three more DOS 866 files, one in Windows-1251 and one
// in KOI8-R: the second Start with the same options asks once, with the counts and the first
// run's date, and each answer does what it says.
TEST_F(UiStartTest, StartAsksBeforeConvertingFilesASecondTimeOrGarblingThem) {
    const TBytes dos = Text(TLayout::Dos866), win = Text(TLayout::Win1251), koi = Text(TLayout::Koi8r);
    const struct {
        const char* name;
        TStartAnswer answer;
        int timesConverted[2];  // the first run's files; the other DOS 866 files
        bool garbledConverted;  // the files in Windows-1251 and KOI8-R
        const char* message;
        std::size_t runs;
    } cases[] = {
        {"skip", TStartAnswer::Skip, {1, 1}, false, "Directory Succesfully Converted! 4 files were skipped.", 2},
        {"all", TStartAnswer::ConvertAll, {2, 1}, true, "Directory Succesfully Converted!", 2},
        {"cancel", TStartAnswer::Cancel, {1, 0}, false, nullptr, 1},
    };
    Choose(kDosToWin);
    for (const auto& c : cases) {
        const std::filesystem::path folder = dir / c.name;
        std::filesystem::create_directory(folder);
        UseFolder(folder);
        WriteBytes(folder / "a0", dos);
        WriteBytes(folder / "a1", dos);
        startAnswer = c.answer;
        startQuestions.clear();
        boxes.clear();
        Start();
        ASSERT_EQ(startQuestions, std::vector<QString>{}) << c.name << ": nothing to ask on the first run";
        ASSERT_EQ(Messages(), std::vector<QString>{"Directory Succesfully Converted!"}) << c.name;
        for (const char* name : {"b0", "b1", "b2"})
            WriteBytes(folder / name, dos);
        WriteBytes(folder / "win", win);
        WriteBytes(folder / "koi", koi);
        boxes.clear();

        Start();

        const std::string date = RunDate(Runs(folder).at(0).start);
        // CP1125 is no source of the run: Windows-1251 writes its і, which the run would leave as ц.
        EXPECT_EQ(startQuestions,
                  std::vector<QString>{QString::fromStdString(
                      "2 of 7 files were converted already by the run of " + date +
                      " with these options; 1 looks like Windows-1251 already; 1 does not look like DOS 866.")})
            << c.name;
        EXPECT_EQ(Messages(), c.message ? std::vector<QString>{c.message} : std::vector<QString>{}) << c.name;
        for (const char* name : {"a0", "a1"})
            EXPECT_EQ(ReadBytes(folder / name), Converted(dos, kDosToWin, c.timesConverted[0])) << c.name << " " << name;
        for (const char* name : {"b0", "b1", "b2"})
            EXPECT_EQ(ReadBytes(folder / name), Converted(dos, kDosToWin, c.timesConverted[1])) << c.name << " " << name;
        EXPECT_EQ(ReadBytes(folder / "win"), c.garbledConverted ? Converted(win, kDosToWin) : win) << c.name;
        EXPECT_EQ(ReadBytes(folder / "koi"), c.garbledConverted ? Converted(koi, kDosToWin) : koi) << c.name;
        EXPECT_EQ(Runs(folder).size(), c.runs) << c.name << ": Cancel writes nothing, not even a run";
        EXPECT_TRUE(Control("Button4")->isEnabled()) << c.name;
    }
}

// Where the history and the detection find nothing, Start asks nothing and runs as it always did.
TEST_F(UiStartTest, NoQuestionWhenNothingIsFound) {
    const TBytes dos = Text(TLayout::Dos866);
    const struct {
        const char* name;
        std::vector<int> runs;  // the code pages of the runs, in turn
    } cases[] = {
        {"fresh DOS 866 files", {kDosToWin}},
        {"back with other options", {kDosToWin, kWinToDos}},
        {"no conversion again", {kDontConvert, kDontConvert}},
        {"there and back and there again", {kDosToWin, kWinToDos, kDosToWin}},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = dir / c.name;
        std::filesystem::create_directory(folder);
        UseFolder(folder);
        for (const char* name : {"a", "b", "c"})
            WriteBytes(folder / name, dos);
        startQuestions.clear();
        boxes.clear();
        for (const int codePage : c.runs) {
            Choose(codePage);
            Start();
        }
        EXPECT_EQ(startQuestions, std::vector<QString>{}) << c.name;
        EXPECT_EQ(Messages(), std::vector<QString>(c.runs.size(), "Directory Succesfully Converted!")) << c.name;
        TBytes expected = dos;
        for (const int codePage : c.runs)
            expected = Converted(expected, codePage);
        EXPECT_EQ(ReadBytes(folder / "c"), expected) << c.name;
    }
}

// Stopped in the second of four files, then started again: the first file is skipped, not
// converted twice, and the others are converted once.
TEST_F(UiStartTest, StopThenStartSkipsTheFilesConvertedAlready) {
    const TBytes dos = Text(TLayout::Dos866, 2 * kDefaultBlockSize);
    for (int i = 0; i < 4; ++i)
        WriteBytes(dir / NumberedName("f", i), dos);
    Choose(kDosToWin);
    bool pressed = false;
    QObject::connect(Control<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, [&](int v) {
        if (v > 0 && v < 100 && !totalBar.empty() && totalBar.back() == 25 && !pressed) {
            pressed = true;
            QTimer::singleShot(0, [this] { Control<QPushButton>("ButtonStop")->click(); });
        }
    });
    Start();
    ASSERT_TRUE(pressed);
    ASSERT_EQ(Messages(), std::vector<QString>{"Conversion stopped: 1 of 4 files converted."});
    ASSERT_EQ(ReadBytes(dir / "f1"), dos);

    boxes.clear();
    startAnswer = TStartAnswer::Skip;
    Start();

    const std::string date = RunDate(Runs(dir.Path()).at(0).start);
    EXPECT_EQ(startQuestions, std::vector<QString>{QString::fromStdString(
                                  "1 of 4 files was converted already by the run of " + date + " with these options.")});
    EXPECT_EQ(Messages(), std::vector<QString>{"Directory Succesfully Converted! 1 file was skipped."});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadBytes(dir / NumberedName("f", i)), Converted(dos, kDosToWin)) << i;
}

// Run twice with the same options and "Skip them": every file is skipped, and the final message
// says that nothing was converted and why, not that the folder was converted.
TEST_F(UiStartTest, ARunThatSkipsEveryFileSaysNothingWasConverted) {
    const TBytes dos = Text(TLayout::Dos866);
    const struct {
        int files;
        const char* message;  // DATE for the first run's date
    } cases[] = {
        {1, "Nothing was converted: the folder's only file was skipped. 1 of 1 file was converted already by the run "
            "of DATE with these options."},
        {3, "Nothing was converted: all 3 files were skipped. 3 of 3 files were converted already by the run of DATE "
            "with these options."},
    };
    Choose(kDosToWin);
    startAnswer = TStartAnswer::Skip;
    for (const auto& c : cases) {
        const std::filesystem::path folder = dir / std::to_string(c.files);
        std::filesystem::create_directory(folder);
        UseFolder(folder);
        for (int i = 0; i < c.files; ++i)
            WriteBytes(folder / NumberedName("f", i), dos);
        Start();
        boxes.clear();

        Start();

        QString expected = QString::fromUtf8(c.message);
        expected.replace("DATE", QString::fromStdString(RunDate(Runs(folder).at(0).start)));
        EXPECT_EQ(Messages(), std::vector<QString>{expected}) << c.files;
        for (int i = 0; i < c.files; ++i)
            EXPECT_EQ(ReadBytes(folder / NumberedName("f", i)), Converted(dos, kDosToWin)) << c.files;
    }
}

// Three runs that change files are kept; a run with no conversion chosen rewrites the files
// without changing a byte, keeps nothing, and neither takes the place of a kept run nor is
// offered by "Undo last run".
TEST_F(UiStartTest, ARunThatChangesNothingIsNotKeptAndPushesNoRunOut) {
    for (const char* name : {"a", "b"})
        WriteBytes(dir / name, Text(TLayout::Dos866));
    for (const int codePage : {kDosToWin, kWinToDos, kDosToWin}) {
        Choose(codePage);
        Start();
    }
    const TFd folder = OpenFolder(dir.Path().string());
    const std::vector<TRunRecord> kept = ListRuns(folder.Get());
    ASSERT_EQ(kept.size(), 3u);
    const TBytes before = ReadBytes(dir / "a");

    Choose(kDontConvert);
    Start();
    Start();

    EXPECT_EQ(startQuestions, std::vector<QString>{});
    EXPECT_EQ(ReadBytes(dir / "a"), before);
    const THistoryListing history = ListHistory(folder.Get());
    ASSERT_EQ(history.runs.size(), 3u) << "the runs that changed nothing are not in the journal";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(history.runs[i].id, kept[i].id) << i;
        EXPECT_TRUE(history.undoable[i]) << i << ": still kept";
    }
    EXPECT_EQ(NamesIn(dir / ".glyphmill" / "runs").size(), 3u);
    std::vector<QString> questions;
    SetQuestionHandler([&](const QString& text) {
        questions.push_back(text);
        return false;
    });
    QTest::mouseClick(Control<QPushButton>("ButtonUndo"), Qt::LeftButton);
    SetQuestionHandler({});
    EXPECT_EQ(questions, std::vector<QString>{QString::fromStdString(UndoQuestion(kept.back()))});
}

// Closing the window ends the program: a run stops as Stop stops it, without a box; the file being
// converted stays as it was and the files before it stay converted and recorded.
TEST_F(UiStartTest, ClosingTheWindowDuringARunStopsIt) {
    const TBytes dos = Text(TLayout::Dos866, 2 * kDefaultBlockSize);
    for (int i = 0; i < 3; ++i)
        WriteBytes(dir / NumberedName("f", i), dos);
    Choose(kDosToWin);
    Form2->show();
    bool closed = false;
    QObject::connect(Control<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, [&](int v) {
        if (v > 0 && v < 100 && !totalBar.empty() && totalBar.back() == 33 && !closed) {
            closed = true;
            QTimer::singleShot(0, [] { Form1->close(); });
        }
    });
    Start();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Messages(), std::vector<QString>{});
    EXPECT_EQ(ReadBytes(dir / "f0"), Converted(dos, kDosToWin));
    EXPECT_EQ(ReadBytes(dir / "f1"), dos);
    EXPECT_EQ(ReadBytes(dir / "f2"), dos);
    const std::vector<TRunRecord> runs = Runs(dir.Path());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].stopped);
    std::size_t recorded = 0;
    for (const auto& file : runs[0].files)
        recorded += file.result == TRecordResult::Converted;
    EXPECT_EQ(recorded, 1u);
}

// Stop or closing the window while Start checks the folder: nothing is written and no box shown.
TEST_F(UiStartTest, StopOrCloseDuringTheCheckWritesNothing) {
    const TBytes dos = Text(TLayout::Dos866);
    WriteBytes(dir / "a", dos);
    Choose(kDosToWin);
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Stop", [this] { Control<QPushButton>("ButtonStop")->click(); }},
        {"close", [] { Form1->close(); }},
    };
    for (const auto& c : cases) {
        Form1->show();
        boxes.clear();
        // Posted before Start: the first event its check's wait handles.
        QTimer::singleShot(0, c.act);
        Start();
        EXPECT_EQ(Messages(), std::vector<QString>{}) << c.name;
        EXPECT_EQ(ReadBytes(dir / "a"), dos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / ".glyphmill")) << c.name;
        EXPECT_TRUE(Control("Button4")->isEnabled()) << c.name;
    }
}

// The real box: its three answers, "Skip them" the default for Enter, Esc for Cancel.
TEST_F(UiTest, StartQuestionSkipsOnEnterCancelsOnEscape) {
    SetStartQuestionHandler({});
    const struct {
        const char* name;
        std::function<void(QWidget* box)> act;
        TStartAnswer expected;
    } cases[] = {
        {"Enter", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }, TStartAnswer::Skip},
        {"Esc", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }, TStartAnswer::Cancel},
        {"Convert all",
         [](QWidget* box) { box->findChild<QPushButton*>("StartQuestionConvertAll")->click(); },
         TStartAnswer::ConvertAll},
        {"Cancel", [](QWidget* box) { box->findChild<QPushButton*>("StartQuestionCancel")->click(); },
         TStartAnswer::Cancel},
    };
    for (const auto& c : cases) {
        QStringList captions;
        QString text, title, defaultButton;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->findChild<QLabel*>("qt_msgbox_label")->text();
            for (const auto* button : box->findChildren<QPushButton*>()) {
                captions << button->text();
                if (button->isDefault())
                    defaultButton = button->objectName();
            }
            c.act(box);
        });
        EXPECT_EQ(AskStartQuestion("4 of 9 files look like Windows-1251 already."), c.expected) << c.name;
        EXPECT_EQ(text, "4 of 9 files look like Windows-1251 already.") << c.name;
        EXPECT_EQ(title, QApplication::applicationName()) << c.name;
        captions.sort();
        EXPECT_EQ(captions, (QStringList{"Cancel", "Convert all", "Skip them"})) << c.name;
        EXPECT_EQ(defaultButton, "StartQuestionSkip") << c.name;
    }
}

// The real box over the main window's middle, frames included, also when its text is so long
// that the box wraps it as it is shown.
TEST_F(UiTest, StartQuestionIsCentredOverTheWindowAlsoWhenItsTextWraps) {
    SetStartQuestionHandler({});
    CentreOnScreen(*Form1);
    const QString sentence = "411 of 3000 files were converted already by the runs of 2026-12-14 09:00 and "
                             "2026-12-15 12:03 with these options";
    const struct {
        const char* name;
        QString text;
        bool wraps;
    } cases[] = {
        {"one line", "4 of 9 files look like Windows-1251 already.", false},
        {"wrapped", sentence + "; " + sentence + "; " + sentence + ".", true},
    };
    for (const auto& c : cases) {
        QRect box, label;
        int lineHeight = 0;
        QTimer::singleShot(0, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            ASSERT_NE(shown, nullptr);
            box = shown->frameGeometry();
            const auto* text = shown->findChild<QLabel*>("qt_msgbox_label");
            label = text->geometry();
            lineHeight = text->fontMetrics().lineSpacing();
            QTest::keyClick(shown, Qt::Key_Escape);
        });
        AskStartQuestion(c.text);
        ASSERT_EQ(label.height() > lineHeight, c.wraps) << c.name << ": " << label.height() << " high";
        const QPoint off = box.center() - Form1->frameGeometry().center();
        EXPECT_LE(std::abs(off.x()), 1) << c.name;
        EXPECT_LE(std::abs(off.y()), 1) << c.name;
    }
}

}  // namespace
