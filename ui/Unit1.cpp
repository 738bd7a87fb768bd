#include "Unit1.h"

#include <algorithm>
#include <memory>
#include <set>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Application.h"
#include "ConvertDirectory.h"
#include "CoreWords.h"
#include "DesignScale.h"
#include "DirectoryEdit.h"
#include "Encodings.h"
#include "FolderLock.h"
#include "HistoryRecorder.h"
#include "KeepSetting.h"
#include "MessageBoxes.h"
#include "NumberField.h"
#include "PreviewWindow.h"
#include "QuestionBox.h"
#include "StartQuestion.h"
#include "Unit2.h"

TForm1* Form1 = nullptr;

namespace {

// The designed client area, grown by the row of run buttons below the total progress bar. The
// row's left part is left for further run buttons; "Undo last run" stands left of its middle, Stop
// under Start.
constexpr QSize kClientSize(399, 338);
constexpr int kButtonRowTop = 305;
// The row's free part ends before Stop, with the designed gap between buttons.
constexpr int kButtonRowGap = 7;
constexpr int kButtonRowFreeEnd = 320 - kButtonRowGap;

// How long the check before a run may take before the cursor says the program is busy.
constexpr int kBusyCursorDelayMs = 300;

// The radio group's items, evenly spaced below its caption.
constexpr QRect kRadioItem(8, 15, 167, 20);
constexpr int kRadioItemStep = 20;
const char* const kNumberProblem = QT_TRANSLATE_NOOP("TForm1", "Type a number from 0 to 255");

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

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(caption);
    return button;
}

// The file progress bar: during a run it shows the file's name and percent, otherwise no text.
class TFileProgressBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

    void SetFileName(const QString& name) {
        name_ = name;
        setTextVisible(!name.isEmpty());
        update();
    }
    // The name is taken as it is: a "%" in it is not a placeholder of the bar's format.
    QString text() const override {
        if (name_.isEmpty())
            return QProgressBar::text();
        const QString percent = QStringLiteral("  %1%").arg(value());
        const int room = width() - fontMetrics().horizontalAdvance(percent) - 2 * fontMetrics().averageCharWidth();
        return fontMetrics().elidedText(name_, Qt::ElideMiddle, room) + percent;
    }

private:
    QString name_;
};

