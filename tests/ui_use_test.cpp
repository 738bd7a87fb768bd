// The windows as a person uses them, headless: boxes above the About window with the focus, About
// back from minimised, the keys, the folder dialog opened where the field points, the replacement
// fields typed over, the code page group from the keyboard, Stop, and the failed files listed.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QStyle>
#include <QUrl>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ConvertFile.h"
#include "FolderDialog.h"
#include "NumberField.h"
#include "QuestionBox.h"
#include "UiFixture.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

// Drives the main window, the About window, the message boxes and the folder dialog with simulated
// clicks, keys and drops, then checks what they show. Opening a modal window blocks the caller, so
// a test first hands an inspector to WhenModalOpens and then opens the window; the inspector runs
// in the modal's event loop and has to close it. What the inspector saw goes into local variables,
// which are checked once the opening call has returned. Several tests walk a table of cases and
// put the widgets back to a known state at the start of each.
bool Activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Runs inspect on the modal window as soon as it is open; inspect must close it.
void WhenModalOpens(std::function<void(QWidget* modal)> inspect) {
    // The zero timer fires only when an event loop runs, normally the one the modal window starts.
    // inspect is captured by value because this function has returned by then.
    QTimer::singleShot(0, [inspect] {
        // Pumps events until the modal window is up, in case the timer fires first.
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* modal = QApplication::activeModalWidget();
        // Leaves the lambda only, not the test, so inspect is skipped; callers notice through a
        // flag or value that was not set.
        ASSERT_NE(modal, nullptr);
        inspect(modal);
    });
}

