// The main window and the About window, headless: controls as designed, options read from the
// controls, a run started from the window, and the boxes, captured instead of shown.
#include <filesystem>
#include <string>
#include <vector>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include "Application.h"
#include "DesignScale.h"
#include "ConvertByte.h"
#include "ConvertFile.h"
#include "DirectoryEdit.h"
#include "FolderDialog.h"
#include "StartUp.h"
#include "UiFixture.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

// Every designed place is in pixels of a window 399 wide and is multiplied by the one scale taken
// from the real width. The test therefore passes with a wider font, as long as all controls grow
// by the same factor.
TEST_F(UiTest, MainWindowIsAsDesigned) {
    EXPECT_EQ(Form1->windowTitle(), "Glyphmill 1.0");
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
    // The window may grow in proportion for a wider font, never shrink or change its shape; it is
    // one row of run buttons taller than the designed 305 pixels.
    const double scale = Form1->width() / 399.0;
    EXPECT_GE(scale, 1.0);
    // 338 is the top of the run buttons, 305, plus their height of 25 and a margin of 8.
    EXPECT_NEAR(Form1->height(), 338 * scale, 1.0);

    // Places are x, y, width and height relative to the named parent, not to the window. A control
    // moved to another parent needs new numbers as well as a new parent name.
    const struct {
        const char* name;
        const char* kind;
        const char* parent;
        QString caption;
        QRect place;
    } controls[] = {
        {"Label1", "QLabel", "Form1", "Select converting Directory", {8, 8, 128, 13}},
        {"DirectoryEdit1", "TDirectoryEdit", "Form1", "", {8, 24, 305, 25}},
        {"Button4", "QPushButton", "Form1", "Start", {320, 24, 73, 25}},
        {"Button2", "QPushButton", "Form1", "?", {379, 1, 14, 14}},
        {"GroupBox1", "QGroupBox", "Form1", "Preprocess Options", {8, 56, 201, 161}},
        {"CheckBox5", "QCheckBox", "GroupBox1", "Fargus -->> DOS", {8, 16, 105, 17}},
        {"CheckBox7", "QCheckBox", "GroupBox1", "RUS; 7Wolf; LevCorp -->> DOS", {8, 40, 185, 17}},
        {"CheckBox14", "QCheckBox", "GroupBox1", QString::fromUtf8("ёЁ = еЕ (win1251)"), {8, 64, 113, 17}},
        {"CheckBox8", "QCheckBox", "GroupBox1", "DOS ->> Fargus", {8, 88, 97, 17}},
        {"CheckBox1", "QCheckBox", "GroupBox1", "RUS; 7WOLF; LevCorp -->> Fargus", {8, 112, 190, 17}},
        {"CheckBox6", "QCheckBox", "GroupBox1", "Replace", {8, 136, 65, 17}},
        {"MaskEdit1", "TNumberField", "GroupBox1", "000", {88, 132, 41, 21}},
        {"Label3", "QLabel", "GroupBox1", "=", {136, 136, 6, 13}},
        {"MaskEdit2", "TNumberField", "GroupBox1", "000", {152, 132, 41, 21}},
        {"RadioGroup1", "QGroupBox", "Form1", "CodePage Converting", {216, 56, 177, 161}},
        {"Label2", "QLabel", "Form1", "Current file", {8, 224, 50, 13}},
        {"ProgressBar1", "QProgressBar", "Form1", "", {8, 240, 385, 17}},
        {"Label4", "QLabel", "Form1", "Total progress", {8, 264, 67, 13}},
        {"ProgressBar2", "QProgressBar", "Form1", "", {8, 280, 385, 17}},
        {"ButtonStop", "QPushButton", "Form1", "Stop", {320, 305, 73, 25}},
        {"ButtonPreview", "QPushButton", "Form1", "Preview...", {8, 305, 73, 25}},
        {"ButtonUndo", "QPushButton", "Form1", "Undo last run", {88, 305, 97, 25}},
    };
    for (const auto& c : controls) {
        QWidget* w = Control(c.name);
        ASSERT_NE(w, nullptr);
        // Compares the exact class, so a plain QLineEdit where TNumberField is expected fails even
        // though it would show the same text.
        EXPECT_STREQ(w->metaObject()->className(), c.kind) << c.name;
        EXPECT_EQ(w->parentWidget()->objectName(), c.parent) << c.name;
        QString caption;
        // The caption is read through whichever base class the control has. One that matches no
        // branch keeps the empty string, which is also what the table expects of the progress
        // bars.
        if (auto* label = qobject_cast<QLabel*>(w))
            caption = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            caption = button->text();
            // Push buttons pass because they are not checkable; for check boxes this makes sure
            // that no option is on at the start.
            EXPECT_FALSE(button->isCheckable() && button->isChecked()) << c.name << " starts ticked";
        } else if (auto* edit = qobject_cast<QLineEdit*>(w))
            caption = edit->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            caption = group->title();
        else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            EXPECT_EQ(bar->minimum(), 0);
            EXPECT_EQ(bar->maximum(), 100);
            EXPECT_EQ(bar->value(), 0);
        }
        EXPECT_EQ(caption, c.caption) << c.name;
        // One pixel of tolerance covers rounding to whole pixels: in a window 475 wide, x = 216
        // scales to 257.14 but the control can only sit at 257.
        EXPECT_NEAR(w->x(), c.place.x() * scale, 1.0) << c.name;
        // Inside a group box the rows are spread over the frame (GroupBoxItemsKeepTheDesignedSpacing).
        if (c.parent == std::string("Form1")) {
            EXPECT_NEAR(w->y(), c.place.y() * scale, 1.0) << c.name;
        }
        // Labels size themselves to their text, as wide as it needs.
        if (qobject_cast<QLabel*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << c.name;
        } else {
            EXPECT_NEAR(w->width(), c.place.width() * scale, 1.0) << c.name;
            EXPECT_NEAR(w->height(), c.place.height() * scale, 1.0) << c.name;
        }
        // Unlike labels, check boxes keep their designed width, so a caption can outgrow its box.
        // The size hint is the width the caption needs in the current font.
        if (qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << c.name << " clips its caption";
        }
    }
}