QProgressBar* MakeProgressBar(QProgressBar* bar, const char* name) {
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Glyphmill 1.0"));
    setFont(DesignFont());

    Label1 = MakeLabel(this, "Label1", tr("Select converting Directory"));
    DirectoryEdit1 = Make<TDirectoryEdit>(this, "DirectoryEdit1");
    Button4 = MakeButton(this, "Button4", tr("Start"));
    Button2 = MakeButton(this, "Button2", QStringLiteral("?"));

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1");
    GroupBox1->setTitle(tr("Preprocess Options"));
    CheckBox5 = MakeCheckBox(GroupBox1, "CheckBox5", QStringLiteral("Fargus -->> DOS"));
    CheckBox7 = MakeCheckBox(GroupBox1, "CheckBox7", QStringLiteral("RUS; 7Wolf; LevCorp -->> DOS"));
    CheckBox14 = MakeCheckBox(GroupBox1, "CheckBox14", QStringLiteral("ёЁ = еЕ (win1251)"));
    CheckBox8 = MakeCheckBox(GroupBox1, "CheckBox8", QStringLiteral("DOS ->> Fargus"));
    CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", QStringLiteral("RUS; 7WOLF; LevCorp -->> Fargus"));
    CheckBox6 = MakeCheckBox(GroupBox1, "CheckBox6", tr("Replace"));
    MaskEdit1 = Make<TNumberField>(GroupBox1, "MaskEdit1");
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("="));
    MaskEdit2 = Make<TNumberField>(GroupBox1, "MaskEdit2");

    RadioGroup1 = Make<QGroupBox>(this, "RadioGroup1");
    RadioGroup1->setTitle(tr("CodePage Converting"));
    RadioGroup1Items = new QButtonGroup(RadioGroup1);
    // One item per choice of the registry; the code pages' names are the same in every language,
    // so only the words of "Don't convert" have a translation.
    for (int i = 0; i < static_cast<int>(glyphmill::kCodePageChoiceCount); ++i) {
        const auto& caption = glyphmill::kCodePageChoices[i].caption;
        auto* item = new QRadioButton(
            QCoreApplication::translate("CodePages", std::string(caption).c_str()), RadioGroup1);
        item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        item->installEventFilter(this);
        RadioGroup1Items->addButton(item, i);
    }
    RadioGroup1Items->button(0)->setChecked(true);

    Label2 = MakeLabel(this, "Label2", tr("Current file"));
    ProgressBar1 = MakeProgressBar(new TFileProgressBar(this), "ProgressBar1");
    Label4 = MakeLabel(this, "Label4", tr("Total progress"));
    ProgressBar2 = MakeProgressBar(new QProgressBar(this), "ProgressBar2");
    ButtonStop = MakeButton(this, "ButtonStop", tr("Stop"));
    ButtonStop->setEnabled(false);
    ButtonPreview = MakeButton(this, "ButtonPreview", tr("Preview..."));
    ButtonUndo = MakeButton(this, "ButtonUndo", tr("Undo last run"));
    ButtonUndo->setEnabled(false);

    PlaceControls();

    // Tab order as designed, then the run buttons; progress bars and group boxes take no focus,
    // and the code page items are one stop.
    QList<QWidget*> order = {Button2,   CheckBox5,  CheckBox6, MaskEdit1, MaskEdit2,
                             CheckBox7, CheckBox14, CheckBox8, CheckBox1};
    for (auto* item : RadioGroup1Items->buttons())
        order.append(item);
    order << DirectoryEdit1 << Button4 << ButtonPreview << ButtonUndo << ButtonStop;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    KeepCheckedItemTheTabStop();
    connect(RadioGroup1Items, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            KeepCheckedItemTheTabStop();
    });

    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(ButtonStop, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonStopClick(); }); });
    connect(ButtonPreview, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonPreviewClick(); }); });
    // Everything the preview depends on.
    for (auto* box : {CheckBox5, CheckBox7, CheckBox14, CheckBox8, CheckBox1, CheckBox6})
        connect(box, &QCheckBox::toggled, this, &TForm1::SettingsChanged);
    connect(RadioGroup1Items, &QButtonGroup::idToggled, this, &TForm1::SettingsChanged);
    connect(MaskEdit1, &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
    connect(MaskEdit2, &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
    connect(DirectoryEdit1, &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
    connect(ButtonUndo, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonUndoClick(); }); });
    connect(DirectoryEdit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { UpdateUndoButton(); }); });
    connect(CheckBox6, &QCheckBox::toggled, this, &TForm1::UpdateReplaceProblems);
    connect(MaskEdit1, &QLineEdit::textChanged, this, &TForm1::UpdateReplaceProblems);
    connect(MaskEdit2, &QLineEdit::textChanged, this, &TForm1::UpdateReplaceProblems);
    SetUpKeys();
    SetToolTips();
    DirectoryEdit1->TakeDropsFor(this);

    CentreOnScreen(*this);
}

// Places every control as designed; where this system's font needs more room than a caption
// was given, the whole window grows in proportion rather than clip it.
void TForm1::PlaceControls() {
    QList<TDesignedPlace> places = {
        {this, QRect(QPoint(), kClientSize)},
        {Label1, {8, 8, 128, 13}},         {DirectoryEdit1, {8, 24, 305, 25}}, {Button4, {320, 24, 73, 25}},
        {Button2, {379, 1, 14, 14}},       {GroupBox1, {8, 56, 201, 161}},     {CheckBox5, {8, 16, 105, 17}},
        {CheckBox7, {8, 40, 185, 17}},     {CheckBox14, {8, 64, 113, 17}},     {CheckBox8, {8, 88, 97, 17}},
        {CheckBox1, {8, 112, 190, 17}},    {CheckBox6, {8, 136, 65, 17}},      {MaskEdit1, {88, 132, 41, 21}},
        {Label3, {136, 136, 6, 13}},       {MaskEdit2, {152, 132, 41, 21}},    {RadioGroup1, {216, 56, 177, 161}},
        {Label2, {8, 224, 50, 13}},        {ProgressBar1, {8, 240, 385, 17}},  {Label4, {8, 264, 67, 13}},
        {ProgressBar2, {8, 280, 385, 17}}, {ButtonStop, {320, kButtonRowTop, 73, 25}},
        {ButtonPreview, {8, kButtonRowTop, 73, 25}},
        {ButtonUndo, {88, kButtonRowTop, 97, 25}},
    };
    // A longer caption (Russian "Undo last run" is twice as long) widens its run button into the
    // free part of the row rather than grow the whole window; what does not fit there still does.
    const int previewWidth = std::max(73, ButtonCaptionWidth(*ButtonPreview));
    const int undoLeft = 8 + previewWidth + kButtonRowGap;
    const int undoWidth = std::max(97, ButtonCaptionWidth(*ButtonUndo));
    if (undoLeft + undoWidth <= kButtonRowFreeEnd) {
        places[places.size() - 2].rect.setWidth(previewWidth);
        places.back().rect = QRect(undoLeft, kButtonRowTop, undoWidth, 25);
    }
    for (int i = 0; i < static_cast<int>(glyphmill::kCodePageChoiceCount); ++i)
        places.append({RadioGroup1Items->button(i), kRadioItem.translated(0, i * kRadioItemStep)});
    const double scale = FitScale(places);
    ::PlaceControls(places, scale);
}

