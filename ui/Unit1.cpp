#include "Unit1.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>

#include "Application.h"
#include "Artwork.h"
#include "ConvertDirectory.h"
#include "DesignScale.h"
#include "DirectoryEdit.h"
#include "FolderLock.h"
#include "HistoryRecorder.h"
#include "KeepSetting.h"
#include "MessageBoxes.h"
#include "NumberField.h"
#include "QuestionBox.h"
#include "Unit2.h"

TForm1* Form1 = nullptr;

namespace {

// The designed client area and the place of every control, in pixels at the designed font size.
// Controls inside a group box are placed relative to it. The window is one row of run buttons
// taller than designed: "Undo last run" stands in it, leaving its left end for "Preview...".
constexpr QSize kClientSize(399, 338);
struct TPlace {
    const char* name;
    QRect rect;
};
constexpr TPlace kPlaces[] = {
    {"Label1", {8, 8, 128, 13}},        {"DirectoryEdit1", {8, 24, 305, 25}}, {"Button4", {320, 24, 73, 25}},
    {"Button2", {379, 1, 14, 14}},      {"GroupBox1", {8, 56, 201, 161}},     {"CheckBox5", {8, 16, 105, 17}},
    {"CheckBox7", {8, 40, 185, 17}},    {"CheckBox14", {8, 64, 113, 17}},     {"CheckBox8", {8, 88, 97, 17}},
    {"CheckBox1", {8, 112, 190, 17}},   {"CheckBox6", {8, 136, 65, 17}},      {"MaskEdit1", {88, 132, 41, 21}},
    {"Label3", {136, 136, 6, 13}},      {"MaskEdit2", {152, 132, 41, 21}},    {"RadioGroup1", {216, 56, 177, 161}},
    {"Label2", {8, 224, 50, 13}},       {"ProgressBar1", {8, 240, 385, 17}},  {"Label4", {8, 264, 67, 13}},
    {"ProgressBar2", {8, 280, 385, 17}},     {"ButtonUndo", {88, 305, 97, 25}},
};

// The radio group's items, evenly spaced below its caption.
constexpr QRect kRadioItem(8, 18, 161, 17);
constexpr int kRadioItemStep = 20;
const char* const kCodePageItems[] = {
    "Don't convert",
    "DOS866   -- >>  WIN1251",
    "DOS866    -->>  KOI8-R",
    "WIN1251  -->>  DOS866",
    "WIN1251  -->>  KOI8-R",
    "KOI8-R     -->>  WIN1251",
    "KOI8-R     -->>  DOS866",
};

template <typename T>
T* Make(QWidget* parent, const char* name) {
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = Make<QCheckBox>(parent, name);
    box->setText(caption);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(caption);
    return label;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name) {
    auto* bar = Make<QProgressBar>(parent, name);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// The width a control needs to show its caption whole; 0 for controls without one, and for
// labels, which size themselves to their text.
int CaptionWidth(const QWidget* widget) {
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget))
        return widget->sizeHint().width();
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->fontMetrics().horizontalAdvance(button->text()) + 6;
    return 0;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Glyphmill 1.0"));
    setWindowIcon(ProgramIcon());
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("Select converting Directory"));
    DirectoryEdit1 = Make<TDirectoryEdit>(this, "DirectoryEdit1");
    Button4 = Make<QPushButton>(this, "Button4");
    Button4->setText(QStringLiteral("Start"));
    Button2 = Make<QPushButton>(this, "Button2");
    Button2->setText(QStringLiteral("?"));

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1");
    GroupBox1->setTitle(QStringLiteral("Preprocess Options"));
    CheckBox5 = MakeCheckBox(GroupBox1, "CheckBox5", QStringLiteral("Fargus -->> DOS"));
    CheckBox7 = MakeCheckBox(GroupBox1, "CheckBox7", QStringLiteral("RUS; 7Wolf; LevCorp -->> DOS"));
    CheckBox14 = MakeCheckBox(GroupBox1, "CheckBox14", QStringLiteral("ёЁ = еЕ (win1251)"));
    CheckBox8 = MakeCheckBox(GroupBox1, "CheckBox8", QStringLiteral("DOS ->> Fargus"));
    CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", QStringLiteral("RUS; 7WOLF; LevCorp -->> Fargus"));
    CheckBox6 = MakeCheckBox(GroupBox1, "CheckBox6", QStringLiteral("Replace"));
    MaskEdit1 = Make<TNumberField>(GroupBox1, "MaskEdit1");
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("="));
    MaskEdit2 = Make<TNumberField>(GroupBox1, "MaskEdit2");

    RadioGroup1 = Make<QGroupBox>(this, "RadioGroup1");
    RadioGroup1->setTitle(QStringLiteral("CodePage Converting"));
    RadioGroup1Items = new QButtonGroup(RadioGroup1);
    for (int i = 0; i < 7; ++i) {
        auto* item = new QRadioButton(QString::fromUtf8(kCodePageItems[i]), RadioGroup1);
        item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        RadioGroup1Items->addButton(item, i);
    }
    RadioGroup1Items->button(0)->setChecked(true);

    Label2 = MakeLabel(this, "Label2", QStringLiteral("Current file"));
    ProgressBar1 = MakeProgressBar(this, "ProgressBar1");
    Label4 = MakeLabel(this, "Label4", QStringLiteral("Total progress"));
    ProgressBar2 = MakeProgressBar(this, "ProgressBar2");
    ButtonUndo = Make<QPushButton>(this, "ButtonUndo");
    ButtonUndo->setText(QStringLiteral("Undo last run"));
    ButtonUndo->setEnabled(false);

    PlaceControls();

    // Tab order as designed; progress bars and group boxes take no focus, so they drop out.
    QList<QWidget*> order = {Button2,   CheckBox5,  CheckBox6, MaskEdit1, MaskEdit2,
                             CheckBox7, CheckBox14, CheckBox8, CheckBox1};
    for (auto* item : RadioGroup1Items->buttons())
        order.append(item);
    order << DirectoryEdit1 << Button4 << ButtonUndo;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(ButtonUndo, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonUndoClick(); }); });
    connect(DirectoryEdit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { UpdateUndoButton(); }); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Places every control as designed; where this system's font needs more room than a caption