// The order matters beyond looks: the number in each item's object name is also the code page
// value that CurrentOptions returns for it.
TEST_F(UiTest, CodePageItemsInOrderWithDontConvertSelected) {
    const char* items[] = {"Don't convert",           "DOS866   -- >>  WIN1251", "DOS866    -->>  KOI8-R",
                           "WIN1251  -->>  DOS866",   "WIN1251  -->>  KOI8-R",   "KOI8-R     -->>  WIN1251",
                           "KOI8-R     -->>  DOS866"};
    auto* group = Control<QGroupBox>("RadioGroup1");
    const auto buttons = group->findChildren<QRadioButton*>();
    // Counting first catches an extra item, which the loop over the seven known names would miss.
    ASSERT_EQ(buttons.size(), 7);
    for (int i = 0; i < 7; ++i) {
        auto* item = group->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item%1").arg(i));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), items[i]);
        EXPECT_EQ(item->isChecked(), i == 0);
        EXPECT_GE(item->width(), item->sizeHint().width()) << items[i] << " clips its caption";
        // Each item must lie strictly below the one before, so the order on the screen matches the
        // numbering and two items cannot share a row.
        if (i > 0) {
            EXPECT_GT(item->y(), group->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item%1").arg(i - 1))->y());
        }
    }
}

// The code page group is one stop, its checked item; Preview... and Stop follow Start.
TEST_F(UiTest, TabOrderAsDesigned) {
    // The focus chain is a ring with no first element. The list begins with Button2 because the
    // walk below starts there; starting elsewhere would give the same ring rotated.
    const std::vector<QString> expected = {"Button2",   "CheckBox5",        "CheckBox6",      "MaskEdit1",
                                           "MaskEdit2", "CheckBox7",        "CheckBox14",     "CheckBox8",
                                           "CheckBox1", "RadioGroup1Item0", "DirectoryEdit1", "Button4",
                                           "ButtonPreview", "ButtonUndo", "ButtonStop"};
    std::vector<QString> order;
    QWidget* start = Control("Button2");
    QWidget* w = start;
    do {
        // The chain also links widgets that Tab passes over, such as labels, group boxes and the
        // window itself. Qt takes Tab focus away from the unchecked buttons of an exclusive group,
        // which is why one radio item remains.
        if ((w->focusPolicy() & Qt::TabFocus) && Form1->isAncestorOf(w))
            order.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != start && order.size() < 50);
    // The limit of 50 names ends the walk if it keeps collecting without coming back to the start;
    // the comparison then fails instead of the test hanging.
    EXPECT_EQ(order, expected);
}

// Each box is ticked alone and unticked again before the next. Two boxes wired to each other's
// fields would go unnoticed if all were ticked together.
TEST_F(UiTest, CurrentOptionsReadEachControl) {
    const struct {
        const char* control;
        bool TConvertOptions::*field;
    } boxesToFields[] = {
        {"CheckBox5", &TConvertOptions::FargusToDos}, {"CheckBox14", &TConvertOptions::FoldYo},
        {"CheckBox8", &TConvertOptions::DosToFargus}, {"CheckBox7", &TConvertOptions::RusToDos},
        {"CheckBox1", &TConvertOptions::RusToFargus}, {"CheckBox6", &TConvertOptions::ReplaceEnabled},
    };
    // The state of an untouched window: no option on, both replacement fields at 000 and no code
    // page conversion.
    EXPECT_EQ(Form1->CurrentOptions(), (TConvertOptions{false, false, false, false, false, false, "000", "000", cpNone}));
    for (const auto& c : boxesToFields) {
        Control<QCheckBox>(c.control)->setChecked(true);
        TConvertOptions expected{false, false, false, false, false, false, "000", "000", cpNone};
        // The pointer to member sets the one flag this box stands for. Comparing the whole
        // structure then also proves that no other flag moved.
        expected.*c.field = true;
        EXPECT_EQ(Form1->CurrentOptions(), expected) << c.control;
        Control<QCheckBox>(c.control)->setChecked(false);
    }
    Control<QLineEdit>("MaskEdit1")->setText("12");
    Control<QLineEdit>("MaskEdit2")->setText("");
    // The texts come through as typed, neither padded to three digits nor replaced by 000 when
    // empty.
    EXPECT_EQ(Form1->CurrentOptions().ReplaceFromText, "12");
    EXPECT_EQ(Form1->CurrentOptions().ReplaceToText, "");
    for (int i = 0; i < 7; ++i) {
        Form1->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item%1").arg(i))->click();
        // Item i must give the enum value i, so items and enum values can only be reordered
        // together.
        EXPECT_EQ(Form1->CurrentOptions().CodePage, i);
    }
    // A Cyrillic name shows that the folder text is handed on as UTF-8 whatever characters it
    // holds.
    Control<TDirectoryEdit>("DirectoryEdit1")->setText(QString::fromUtf8("/tmp/папка"));
    EXPECT_EQ(Form1->FolderText(), "/tmp/папка");
}

// Characters other than digits are dropped, so 2a4x leaves 24. Once three digits are in, a further
// one replaces the last: 12345 goes through 123 and 124 to 125. Leading zeros stay, as in 024.
TEST_F(UiTest, ReplacementFieldsReturnTheDigitsTheyShow) {
    const struct {
        const char* typed;
        const char* text;
    } cases[] = {{"240", "240"}, {"024", "024"}, {"100", "100"}, {"205", "205"}, {"2a4x", "24"}, {"12345", "125"},
                 {" 7", "7"},    {"-5", "5"},    {"", ""}};
    for (const char* name : {"MaskEdit1", "MaskEdit2"}) {
        auto* field = Control<QLineEdit>(name);
        EXPECT_EQ(field->text(), "000");
        for (const auto& c : cases) {
            // Starts from an empty field, since typing into the initial 000 would overwrite digits
            // instead of adding them.
            field->clear();
            QTest::keyClicks(field, c.typed);
            EXPECT_EQ(field->text(), c.text) << name << " typed '" << c.typed << "'";
        }
        // A full field takes digits in place of the ones after the caret, as a masked field does;
        // at the end, in place of the last one.
        field->setText("000");
        field->setCursorPosition(0);
        // From the caret at 0, the 2 gives 200 and moves the caret on, then the 4 gives 240.
        QTest::keyClicks(field, "24");
        EXPECT_EQ(field->text(), "240") << name;
        field->setCursorPosition(1);
        // The x is dropped and does not move the caret. The 5 then replaces the 4 and the 9
        // replaces the 0: 240, 250, 259.
        QTest::keyClicks(field, "x59");
        EXPECT_EQ(field->text(), "259") << name;
    }
}

// Follows one file's bytes: 0xE0 is а in Windows-1251 and becomes 0xA0 in DOS 866. 0xA8 and 0xB8
// are Ё and ё, folded to Е and е and so written as 0x85 and 0xA5. Without the folding they would
// come out as 0xF0 and 0xF1. The Latin X stays.
TEST_F(UiRunTest, StartConvertsTheFolderAndReports) {
    for (int i = 0; i < 4; ++i)
        WriteBytes(dir / NumberedName("f", i), TBytes{0xE0, 0xA8, 0xB8, 'X'});
    Control<QCheckBox>("CheckBox14")->setChecked(true);
    Form1->findChild<QRadioButton*>("RadioGroup1Item3")->click();  // Windows-1251 to DOS 866

    QTest::mouseClick(Control<QPushButton>("Button4"), Qt::LeftButton);

    EXPECT_EQ(Messages(), std::vector<QString>{"Directory Succesfully Converted!"});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadBytes(dir / NumberedName("f", i)), (TBytes{0xA0, 0x85, 0xA5, 'X'}));
    // With four files each one adds 25 to the total. After the last file the bar goes back to 0,
    // and 100 is not among its values.
    EXPECT_EQ(totalBar, (std::vector<int>{25, 50, 75, 0}));
    // The file bar is reset after each file. A small file fits in one block and goes straight to
    // 100.
    EXPECT_EQ(fileBar, (std::vector<int>{100, 0, 100, 0, 100, 0, 100, 0}));
    EXPECT_TRUE(Control("Button4")->isEnabled());
}