// Enter and Return click the focused button (keyPressEvent), F1 shows About, Ctrl+Return starts
// a run from anywhere in the window, and Esc during a run presses Stop.
void TForm1::SetUpKeys() {
    const auto onKey = [this](const QKeySequence& key, auto handler) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, [handler] { Guarded(handler); });
    };
    onKey(QKeySequence(Qt::Key_F1), [this] { Button2Click(); });
    onKey(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { Button4Click(); });
    onKey(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { Button4Click(); });
    onKey(QKeySequence(Qt::Key_Escape), [this] { ButtonStop->click(); });
    Button4->setToolTip(tr("Converts every file of the folder in place (Ctrl+Return)"));
    Button2->setToolTip(tr("About Glyphmill (F1)"));
    ButtonPreview->setToolTip(tr("Shows what Start would do to each file of the folder, without writing anything"));
    ButtonStop->setToolTip(tr("Ends the run after the current block; the file being converted stays as it was (Esc)"));
}

void TForm1::SetToolTips() {
    ButtonUndo->setToolTip(tr("Puts back the files the last run in this folder replaced; a file changed since that run "
                              "is kept as it is"));
    CheckBox5->setToolTip(
        tr("Turns byte F0, the capital Х in Fargus fonts, into 95, the capital Х of DOS 866. For a text taken from a "
           "game with a Fargus font, before converting it from DOS."));
    CheckBox7->setToolTip(
        tr("Turns bytes B0 to BF, the small letters р to я in RUS, 7Wolf and LevCorp fonts, into E0 to EF, where DOS "
           "866 has them. For a text taken from a game with such a font, before converting it from DOS."));
    CheckBox14->setToolTip(
        tr("Turns ё (byte B8) into е (E5) and Ё (A8) into Е (C5), in Windows-1251 text. For a font or game that has "
           "no ё."));
    CheckBox8->setToolTip(
        tr("Turns byte 95, the capital Х of DOS 866, into F0, where Fargus fonts have it. For a DOS text going into a "
           "game with a Fargus font."));
    CheckBox1->setToolTip(
        tr("Turns bytes B0 to BF (р to я in RUS, 7Wolf and LevCorp fonts) into E0 to EF, and the Latin X (58), which "
           "those fonts use for the capital Х, into F0, the Fargus capital Х. For moving a text between the two "
           "kinds of game font."));
    CheckBox6->setToolTip(
        tr("Replaces every byte whose value is the left number by the right number, after the options above and "
           "before the code page conversion. For a character that a game font keeps in another place."));
    MaskEdit1->SetHint(tr("The byte value to replace, 0 to 255, in decimal."));
    MaskEdit2->SetHint(tr("The byte value written in its place, 0 to 255, in decimal (a larger number is taken "
                          "modulo 256)."));
    for (int i = 0; i < static_cast<int>(glyphmill::kCodePageChoiceCount); ++i)
        RadioGroup1Items->button(i)->setToolTip(
            QCoreApplication::translate("CodePages", glyphmill::kCodePageChoices[i].hint));
    DirectoryEdit1->setToolTip(tr("The folder whose files are converted; browse with the button or Alt+Down"));
}

// An empty field makes every file fail and a first number above 255 never matches: both are
// shown while Replace is ticked. The conversion still takes the digits exactly as shown.
void TForm1::UpdateReplaceProblems() {
    const bool on = CheckBox6->isChecked();
    const QString problem = tr(kNumberProblem);
    MaskEdit1->SetProblem(on && (MaskEdit1->text().isEmpty() || MaskEdit1->text().toInt() > 255) ? problem
                                                                                                    : QString());
    MaskEdit2->SetProblem(on && MaskEdit2->text().isEmpty() ? problem : QString());
}