TEST_F(UiTest, BoxesOpenAboveAboutWithTheFocusTheTitleAndTheIcon) {
    // Without a handler the boxes open as real windows, which the inspector needs.
    SetBoxHandler({});
    const struct {
        const char* name;
        std::function<void()> open;
    } openers[] = {
        {"message", [] { ShowMessageBox("Directory is Empty!"); }},
        {"message with details",
         [] { ShowMessageBox("Directory converted with errors: 1 of 2 files failed!", "a: the file is read-only\n"); }},
        {"error", [] { ShowErrorBox("No such device"); }},
    };
    for (const auto& opener : openers) {
        // About is shown and active before each box, the case in which a box could open underneath
        // it.
        Form1->Button2Click();
        ASSERT_TRUE(Activate(Form2));
        // Stays false if no box opens or the inspector is not reached, so the checks inside it
        // cannot be skipped unnoticed.
        bool inspected = false;
        // Capturing by reference works because opener.open() returns only after the box has
        // closed, while these locals are still alive.
        WhenModalOpens([&](QWidget* box) {
            inspected = true;
            EXPECT_TRUE(QTest::qWaitFor([box] { return QApplication::activeWindow() == box; })) << opener.name;
            // The About window stays on top of the others; the box is raised above it.
            EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint) << opener.name;
            auto* ok = qobject_cast<QPushButton*>(box->focusWidget());
            ASSERT_NE(ok, nullptr) << opener.name;
            // Qt marks a button's shortcut letter with an ampersand in its text; it is removed so
            // that the caption compares equal with or without one.
            EXPECT_EQ(ok->text().remove('&'), "OK") << opener.name;
            // Wide enough for the whole title beside the title bar's icon and buttons.
            QFont bold = QApplication::font("QMdiSubWindowTitleBar");
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + 6 * metrics.height())
                << opener.name;
            // Copies of one QIcon share its cache key, so this shows that the box uses the
            // application's icon itself, without comparing pixels.
            EXPECT_EQ(box->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey()) << opener.name;
            // Closes the box through the focused button; without it open() would not return.
            QTest::keyClick(ok, Qt::Key_Return);
        });
        opener.open();
        EXPECT_TRUE(inspected) << opener.name;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << opener.name;
        EXPECT_TRUE(Form2->isVisible()) << opener.name;
    }
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(Form1->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    EXPECT_EQ(Form2->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

// Which icon each of the program's boxes shows.
TEST(BoxIconTest, SuccessInformsFailureWarnsAnErrorIsCritical) {
    // The start of a text does not settle the icon: "Conversion stopped: 1 of 4 files converted."
    // informs, while the same words followed by a failed save warn. The last row has a success
    // text with kind Error and is still critical, so the kind goes before the text.
    const struct {
        TBoxKind kind;
        const char* text;
        TBoxIcon icon;
    } cases[] = {
        {TBoxKind::Message, "Directory Succesfully Converted!", TBoxIcon::Information},
        {TBoxKind::Message, "Conversion stopped: 1 of 4 files converted.", TBoxIcon::Information},
        {TBoxKind::Message, "Directory is Empty!", TBoxIcon::Information},
        {TBoxKind::Message, "Run undone: 42 files restored.", TBoxIcon::Information},
        {TBoxKind::Message, "Some problems 8((", TBoxIcon::Warning},
        {TBoxKind::Message, "Directory converted with errors: 1 of 3 files failed!", TBoxIcon::Warning},
        {TBoxKind::Message, "Directory is busy: another conversion is running in it!", TBoxIcon::Warning},
        {TBoxKind::Message, "Run undone: 41 files restored, 1 changed since the run and kept as it is.",
         TBoxIcon::Warning},
        {TBoxKind::Message, "Run not fully undone: 3 files restored, 1 could not be restored (undo again to finish).",
         TBoxIcon::Warning},
        {TBoxKind::Message,
         "Conversion stopped: 1 of 4 files converted. The folder could not be saved to disk: Input/output error.",
         TBoxIcon::Warning},
        {TBoxKind::Message, "Selected directory is Wrong!", TBoxIcon::Critical},
        {TBoxKind::Message, "The folder's history cannot be trusted (journal): nothing was undone.",
         TBoxIcon::Critical},
        {TBoxKind::Error, "No such device.", TBoxIcon::Critical},
        {TBoxKind::Error, "Directory Succesfully Converted!", TBoxIcon::Critical},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoxIcon(c.kind, c.text), c.icon) << c.text;
}

// Every box opens over the window it belongs to, as its child, with its icon: a run's message over
// the main window also when another window is active, an error over the active window.
TEST_F(UiTest, EveryBoxIsCentredOverItsOwnWindowWithItsIcon) {
    // Both handlers are cleared because the table opens a question as well as messages and errors,
    // all as real windows.
    SetBoxHandler({});
    SetQuestionHandler({});
    // Away from the middle of the screen, where a box centred on the screen would open.
    Form1->move(20, 30);
    const struct {
        const char* name;
        // Whether About is the active window when the box opens. The name matters as well: the
        // owner is worked out from this flag and from a name that starts with "error", so renaming
        // a case can change what it expects.
        bool aboutActive;
        QStyle::StandardPixmap icon;
        std::function<void()> open;
    } cases[] = {
        {"success", false, QStyle::SP_MessageBoxInformation, [] { Form1->ShowMessage("Directory Succesfully Converted!"); }},
        {"failed file", false, QStyle::SP_MessageBoxWarning, [] { Form1->ShowMessage("Some problems 8(("); }},
        {"busy folder", true, QStyle::SP_MessageBoxWarning,
         [] { Form1->ShowMessage("Directory is busy: another conversion is running in it!"); }},
        {"wrong folder", true, QStyle::SP_MessageBoxCritical, [] { Form1->ShowMessage("Selected directory is Wrong!"); }},
        {"error", false, QStyle::SP_MessageBoxCritical, [] { ShowErrorBox("No such device"); }},
        {"error in About", true, QStyle::SP_MessageBoxCritical, [] { ShowErrorBox("No such device"); }},
        {"question", false, QStyle::SP_MessageBoxQuestion, [] { AskQuestion("Undo the run?"); }},
    };
    for (const auto& c : cases) {
        // Hides the About window that an earlier case may have left open, so that each case starts
        // from its own active window.
        Form2->hide();
        if (c.aboutActive) {
            Form1->Button2Click();
            Form2->move(300, 200);
            ASSERT_TRUE(Activate(Form2)) << c.name;
        } else {
            ASSERT_TRUE(Activate(Form1)) << c.name;
        }
        // Errors belong to the window the user was in; a run's messages to the main window.
        QWidget* owner = (c.aboutActive && std::string(c.name).starts_with("error")) ? static_cast<QWidget*>(Form2)
                                                                                   : static_cast<QWidget*>(Form1);
        // For "busy folder" About is active, yet the owner is Form1; for "error in About" it is
        // Form2.
        bool inspected = false;
        WhenModalOpens([&](QWidget* box) {
            inspected = true;
            EXPECT_EQ(box->parentWidget(), owner) << c.name;
            // Frame rectangles include the window borders, so the centres compared are those of
            // the whole windows as seen on the screen.
            const QPoint offCentre = box->frameGeometry().center() - owner->frameGeometry().center();
            // Two pixels in all are allowed for rounding when widths or heights are odd: an offset
            // of 1, 1 adds up to 2 and passes, 2, 1 does not.
            EXPECT_LE(offCentre.manhattanLength(), 2) << c.name << ": " << offCentre.x() << ", " << offCentre.y();
            auto* icon = box->findChild<QLabel*>("MessageBoxIcon");
            ASSERT_NE(icon, nullptr) << c.name;
            // The expected icon is drawn at the size this style uses for message boxes, so that
            // the two images can match pixel for pixel.
            const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
            EXPECT_EQ(icon->pixmap().toImage(), box->style()->standardIcon(c.icon, nullptr, box).pixmap(size).toImage())
                << c.name;
            // Esc closes each kind of box in the table, the question included.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        c.open();
        EXPECT_TRUE(inspected) << c.name;
    }
}

TEST_F(UiTest, FailedFilesAreShownOnDemandReadOnly) {
    SetBoxHandler({});
    QString label, shown;
    // hiddenAtFirst and readOnly start as the wrong answer, so an inspector that leaves early
    // makes the test fail.
    bool hiddenAtFirst = false, readOnly = false;
    WhenModalOpens([&](QWidget* box) {
        auto* details = box->findChild<QPlainTextEdit*>("MessageBoxDetails");
        auto* toggle = box->findChild<QPushButton*>("MessageBoxShowDetails");
        ASSERT_NE(details, nullptr);
        ASSERT_NE(toggle, nullptr);
        // Without a name findChild returns the first label it finds. The text label therefore has
        // to come before the icon's label in the box.
        label = box->findChild<QLabel*>()->text();
        hiddenAtFirst = !details->isVisible();
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Read only when the click has revealed the list; otherwise shown stays empty and the
        // comparison below fails.
        if (details->isVisible())
            shown = details->toPlainText();
        readOnly = details->isReadOnly();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    ShowMessageBox("Directory converted with errors: 2 of 3 files failed!",
                   "a: the file is read-only\nb: No space left on device\n");
    EXPECT_EQ(label, "Directory converted with errors: 2 of 3 files failed!");
    EXPECT_TRUE(hiddenAtFirst);
    // The list was passed with a newline at its end and is shown without it, so no blank line
    // follows the last file.
    EXPECT_EQ(shown, "a: the file is read-only\nb: No space left on device");
    EXPECT_TRUE(readOnly);
}

TEST_F(UiTest, AboutComesBackFromMinimisedOnQuestionMarkAndF1) {
    // A dialog window: no minimise or maximise button is asked for.
    EXPECT_EQ(Form2->windowType(), Qt::Dialog);
    EXPECT_FALSE(Form2->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The F1 press goes to a check box, so the key has to work from an ordinary control and not
    // just from the About button.
    const std::function<void()> ways[] = {
        [this] { QTest::mouseClick(Control<QPushButton>("Button2"), Qt::LeftButton); },
        [this] { QTest::keyClick(Control("CheckBox5"), Qt::Key_F1); },
    };
    for (const auto& askForAbout : ways) {
        // About is opened, minimised and then left for the main window, so that asking again has
        // to restore an existing window and not open it for the first time.
        Form1->Button2Click();
        Form2->showMinimized();
        ASSERT_TRUE(Form2->isMinimized());
        ASSERT_TRUE(Activate(Form1));
        askForAbout();
        EXPECT_TRUE(Form2->isVisible());
        // Qt counts a minimised window as visible, so the check above would pass without the
        // window coming back; this one would not.
        EXPECT_FALSE(Form2->isMinimized());
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form2));
    }
}

// Enter and Return click the focused push button, F1 shows About, Ctrl+Return starts a run from
// anywhere; after a run the focus is back where it was.
TEST_F(UiRunTest, KeysWorkAndTheFocusReturnsAfterARun) {
    WriteBytes(dir / "a", TBytes{0x80});
    // Each row names the control with the focus, the key and the one effect expected. The keypad's
    // Enter carries KeypadModifier, as a real key press does. In the last row Return on a check
    // box does neither thing, and the check after the loop makes sure that it did not tick the
    // box.
    const struct {
        const char* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* effect;
    } cases[] = {
        {"Button4", Qt::Key_Space, Qt::NoModifier, "run"},
        {"Button4", Qt::Key_Return, Qt::NoModifier, "run"},
        {"Button4", Qt::Key_Enter, Qt::KeypadModifier, "run"},
        {"Button2", Qt::Key_Return, Qt::NoModifier, "about"},
        {"CheckBox7", Qt::Key_F1, Qt::NoModifier, "about"},
        {"CheckBox7", Qt::Key_Return, Qt::ControlModifier, "run"},
        {"MaskEdit1", Qt::Key_Return, Qt::ControlModifier, "run"},
        {"DirectoryEdit1", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "run"},
        {"CheckBox7", Qt::Key_Return, Qt::NoModifier, "nothing"},
    };
    ASSERT_TRUE(Activate(Form1));
    for (const auto& c : cases) {
        const std::string name =
            std::string(c.focus) + " " + QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString();
        // Messages left from the case before would make the comparison with a single success
        // message fail.
        boxes.clear();
        Form2->hide();
        ASSERT_TRUE(Activate(Form1));
        QWidget* focus = Control(c.focus);
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, c.key, c.modifiers);
        // A run is recognised by its final message. It has ended by the time keyClick returns, so
        // the result can be read straight away.
        const bool ran = Messages() == std::vector<QString>{"Directory Succesfully Converted!"};
        EXPECT_EQ(ran, c.effect == std::string("run")) << name;
        EXPECT_EQ(Form2->isVisible(), c.effect == std::string("about")) << name;
        if (ran) {
            // focusWidget() of the window is asked, not that of the application, so the answer
            // does not depend on which window is active.
            EXPECT_EQ(Form1->focusWidget(), focus) << name;
        }
    }
    EXPECT_FALSE(Control<QCheckBox>("CheckBox7")->isChecked());
}

TEST(FolderDialogTest, OpensOnTheFieldsFolderWithUpHomeAndCompletion) {
    TTempDir dir;
    const QString root = QString::fromStdString(dir.Path().string());
    const QString three = root + "/one/two/three";
    const QString deepest = three + "/deepest";
    ASSERT_TRUE(QDir().mkpath(deepest));
    // Siblings read in after the dialog opens push the folder's row down, out of view.
    constexpr int kSiblings = 80;
    // The names s00 to s79 sort before "three", so their rows go in above it.
    for (int i = 0; i < kSiblings; ++i)
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/one/two/s%1").arg(i, 2, 10, QLatin1Char('0'))));
    TDirectoryEdit field;
    field.setText(deepest);
    field.show();

    QString current, afterUp, afterHome, completion;
    // ancestorsExpanded starts true because the loop below can only turn it false; the other two
    // flags start false and catch an inspector that did not get that far.
    bool ancestorsExpanded = true, selected = false, inView = false;
    WhenModalOpens([&](QWidget* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("FolderTree");
        auto* edit = dialog->findChild<QLineEdit*>("FolderPath");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(edit, nullptr);
        const auto* model = qobject_cast<const QFileSystemModel*>(tree->model());
        const QModelIndex index = tree->currentIndex();
        current = model->filePath(index);
        // Climbs from the folder's parent to the root of the tree. One collapsed ancestor is
        // enough to hide the folder's row, even if it is the current one.
        for (QModelIndex above = index.parent(); above.isValid() && above != tree->rootIndex(); above = above.parent())
            ancestorsExpanded = ancestorsExpanded && tree->isExpanded(above);
        selected = tree->selectionModel()->isSelected(index);
        const QModelIndex two = model->index(root + "/one/two");
        // QFileSystemModel reads folders in the background, so the test waits for the 80 siblings
        // and "three" itself, 81 rows, before it looks at the scroll position.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(two) == kSiblings + 1; }));
        // The dialog has to scroll again after the rows have moved, which may take further events,
        // so this waits too.
        inView = QTest::qWaitFor([&] { return tree->viewport()->rect().contains(tree->visualRect(index)); });

        QTest::mouseClick(dialog->findChild<QToolButton*>("FolderUp"), Qt::LeftButton);
        afterUp = edit->text();
        QTest::mouseClick(dialog->findChild<QToolButton*>("FolderHome"), Qt::LeftButton);
        afterHome = edit->text();

        // The text up to the slash is set in one go and the last letters are typed, because a line
        // edit starts its completer on typing and not on setText.
        edit->setText(three + "/");
        QTest::keyClicks(edit, "dee");
        // The completions depend on a folder listing that arrives later. "deepest" is the only
        // folder in three, so the current completion can be compared directly.
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit->completer()->completionCount() > 0; }));
        completion = edit->completer()->currentCompletion();
        // Cancels the dialog, so the field has to keep the folder it had, although the path in the
        // dialog was changed several times.
        static_cast<QDialog*>(dialog)->reject();
    });
    // Blocks until the inspector rejects the dialog; the values captured above are complete after
    // it.
    field.Browse();

    EXPECT_EQ(current, deepest);
    EXPECT_TRUE(ancestorsExpanded);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(inView);
    EXPECT_EQ(afterUp, three);
    EXPECT_EQ(afterHome, QDir::homePath());
    EXPECT_EQ(completion, deepest);
    EXPECT_EQ(field.text(), deepest);
}

// Esc on the completion list closes only the list, and the keys reach the dialog again; OK or
// Enter on a path that names no folder says so in the dialog, and takes the path when pressed
// again; Esc then closes the dialog.
TEST(FolderDialogTest, EscClosesTheListOnlyAndAMissingPathIsNamed) {
    TTempDir dir;
    const QString root = QString::fromStdString(dir.Path().string());
    ASSERT_TRUE(QDir().mkpath(root + "/alpha"));
    ASSERT_TRUE(QDir().mkpath(root + "/albatross"));
    TDirectoryEdit field;
    field.show();
    // closes tells whether the first press of the key ends the dialog. It is false for the missing
    // path alone, which takes a second press.
    const struct {
        const char* name;
        Qt::Key key;
        QString typed;
        bool closes;
    } finals[] = {
        {"Enter on an existing folder", Qt::Key_Return, root + "/alpha", true},
        {"Enter on a missing path", Qt::Key_Return, root + "/missing", false},
        {"Esc", Qt::Key_Escape, root + "/alpha", true},
    };
    for (const auto& c : finals) {
        // Every case starts from root, which is also what the field has to show after Esc.
        field.setText(root);
        bool listShown = false, listHidden = false, stayedOpen = false, focusKept = false, closed = false;
        QString named;
        WhenModalOpens([&](QWidget* modal) {
            auto* dialog = static_cast<QDialog*>(modal);
            auto* edit = dialog->findChild<QLineEdit*>("FolderPath");
            auto* missing = dialog->findChild<QLabel*>("FolderMissing");
            ASSERT_NE(missing, nullptr);
            QAbstractItemView* list = edit->completer()->popup();
            edit->setFocus();
            edit->setText(root + "/");
            // "al" matches both alpha and albatross, so the list has something to offer.
            QTest::keyClicks(edit, "al");
            listShown = QTest::qWaitFor([list] { return list->isVisible(); });
            // Sent to the list itself, which is a window of its own while it is shown.
            QTest::keyClick(list, Qt::Key_Escape);
            listHidden = !list->isVisible();
            // Lets waiting events run first, so that a dialog closed by the same Esc would be
            // noticed in the next check.
            QTest::qWait(0);
            stayedOpen = dialog->isVisible();
            focusKept = QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit && edit->window()->isActiveWindow(); });

            edit->setText(c.typed);
            // The key goes to whichever widget has the focus, not to the edit by name, so a focus
            // lost with the list would show here.
            QTest::keyClick(QApplication::focusWidget(), c.key);
            closed = !dialog->isVisible();
            // The text counts only while the label can be seen; after the dialog has closed, named
            // stays empty.
            named = missing->isVisible() ? missing->text() : QString();
            if (!closed) {
                // Pressed again, the same path is taken as it is.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                EXPECT_FALSE(dialog->isVisible()) << c.name << ": the missing path was not taken when asked again";
                // A dialog left open would keep Browse from returning and hang the test, so it is
                // closed here after the failure is reported.
                if (dialog->isVisible())
                    dialog->reject();
            }
        });
        field.Browse();
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(listShown);
        EXPECT_TRUE(listHidden);
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(focusKept);
        EXPECT_EQ(closed, c.closes);
        // The message names the path exactly when the dialog stayed open; in the other two cases
        // there is nothing to report.
        EXPECT_EQ(named.contains(root + "/missing"), !c.closes);
        // Esc leaves the field at root even though alpha was typed in the dialog. Otherwise the
        // typed path is taken, the missing one included.
        EXPECT_EQ(field.text(), c.key == Qt::Key_Escape ? root : c.typed);
    }
}

