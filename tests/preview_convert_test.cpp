// The preview window's conversion of its ticked files to one registry encoding, headless: which
// files it ticks and why it leaves the others, its question, a run of exactly the ticked files
// (bytes against iconv) that the main window's "Undo last run" takes back, and Stop.
#include <filesystem>
#include <functional>
#include <string>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConvertFile.h"
#include "InspectSupport.h"
#include "MessageBoxes.h"
#include "PreviewModel.h"
#include "PreviewWindow.h"
#include "QuestionBox.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

// KOI8-R cannot write the euro sign while UTF-8 can, so a text ending in this line counts as
// already converted for the target UTF-8 and as impossible for the target KOI8-R.
const std::string kEuroLine = "Цена: 5 €\n";

// The spy starts listening here, so a Computed emitted before the call is not seen. Call it
// straight after the step that starts the computation, with no event processing between. It gives
// false when 20 seconds pass without the signal.
bool WaitComputed(TPreviewWindow& window) {
    QSignalSpy computed(&window, &TPreviewWindow::Computed);
    return computed.wait(20000);
}

// The row of the file in the table as shown.
QModelIndex Row(QTableView* table, const QString& name, int column = TPreviewModel::colName) {
    // The rows are searched by the shown name, so the helpers do not depend on the order of the
    // files in the table.
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, TPreviewModel::colName).data().toString() == name)
            return model->index(row, column);
    // For a name that is not in the table the index is invalid and its data empty: Ticked then
    // reads false and Warning gives an empty text, with no failure of its own.
    return {};
}

bool Ticked(QTableView* table, const char* name) {
    return Row(table, name).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
}

QString Warning(QTableView* table, const char* name) {
    return Row(table, name, TPreviewModel::colWarning).data().toString();
}

// The combo box keeps each encoding's id as its item data. Choosing the entry that is already
// current emits no change signal in Qt, so a wait for Computed belongs only after a real change of
// target.
void ChooseTarget(TPreviewWindow& window, TEncodingId target) {
    auto* combo = window.findChild<QComboBox*>("ConvertTo");
    combo->setCurrentIndex(combo->findData(static_cast<int>(target)));
}

// Each test gets a fresh folder of nine files, and the counts in the expected messages rest on
// that number. For UTF-8 three of them convert (dos, koi, win) and six are left.
class PreviewConvertTest : public ::testing::Test {
protected:
    TTempDir dir;
    // The bytes as written to the folder, kept to tell afterwards whether a file was converted,
    // left alone or restored.
    TBytes dos, koi, win, utf8, ascii, euro;
    // What the program asked and told, in order; the handlers below fill them in place of boxes on
    // the screen.
    std::vector<QString> questions, messages;

    void SetUp() override {
        dos = Encode(kRussianParagraph, TLayout::Dos866);
        koi = Encode(kRussianParagraph, TLayout::Koi8r);
        win = Encode(kRussianParagraph, TLayout::Win1251);
        utf8 = TBytes(kRussianParagraph.begin(), kRussianParagraph.end());
        ascii = TBytes{'p', 'l', 'a', 'i', 'n', '\n'};
        const std::string euroText = kRussianParagraph + kEuroLine;
        euro = TBytes(euroText.begin(), euroText.end());
        WriteBytes(dir / "dos.txt", dos);
        WriteBytes(dir / "koi.txt", koi);
        WriteBytes(dir / "win.txt", win);
        WriteBytes(dir / "utf8.txt", utf8);
        WriteBytes(dir / "ascii.txt", ascii);
        WriteBytes(dir / "euro.txt", euro);
        WriteBytes(dir / "empty.txt", {});
        WriteBytes(dir / "binary.bin", {0x00, 0x01, 0x02, 0x00, 0xFF, 0x00});
        WriteBytes(dir / "short.txt", {0xE0, '\n'});  // one letter: no layout is sure
        // Every question is answered yes at once, so a click on the convert button goes straight
        // on to the run.
        SetQuestionHandler([this](const QString& text) {
            questions.push_back(text);
            return true;
        });
        SetBoxHandler([this](TBoxKind, const QString& text) { messages.push_back(text); });
    }
    void TearDown() override {
        // The handlers hold a pointer to this fixture, so they are taken away before it is
        // destroyed.
        SetQuestionHandler({});
        SetBoxHandler({});
    }
};

