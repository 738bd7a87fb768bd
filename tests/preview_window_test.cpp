// The preview window, headless: it fills its table for a folder, follows the options and what a
// run or its undo does to the files, warns on a Windows-1251 file under DOS to WIN, shows the first
// lines, keeps the event loop running while it computes, and never writes a file.
#include <filesystem>
#include <map>
#include <string>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Application.h"
#include "ConvertDirectory.h"
#include "ConvertFile.h"
#include "HistoryRecorder.h"
#include "InspectSupport.h"
#include "MessageBoxes.h"
#include "PreviewModel.h"
#include "PreviewWindow.h"
#include "QuestionBox.h"
#include "StartQuestion.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

// Contents and modification time together, so that a file rewritten with the very same bytes still
// compares as changed.
struct TStamp {
    TBytes bytes;
    std::int64_t mtime = 0;
    bool operator==(const TStamp&) const = default;
};

// Keyed by name, so comparing two of these maps shows a file added, removed, changed or rewritten
// between the two calls. The time is one count of nanoseconds: 2 seconds and 5 nanoseconds become
// 2000000005.
std::map<std::string, TStamp> Stamps(const std::filesystem::path& folder) {
    std::map<std::string, TStamp> stamps;
    for (const auto& name : NamesIn(folder)) {
        struct stat info {};
        ::stat((folder / name).c_str(), &info);
        stamps[name] = {ReadBytes(folder / name), info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec};
    }
    return stamps;
}

// The spy is attached here, so a Computed signal emitted earlier does not count. Call it straight
// after whatever starts the computation, before the event loop runs again. The wait itself runs
// the event loop and gives false after 20 seconds.
bool WaitComputed(TPreviewWindow& window) {
    QSignalSpy computed(&window, &TPreviewWindow::Computed);
    return computed.wait(20000);
}

// Whether the window computes afresh once the action is done.
template <typename F>
bool ComputedAfter(TPreviewWindow& window, F action) {
    // The result is false when 20 seconds pass without a signal, so a change the window fails to
    // notice shows as a failed expectation rather than a hang.
    QSignalSpy computed(&window, &TPreviewWindow::Computed);
    action();
    return computed.wait(20000);
}

// The cell of the table as shown, by file name and column.
QString Cell(QTableView* table, const QString& name, int column) {
    // Rows are found by the name they show, not by position, so a lookup still works after the
    // table is sorted.
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, TPreviewModel::colName).data().toString() == name)
            return model->index(row, column).data().toString();
    // A marker text instead of an empty string, because an empty warning is a result the tests
    // expect for dos.txt; a missing row must not pass for it.
    return QStringLiteral("(no row %1)").arg(name);
}

// A row counts as highlighted when its warning cell supplies a background. A name without a row
// gives false too, so a test that expects false needs to check the row's text as well.
bool Highlighted(QTableView* table, const QString& name) {
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, TPreviewModel::colName).data().toString() == name)
            return model->index(row, TPreviewModel::colWarning).data(Qt::BackgroundRole).isValid();
    return false;
}

// Gives each test a folder with one paragraph in three encodings, so the right warning for a file
// depends on the chosen options alone. A test's window is a local and is gone before the folder
// and the options it reads through callbacks.
class PreviewWindowTest : public ::testing::Test {
protected:
    TTempDir dir;
    // The window gets this through a callback, not as a value: a test changes the member and then
    // calls Recompute.
    TConvertOptions options;

    void SetUp() override {
        WriteBytes(dir / "dos.txt", Encode(kRussianParagraph, TLayout::Dos866));
        WriteBytes(dir / "koi.txt", Encode(kRussianParagraph, TLayout::Koi8r));
        WriteBytes(dir / "win.txt", Encode(kRussianParagraph, TLayout::Win1251));
        // Named like the scratch files of a run. With it the folder holds four files while the
        // table must show three.
        WriteBytes(dir / (std::string(kScratchPrefix) + "00112233445566ff"), {1, 2, 3});
    }