// A folder, or a file standing for its folder, dropped anywhere on the window fills the folder
// field: on the window, on the field (all of it, not at the caret), on another field; anything
// else is refused and the field keeps its text.
TEST_F(UiTest, ADroppedFolderOrFileFillsTheFolderField) {
    TTempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    WriteBytes(dir / "a.txt", TBytes{0x80});
    // A file gives the folder it lies in, so a.txt leads to the same result as the folder itself.
    // With several paths, those that are gone are passed over: gone followed by a.txt still fills
    // in the folder.
    const struct {
        const char* name;
        const char* target;
        QList<QUrl> urls;
        bool taken;
        QString field;
    } cases[] = {
        {"folder on the window", "Form1", {QUrl::fromLocalFile(folder)}, true, folder},
        {"file on the window", "Form1", {QUrl::fromLocalFile(folder + "/a.txt")}, true, folder},
        {"folder on the field", "DirectoryEdit1", {QUrl::fromLocalFile(folder)}, true, folder},
        {"file on a number field", "MaskEdit1", {QUrl::fromLocalFile(folder + "/a.txt")}, true, folder},
        {"a web address", "Form1", {QUrl("https://example.org/texts")}, false, "typed"},
        {"a path that is gone", "Form1", {QUrl::fromLocalFile(folder + "/gone")}, false, "typed"},
        {"the first path that exists", "Form1",
         {QUrl::fromLocalFile(folder + "/gone"), QUrl::fromLocalFile(folder + "/a.txt")}, true, folder},
    };
    auto* field = Control<TDirectoryEdit>("DirectoryEdit1");
    for (const auto& c : cases) {
        // Both texts are reset to values that no drop in the table produces, so a leftover from
        // the case before cannot pass for a result.
        field->setText("typed");
        Control<QLineEdit>("MaskEdit1")->setText("000");
        QWidget* target = c.target == std::string("Form1") ? static_cast<QWidget*>(Form1) : Control(c.target);
        QMimeData data;
        data.setUrls(c.urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The events are sent directly, the enter event first as in a real drag; sendEvent returns
        // once they have been handled.
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken) << c.name;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent in the refused cases as well, where the field still has to read "typed".
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_EQ(field->text(), c.field) << c.name;
        // A drop on the number field must not insert its text there, even though that field is the
        // target.
        EXPECT_EQ(Control<QLineEdit>("MaskEdit1")->text(), "000") << c.name;
    }
    EXPECT_TRUE(Form1->acceptDrops());
    EXPECT_TRUE(boxes.empty()) << "a drop started something";
}