// Three failing starts in a row also show that a refused run leaves the window ready, because
// Start does nothing while a run is still in progress. An empty field counts as a wrong folder,
// not as the current one.
TEST_F(UiRunTest, WrongFolderAndEmptyFieldAreReported) {
    Control<TDirectoryEdit>("DirectoryEdit1")->setText(QString::fromStdString((dir / "missing").string()));
    Form1->Button4Click();
    Control<TDirectoryEdit>("DirectoryEdit1")->setText("");
    Form1->Button4Click();
    Control<TDirectoryEdit>("DirectoryEdit1")->setText(QString::fromStdString(dir.Path().string()));
    Form1->Button4Click();
    EXPECT_EQ(Messages(), (std::vector<QString>{"Selected directory is Wrong!", "Selected directory is Wrong!",
                                                "Directory is Empty!"}));
}

// The options are read for every block, but they hold for the whole run: a click on another code
// page item during the run changes nothing, and neither Start nor browsing can start another run.
TEST_F(UiRunTest, OptionClickedDuringARunChangesNothing) {
    // Four blocks; the user clicks an item while the second block's events are pumped.
    const std::size_t block = kDefaultBlockSize;
    // With four blocks the file bar moves in steps of 25, so it reads 50 once two blocks are done
    // and two are still to come. The second file shows that the options hold across files too.
    WriteBytes(dir / "big", TBytes(4 * block, 0x80));
    WriteBytes(dir / "next", TBytes{0x80});
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();  // DOS 866 to Windows-1251: 0x80 -> 0xC0
    // These begin with the values the test must not end with, so a handler that was never called
    // cannot pass for a correct result.
    bool startEnabled = true, browseEnabled = true, ticked = false;
    QObject::connect(Control<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, [&](int v) {
        // Acts on one bar value, once. The flag keeps a later 50 from posting a second click.
        if (v != 50 || ticked)
            return;
        ticked = true;
        startEnabled = Control("Button4")->isEnabled();
        browseEnabled = Control<TDirectoryEdit>("DirectoryEdit1")->BrowseAction()->isEnabled();
        // A second Start during the run does nothing.
        Form1->Button4Click();
        // Arrives as the user's click would: through the event loop, while the run pumps it.
        QTimer::singleShot(0, [&] { Form1->findChild<QRadioButton*>("RadioGroup1Item0")->click(); });
    });

    Form1->Button4Click();

    // Without this the byte checks below would also pass if the bar never showed 50 and no click
    // was made.
    ASSERT_TRUE(ticked);
    EXPECT_FALSE(startEnabled);
    EXPECT_FALSE(browseEnabled);
    EXPECT_TRUE(Control("Button4")->isEnabled());
    EXPECT_TRUE(Control<TDirectoryEdit>("DirectoryEdit1")->BrowseAction()->isEnabled());
    // Had the click on item 0 taken effect, the remaining blocks would have kept 0x80 and the file
    // would be a mix of both code pages.
    EXPECT_EQ(ReadBytes(dir / "big"), TBytes(4 * block, 0xC0));
    EXPECT_EQ(ReadBytes(dir / "next"), TBytes{0xC0});
    // The item chosen before the run is still the checked one, so the window shows the options
    // that were really used.
    EXPECT_TRUE(Form1->findChild<QRadioButton*>("RadioGroup1Item1")->isChecked());
    EXPECT_EQ(Messages(), std::vector<QString>{"Directory Succesfully Converted!"});
}