// Ticked where the detection is sure and the dry run converts the whole file; the others with
// their reason, recomputed when the target changes.
TEST_F(PreviewConvertTest, TicksWhatConvertsAndSaysWhyNotForTheRest) {
    // The window's callback refers to these options, so they are declared before the window and
    // outlive it.
    TConvertOptions options;
    TPreviewWindow window([&options] { return options; }, [this] { return dir.Path().string(); });
    window.show();
    ASSERT_TRUE(WaitComputed(window));
    auto* combo = window.findChild<QComboBox*>("ConvertTo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), static_cast<int>(kEncodingCount));
    EXPECT_EQ(combo->itemText(0), "UTF-8");
    EXPECT_EQ(window.Target(), TEncodingId::Utf8);
    auto* table = window.findChild<QTableView*>("Files");

    const struct {
        TEncodingId target;
        const char* name;
        bool ticked;
        const char* reason;  // the warning of a file left out holds it
    } cases[] = {
        {TEncodingId::Utf8, "dos.txt", true, ""},
        {TEncodingId::Utf8, "koi.txt", true, ""},
        {TEncodingId::Utf8, "win.txt", true, ""},
        {TEncodingId::Utf8, "utf8.txt", false, "already UTF-8"},
        {TEncodingId::Utf8, "euro.txt", false, "already UTF-8"},
        {TEncodingId::Utf8, "ascii.txt", false, "ASCII only: nothing to convert"},
        {TEncodingId::Utf8, "empty.txt", false, "empty"},
        {TEncodingId::Utf8, "binary.bin", false, "binary"},
        {TEncodingId::Utf8, "short.txt", false, "not sure: "},
        {TEncodingId::Koi8r, "dos.txt", true, ""},
        {TEncodingId::Koi8r, "koi.txt", false, "already KOI8-R"},
        {TEncodingId::Koi8r, "utf8.txt", true, ""},
        {TEncodingId::Koi8r, "euro.txt", false, "'€' (U+20AC) has no place in KOI8-R"},
    };
    // The cases are grouped by target, so the window computes anew once, at the first KOI8-R case,
    // and the checks after the loop find it still set to KOI8-R.
    for (const auto& c : cases) {
        if (c.target != window.Target()) {
            ChooseTarget(window, c.target);
            ASSERT_TRUE(WaitComputed(window));
        }
        EXPECT_EQ(Ticked(table, c.name), c.ticked) << c.name << " to " << EncodingOf(c.target).name;
        const QString warning = Warning(table, c.name);
        // The reason either opens the warning or follows a colon and a space, as other text may
        // stand before it. A ticked file has no reason here, and its warning is not checked.
        if (*c.reason) {
            EXPECT_TRUE(warning.startsWith(QString::fromUtf8(c.reason)) ||
                        warning.contains(QStringLiteral(": ") + QString::fromUtf8(c.reason)))
                << c.name << " to " << EncodingOf(c.target).name << ": " << warning.toStdString();
        }
        // Only a file that converts can be ticked by hand.
        EXPECT_EQ(bool(Row(table, c.name).flags() & Qt::ItemIsUserCheckable), c.ticked) << c.name;
    }

    EXPECT_EQ(Row(table, "utf8.txt").data(Qt::ToolTipRole).toString(), "Converts from UTF-8 to KOI8-R");
    EXPECT_EQ(Row(table, "koi.txt").data(Qt::ToolTipRole).toString(), "already KOI8-R");

    // The user unticks a file, and the button goes with the ticks.
    auto* button = window.findChild<QPushButton*>("ConvertChecked");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    // These three are all the files ticked for KOI8-R, which the disabled button below confirms:
    // one more ticked file would keep it enabled.
    for (const char* name : {"dos.txt", "utf8.txt", "win.txt"})
        EXPECT_TRUE(table->model()->setData(Row(table, name), Qt::Unchecked, Qt::CheckStateRole)) << name;
    EXPECT_FALSE(Ticked(table, "dos.txt"));
    EXPECT_FALSE(button->isEnabled()) << "nothing is ticked";
    // The model itself refuses the tick and returns false, so the rule holds for a call that does
    // not come through the check box too.
    EXPECT_FALSE(table->model()->setData(Row(table, "euro.txt"), Qt::Checked, Qt::CheckStateRole))
        << "a file that would fail cannot be ticked";

    // The user's ticks outlive a recomputation for the same folder and target, not a new target.
    window.Recompute();
    ASSERT_TRUE(WaitComputed(window));
    EXPECT_FALSE(Ticked(table, "dos.txt"));
    EXPECT_FALSE(button->isEnabled());
    // The unticking was done for KOI8-R; with UTF-8 chosen again dos.txt gets its tick from the
    // computation.
    ChooseTarget(window, TEncodingId::Utf8);
    ASSERT_TRUE(WaitComputed(window));
    EXPECT_TRUE(Ticked(table, "dos.txt"));
    EXPECT_TRUE(button->isEnabled());
}

// The question is made from the two counts and the target alone, without a window. Each count
// picks its own singular or plural, and with no file left over the second sentence goes.
TEST_F(PreviewConvertTest, TheQuestionCountsBothWays) {
    const struct {
        std::size_t convert, left;
        TEncodingId target;
        const char* text;
    } cases[] = {
        {12, 3, TEncodingId::Utf8, "Convert 12 files to UTF-8? 3 files are left as they are."},
        {1, 1, TEncodingId::Koi8r, "Convert 1 file to KOI8-R? 1 file is left as it is."},
        {2, 0, TEncodingId::Utf8Bom, "Convert 2 files to UTF-8 with BOM?"},
        {21, 5, TEncodingId::Dos866, "Convert 21 files to DOS 866? 5 files are left as they are."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPreviewWindow::ConvertQuestion(c.convert, c.left, c.target).toStdString(), c.text);
}

// From the main window's "Preview...": the ticked files converted to UTF-8 as iconv converts
// them, the rest untouched; nothing else starts meanwhile; "Undo last run" takes the run back.
TEST_F(PreviewConvertTest, ConvertsExactlyTheTickedFilesAndUndoTakesThemBack) {
    // The forms live in global pointers, which this test sets and clears itself. The preview is
    // found as a child of Form1, so deleting Form1 deletes it as well.
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form1->show();
    Form1->findChild<QLineEdit*>("DirectoryEdit1")->setText(QString::fromStdString(dir.Path().string()));
    auto* undo = Form1->findChild<QPushButton*>("ButtonUndo");
    EXPECT_FALSE(undo->isEnabled());
    Form1->findChild<QPushButton*>("ButtonPreview")->click();
    auto* window = Form1->findChild<TPreviewWindow*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitComputed(*window));
    auto* table = window->findChild<QTableView*>("Files");
    // With win.txt unticked, dos.txt and koi.txt remain: 2 files to convert and 9 - 2 = 7 left,
    // the numbers in the question and the final message.
    ASSERT_TRUE(table->model()->setData(Row(table, "win.txt"), Qt::Unchecked, Qt::CheckStateRole));

    bool othersDisabled = false;
    // The click below returns after the run is over, so the state of the buttons during the run
    // has to be read from inside the signal. The flag starts false, so a signal that does not come
    // fails the test too.
    QObject::connect(window, &TPreviewWindow::RunStarted, [&] {
        othersDisabled = !Form1->findChild<QPushButton*>("Button4")->isEnabled() && !undo->isEnabled() &&
                         !window->findChild<QPushButton*>("ConvertChecked")->isEnabled() &&
                         !window->findChild<QComboBox*>("ConvertTo")->isEnabled() &&
                         window->findChild<QPushButton*>("StopConversion")->isVisible();
    });
    // Created before the click, since the new computation may already finish while the click is
    // being handled.
    QSignalSpy computed(window, &TPreviewWindow::Computed);
    window->findChild<QPushButton*>("ConvertChecked")->click();
    EXPECT_TRUE(othersDisabled);
    EXPECT_EQ(questions, std::vector<QString>{"Convert 2 files to UTF-8? 7 files are left as they are."});
    EXPECT_EQ(messages, std::vector<QString>{"Directory Succesfully Converted! 7 files were skipped."});
    EXPECT_EQ(ReadBytes(dir / "dos.txt"), Iconv(std::string(dos.begin(), dos.end()), "UTF-8", "CP866"));
    EXPECT_EQ(ReadBytes(dir / "koi.txt"), Iconv(std::string(koi.begin(), koi.end()), "UTF-8", "KOI8-R"));
    EXPECT_EQ(ReadBytes(dir / "win.txt"), win) << "unticked";
    EXPECT_EQ(ReadBytes(dir / "utf8.txt"), utf8);
    EXPECT_EQ(ReadBytes(dir / "ascii.txt"), ascii);
    EXPECT_EQ(ReadBytes(dir / "euro.txt"), euro);
    // wait() sees only signals that arrive during the wait; the count covers one that came
    // earlier.
    EXPECT_TRUE(computed.wait(20000) || computed.count() > 0) << "the preview shows the files anew";
    EXPECT_FALSE(Ticked(table, "dos.txt")) << Warning(table, "dos.txt").toStdString();
    EXPECT_TRUE(Warning(table, "dos.txt").startsWith("already UTF-8"));

    ASSERT_TRUE(undo->isEnabled()) << "the preview's run is the last run";
    EXPECT_TRUE(Form1->findChild<QPushButton*>("Button4")->isEnabled());
    // Emptied so that the checks below see the question and the computation of the undo alone.
    questions.clear();
    computed.clear();
    undo->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith("Undo the run of ")) << questions[0].toStdString();
    EXPECT_EQ(ReadBytes(dir / "dos.txt"), dos);
    EXPECT_EQ(ReadBytes(dir / "koi.txt"), koi);
    EXPECT_TRUE(computed.wait(20000) || computed.count() > 0) << "the preview shows the originals again";
    // With its old bytes back, the file is detected as DOS 866 again and so ticked again.
    EXPECT_TRUE(Ticked(table, "dos.txt"));

    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
}