    std::unique_ptr<TPreviewWindow> Open() {
        // Both callbacks capture the fixture, so the window must not outlive the test.
        auto window = std::make_unique<TPreviewWindow>([this] { return options; },
                                                       [this] { return dir.Path().string(); });
        window->show();
        return window;
    }
};

TEST_F(PreviewWindowTest, FillsFollowsAndWarnsWithoutWriting) {
    // Taken before the window exists and compared after it is destroyed, so opening, computing,
    // selecting and closing are all covered.
    const auto before = Stamps(dir.Path());
    auto window = Open();
    EXPECT_EQ(window->windowTitle(), "Preview - Glyphmill");
    EXPECT_FALSE(window->isModal());
    ASSERT_TRUE(WaitComputed(*window));
    auto* table = window->findChild<QTableView*>("Files");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->rowCount(), 3) << "the three files a run would convert, not the scratch file";
    // The paragraph's letters read alike in DOS 866 and CP1125: the row names both.
    EXPECT_EQ(Cell(table, "dos.txt", TPreviewModel::colNow), "DOS 866 or CP1125");
    // With the options untouched there is no conversion to warn about, hence no highlight either.
    EXPECT_EQ(Cell(table, "win.txt", TPreviewModel::colWarning), "nothing to convert");
    EXPECT_FALSE(Highlighted(table, "win.txt"));

    options.CodePage = cpDosToWin;
    window->Recompute();
    ASSERT_TRUE(WaitComputed(*window));
    // Under DOS to WIN this file already has the target's encoding, and koi.txt is in neither the
    // source nor the target. Converting either would spoil it: these are the 2 files the summary
    // counts as garbled, out of 3.
    EXPECT_EQ(Cell(table, "win.txt", TPreviewModel::colWarning), "already in the target");
    EXPECT_TRUE(Highlighted(table, "win.txt"));
    EXPECT_EQ(Cell(table, "koi.txt", TPreviewModel::colWarning), "not the source");
    EXPECT_EQ(Cell(table, "dos.txt", TPreviewModel::colWarning), "");
    EXPECT_EQ(Cell(table, "dos.txt", TPreviewModel::colAfter), "Windows-1251");
    EXPECT_EQ(window->Summary(),
              QString::fromUtf8("3 files: 1 DOS 866, 1 KOI8-R (not the source), 1 already Windows-1251 "
                                "\u2014 the run would garble 2"));

    // Sorted by a column, by its values.
    table->sortByColumn(TPreviewModel::colWarning, Qt::DescendingOrder);
    // Descending by warning gives "not the source" (koi.txt), "already in the target" (win.txt),
    // then the empty warning (dos.txt). Row 2, selected next, is therefore dos.txt, the one file
    // the conversion suits.
    EXPECT_EQ(table->model()->index(0, TPreviewModel::colName).data().toString(), "koi.txt");

    // The selected file's first lines, before and after.
    table->setCurrentIndex(table->model()->index(2, 0));
    auto* beforeView = window->findChild<QPlainTextEdit*>("Before");
    auto* afterView = window->findChild<QPlainTextEdit*>("After");
    ASSERT_TRUE(beforeView && afterView);
    EXPECT_TRUE(beforeView->isReadOnly());
    // The views' text comes without the paragraph's final line break, so it is added back before
    // comparing.
    EXPECT_EQ(beforeView->toPlainText().toStdString() + "\n", kRussianParagraph);
    EXPECT_EQ(afterView->toPlainText().toStdString() + "\n", kRussianParagraph) << "DOS 866 converted, read in Windows-1251";

    // Destroyed before the second set of stamps, so that a write made on closing would be caught
    // too.
    window.reset();
    EXPECT_EQ(Stamps(dir.Path()), before) << "the preview wrote";
}