TEST_F(UiTest, AboutWindowShowsAndHides) {
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form2->windowTitle(), "About");
    EXPECT_TRUE(Form2->windowFlags() & Qt::WindowStaysOnTopHint);
    // The title bar offers no close, menu, minimise or maximise control, so the window is left
    // through its own button, pressed further down.
    EXPECT_FALSE(Form2->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinMaxButtonsHint));
    EXPECT_FALSE(Form2->isModal());
    EXPECT_EQ(Form2->minimumSize(), Form2->maximumSize());

    QTest::mouseClick(Control<QPushButton>("Button2"), Qt::LeftButton);
    ASSERT_TRUE(Form2->isVisible());
    const auto* title = Form2->findChild<QLabel*>("Label1");
    EXPECT_EQ(title->text(), "Glyphmill 1.0");
    EXPECT_EQ(title->font().pointSize(), 10);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(Form2->findChild<QLabel*>("Label3")->text(), "Korvane Translators Utility");
    // A label without a loaded picture returns a null pixmap, so this catches an image that could
    // not be found or read.
    EXPECT_FALSE(Form2->findChild<QLabel*>("Image1")->pixmap().isNull());
    // The main window stays usable while About is shown.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Moves the window by hand first: centring it again on each showing would undo the user's
    // choice of place, and the two position checks below would catch that.
    const QPoint movedTo = Form2->pos() + QPoint(30, 20);
    Form2->move(movedTo);
    Form1->Button2Click();  // showing it again changes nothing
    EXPECT_EQ(Form2->pos(), movedTo);

    QTest::mouseClick(Form2->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_FALSE(Form2->isVisible());
    // The place must also outlast hiding, not just a second click while the window is visible.
    Form1->Button2Click();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->pos(), movedTo);
}

