// The fixtures of the window tests: a fresh pair of windows for each test with the boxes captured,
// and a run's temporary folder with the progress values recorded.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QProgressBar>
#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include "DirectoryEdit.h"
#include "MessageBoxes.h"
#include "StartQuestion.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace glyphmill::test {

struct TBox {
    TBoxKind kind;
    QString text;
    QString details;
};

class UiTest : public ::testing::Test {
protected:
    std::vector<TBox> boxes;
    // The questions Start asked before its runs, each answered with startAnswer: by default the
    // answer that runs as Start did before it asked, for the tests of other things whose made-up
    // bytes (0x80 over and over) do not look like DOS 866.
    std::vector<QString> startQuestions;
    TStartAnswer startAnswer = TStartAnswer::ConvertAll;

    void SetUp() override {
        // Each test starts with nothing remembered (the tests' own configuration folder: main).
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "glyphmill", "window").clear();
        SetBoxHandler([this](TBoxKind kind, const QString& text, const QString& details) {
            boxes.push_back({kind, text, details});
        });
        SetStartQuestionHandler([this](const QString& text) {
            startQuestions.push_back(text);
            return startAnswer;
        });
        Form1 = new TForm1;
        Form2 = new TForm2;
        Form1->show();
    }
    void TearDown() override {
        delete Form2;
        delete Form1;
        Form1 = nullptr;
        Form2 = nullptr;
        SetBoxHandler({});
        SetStartQuestionHandler({});
    }

    template <typename T = QWidget>
    T* Control(const char* name) const {
        auto* widget = Form1->findChild<T*>(QLatin1String(name));
        if (widget == nullptr)
            ADD_FAILURE() << "no control " << name;
        return widget;
    }
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const auto& box : boxes)
            if (box.kind == TBoxKind::Message)
                texts.push_back(box.text);
        return texts;
    }
};

class UiRunTest : public UiTest {
protected:
    TTempDir dir;
    std::vector<int> fileBar, totalBar;

    void SetUp() override {
        UiTest::SetUp();
        Control<TDirectoryEdit>("DirectoryEdit1")->setText(QString::fromStdString(dir.Path().string()));
        QObject::connect(Control<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged,
                         [this](int v) { fileBar.push_back(v); });
        QObject::connect(Control<QProgressBar>("ProgressBar2"), &QProgressBar::valueChanged,
                         [this](int v) { totalBar.push_back(v); });
    }
};

}  // namespace glyphmill::test