// A run's folder and a folder chosen in the dialog are remembered across starts, most recent first
// and each once: the field offers them as completions and the dialog opens on the last, while the
// field itself starts empty.
TEST_F(UiRunTest, RecentFoldersAreOfferedAndTheDialogOpensOnTheLast) {
    const QString runFolder = QString::fromStdString(dir.Path().string());
    TTempDir other;
    const QString chosen = QString::fromStdString(other.Path().string());
    WriteBytes(dir / "a", TBytes{0x80});
    Form1->Button4Click();
    // The second run in the same folder must not add it a second time.
    Form1->Button4Click();
    EXPECT_EQ(RecentFolders(), QStringList{runFolder});
    auto* field = Control<TDirectoryEdit>("DirectoryEdit1");
    // With text in the field the dialog would open there; an empty field makes it turn to the
    // remembered folders.
    field->clear();
    WhenModalOpens([&](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>("FolderPath")->text(), runFolder) << "not opened where the run was";
        dialog->findChild<QLineEdit*>("FolderPath")->setText(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    field->Browse();
    EXPECT_EQ(RecentFolders(), (QStringList{chosen, runFolder}));
    // Folders that no longer exist and paths that never did are not remembered.
    field->RememberFolder(chosen + "/missing");
    EXPECT_EQ(RecentFolders(), (QStringList{chosen, runFolder}));

    // The next start: the field is empty, and offers both.
    delete Form1;
    // A new main window stands for the next start. What it offers has to come from outside the old
    // window, which has been deleted.
    Form1 = new TForm1;
    Form1->show();
    // The earlier pointer went with the old window, so the field is looked up again.
    field = Control<TDirectoryEdit>("DirectoryEdit1");
    EXPECT_EQ(field->text(), "");
    ASSERT_TRUE(Activate(Form1));
    field->setFocus();
    // The path up to and including its last slash: /tmp/x gives /tmp/. Both temporary folders have
    // to share it for both to be offered.
    const QString common = runFolder.left(runFolder.lastIndexOf('/') + 1);
    QTest::keyClicks(field, common);
    QStringList offered;
    // The number of names collected so far is also the next row to ask for. setCurrentRow returns
    // false past the last completion, which ends the loop.
    for (QCompleter* completer = field->completer(); completer->setCurrentRow(offered.size());)
        offered << completer->currentCompletion();
    // Only the set of offers matters here, as the order was checked through RecentFolders() above;
    // both lists are sorted to compare them.
    std::sort(offered.begin(), offered.end());
    QStringList expected{chosen, runFolder};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected);
    field->clear();
    WhenModalOpens([&](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>("FolderPath")->text(), chosen);
        static_cast<QDialog*>(dialog)->reject();
    });
    field->Browse();

    // At most ten, the oldest dropped.
    std::vector<std::unique_ptr<TTempDir>> many;
    // Eleven new folders join the two already remembered. Ten places remain, so runFolder, chosen
    // and the first of the new ones drop out. They are held in many so that they outlive the loop,
    // since a folder that does not exist is not remembered.
    for (int i = 0; i < 11; ++i) {
        many.push_back(std::make_unique<TTempDir>());
        field->RememberFolder(QString::fromStdString(many.back()->Path().string()));
    }
    const QStringList recent = RecentFolders();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.front(), QString::fromStdString(many.back()->Path().string()));
    EXPECT_FALSE(recent.contains(runFolder));
}