void TForm1::KeepCheckedItemTheTabStop() {
    for (auto* item : RadioGroup1Items->buttons())
        item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Focus can rest on an unchecked item (a press dragged off it); when it leaves the group,
    // the checked item is the tab stop again.
    if (event->type() == QEvent::FocusOut && qobject_cast<QRadioButton*>(watched))
        KeepCheckedItemTheTabStop();
    return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Unclaimed by the focused control: Enter and Return click a focused push button, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool TForm1::Running() const { return running_; }

void TForm1::Button4Click() {
    if (Running())
        return;
    // One run at a time: a run nested in this one's event pump would convert files beneath it.
    running_ = true;
    stopRequested_ = false;
    inFile_ = false;
    emit RunningChanged(true);
    const QPointer<QWidget> hadFocus = QApplication::focusWidget();
    // Stop first, so that the focus leaving the disabled Start lands on it.
    ButtonStop->setEnabled(true);
    Button4->setEnabled(false);
    ButtonUndo->setEnabled(false);
    DirectoryEdit1->BrowseAction()->setEnabled(false);
    // The run reads the options for every block, but they hold from the check to the last file:
    // a file converted with two tables would be garbled, and the history would record a run
    // that was not done.
    SetOptionsEnabled(false);
    const auto enableAgain = qScopeGuard([this, hadFocus] {
        running_ = false;
        SetOptionsEnabled(true);
        Button4->setEnabled(true);
        ButtonStop->setEnabled(false);
        DirectoryEdit1->BrowseAction()->setEnabled(true);
        UpdateUndoButton();
        emit RunningChanged(false);
        static_cast<TFileProgressBar*>(ProgressBar1)->SetFileName({});
        // The files are not what they were: an open preview shows them anew.
        emit SettingsChanged();
        // The window was closed during the run: the program ends now that the run is over.
        if (!isVisible()) {
            QApplication::quit();
            return;
        }
        // Back where the user was, so that Space or Enter does again what it did.
        if (hadFocus && hadFocus->window() == this && hadFocus->isEnabled())
            hadFocus->setFocus(Qt::OtherFocusReason);
    });
    // The folder is taken (its lock held, its files listed) before it is checked, and kept
    // through the question and the run: no other run can change the files the question counts.
    // A busy folder, or a run that could convert no file, is told at once.
    std::optional<glyphmill::TTakenFolder> taken = glyphmill::TakeFolderForRun(*this);
    if (!taken)
        return;
    // Before anything is written: a run again with the same options, or over files that are not
    // its source, would garble them without a word.
    const std::optional<glyphmill::TRunCheck> check = CheckBeforeRun(taken->fd.Get());
    if (!check)
        return;
    glyphmill::TSkip skip;
    if (!check->Empty()) {
        const std::string question = glyphmill::RunCheckQuestion(*check);
        switch (AskStartQuestion(CoreText(question))) {
        case TStartAnswer::Cancel: return;
        case TStartAnswer::Skip:
            // Should nothing be left to convert, the final message says why in the question's words.
            skip = {check->Names(), question};
            break;
        case TStartAnswer::ConvertAll: break;
        }
        // The window was closed while the question was open.
        if (stopRequested_)
            return;
    }
    // The run keeps what it replaces, so that "Undo last run" can take it back.
    std::unique_ptr<glyphmill::THistoryRecorder> recorder;
    if (glyphmill::KeepingOriginalsEnabled())
        recorder = std::make_unique<glyphmill::THistoryRecorder>();
    DirectoryEdit1->RememberFolder(DirectoryEdit1->text());
    glyphmill::ConvertDirectory(*this, std::move(*taken), glyphmill::kDefaultBlockSize, recorder.get(), skip);
}

void TForm1::SetOptionsEnabled(bool enabled) {
    GroupBox1->setEnabled(enabled);
    RadioGroup1->setEnabled(enabled);
}

std::optional<glyphmill::TRunCheck> TForm1::CheckBeforeRun(int dirFd) {
    const glyphmill::TConvertOptions options = CurrentOptions();
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    checkCancel_ = cancel;
    const auto done = qScopeGuard([this] { checkCancel_.reset(); });

    QFutureWatcher<std::optional<glyphmill::TRunCheck>> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer busy;
    busy.setSingleShot(true);
    bool busyShown = false;
    connect(&busy, &QTimer::timeout, this, [&busyShown] {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyShown = true;
    });
    // The folder stays open and taken until the run is over; this wait returns only once the
    // check is done with it.
    watcher.setFuture(QtConcurrent::run([dirFd, options, cancel]() -> std::optional<glyphmill::TRunCheck> {
        try {
            return glyphmill::CheckFolderRun(dirFd, options, [&cancel] { return cancel->load(); });
        } catch (const std::exception&) {
            // A folder that cannot be listed again asks nothing: the run says what fails, file by file.
            return glyphmill::TRunCheck{};
        }
    }));
    busy.start(kBusyCursorDelayMs);
    // The finished signal is queued: it cannot have been missed before the loop runs.
    loop.exec();
    busy.stop();
    if (busyShown)
        QApplication::restoreOverrideCursor();
    if (cancel->load())
        return std::nullopt;
    return watcher.result();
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
    if (!AskQuestion(CoreText(glyphmill::UndoQuestion(*run))))
        return;
    // Like a run: nothing else starts while the files are put back.
    running_ = true;
    Button4->setEnabled(false);
    ButtonUndo->setEnabled(false);
    DirectoryEdit1->BrowseAction()->setEnabled(false);
    emit RunningChanged(true);
    const auto enableAgain = qScopeGuard([this] {
        running_ = false;
        Button4->setEnabled(true);
        DirectoryEdit1->BrowseAction()->setEnabled(true);
        UpdateUndoButton();
        emit RunningChanged(false);
        // The originals are back: an open preview shows them anew.
        emit SettingsChanged();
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
    if (report.found || !report.untrusted.empty())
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

void TForm1::ShowFolder(const QString& path) { DirectoryEdit1->ShowFolder(path); }

void TForm1::Button2Click() {
    if (Form2)
        Form2->Present();
}

void TForm1::ButtonStopClick() {
    if (!Running())
        return;
    stopRequested_ = true;
    if (checkCancel_)
        checkCancel_->store(true);
}

void TForm1::ButtonPreviewClick() {
    if (!PreviewWindow) {
        PreviewWindow = new TPreviewWindow([this] { return CurrentOptions(); }, [this] { return FolderText(); }, this);
        connect(this, &TForm1::SettingsChanged, PreviewWindow, &TPreviewWindow::Recompute);
        connect(this, &TForm1::RunningChanged, PreviewWindow, &TPreviewWindow::SetOtherRunning);
        connect(PreviewWindow, &TPreviewWindow::RunStarted, this, &TForm1::PreviewRunStarted);
        connect(PreviewWindow, &TPreviewWindow::RunEnded, this, &TForm1::PreviewRunEnded);
        PreviewWindow->SetOtherRunning(Running());
    }
    PreviewWindow->show();
    PreviewWindow->raise();
    PreviewWindow->activateWindow();
}

void TForm1::PreviewRunStarted() {
    running_ = true;
    Button4->setEnabled(false);
    ButtonUndo->setEnabled(false);
    DirectoryEdit1->BrowseAction()->setEnabled(false);
}

void TForm1::PreviewRunEnded() {
    running_ = false;
    Button4->setEnabled(true);
    DirectoryEdit1->BrowseAction()->setEnabled(true);
    // The run kept the originals it replaced: "Undo last run" takes it back.
    UpdateUndoButton();
    emit SettingsChanged();
    // The window was closed during the run: the program ends now that the run is over.
    if (!isVisible())
        QApplication::quit();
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

void TForm1::SetCurrentFile(const std::string& name) {
    inFile_ = !name.empty();
    static_cast<TFileProgressBar*>(ProgressBar1)->SetFileName(QFile::decodeName(QByteArray::fromStdString(name)));
}

void TForm1::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool TForm1::StopRequested() { return stopRequested_; }

void TForm1::ShowMessage(const std::string& text) { ShowMessageWithDetails(text, {}); }

void TForm1::ShowMessageWithDetails(const std::string& text, const std::string& details) {
    // A message outside any file is the run's last word: nothing is left to stop.
    if (!inFile_)
        ButtonStop->setEnabled(false);
    // After the window was closed no one is there to answer a box: the run goes on without it.
    // The icon is told by the core's own words, before they are translated.
    if (isVisible())
        ShowMessageBox(CoreText(text), QFile::decodeName(QByteArray::fromStdString(details)), this,
                       BoxIcon(TBoxKind::Message, QString::fromStdString(text)));
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    if (Form2)
        Form2->hide();
    if (PreviewWindow) {
        PreviewWindow->StopRun();
        PreviewWindow->hide();
    }
    // Closing ends the program. A run stops as Stop stops it (the file being converted stays as
    // it was), an undo puts its few files back first; the program ends once either is over
    // (Button4Click, ButtonUndoClick).
    if (!Running()) {
        QApplication::quit();
        return;
    }
    ButtonStopClick();
}