// Covers the text's last character: a letter or digit gets a full stop and so does a closing
// slash, while existing punctuation, a bracket or a hyphen is left alone. An empty message stays
// empty, so the function must cope with having no last character.
TEST(ErrorBoxTest, FullStopAfterALetterOrDigitOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Permission denied", "Permission denied."}, {"Done.", "Done."}, {"Stop!", "Stop!"},
        {"code 7", "code 7."}, {"(x)", "(x)"}, {"", ""}, {"a-", "a-"}, {"x/", "x/."}};
    for (const auto& [message, text] : cases)
        EXPECT_EQ(ErrorBoxText(message), text) << message;
}

// An object whose event handler fails, as a handler that meets a file system error would.
class TThrowingObject : public QObject {
public:
    // Throws for any event. A runtime_error carries no error code, so the box can show just its
    // message.
    bool event(QEvent*) override { throw std::runtime_error("No such device"); }
};

// Exceptions have two ways to the box: out of an event handler, where the application object must
// catch them, and out of a call wrapped in Guarded. Qt does not support exceptions passing through
// its event loop.
TEST_F(UiTest, AnExceptionFromAHandlerReachesTheErrorBoxNotTheEventLoop) {
    TThrowingObject object;
    QEvent event(QEvent::User);
    // The failed event is reported as not handled, and control returns here normally.
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
    // The standard library joins the message and the text for the code with a colon, giving one
    // sentence that lacks just its full stop.
    Guarded([] { throw std::system_error(EACCES, std::generic_category(), "Cannot enter the folder \"x\""); });
    // Must stop the test on a wrong count, because the lines below index both boxes.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, TBoxKind::Error);
    EXPECT_EQ(boxes[0].text, "No such device.");
    EXPECT_EQ(boxes[1].text, "Cannot enter the folder \"x\": Permission denied.");
}