// Clicks and keys, with the text shown (and returned) afterwards and the keys refused.
TEST_F(UiTest, ReplacementFieldsAreTypedOver) {
    // A key replaces the digit after the caret: 42 typed from the second digit of 000 gives 042. A
    // click in a digit's right half puts the caret behind it, so 9 there on the middle digit gives
    // 009. At the end of a full field the last digit is replaced: 1234 in an empty field ends as
    // 124. Two backspaces at the start of 240 remove only the 2. Each letter, sign or space counts
    // as one refusal.
    const struct {
        const char* start;
        int digit;       // the digit clicked, or -1 for no click
        bool rightHalf;  // clicked in its right half
        const char* keys;
        const char* shown;
        int refused;
    } cases[] = {
        {"000", 2, true, "7", "007", 0},   {"000", 0, false, "5", "500", 0},   {"000", 1, false, "42", "042", 0},
        {"000", 2, true, "12", "002", 0},  {"000", 1, true, "9", "009", 0},    {"240", 0, false, "a- ", "240", 3},
        {"240", 1, true, "9x", "249", 1},  {"", -1, false, "1234", "124", 0},  {"240", 2, true, "\b", "24", 0},
        {"240", 0, false, "\b\b", "40", 0},
    };
    for (const char* name : {"MaskEdit1", "MaskEdit2"}) {
        auto* field = Control<TNumberField>(name);
        ASSERT_NE(field, nullptr);
        QSignalSpy refused(field, &TNumberField::Refused);
        for (const auto& c : cases) {
            const std::string label = std::string(name) + " '" + c.start + "' " + c.keys;
            field->setText(c.start);
            field->setFocus();
            if (c.digit >= 0) {
                field->setCursorPosition(c.digit);
                // The caret's position before and after a digit gives that digit's edges in
                // pixels, whatever the font.
                const auto caretX = [field] { return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(); };
                const int left = caretX();
                field->setCursorPosition(c.digit + 1);
                const int right = caretX();
                // Aims at a quarter or three quarters of the digit's width, clear of its middle.
                // With edges at 10 and 18 the click goes to 12 or 16.
                const int x = c.rightHalf ? left + 3 * (right - left) / 4 : left + (right - left) / 4;
                QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(x, field->height() / 2));
            }
            // Cleared after the text is set and the click made, so that only the typed keys are
            // counted.
            refused.clear();
            QTest::keyClicks(field, c.keys);
            EXPECT_EQ(field->text(), c.shown) << label;
            // The options carry the text as shown, such as 24 with two digits, without filling it
            // up to three.
            const TConvertOptions options = Form1->CurrentOptions();
            EXPECT_EQ(name == std::string("MaskEdit1") ? options.ReplaceFromText : options.ReplaceToText, c.shown)
                << label;
            EXPECT_EQ(refused.count(), c.refused) << label;
        }
    }
}

