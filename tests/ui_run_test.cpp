// A run in the window, headless, as it holds against the user and other runs: the options locked
// from Start to the last file, the folder taken before Start's check, a run that could convert no
// file refused at once, and Stop or Esc between two failure boxes.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ByteTable.h"
#include "ConvertDirectory.h"
#include "FolderLock.h"
#include "InspectSupport.h"
#include "UiFixture.h"
#include "Undo.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::test;

const std::string kText = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";

enum : int { kDosToWin = 1, kDosToKoi = 2 };

TBytes Dos(std::size_t atLeast = 0) {
    TBytes bytes;
    do {
        const TBytes piece = Encode(kText, TLayout::Dos866);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    } while (bytes.size() < atLeast);
    return bytes;
}

TBytes Converted(TBytes bytes, int codePage) {
    TConvertOptions options;
    options.CodePage = static_cast<TCodePageMode>(codePage);
    TByteTable table;
    table.Update(options);
    table.Convert(bytes.data(), bytes.size());
    return bytes;
}

// Another process holding the folder's lock, as a command converting in it does, until released.
class TLockHolder {
public:
    explicit TLockHolder(const std::filesystem::path& folder) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char none;
            (void)!::read(release[0], &none, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 'n';
        held_ = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~TLockHolder() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

bool FolderTaken(const std::filesystem::path& folder) {
    const TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    try {
        const TFolderLock lock(fd.Get());
        return false;
    } catch (const EFolderBusy&) {
        return true;
    }
}

class UiRunHoldsTest : public UiRunTest {
protected:
    QRadioButton* Item(int codePage) const {
        return Form1->findChild<QRadioButton*>(QStringLiteral("RadioGroup1Item%1").arg(codePage));
    }
    void Start() { QTest::mouseClick(Control<QPushButton>("Button4"), Qt::LeftButton); }
    // Every tick, both Replace fields and every code page item.
    std::vector<QWidget*> OptionControls() const {
        std::vector<QWidget*> controls;
        for (const char* name : {"CheckBox5", "CheckBox7", "CheckBox14", "CheckBox8", "CheckBox1", "CheckBox6",
                                 "MaskEdit1", "MaskEdit2"})
            controls.push_back(Control(name));
        for (int i = 0; i < static_cast<int>(kCodePageChoiceCount); ++i)
            controls.push_back(Item(i));
        return controls;
    }
};

// Clicks on another code page and on a tick in the middle of a file change nothing: the controls
// are disabled from Start to the run's end, the file is converted with one table, and the history
// records the options the run had.
TEST_F(UiRunHoldsTest, OptionsHoldFromStartToTheRunsEnd) {
    const TBytes dos = Dos(2 * kDefaultBlockSize + 1);
    WriteBytes(dir / "a", dos);
    Item(kDosToWin)->click();
    std::vector<bool> enabledInRun;
    bool clicked = false;
    QObject::connect(Control<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, [&](int v) {
        if (v > 0 && v < 100 && !clicked) {
            clicked = true;
            // In the run's event pump, as a person's clicks would come.
            QTimer::singleShot(0, [&] {
                for (QWidget* control : OptionControls())
                    enabledInRun.push_back(control->isEnabled());
                QTest::mouseClick(Item(kDosToKoi), Qt::LeftButton);
                QTest::mouseClick(Control("CheckBox14"), Qt::LeftButton);
            });
        }
    });
    Start();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(enabledInRun, std::vector<bool>(OptionControls().size(), false));
    EXPECT_EQ(Messages(), std::vector<QString>{"Directory Succesfully Converted!"});
    EXPECT_EQ(ReadBytes(dir / "a"), Converted(dos, kDosToWin));
    const std::vector<TRunRecord> runs = ListRuns(OpenFolder(dir.Path().string()).Get());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].settings.CodePage, cpDosToWin);
    EXPECT_FALSE(runs[0].settings.FoldYo);
    EXPECT_TRUE(Item(kDosToWin)->isChecked());
    for (QWidget* control : OptionControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

// Start takes the folder before it checks it and holds it through the question and the run: a
// folder another process converts in is busy at once, without a question, and while the question
// is open no other run can take the folder.
TEST_F(UiRunHoldsTest, StartChecksTheFolderUnderItsLock) {
    const TBytes dos = Dos();
    WriteBytes(dir / "a", dos);
    Item(kDosToWin)->click();
    Start();
    WriteBytes(dir / "b", dos);
    boxes.clear();
    {
        const TLockHolder command(dir.Path());
        ASSERT_TRUE(command.Held());
        Start();
        EXPECT_EQ(startQuestions, std::vector<QString>{});
        EXPECT_EQ(Messages(), std::vector<QString>{"Directory is busy: another conversion is running in it!"});
        EXPECT_EQ(ReadBytes(dir / "b"), dos);
    }
    boxes.clear();
    std::vector<bool> takenAtQuestion;
    SetStartQuestionHandler([&](const QString& text) {
        startQuestions.push_back(text);
        takenAtQuestion.push_back(FolderTaken(dir.Path()));
        return TStartAnswer::Skip;
    });
    Start();
    EXPECT_EQ(startQuestions.size(), 1u);
    EXPECT_EQ(takenAtQuestion, std::vector<bool>{true});
    EXPECT_EQ(Messages(), std::vector<QString>{"Directory Succesfully Converted! 1 file was skipped."});
    EXPECT_EQ(ReadBytes(dir / "a"), Converted(dos, kDosToWin));
    EXPECT_EQ(ReadBytes(dir / "b"), Converted(dos, kDosToWin));
    EXPECT_FALSE(FolderTaken(dir.Path()));
}

// An empty field of the byte value to replace fails every file at its first byte: the run is refused once, with the
// reason, before anything is asked or written, and the options are free again.
TEST_F(UiRunHoldsTest, ARunThatCanConvertNoFileIsRefusedOnce) {
    const TBytes dos = Dos();
    for (const char* name : {"a", "b", "c"})
        WriteBytes(dir / name, dos);
    Item(kDosToWin)->click();
    Control<QCheckBox>("CheckBox6")->click();
    Control<QLineEdit>("MaskEdit1")->clear();
    Start();
    EXPECT_EQ(Messages(), std::vector<QString>{"Nothing can be converted: the byte value to replace is empty."});
    EXPECT_EQ(startQuestions, std::vector<QString>{});
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadBytes(dir / name), dos) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / ".glyphmill"));
    EXPECT_TRUE(Control("CheckBox6")->isEnabled());
    EXPECT_TRUE(Control("Button4")->isEnabled());
}

