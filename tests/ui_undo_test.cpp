// "Undo last run" in the window, headless: when it is enabled, its question, the progress of the
// undo and its final message.
#include <algorithm>
#include <string>
#include <vector>

#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConvertDirectory.h"
#include "ConvertFile.h"
#include "QuestionBox.h"
#include "RunWords.h"
#include "UiFixture.h"
#include "Undo.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

// These tests drive a conversion and its undo through the window's own buttons and compare the
// bytes on disk before and after. Button4Click runs to the end before it returns, so checks can
// follow at once. A question handler stands in for the user's answer and is cleared after the
// undo. Moments inside a run or an undo are reached through the progress bars' valueChanged
// signals.
TEST_F(UiRunTest, UndoLastRunIsEnabledForAFolderWithARunToUndo) {
    const TTempDir other;
    QPushButton* undo = Control<QPushButton>("ButtonUndo");
    auto* field = Control<TDirectoryEdit>("DirectoryEdit1");
    EXPECT_FALSE(undo->isEnabled()) << "a folder without runs";
    WriteBytes(dir / "a", TBytes{0x80});
    // Two blocks make the file bar stop at 50 halfway through b, which is where the lambda below
    // looks at the button.
    WriteBytes(dir / "b", TBytes(kDefaultBlockSize * 2, 0x80));
    // A run that changes bytes: one that changes none is no run to undo.
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();  // DOS 866 to Windows-1251
    // Starts as true so that the check fails too if the bar shows no 50 during the run.
    bool enabledDuringRun = true;
    QObject::connect(Control<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged,
                     [&](int v) { if (v == 50) enabledDuringRun = undo->isEnabled(); });
    Form1->Button4Click();
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(undo->isEnabled()) << "after a run";
    field->setText(QString::fromStdString(other.Path().string()));
    EXPECT_FALSE(undo->isEnabled()) << "another folder";
    field->setText("");
    EXPECT_FALSE(undo->isEnabled()) << "an empty field";
    field->setText(QString::fromStdString(dir.Path().string()));
    EXPECT_TRUE(undo->isEnabled()) << "back to the converted folder";
    SetQuestionHandler([](const QString&) { return true; });
    QTest::mouseClick(undo, Qt::LeftButton);
    SetQuestionHandler({});
    EXPECT_FALSE(undo->isEnabled()) << "its only run is undone";
}

TEST_F(UiRunTest, UndoLastRunAsksThenPutsTheOriginalsBackWithBothBarsMoving) {
    // The second byte is the file's number. It lies below 0x80 and the conversion leaves it alone,
    // so {0x80, 0} becomes {0xC0, 0}, and a mix-up between files would show.
    for (int i = 0; i < 4; ++i)
        WriteBytes(dir / NumberedName("f", i), TBytes{0x80, static_cast<std::uint8_t>(i)});
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();  // DOS 866 to Windows-1251
    Form1->Button4Click();
    ASSERT_EQ(ReadBytes(dir / "f0"), (TBytes{0xC0, 0}));
    const TFd folder = OpenFolder(dir.Path().string());
    // Read before the undo, while the run is still listed; the expected question is built from
    // this time.
    const auto start = ListRuns(folder.Get()).at(0).start;
    std::vector<QString> questions;
    // The handler holds this by reference: the first click is answered No, the second Yes.
    bool answer = false;
    SetQuestionHandler([&](const QString& text) {
        questions.push_back(text);
        return answer;
    });
    QPushButton* undo = Control<QPushButton>("ButtonUndo");
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(dir / "f0"), (TBytes{0xC0, 0})) << "No undoes nothing";

    // Two bytes, the size that the run left, so the size alone cannot show the change and the undo
    // has to read the file.
    WriteBytes(dir / "f3", TBytes{1, 2});  // changed since the run
    answer = true;
    // Drops what the run recorded, leaving the undo's own message and bar values.
    boxes.clear();
    fileBar.clear();
    totalBar.clear();
    QTest::mouseClick(undo, Qt::LeftButton);
    SetQuestionHandler({});
    const QString question =
        QString::fromStdString("Undo the run of " + RunDate(start) + " (DOS 866 -> WIN 1251, 4 files)?");
    EXPECT_EQ(questions, (std::vector<QString>{question, question}));
    EXPECT_EQ(Messages(), std::vector<QString>{"Run undone: 3 files restored, 1 changed since the run and kept as it is."});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadBytes(dir / NumberedName("f", i)), (TBytes{0x80, static_cast<std::uint8_t>(i)}));
    EXPECT_EQ(ReadBytes(dir / "f3"), (TBytes{1, 2}));
    // Each of the four files is worth 25; after the last one the bar goes back to 0 without
    // showing 100.
    EXPECT_EQ(totalBar, (std::vector<int>{25, 50, 75, 0}));
    EXPECT_EQ(std::count(fileBar.begin(), fileBar.end(), 100), 4) << "each file of the size the run left is read";
    EXPECT_EQ(fileBar.back(), 0);
    EXPECT_TRUE(Control("Button4")->isEnabled());
}

// Closing the window during an undo: the undo puts every file back, silently, before the program ends.
TEST_F(UiRunTest, ClosingTheWindowDuringAnUndoLetsItFinish) {
    // Two blocks per file and four files leave work to do when the window closes.
    for (int i = 0; i < 4; ++i)
        WriteBytes(dir / NumberedName("f", i), TBytes(kDefaultBlockSize * 2, 0x80));
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();  // DOS 866 to Windows-1251
    Form1->Button4Click();
    ASSERT_EQ(ReadBytes(dir / "f3"), TBytes(kDefaultBlockSize * 2, 0xC0));
    boxes.clear();
    totalBar.clear();
    bool closed = false;
    // Connected after the run, whose own 25 would otherwise close the window too early.
    QObject::connect(Control<QProgressBar>("ProgressBar2"), &QProgressBar::valueChanged, [&](int v) {
        // 25 means one file of four is done and three are left. The zero timer closes the window
        // from the event loop, not from inside the bar's signal.
        if (v == 25 && !closed) {
            closed = true;
            QTimer::singleShot(0, [] { Form1->close(); });
        }
    });
    SetQuestionHandler([](const QString&) { return true; });
    QTest::mouseClick(Control<QPushButton>("ButtonUndo"), Qt::LeftButton);
    SetQuestionHandler({});
    ASSERT_TRUE(closed);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(Messages(), std::vector<QString>{});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadBytes(dir / NumberedName("f", i)), TBytes(kDefaultBlockSize * 2, 0x80)) << i;
}

}  // namespace