// After a run that kept its originals, the files it converted say so while the options are the same.
TEST_F(PreviewWindowTest, SaysWhichFilesARunConvertedAlready) {
    options.CodePage = cpDosToWin;
    TFakeHost host;
    host.folder = dir.Path().string();
    host.options = options;
    {
        // The recorder lives in a block of its own: it is gone before the window opens, which then
        // has to learn of the run from what is in the folder.
        THistoryRecorder recorder;
        ConvertDirectory(host, 4096, &recorder);
    }
    auto window = Open();
    ASSERT_TRUE(WaitComputed(*window));
    auto* table = window->findChild<QTableView*>("Files");
    // Matches the date and time by their shape, since the moment of the run differs every time.
    const QRegularExpression already("converted already by the run of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d");
    for (const char* name : {"dos.txt", "koi.txt", "win.txt"})
        EXPECT_TRUE(Cell(table, name, TPreviewModel::colWarning).contains(already))
            << name << ": " << Cell(table, name, TPreviewModel::colWarning).toStdString();

    // The folder and its history stay as they were and the code page alone changes. The note must
    // go, because that run did not make this conversion.
    options.CodePage = cpDosToKoi;
    window->Recompute();
    ASSERT_TRUE(WaitComputed(*window));
    EXPECT_FALSE(Cell(table, "dos.txt", TPreviewModel::colWarning).contains(already));
}

TEST_F(PreviewWindowTest, KeepsTheEventLoopRunningOnThousandsOfFiles) {
    // Enough files for the computation to last while the timer below gets its turns.
    for (int i = 0; i < 3000; ++i)
        WriteBytes(dir / NumberedName("many", i), Encode("Привет", TLayout::Win1251));
    auto window = Open();
    bool tickedWhileBusy = false;
    QTimer tick;
    // A timer of interval zero fires whenever the event loop gets round to it. Finding the window
    // busy in one tick proves the loop ran during the computation; the flag then stays set, as
    // later ticks may find it idle.
    QObject::connect(&tick, &QTimer::timeout, [&] { tickedWhileBusy = tickedWhileBusy || window->Busy(); });
    tick.start(0);
    ASSERT_TRUE(WaitComputed(*window));
    EXPECT_TRUE(tickedWhileBusy);
    // The 3000 files made here and the fixture's three texts; the scratch file is left out again.
    EXPECT_EQ(window->findChild<QTableView*>("Files")->model()->rowCount(), 3003);
}

TEST_F(PreviewWindowTest, SaysWhenTheFolderIsWrong) {
    // Built directly, as Open is tied to the fixture's folder. Computed must be emitted for a
    // folder that cannot be read too, or the wait below would time out.
    TPreviewWindow window([this] { return options; }, [] { return std::string("/no/such/folder"); });
    window.show();
    ASSERT_TRUE(WaitComputed(window));
    EXPECT_EQ(window.Summary(), "Selected directory is Wrong!");
    EXPECT_EQ(window.findChild<QTableView*>("Files")->model()->rowCount(), 0);
}

// The header names the folder; when the folder is removed the rows go and the window says so,
// while a folder that never existed stays "wrong".
TEST_F(PreviewWindowTest, NamesItsFolderAndSaysWhenItIsGone) {
    // A subfolder, so that it can be removed while the fixture's own folder stays.
    const std::filesystem::path folder = dir / "texts";
    std::filesystem::create_directory(folder);
    WriteBytes(folder / "dos.txt", Encode(kRussianParagraph, TLayout::Dos866));
    // Captured by reference, so assigning to it later points the window at another folder. It is
    // declared before the window and so outlives it.
    std::string shown = folder.string();
    TPreviewWindow window([this] { return options; }, [&shown] { return shown; });
    window.show();
    ASSERT_TRUE(WaitComputed(window));
    auto* table = window.findChild<QTableView*>("Files");
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(window.FolderLine().toStdString(), "Folder: " + folder.string());

    // Nothing but the folder's removal asks for a new computation.
    EXPECT_TRUE(ComputedAfter(window, [&] { std::filesystem::remove_all(folder); })) << "the removal went unseen";
    // The window had listed this folder before, which sets the message apart from the one for a
    // path that never existed, checked below.
    EXPECT_EQ(window.Summary().toStdString(), "The folder no longer exists.");
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("Before")->toPlainText().toStdString(), "");
    // The header still names the removed folder, so the message can be understood.
    EXPECT_EQ(window.FolderLine().toStdString(), "Folder: " + folder.string());

    shown = (dir / "never").string();
    window.Recompute();
    ASSERT_TRUE(WaitComputed(window));
    EXPECT_EQ(window.Summary().toStdString(), "Selected directory is Wrong!");
    EXPECT_EQ(window.FolderLine().toStdString(), "Folder: " + shown);
}