// Stop (the button, or Esc) during the second of three files: the first converted, the second
// and third whole.
TEST_F(PreviewConvertTest, StopLeavesTheCurrentFileWhole) {
    // The fixture's files would be converted and counted too; without them the folder holds just
    // the three big files of this test.
    for (const char* name : {"dos.txt", "koi.txt", "win.txt", "utf8.txt", "ascii.txt", "euro.txt", "empty.txt",
                             "binary.bin", "short.txt"})
        std::filesystem::remove(dir / name);
    std::string text;
    // A Cyrillic letter takes two bytes in UTF-8 and one in DOS 866, so the encoded file is
    // roughly half of this length, still more than one block. A stop can then fall inside a file.
    while (text.size() < 3 * kDefaultBlockSize)
        text += kRussianParagraph;
    const TBytes big = Encode(text, TLayout::Dos866);
    const struct {
        const char* way;
        std::function<void(TPreviewWindow&)> stop;
    } ways[] = {
        {"Stop", [](TPreviewWindow& window) { window.findChild<QPushButton*>("StopConversion")->click(); }},
        {"Esc",
         [](TPreviewWindow& window) { QTest::keyClick(window.findChild<QTableView*>("Files"), Qt::Key_Escape); }},
    };
    // Both ways must give the same result. The files are written anew in each round, because the
    // first round leaves f0 converted.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        messages.clear();
        for (int i = 0; i < 3; ++i)
            WriteBytes(dir / NumberedName("f", i), big);
        TConvertOptions options;
        TPreviewWindow window([&options] { return options; }, [this] { return dir.Path().string(); });
        window.show();
        // A Qt shortcut works only in the active window, so the window is made active before a key
        // is sent to it.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(WaitComputed(window));
        auto* bar = window.findChild<QProgressBar*>("RunProgress");
        bool pressed = false;
        // The first value above 0 asks for the stop, once. The zero timer puts it off until the
        // run next processes events, as a user's click would come, instead of stopping from inside
        // the bar's own signal.
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
            if (v > 0 && !pressed) {
                pressed = true;
                QTimer::singleShot(0, [&window, &way] { way.stop(window); });
            }
        });
        // Starts true, so that a final message that is not shown fails the check as well.
        bool stopAtTheEnd = true;
        SetBoxHandler([&](TBoxKind, const QString& text) {
            messages.push_back(text);
            stopAtTheEnd = window.findChild<QPushButton*>("StopConversion")->isEnabled();
        });
        // The call returns when the run has ended; the stop arrives through the events processed
        // within it.
        window.ConvertCheckedClick();
        ASSERT_TRUE(pressed);
        EXPECT_FALSE(stopAtTheEnd) << "nothing is left to stop at the final message";
        EXPECT_EQ(messages, std::vector<QString>{"Conversion stopped: 1 of 3 files converted."});
        // The big file is this text in DOS 866, so a full conversion gives the text back in UTF-8.
        EXPECT_EQ(ReadBytes(dir / "f0"), Iconv(text, "UTF-8"));
        EXPECT_EQ(ReadBytes(dir / "f1"), big);
        EXPECT_EQ(ReadBytes(dir / "f2"), big);
        EXPECT_FALSE(window.Running());
    }
}