// A filled field decides alone: if its folder is missing, browsing starts at the root even though
// the last folder exists. The last folder counts only when the field is empty, and again falls
// back to the root if it is missing.
TEST(FolderDialogTest, StartsWhereTheFieldPoints) {
    TTempDir dir;
    const QString existing = QString::fromStdString(dir.Path().string());
    const QString missing = existing + "/missing";
    const struct {
        QString field, last, start;
    } cases[] = {{existing, "", existing}, {missing, existing, "/"}, {"", existing, existing},
                 {"", missing, "/"},       {"", "", "/"}};
    for (const auto& c : cases)
        EXPECT_EQ(BrowseStartFolder(c.field, c.last), c.start) << c.field.toStdString() << " " << c.last.toStdString();
}

TEST_F(UiTest, BrowsePutsTheTypedPathIntoTheFieldUnchanged) {
    auto* field = Control<TDirectoryEdit>("DirectoryEdit1");
    // Browse does not return until its dialog is closed, so the answer has to be posted beforehand
    // and runs inside the dialog's own event loop. The text is captured by value because the
    // lambda runs after this call has returned.
    const auto answer = [](const QString& typed, bool ok) {
        QTimer::singleShot(0, [typed, ok] {
            auto* dialog = qobject_cast<TFolderDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The path goes in as text and is accepted although no such folder exists; checking it
            // is left to Start.
            dialog->findChild<QLineEdit*>("FolderPath")->setText(typed);
            ok ? dialog->accept() : dialog->reject();
        });
    };
    answer("some/where that does not exist", true);
    field->Browse();
    EXPECT_EQ(field->text(), "some/where that does not exist");
    // A cancelled dialog must leave the earlier text in place, even though another path had been
    // typed into it.
    answer("/tmp", false);
    field->Browse();
    EXPECT_EQ(field->text(), "some/where that does not exist");
    // Alt+Down opens it too.
    answer("/", true);
    QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(field->text(), "/");
}