// was given, the whole window grows in proportion rather than clip it.
void TForm1::PlaceControls() {
    double scale = 1.0;
    for (const auto& place : kPlaces) {
        const auto* widget = findChild<QWidget*>(QLatin1String(place.name));
        const int needed = CaptionWidth(widget);
        if (needed > 0)
            scale = std::max(scale, double(needed) / place.rect.width());
    }
    for (auto* item : RadioGroup1Items->buttons())
        scale = std::max(scale, double(CaptionWidth(item)) / kRadioItem.width());
    for (const auto& place : kPlaces) {
        auto* widget = findChild<QWidget*>(QLatin1String(place.name));
        QRect rect = Scaled(place.rect, scale);
        if (qobject_cast<QLabel*>(widget))
            rect.setSize(rect.size().expandedTo(widget->sizeHint()));
        widget->setGeometry(rect);
    }
    for (int i = 0; i < 7; ++i)
        RadioGroup1Items->button(i)->setGeometry(Scaled(kRadioItem.translated(0, i * kRadioItemStep), scale));
    setFixedSize(Scaled(QRect(QPoint(), kClientSize), scale).size());
}

bool TForm1::Running() const { return !Button4->isEnabled(); }

void TForm1::Button4Click() {
    if (Running())
        return;
    // One run at a time: a run nested in this one's event pump would convert files beneath it.
    Button4->setEnabled(false);
    ButtonUndo->setEnabled(false);
    DirectoryEdit1->BrowseAction()->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] {
        Button4->setEnabled(true);
        DirectoryEdit1->BrowseAction()->setEnabled(true);
        UpdateUndoButton();
        // The window was closed during the run: the program ends now that the run is over.
        if (!isVisible())
            QApplication::quit();
    });
    // The run keeps what it replaces, so that "Undo last run" can take it back.
    std::unique_ptr<glyphmill::THistoryRecorder> recorder;
    if (glyphmill::KeepingOriginalsEnabled())
        recorder = std::make_unique<glyphmill::THistoryRecorder>();
    glyphmill::ConvertDirectory(*this, glyphmill::kDefaultBlockSize, recorder.get());
}

void TForm1::ButtonUndoClick() {
    if (Running())
        return;
    const glyphmill::TFd folder = glyphmill::OpenFolder(FolderText());
    const auto run = folder ? glyphmill::LastUndoableRun(folder.Get()) : std::nullopt;
    if (!run) {
        UpdateUndoButton();
        return;
    }
    if (!AskQuestion(QString::fromStdString(glyphmill::UndoQuestion(*run))))
        return;
    // Like a run: nothing else starts while the files are put back.
    Button4->setEnabled(false);
    ButtonUndo->setEnabled(false);
    DirectoryEdit1->BrowseAction()->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] {
        Button4->setEnabled(true);
        DirectoryEdit1->BrowseAction()->setEnabled(true);
        UpdateUndoButton();
        if (!isVisible())
            QApplication::quit();
    });
    glyphmill::TUndoReport report;
    try {
        report = glyphmill::UndoLastRun(folder.Get(), *this);
    } catch (const glyphmill::EFolderBusy& busy) {
        ShowMessage(busy.what());
        return;
    }
    SetFileProgress(0);
    SetTotalProgress(0);
    if (report.found)
        ShowMessage(glyphmill::UndoMessage(report));
}

void TForm1::UpdateUndoButton() {
    bool undoable = false;
    try {
        const glyphmill::TFd folder = glyphmill::OpenFolder(FolderText());
        undoable = folder && glyphmill::LastUndoableRun(folder.Get()).has_value();
    } catch (const std::exception&) {
        // A folder that cannot be entered or whose history cannot be read has nothing to undo.
    }
    ButtonUndo->setEnabled(undoable && !Running());
}

void TForm1::Button2Click() {
    if (Form2)
        Form2->show();
}

glyphmill::TConvertOptions TForm1::CurrentOptions() {
    glyphmill::TConvertOptions options;
    options.FargusToDos = CheckBox5->isChecked();
    options.FoldYo = CheckBox14->isChecked();
    options.DosToFargus = CheckBox8->isChecked();
    options.RusToDos = CheckBox7->isChecked();
    options.RusToFargus = CheckBox1->isChecked();
    options.ReplaceEnabled = CheckBox6->isChecked();
    options.ReplaceFromText = MaskEdit1->text().toStdString();
    options.ReplaceToText = MaskEdit2->text().toStdString();
    options.CodePage = static_cast<glyphmill::TCodePageMode>(RadioGroup1Items->checkedId());
    return options;
}

std::string TForm1::FolderText() { return QFile::encodeName(DirectoryEdit1->text()).toStdString(); }

void TForm1::SetFileProgress(int percent) { ProgressBar1->setValue(percent); }

void TForm1::SetTotalProgress(int percent) { ProgressBar2->setValue(percent); }

void TForm1::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TForm1::ShowMessage(const std::string& text) {
    // After the window was closed no one is there to answer a box: the run goes on without it.
    if (isVisible())
        ShowMessageBox(QString::fromStdString(text));
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    if (Form2)
        Form2->hide();
    // During a run the program ends when the run is over (Button4Click).
    if (!Running())
        QApplication::quit();
}