TEST_F(UiTest, ReplacementFieldsShowANumberThatCannotWork) {
    // Nothing is wrong while the box is clear, even with both fields empty. Once it is ticked, the
    // left field has to hold 0 to 255: 255 passes and 256 does not. The right field is marked when
    // it is empty, while 300 and 999 are left unmarked there. Fewer than three digits, as in 24
    // and 7, are accepted.
    const struct {
        bool replace;
        const char* left;
        const char* right;
        bool leftProblem, rightProblem;
    } cases[] = {
        {false, "", "", false, false},    {true, "", "005", true, false},    {true, "256", "300", true, false},
        {true, "255", "", false, true},   {true, "000", "999", false, false}, {true, "24", "7", false, false},
    };
    auto* left = Control<TNumberField>("MaskEdit1");
    auto* right = Control<TNumberField>("MaskEdit2");
    const QString problem = "Type a number from 0 to 255";
    for (const auto& c : cases) {
        const std::string label = std::string(c.replace ? "ticked" : "clear") + " '" + c.left + "' '" + c.right + "'";
        Control<QCheckBox>("CheckBox6")->setChecked(c.replace);
        left->setText(c.left);
        right->setText(c.right);
        EXPECT_EQ(left->Problem() == problem, c.leftProblem) << label;
        EXPECT_EQ(right->Problem() == problem, c.rightProblem) << label;
        // The tool tip changes to the problem while there is one and otherwise holds some other
        // text, as the checks for an empty tip require.
        EXPECT_EQ(left->toolTip() == problem, c.leftProblem) << label;
        EXPECT_EQ(right->toolTip() == problem, c.rightProblem) << label;
        EXPECT_FALSE(left->toolTip().isEmpty()) << label;
        EXPECT_FALSE(right->toolTip().isEmpty()) << label;
    }
}