TEST_F(UiTest, MessageBoxHasOneOkForEnterAndEscapeAndTheProgramTitle) {
    // Takes away the handler that captures boxes, so the real message box is shown.
    SetBoxHandler({});
    QString title, label;
    int buttons = 0;
    bool okIsDefault = false;
    int labelWidth = 0;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        label = box->findChild<QLabel*>()->text();
        labelWidth = box->findChild<QLabel*>()->width();
        const auto pushButtons = box->findChildren<QPushButton*>();
        buttons = static_cast<int>(pushButtons.size());
        // The ampersand that marks a keyboard shortcut in a caption is removed before comparing,
        // since styles may add one.
        okIsDefault = pushButtons.front()->isDefault() && pushButtons.front()->text().remove('&') == "OK";
        // Escape must close the box, otherwise ShowMessageBox below would not return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // 300 letters without a space offer no place to break the line. The label must still stay
    // within half the screen and keep the full text.
    ShowMessageBox(QString(300, 'w') + " end");
    EXPECT_EQ(title, QApplication::applicationName());
    EXPECT_EQ(label, QString(300, 'w') + " end");
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(okIsDefault);
    EXPECT_LE(labelWidth, QGuiApplication::primaryScreen()->availableGeometry().width() / 2);
}

// Beside the main window on the side with more room, narrowed to the room there; where neither
// side has room, beside its options, then below them, then offset from its corner; always on
// the screen.
TEST(PlaceBesideTest, BesideWhereTheScreenHasRoomElseClearOfTheOptions) {
    const QRect wide(0, 0, 1600, 1000);
    const QRect small(0, 0, 800, 600);
    const struct {
        const char* name;
        // Both rectangles are in screen coordinates. The options are the part of the main window
        // that should stay uncovered when there is no room beside the whole window.
        QRect owner, options;
        // The wanted size may be cut down to the room available, but not below the least size; a
        // place that is smaller still is passed over for the next choice.
        QSize wanted, least;
        // The gap is 8 pixels: on the right x = 100 + 475 + 8 = 583, on the left x = 1100 - 8 -
        // 900 = 192. In the centred case the right has 1600 - 1045 = 555 pixels against 554 on the
        // left, so it wins and the width shrinks to 555.
        QRect screen, place;
    } cases[] = {
        {"room on the right", {100, 100, 475, 383}, {108, 180, 385, 161}, {900, 700}, {400, 300}, wide,
         {583, 100, 900, 700}},
        {"centred: the right, narrowed", {562, 300, 475, 383}, {570, 380, 385, 161}, {900, 700}, {400, 300}, wide,
         {1045, 300, 555, 700}},
        {"at the right edge: the left", {1100, 100, 475, 383}, {1108, 180, 385, 161}, {900, 700}, {400, 300}, wide,
         {192, 100, 900, 700}},
        {"low on the screen: moved up", {100, 700, 475, 283}, {108, 780, 385, 161}, {900, 700}, {400, 300}, wide,
         {583, 300, 900, 700}},
        {"beside the options only", {150, 100, 1300, 383}, {158, 180, 385, 161}, {900, 700}, {400, 300}, wide,
         {551, 100, 900, 700}},
        {"below the options", {162, 108, 475, 383}, {170, 170, 385, 161}, {900, 700}, {400, 200}, small,
         {0, 339, 800, 261}},
        {"nowhere clear: offset", {162, 108, 475, 383}, {170, 170, 385, 161}, {600, 500}, {400, 300}, small,
         {194, 100, 600, 500}},
    };
    // On the small screen the place below the options starts at 170 + 161 + 8 = 339 and leaves 261
    // pixels. That is enough for a least height of 200 but not for 300, so the last case is offset
    // by 32 to x = 194. Its y would be 140, but a height of 500 on a screen of 600 moves it up to
    // 100.
    for (const auto& c : cases) {
        const QRect place = PlaceBeside(c.owner, c.options, c.wanted, c.least, c.screen);
        EXPECT_EQ(place, c.place) << c.name;
        EXPECT_TRUE(c.screen.contains(place)) << c.name;
    }
}