// A file changed between the preview and the run is taken as it is then: one that no longer
// converts fails whole, and the final message lists it under its details, as Start's run does.
TEST_F(PreviewConvertTest, AFileThatFailsAtItsTurnIsListedInTheDetails) {
    TConvertOptions options;
    TPreviewWindow window([&options] { return options; }, [this] { return dir.Path().string(); });
    window.show();
    ASSERT_TRUE(WaitComputed(window));
    ChooseTarget(window, TEncodingId::Koi8r);
    ASSERT_TRUE(WaitComputed(window));
    auto* table = window.findChild<QTableView*>("Files");
    ASSERT_TRUE(Ticked(table, "utf8.txt"));
    // Written without a new computation, so the tick from the preview stays although the euro sign
    // now has no place in the target.
    WriteBytes(dir / "utf8.txt", euro);
    QString details;
    // This handler also takes the details, the third argument. Those of a message that has none
    // are not stored, so they cannot wipe out the ones already kept.
    SetBoxHandler([&](TBoxKind, const QString& text, const QString& more) {
        messages.push_back(text);
        if (!more.isEmpty())
            details = more;
    });
    window.ConvertCheckedClick();
    // One message for the failed file and one at the end. The 3 files are dos.txt, win.txt and
    // utf8.txt, as koi.txt is KOI8-R already.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Some problems 8((");
    EXPECT_TRUE(messages[1].startsWith("Directory converted with errors: 1 of 3 files failed!"))
        << messages[1].toStdString();
    EXPECT_TRUE(details.startsWith("utf8.txt: ")) << details.toStdString();
    EXPECT_TRUE(details.contains("has no place in KOI8-R")) << details.toStdString();
    EXPECT_EQ(ReadBytes(dir / "utf8.txt"), euro) << "the failed file stays whole";
    // One failure does not end the run: the other ticked files are still converted.
    EXPECT_EQ(ReadBytes(dir / "dos.txt"), Iconv(std::string(dos.begin(), dos.end()), "KOI8-R", "CP866"));
}

}  // namespace