TEST_F(UiTest, EveryOptionSaysWhatItDoes) {
    for (auto* box : Form1->findChildren<QAbstractButton*>()) {
        // Push buttons are skipped because they cannot be checked; that leaves the check boxes and
        // the radio buttons.
        if (box->isCheckable()) {
            // More than 30 characters asks for an explanation, which a tip that merely repeats a
            // short caption would not reach.
            EXPECT_GT(box->toolTip().size(), 30) << box->objectName().toStdString();
        }
    }
    EXPECT_EQ(Control("CheckBox5")->toolTip(),
              "Turns byte F0, the capital Х in Fargus fonts, into 95, the capital Х of DOS 866. For a text taken from "
              "a game with a Fargus font, before converting it from DOS.");
}

// Tab and Shift+Tab land on the checked item; the arrows move the choice with the focus.
TEST_F(UiTest, CodePageGroupIsOneStopAtTheCheckedItem) {
    // Keyboard focus moves as expected only in an active window.
    ASSERT_TRUE(Activate(Form1));
    const auto item = [this](int i) {
        return Form1->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item%1").arg(i));
    };
    for (int i = 0; i < 7; ++i) {
        item(i)->click();
        // CheckBox1 has to be the last stop before the group and DirectoryEdit1 the first one
        // after it. A control placed between them in the tab order breaks this test.
        Control("CheckBox1")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Control("CheckBox1"), Qt::Key_Tab);
        EXPECT_EQ(Form1->focusWidget(), item(i)) << "Tab, item " << i << " checked";
        QTest::keyClick(item(i), Qt::Key_Tab);
        EXPECT_EQ(Form1->focusWidget(), Control("DirectoryEdit1")) << "Tab out, item " << i << " checked";
        QTest::keyClick(Control("DirectoryEdit1"), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Form1->focusWidget(), item(i)) << "Shift+Tab, item " << i << " checked";

        // The last item has no next one, so the arrows are tried from items 0 to 5.
        if (i < 6) {
            QTest::keyClick(item(i), Qt::Key_Down);
            EXPECT_TRUE(item(i + 1)->isChecked()) << "Down from " << i;
            EXPECT_EQ(Form1->focusWidget(), item(i + 1)) << "Down from " << i;
            // Going back up restores item i, which the check of CodePage after this block relies
            // on.
            QTest::keyClick(item(i + 1), Qt::Key_Up);
            EXPECT_TRUE(item(i)->isChecked()) << "Up to " << i;
            EXPECT_EQ(Form1->focusWidget(), item(i)) << "Up to " << i;
        }
        // The item's position in the group is the code page number in the options, so reordering
        // the buttons would change what a run does.
        EXPECT_EQ(Form1->CurrentOptions().CodePage, i);
    }
}