// Every file fails in its second block, where the byte to replace first comes and the value to
// write is empty: the file bar stops where each failed, and goes back to 0 when the run is over.
TEST_F(UiRunHoldsTest, TheFileBarIsBackAtZeroAfterARunInWhichEveryFileFailed) {
    TBytes bytes = Dos(kDefaultBlockSize);
    bytes.push_back('X');
    for (const char* name : {"a", "b"})
        WriteBytes(dir / name, bytes);
    Item(kDosToWin)->click();
    Control<QCheckBox>("CheckBox6")->click();
    Control<QLineEdit>("MaskEdit1")->setText("88");
    Control<QLineEdit>("MaskEdit2")->clear();
    Start();
    ASSERT_EQ(Messages(), (std::vector<QString>{"Some problems 8((", "Some problems 8((",
                                                "Directory converted with errors: 2 of 2 files failed!"}));
    EXPECT_GT(*std::max_element(fileBar.begin(), fileBar.end()), 0) << "the files failed before their bar moved";
    EXPECT_EQ(Control<QProgressBar>("ProgressBar1")->value(), 0);
    for (const char* name : {"a", "b"})
        EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
}

// Three read-only files: each fails with its box, and a click on Stop or Esc that comes while the
// first box is open is taken before the second file, which ends the run there.
TEST_F(UiRunHoldsTest, StopOrEscBetweenFailureBoxesEndsTheRun) {
    const TBytes dos = Dos();
    for (const char* name : {"a", "b", "c"}) {
        WriteBytes(dir / name, dos);
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_read);
    }
    Item(kDosToWin)->click();
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Stop", [this] { QTest::mouseClick(Control<QPushButton>("ButtonStop"), Qt::LeftButton); }},
        {"Esc", [] { QTest::keyClick(Form1, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        boxes.clear();
        SetBoxHandler([&](TBoxKind kind, const QString& text, const QString& details) {
            boxes.push_back({kind, text, details});
            // Pending input once the box is closed, as a person's press queued behind it.
            if (text == QLatin1String("Some problems 8(("))
                QTimer::singleShot(0, c.act);
        });
        Start();
        EXPECT_EQ(Messages(), (std::vector<QString>{"Some problems 8((", "Conversion stopped: 0 of 3 files converted."}))
            << c.name;
        EXPECT_TRUE(Control("Button4")->isEnabled()) << c.name;
    }
}

}  // namespace