// The command line names a folder: the program starts with it in the field, and nothing runs.
TEST(StartUpFolderTest, OneFolderIsTakenAndShownWithoutARun) {
    // The cases reach the same folder by its path, by a file in it, by a file URL and by a path
    // with a detour and a closing slash. A missing folder is kept as given, so the user sees what
    // was asked for.
    TTempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    const QString file = folder + "/a.txt";
    WriteBytes(dir / "a.txt", TBytes{0x80});
    const struct {
        QString given, field;
    } cases[] = {
        {folder, folder},
        {file, folder},
        {"file://" + folder, folder},
        {folder + "/../" + dir.Path().filename().c_str() + "/", folder},
        {folder + "/missing", folder + "/missing"},
    };
    for (const auto& c : cases) {
        // The argument is encoded as the system passes file names, and both strings are named
        // variables because argv needs writable characters that live through the call.
        std::string program = "glyphmill", argument = QFile::encodeName(c.given).toStdString();
        char* argv[] = {program.data(), argument.data(), nullptr};
        QString taken;
        EXPECT_EQ(StartUpCheck(2, argv, taken), std::nullopt) << c.given.toStdString();
        // The start-up check hands on the argument untouched; turning it into a folder is the job
        // of FolderOfPath.
        EXPECT_EQ(taken, c.given);
        EXPECT_EQ(FolderOfPath(taken), c.field) << c.given.toStdString();
    }
    // This test has no window fixture, so it captures boxes itself and builds its own main window.
    std::vector<TBox> boxes;
    SetBoxHandler([&](TBoxKind kind, const QString& text, const QString& details) {
        boxes.push_back({kind, text, details});
    });
    TForm1 window;
    window.ShowFolder(file);
    window.show();
    EXPECT_EQ(window.findChild<TDirectoryEdit*>("DirectoryEdit1")->text(), folder);
    // A run that had merely been queued by showing the window would start here, before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadBytes(dir / "a.txt"), TBytes{0x80});
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"a.txt"}) << "a run left its history";
    // The handler refers to the local list of boxes and must be gone before that list is.
    SetBoxHandler({});
}

// A tool tip of several sentences is word-wrapped at some 80 characters, not one line across the
// screen (the toolkit wraps a plain one only where it would be wider than the screen).
TEST_F(UiTest, LongToolTipsWrapAtAReadableWidth) {
    QWidget* box = Control("CheckBox1");
    const QFontMetrics metrics(QToolTip::font());
    QString text;
    // Builds a line of at least 92 average characters, clearly over the 85 allowed below, so an
    // unwrapped tip cannot pass.
    while (metrics.horizontalAdvance(text) < 92 * metrics.averageCharWidth())
        text += QStringLiteral("a short word ");
    // The line must also be narrower than the screen, or the toolkit would wrap it by itself and
    // the test would prove nothing.
    ASSERT_LT(metrics.horizontalAdvance(text), box->screen()->geometry().width());
    box->setToolTip(text.trimmed());
    const QPoint at(2, 2);
    // Sending the help event directly shows the tip without a real pointer and without the hover
    // delay.
    QHelpEvent help(QEvent::ToolTip, at, box->mapToGlobal(at));
    QApplication::sendEvent(box, &help);
    // The toolkit's tip widget is a private class, so it has to be found by class name among the
    // top-level windows.
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    ASSERT_NE(tip, nullptr);
    // Five characters above the intended 80 leave room for the tip's margins and frame.
    EXPECT_LE(tip->width(), 85 * metrics.averageCharWidth());
    EXPECT_GE(tip->height(), 2 * metrics.height());
    QToolTip::hideText();
}

}  // namespace

// The order matters: the test framework takes its own options out of the arguments first, and the
// environment is complete before the application object is created, since Qt reads the platform at
// that moment.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A platform that is already set is kept, so the tests can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The recent folders the windows remember go to a configuration folder of the tests' own.
    const glyphmill::test::TTempDir configuration;
    // The temporary folder is created before the application and so is removed after it, which
    // leaves the settings a valid place for as long as the application exists.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configuration.Path().string()));
    // The exception test depends on this class: a plain QApplication would let the exception pass
    // straight out of sendEvent.
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glyphpress"));
    return RUN_ALL_TESTS();
}