// "Preview..." opens the window clear of the main window's options, on the screen, and it stays
// so once it has filled in a folder whose path and summary are long: a line of text must not
// widen it over them.
TEST_F(PreviewWindowTest, OpensClearOfTheMainWindowsOptions) {
    // The name alone makes the header line long; the five files of different encodings below do
    // the same for the summary.
    const std::filesystem::path deep = dir / "a folder whose name is long enough to be wider than the room beside"
                                             " the main window";
    std::filesystem::create_directories(deep);
    const std::string paragraph = kRussianParagraph;
    WriteBytes(deep / "dos.txt", Encode(paragraph, TLayout::Dos866));
    WriteBytes(deep / "win.txt", Encode(paragraph, TLayout::Win1251));
    WriteBytes(deep / "koi.txt", Encode(paragraph, TLayout::Koi8r));
    WriteBytes(deep / "utf8.txt", TBytes(paragraph.begin(), paragraph.end()));
    WriteBytes(deep / "ascii.txt", TBytes{'a', '\n'});
    // Two rounds: an empty folder field, for the bare opening position, then the long path, where
    // the filled-in texts could push the window wider.
    for (const std::string& folder : {std::string(), deep.string()}) {
        Form1 = new TForm1;
        Form2 = new TForm2;
        Form1->findChild<QLineEdit*>("DirectoryEdit1")->setText(QString::fromStdString(folder));
        Form1->findChild<QRadioButton*>("RadioGroup1Item1")->setChecked(true);  // DOS866 -->> WIN1251
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
        // The area to keep clear, in screen coordinates: it starts as a null rectangle and grows
        // to enclose both group boxes. It hides the fixture's member of the same name.
        QRect options;
        for (const char* name : {"GroupBox1", "RadioGroup1"}) {
            auto* group = Form1->findChild<QWidget*>(name);
            options |= QRect(group->mapToGlobal(QPoint()), group->size());
        }
        Form1->findChild<QPushButton*>("ButtonPreview")->click();
        auto* window = Form1->findChild<TPreviewWindow*>();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!folder.empty()) {
            ASSERT_TRUE(WaitComputed(*window));
            // Lets pending layout and resize events take effect, so that the geometry measured
            // below is the settled one.
            QApplication::processEvents();
            // Guards the test itself: with a short summary the checks below would pass without
            // trying anything.
            EXPECT_GT(QFontMetrics(window->font()).horizontalAdvance(window->Summary()), window->width() / 2)
                << "the summary is not long enough to show the fault: " << window->Summary().toStdString();
        }
        // The frame includes the title bar and borders, and is in screen coordinates like the
        // options' rectangle.
        EXPECT_FALSE(window->frameGeometry().intersects(options))
            << folder << ": " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        EXPECT_TRUE(Form1->screen()->availableGeometry().contains(window->frameGeometry())) << folder;
        // The forms are globals, made afresh in each round; clearing the pointers keeps them from
        // referring to deleted forms.
        delete Form2;
        delete Form1;
        Form1 = nullptr;
        Form2 = nullptr;
    }
}