// The space that the design leaves above the first row and below the last shows inside the
// frame as this style draws it (it once was 3 pixels at the top and 12 at the bottom).
TEST_F(UiTest, GroupBoxItemsKeepTheDesignedSpacing) {
    for (const char* name : {"GroupBox1", "RadioGroup1"}) {
        auto* group = Control<QGroupBox>(name);
        const QRect inside = group->contentsRect();
        // The title takes space at the top only, so the left margin gives the frame's thickness.
        // With contents from 2, 20 down to 97 in a box 100 high, the frame runs from 18 to 100.
        // This holds for a frame equally thick on all sides.
        const int frameTop = inside.top() - inside.left();
        const int frameBottom = inside.bottom() + 1 + inside.left();
        // Start values that the first child replaces: the smallest top is sought from the full
        // height, the largest bottom from 0.
        int first = group->height(), last = 0;
        // Direct children only, because y() counts from a widget's own parent and deeper ones
        // would be measured from elsewhere.
        for (auto* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            first = std::min(first, child->y());
            // QRect's bottom() is the last row inside the rectangle, so one is added to get the
            // edge below it.
            last = std::max(last, child->geometry().bottom() + 1);
        }
        const int topGap = first - frameTop, bottomGap = frameBottom - last;
        EXPECT_GE(topGap, 8) << name;
        EXPECT_GE(bottomGap, 5) << name;
        // Items may not sit closer to the top of the frame than to its bottom: gaps of 10 and 8
        // pass, 8 and 10 do not.
        EXPECT_GE(topGap, bottomGap) << name;
    }
}

// Both windows grow for this system's font rather than clip a caption: every caption lies inside
// its parent (the About window's credits line once ran off its right edge).
TEST_F(UiTest, NoCaptionRunsOffItsWindow) {
    for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2)}) {
        for (auto* control : window->findChildren<QWidget*>()) {
            // Labels and buttons of every sort carry captions; other widgets are not measured.
            if (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control))
                continue;
            const std::string name = control->objectName().toStdString();
            // geometry() is given in the parent's coordinates, as is the parent's rect(), so the
            // two compare directly at any depth of nesting.
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry())) << name;
        }
    }
}

// Stopped in the second of four files: the first stays converted, the others untouched, no
// scratch file is left, and one message says so.
TEST_F(UiRunTest, StopEndsTheRunAfterTheCurrentBlock) {
    const std::size_t block = kDefaultBlockSize;
    // With two blocks per file there is a step at 50 inside each file, where the run can be
    // interrupted.
    for (int i = 0; i < 4; ++i)
        WriteBytes(dir / NumberedName("f", i), TBytes(2 * block, 0x80));
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();  // DOS 866 to Windows-1251: 0x80 -> 0xC0
    ASSERT_TRUE(Activate(Form1));
    auto* stop = Control<QPushButton>("ButtonStop");
    auto* fileBar = Control<QProgressBar>("ProgressBar1");
    EXPECT_FALSE(stop->isEnabled());
    bool pressed = false, enabledDuring = false, textShown = false;
    QString barText;
    QObject::connect(fileBar, &QProgressBar::valueChanged, [&](int v) {
        // The total at 25 means f0 is finished, and the file bar at 50 means the first of f1's two
        // blocks is done. pressed lets this happen once, which also keeps the second run below
        // from being stopped at the same point.
        if (v != 50 || totalBar.empty() || totalBar.back() != 25 || pressed)
            return;
        pressed = true;
        // Noted here because the button and the bar's text are reset when the run ends.
        enabledDuring = stop->isEnabled();
        textShown = fileBar->isTextVisible();
        barText = fileBar->text();
        // Esc, as the user would press it while the run pumps events.
        QTimer::singleShot(0, [] { QTest::keyClick(Form1->focusWidget(), Qt::Key_Escape); });
    });

    Form1->Button4Click();

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(enabledDuring);
    EXPECT_TRUE(textShown);
    EXPECT_EQ(barText, "f1  50%");
    // Only f0 counts as converted; f1, half done when Esc came, is left with its old bytes.
    EXPECT_EQ(Messages(), std::vector<QString>{"Conversion stopped: 1 of 4 files converted."});
    EXPECT_EQ(ReadBytes(dir / "f0"), TBytes(2 * block, 0xC0));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(ReadBytes(dir / NumberedName("f", i)), TBytes(2 * block, 0x80)) << i;
    // The four files and the history folder: no scratch file was left.
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{".glyphmill", "f0", "f1", "f2", "f3"}));
    EXPECT_EQ(fileBar->value(), 0);
    EXPECT_EQ(Control<QProgressBar>("ProgressBar2")->value(), 0);
    EXPECT_FALSE(fileBar->isTextVisible());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(Control("Button4")->isEnabled());

    // The next run starts afresh.
    Form1->Button4Click();
    // The stop message is still in the list, so only the latest one is compared.
    EXPECT_EQ(Messages().back(), "Directory Succesfully Converted!");
}

TEST_F(UiRunTest, FailedFilesAreListedWithTheirReasons) {
    WriteBytes(dir / "a", TBytes{0x80});
    WriteBytes(dir / "ro", TBytes{0x80});
    ::chmod((dir / "ro").c_str(), 0444);
    // z comes after the read-only file and is converted too, so one failure does not end the run:
    // the summary counts 1 of 3.
    WriteBytes(dir / "z", TBytes{0x80});
    Form1->Button4Click();
    // Two boxes in this order: a short one for the failure, without details, and then the summary
    // with the list.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Some problems 8((");
    EXPECT_EQ(boxes[0].details, "");
    EXPECT_EQ(boxes[1].text, "Directory converted with errors: 1 of 3 files failed!");
    // One line for each failed file, its name and the reason, ended by a newline; the files that
    // succeeded are not listed.
    EXPECT_EQ(boxes[1].details, "ro: the file is read-only\n");
}

}  // namespace