// From the main window: "Preview..." opens the window, which follows the code page item ticked
// in the main window.
TEST_F(PreviewWindowTest, OpensFromTheMainWindowAndFollowsItsOptions) {
    const auto before = Stamps(dir.Path());
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form1->show();
    Form1->findChild<QLineEdit*>("DirectoryEdit1")->setText(QString::fromStdString(dir.Path().string()));
    Form1->findChild<QPushButton*>("ButtonPreview")->click();
    auto* window = Form1->findChild<TPreviewWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The preview is a child of the main form, which is how findChild reaches it, and still a
    // window of its own.
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), "Preview - Glyphmill");
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(WaitComputed(*window));
    auto* table = window->findChild<QTableView*>("Files");
    EXPECT_EQ(Cell(table, "win.txt", TPreviewModel::colWarning), "nothing to convert");

    // No call to Recompute here: the click alone has to make the open preview compute again.
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();
    ASSERT_TRUE(WaitComputed(*window));
    EXPECT_EQ(Cell(table, "win.txt", TPreviewModel::colWarning), "already in the target");
    // A second click brings the same window back.
    Form1->findChild<QPushButton*>("ButtonPreview")->click();
    EXPECT_EQ(Form1->findChildren<TPreviewWindow*>().size(), 1);

    // Deleting the main form destroys the preview with it, so the stamps below are read after both
    // are gone.
    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
    EXPECT_EQ(Stamps(dir.Path()), before) << "the preview wrote";
}

// An open preview follows what Start and "Undo last run" do to the folder's files.
TEST_F(PreviewWindowTest, FollowsARunAndItsUndoFromTheMainWindow) {
    // These handlers answer in place of the boxes, which would otherwise wait for a user and stall
    // the test.
    SetBoxHandler([](TBoxKind, const QString&) {});
    SetQuestionHandler([](const QString&) { return true; });
    // The folder holds files that are not DOS 866: Start asks, and converts them all as asked.
    SetStartQuestionHandler([](const QString&) { return TStartAnswer::ConvertAll; });
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form1->show();
    Form1->findChild<QLineEdit*>("DirectoryEdit1")->setText(QString::fromStdString(dir.Path().string()));
    Form1->findChild<QRadioButton*>("RadioGroup1Item1")->click();  // DOS 866 to Windows-1251
    Form1->findChild<QPushButton*>("ButtonPreview")->click();
    auto* window = Form1->findChild<TPreviewWindow*>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitComputed(*window));
    auto* table = window->findChild<QTableView*>("Files");
    const QRegularExpression already("converted already by the run of ");
    // Kept to show at the end that run and undo together bring the preview back to exactly this.
    const QString beforeRun = window->Summary();
    EXPECT_EQ(Cell(table, "dos.txt", TPreviewModel::colNow), "DOS 866 or CP1125");
    EXPECT_FALSE(Cell(table, "dos.txt", TPreviewModel::colWarning).contains(already));

    // Nothing asks the window to compute: it has to notice that the run changed the files. The
    // lambda needs no capture, as Form1 is a global.
    EXPECT_TRUE(ComputedAfter(*window, [] { Form1->findChild<QPushButton*>("Button4")->click(); }))
        << "the run changed the files";
    EXPECT_EQ(Cell(table, "dos.txt", TPreviewModel::colNow).toStdString(), "Windows-1251");
    EXPECT_TRUE(Cell(table, "dos.txt", TPreviewModel::colWarning).contains(already));

    EXPECT_TRUE(ComputedAfter(*window, [] { Form1->findChild<QPushButton*>("ButtonUndo")->click(); }))
        << "the undo put the originals back";
    EXPECT_EQ(Cell(table, "dos.txt", TPreviewModel::colNow).toStdString(), "DOS 866 or CP1125");
    EXPECT_FALSE(Cell(table, "dos.txt", TPreviewModel::colWarning).contains(already))
        << Cell(table, "dos.txt", TPreviewModel::colWarning).toStdString();
    EXPECT_EQ(window->Summary().toStdString(), beforeRun.toStdString());

    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
    // The handlers are shared by the whole process, so they are cleared for the tests that follow.
    SetQuestionHandler({});
    SetStartQuestionHandler({});
    SetBoxHandler({});
}

}  // namespace

// A main of its own, because the environment must be set before the application object is built:
// Qt picks its platform plugin at that point.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A platform chosen by the caller is respected, so the tests can also be watched on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The recent folders a run remembers go to a configuration folder of the tests' own.
    const glyphmill::test::TTempDir configuration;
    // The temporary folder is declared before the application and so is removed after it is
    // destroyed.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configuration.Path().string()));
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
