#include "PreviewWindow.h"

#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <sys/stat.h>

#include "Application.h"
#include "Artwork.h"
#include "ConvertDirectory.h"
#include "CoreWords.h"
#include "DesignScale.h"
#include "FolderHost.h"
#include "FolderListing.h"
#include "HistoryRecorder.h"
#include "KeepSetting.h"
#include "MessageBoxes.h"
#include "PreviewModel.h"
#include "QuestionBox.h"
#include "RunCheck.h"
#include "TargetFile.h"

using namespace glyphmill;

namespace {

// Changes closer together than this are computed once.
constexpr int kSettleMs = 150;
constexpr int kPollMs = 100;
constexpr std::size_t kShownLines = 200;
// The first size, in the font's measure: room for the table's six columns (a name, a size, two
// layouts, a count and a warning that names a run, about 170 characters in all) and for a dozen
// rows above as many lines of each file.
constexpr int kInitialChars = 170;
constexpr int kInitialLines = 36;
// The share of the screen's free area the window may take, leaving room for its frame.
constexpr double kMostOfTheScreen = 0.9;
// Narrower than this, beside the main window, the table would show too little of its columns to
// be read: the window then goes where it must cover part of the main window.
constexpr int kLeastChars = 64;

QString ShownPath(const std::string& folder) {
    return folder.empty() ? QString() : QFileInfo(QFile::decodeName(QByteArray::fromStdString(folder))).absoluteFilePath();
}

QString JoinLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& line : lines)
        list << QString::fromStdString(line);
    return list.join(QLatin1Char('\n'));
}

QPlainTextEdit* MakeTextView(QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

// The options of a run to the target: each file's source comes from its detection.
TConvertOptions TargetOptions(TEncodingId target) {
    TConvertOptions options;
    options.To = target;
    return options;
}

QString EncodingText(TEncodingId id) { return DetectionText(std::string(EncodingOf(id).name)); }

}  // namespace

// The folder run's host for the conversion of the ticked files: the folder shown, the run's
// options, this window's bar, file name and Stop, and the main window's kind of boxes.
class TPreviewWindow::TRunHost : public TFolderHost {
public:
    TRunHost(TPreviewWindow& window, std::string folder, TEncodingId target)
        : window_(window), folder_(std::move(folder)), options_(TargetOptions(target)) {}

    TConvertOptions CurrentOptions() override { return options_; }
    std::string FolderText() override { return folder_; }
    void SetFileProgress(int /*percent*/) override {}
    void SetTotalProgress(int percent) override { window_.runProgress_->setValue(percent); }
    void SetCurrentFile(const std::string& name) override {
        inFile_ = !name.empty();
        window_.currentFile_->setText(QFile::decodeName(QByteArray::fromStdString(name)));
    }
    void ShowMessage(const std::string& text) override { ShowMessageWithDetails(text, {}); }
    void ShowMessageWithDetails(const std::string& text, const std::string& details) override {
        // A message outside any file is the run's last word: nothing is left to stop.
        if (!inFile_)
            window_.stop_->setEnabled(false);
        if (window_.isVisible())
            ShowMessageBox(CoreText(text), QFile::decodeName(QByteArray::fromStdString(details)), &window_,
                           BoxIcon(TBoxKind::Message, QString::fromStdString(text)));
    }
    void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    bool StopRequested() override { return window_.stopRequested_; }

private:
    TPreviewWindow& window_;
    std::string folder_;
    TConvertOptions options_;
    bool inFile_ = false;
};

struct TPreviewWindow::TResult {
    std::vector<TFilePreview> files;
    std::vector<TPreviewModel::TTargetRow> targets;
    std::string error;
    bool missing = false;  // nothing by that name at all
    bool cancelled = false;
};

TPreviewWindow::TPreviewWindow(TOptionsSource options, TFolderSource folder, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options)), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(tr("Preview - Glyphmill"));
    setWindowIcon(ProgramIcon());

    // The lines of text wrap at spaces, and ask for no width of their own: a long line would
    // otherwise widen the window past the room it was placed in, over the main window's options or
    // off the screen. A path without spaces is cut at the edge; its tooltip holds it whole.
    folderLine_ = new QLabel(this);
    folderLine_->setObjectName(QStringLiteral("Folder"));
    folderLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folderLine_->setTextFormat(Qt::PlainText);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Summary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const auto wrapped = [](QLabel* line) {
        line->setWordWrap(true);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    };
    wrapped(folderLine_);
    wrapped(summary_);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("Busy"));
    busy_->setMaximumWidth(160);
    busy_->setTextVisible(false);
    busy_->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(summary_, 1);
    top->addWidget(busy_);

    model_ = new TPreviewModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(TPreviewModel::SortRole);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("Files"));
    table_->setModel(proxy_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(TPreviewModel::colName, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);

    auto* lines = new QWidget(this);
    beforeLabel_ = new QLabel(lines);
    afterLabel_ = new QLabel(lines);
    // "Before: DOS 866 or Fargus or CP1125" beside "After the run: ..." as wide as the text panes allow.
    wrapped(beforeLabel_);
    wrapped(afterLabel_);
    before_ = MakeTextView(lines);
    before_->setObjectName(QStringLiteral("Before"));
    after_ = MakeTextView(lines);
    after_->setObjectName(QStringLiteral("After"));
    auto* grid = new QGridLayout(lines);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(beforeLabel_, 0, 0);
    grid->addWidget(afterLabel_, 0, 1);
    grid->addWidget(before_, 1, 0);
    grid->addWidget(after_, 1, 1);
    // The two views scroll together, line against line.
    connect(before_->verticalScrollBar(), &QScrollBar::valueChanged, after_->verticalScrollBar(), &QScrollBar::setValue);
    connect(after_->verticalScrollBar(), &QScrollBar::valueChanged, before_->verticalScrollBar(), &QScrollBar::setValue);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table_);
    splitter->addWidget(lines);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    // The conversion of the ticked files: the target, the button, and while it runs its bar, the
    // file being converted and Stop.
    auto* convertLabel = new QLabel(tr("Convert to:"), this);
    convertLabel->setObjectName(QStringLiteral("ConvertToLabel"));
    convertTo_ = new QComboBox(this);
    convertTo_->setObjectName(QStringLiteral("ConvertTo"));
    convertLabel->setBuddy(convertTo_);
    convertTo_->addItem(EncodingText(TEncodingId::Utf8), static_cast<int>(TEncodingId::Utf8));
    for (std::size_t i = 0; i < kEncodingCount; ++i)
        if (EncodingAt(i) != TEncodingId::Utf8)
            convertTo_->addItem(EncodingText(EncodingAt(i)), static_cast<int>(i));
    convertTo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    convertChecked_ = new QPushButton(tr("Convert checked files"), this);
    convertChecked_->setObjectName(QStringLiteral("ConvertChecked"));
    convertChecked_->setToolTip(tr("Converts the ticked files to the chosen encoding, each from the encoding "
                                   "detected in it; the originals are kept for \"Undo last run\""));
    runProgress_ = new QProgressBar(this);
    runProgress_->setObjectName(QStringLiteral("RunProgress"));
    runProgress_->setRange(0, 100);
    runProgress_->setMaximumWidth(200);
    currentFile_ = new QLabel(this);
    currentFile_->setObjectName(QStringLiteral("CurrentFile"));
    currentFile_->setTextFormat(Qt::PlainText);
    currentFile_->setMinimumWidth(fontMetrics().averageCharWidth() * 12);
    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setObjectName(QStringLiteral("StopConversion"));
    stop_->setToolTip(
        tr("Ends the conversion after the current block; the file being converted stays as it was (Esc)"));
    // As in the main window, Esc during the run presses Stop.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &TPreviewWindow::StopRun);
    auto* convertRow = new QHBoxLayout;
    convertRow->addWidget(convertLabel);
    convertRow->addWidget(convertTo_);
    convertRow->addWidget(convertChecked_);
    convertRow->addStretch(1);
    // A line of its own, shown while the run goes on: beside the controls it would widen a window
    // narrowed to the room beside the main window; here the table gives up the height it takes.
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(runProgress_);
    runRow->addWidget(currentFile_, 1);
    runRow->addWidget(stop_);
    runProgress_->hide();
    currentFile_->hide();
    stop_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderLine_);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addLayout(convertRow);
    layout->addLayout(runRow);

    connect(convertTo_, &QComboBox::currentIndexChanged, this, [this] { Recompute(); });
    connect(convertChecked_, &QPushButton::clicked, this, [this] { Guarded([this] { ConvertCheckedClick(); }); });
    connect(stop_, &QPushButton::clicked, this, &TPreviewWindow::StopRun);
    connect(model_, &TPreviewModel::ChecksChanged, this, &TPreviewWindow::UpdateConvertControls);

    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &TPreviewWindow::Start);
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, &TPreviewWindow::ShowProgress);
    watcher_ = new QFutureWatcher<TResult>(this);
    connect(watcher_, &QFutureWatcherBase::finished, this, &TPreviewWindow::Finished);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TPreviewWindow::ShowLines);
    folderWatch_ = new QFileSystemWatcher(this);
    connect(folderWatch_, &QFileSystemWatcher::directoryChanged, this, &TPreviewWindow::FolderChanged);

    SizeToContents();
    CentreOnScreen(*this);
}

void TPreviewWindow::SizeToContents() {
    const QFontMetrics metrics = fontMetrics();
    QSize size = QSize(metrics.averageCharWidth() * kInitialChars, metrics.lineSpacing() * kInitialLines)
                     .expandedTo(sizeHint());
    if (const QScreen* on = screen())
        size = size.boundedTo(on->availableGeometry().size() * kMostOfTheScreen);
    // On a screen smaller still, the layout keeps it as large as its controls need.
    resize(size);
}

void TPreviewWindow::PlaceBesideOwner() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* on = owner ? owner->screen() : nullptr;
    if (owner == nullptr || !owner->isVisible() || on == nullptr)
        return;
    SizeToContents();
    // This window's frame will be the owner's.
    const QMargins frame = FrameMargins(*owner);
    QRect options;
    for (const auto* group : owner->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        options |= QRect(group->mapToGlobal(QPoint()), group->size());
    if (options.isEmpty())
        options = owner->frameGeometry();
    const QSize least = minimumSizeHint().expandedTo({fontMetrics().averageCharWidth() * kLeastChars, 0});
    const QRect place = PlaceBeside(owner->frameGeometry(), options, size().grownBy(frame), least.grownBy(frame),
                                    on->availableGeometry());
    // Called as the window is shown: it exists, but has no frame yet, so its own rectangle is set.
    setGeometry(place.marginsRemoved(frame));
}

QString TPreviewWindow::FolderLine() const { return folderLine_->text(); }

void TPreviewWindow::FolderChanged(const QString& path) {
    // Files coming and going are a run's or another program's business; only the folder's own
    // disappearance leaves the table showing files that are no longer there.
    if (!QFileInfo(path).isDir())
        Recompute();
}

TEncodingId TPreviewWindow::Target() const { return static_cast<TEncodingId>(convertTo_->currentData().toInt()); }

QString TPreviewWindow::ConvertQuestion(std::size_t convert, std::size_t left, TEncodingId target) {
    const int n = static_cast<int>(convert);
    // The English has its own words for one file; the translation has its forms for every count.
    QString text = n == 1 ? tr("Convert 1 file to %1?").arg(EncodingText(target))
                          : tr("Convert %n files to %1?", nullptr, n).arg(EncodingText(target));
    const int rest = static_cast<int>(left);
    if (rest == 1)
        text += QLatin1Char(' ') + tr("1 file is left as it is.");
    else if (rest > 1)
        text += QLatin1Char(' ') + tr("%n files are left as they are.", nullptr, rest);
    return text;
}

void TPreviewWindow::UpdateConvertControls() {
    const bool idle = !running_ && !otherRunning_;
    convertTo_->setEnabled(idle);
    convertChecked_->setEnabled(idle && !Busy() && model_->CheckedCount() > 0);
    model_->SetTicksLocked(!idle);
}

void TPreviewWindow::SetOtherRunning(bool running) {
    otherRunning_ = running;
    UpdateConvertControls();
}

void TPreviewWindow::StopRun() {
    if (running_)
        stopRequested_ = true;
}

void TPreviewWindow::ConvertCheckedClick() {
    if (running_ || otherRunning_ || Busy())
        return;
    std::set<std::string> only;
    const auto& targets = model_->Targets();
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (targets[i].checked)
            only.insert(model_->Files()[i].name);
    if (only.empty())
        return;
    const TEncodingId target = shownTarget_;
    if (!AskQuestion(ConvertQuestion(only.size(), model_->Files().size() - only.size(), target), this))
        return;
    running_ = true;
    stopRequested_ = false;
    stop_->show();
    stop_->setEnabled(true);
    runProgress_->setValue(0);
    runProgress_->show();
    currentFile_->show();
    stop_->setFocus(Qt::OtherFocusReason);
    UpdateConvertControls();
    emit RunStarted();
    // However the run ends (an error box included), the window and the main window are free again.
    const auto ended = qScopeGuard([this] {
        running_ = false;
        stopRequested_ = false;
        stop_->hide();
        runProgress_->hide();
        currentFile_->clear();
        currentFile_->hide();
        UpdateConvertControls();
        convertChecked_->setFocus(Qt::OtherFocusReason);
        emit RunEnded();
        // The files are not what they were.
        Recompute();
    });
    {
        // The run keeps what it replaces, so that "Undo last run" can take it back.
        std::unique_ptr<THistoryRecorder> recorder;
        if (KeepingOriginalsEnabled())
            recorder = std::make_unique<THistoryRecorder>();
        TRunHost host(*this, shownFolder_, target);
        const TConvertOptions run = TargetOptions(target);
        // Asked again as each file's turn comes: a file changed since it was shown is converted
        // from what it is now, or left with the reason.
        ConvertDirectoryFiles(host, only, [run](int dirFd, const std::string& name) {
            TFileCheck check;
            try {
                TTargetFile file = TargetSourceOf(dirFd, name, run);
                check.options = std::move(file.options);
                check.skip = std::move(file.skip);
            } catch (const std::system_error& e) {
                TFileOutcome failed;
                failed.result = TFileResult::Failed;
                failed.reason = e.code().message();
                check.outcome = failed;
            }
            return check;
        }, recorder.get());
    }
}

void TPreviewWindow::closeEvent(QCloseEvent* event) {
    // Closed during its run: the run stops as Stop stops it.
    StopRun();
    QWidget::closeEvent(event);
}

TPreviewWindow::~TPreviewWindow() {
    if (cancel_)
        cancel_->store(true);
    watcher_->waitForFinished();
}

void TPreviewWindow::showEvent(QShowEvent* event) {
    // Opened, not restored from minimised: where the owner is now.
    if (!event->spontaneous())
        PlaceBesideOwner();
    QWidget::showEvent(event);
    Recompute();
}

void TPreviewWindow::Recompute() {
    if (isVisible())
        settle_->start();
    UpdateConvertControls();
}

bool TPreviewWindow::Busy() const { return watcher_->isRunning() || settle_->isActive() || pending_; }

QString TPreviewWindow::Summary() const { return summary_->text(); }

void TPreviewWindow::Start() {
    if (watcher_->isRunning()) {
        // The running computation is out of date: stop it and start afresh when it has ended.
        cancel_->store(true);
        pending_ = true;
        return;
    }
    pending_ = false;
    // While its own run goes on, the run's end computes afresh.
    if (running_)
        return;
    shownFolder_ = folder_();
    shownOptions_ = options_();
    shownTarget_ = Target();
    const QString path = ShownPath(shownFolder_);
    folderLine_->setText(path.isEmpty() ? tr("No folder is chosen.") : tr("Folder: %1").arg(path));
    folderLine_->setToolTip(path);
    if (!folderWatch_->directories().isEmpty())
        folderWatch_->removePaths(folderWatch_->directories());
    if (QFileInfo(path).isDir())
        folderWatch_->addPath(path);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    done_ = std::make_shared<std::atomic<std::size_t>>(0);
    total_ = std::make_shared<std::atomic<std::size_t>>(0);
    busy_->setRange(0, 0);
    busy_->show();
    poll_->start();
    watcher_->setFuture(
        QtConcurrent::run(&TPreviewWindow::Compute, shownFolder_, shownOptions_, shownTarget_, cancel_, done_, total_));
    UpdateConvertControls();
}

TPreviewWindow::TResult TPreviewWindow::Compute(std::string folder, TConvertOptions options, TEncodingId target,
                                                std::shared_ptr<std::atomic<bool>> cancel,
                                                std::shared_ptr<std::atomic<std::size_t>> done,
                                                std::shared_ptr<std::atomic<std::size_t>> total) {
    TResult result;
    try {
        const TFd dir = OpenFolder(folder);
        if (!dir) {
            result.error = "Selected directory is Wrong!";
            struct stat info {};
            result.missing = !folder.empty() && ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT;
            return result;
        }
        const std::vector<std::string> names = ListFiles(dir.Get());
        // Each file twice: the run with the main window's options, then the conversion to the target.
        total->store(names.size() * 2);
        const auto stop = [&cancel] { return cancel->load(); };
        // The very facts Start asks about before it writes: a file a kept run already converted
        // with these options says so.
        result.files = PreviewRun(dir.Get(), names, options, stop, [&done](std::size_t n) { done->store(n); }).files;
        // Ticked where the file's detection is sure and the engine's dry run with its own options
        // converts it whole.
        const TConvertOptions run = TargetOptions(target);
        for (const TFilePreview& file : result.files) {
            if (stop())
                break;
            const TTargetFile checked = CheckTargetFile(dir.Get(), file.name, run, stop);
            const std::string from = checked.from ? std::string(EncodingOf(*checked.from).name) : std::string();
            result.targets.push_back({checked.options.has_value(), checked.options.has_value(), checked.skip, from,
                                      std::string(EncodingOf(target).name)});
            done->store(result.files.size() + result.targets.size());
        }
        result.cancelled = cancel->load();
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

void TPreviewWindow::ShowProgress() {
    const auto total = static_cast<int>(total_ ? total_->load() : 0);
    if (total > 0) {
        busy_->setRange(0, total);
        busy_->setValue(static_cast<int>(done_->load()));
    }
}

void TPreviewWindow::Finished() {
    poll_->stop();
    TResult result = watcher_->result();
    if (pending_ || result.cancelled) {
        if (pending_)
            Start();
        return;
    }
    busy_->hide();
    const QString selected = table_->currentIndex().isValid()
                                 ? proxy_->index(table_->currentIndex().row(), TPreviewModel::colName).data().toString()
                                 : QString();
    // A file the user ticked or cleared keeps its tick while the folder and the target stay.
    if (shownFolder_ == tickedFolder_ && shownTarget_ == tickedTarget_) {
        std::map<std::string, bool> ticks;
        for (std::size_t i = 0; i < model_->Targets().size(); ++i)
            if (model_->Targets()[i].convertible)
                ticks[model_->Files()[i].name] = model_->Targets()[i].checked;
        for (std::size_t i = 0; i < result.targets.size() && i < result.files.size(); ++i)
            if (const auto tick = ticks.find(result.files[i].name);
                tick != ticks.end() && result.targets[i].convertible)
                result.targets[i].checked = tick->second;
    }
    tickedFolder_ = shownFolder_;
    tickedTarget_ = shownTarget_;
    model_->SetFiles(std::move(result.files), std::move(result.targets));
    if (result.error.empty())
        summary_->setText(PreviewSummaryText(SummaryLine(model_->Files())));
    else if (result.missing && shownFolder_ == lastListedFolder_)
        summary_->setText(tr("The folder no longer exists."));
    else
        summary_->setText(CoreText(result.error));
    if (result.error.empty())
        lastListedFolder_ = shownFolder_;
    table_->resizeColumnsToContents();
    // The same file stays selected across a recomputation; else the first.
    int row = 0;
    for (int r = 0; r < proxy_->rowCount(); ++r)
        if (proxy_->index(r, TPreviewModel::colName).data().toString() == selected)
            row = r;
    if (proxy_->rowCount() > 0)
        table_->setCurrentIndex(proxy_->index(row, TPreviewModel::colName));
    ShowLines();
    UpdateConvertControls();
    emit Computed();
}

// The first lines of the selected file; read now, from its first bytes only.
void TPreviewWindow::ShowLines() {
    before_->clear();
    after_->clear();
    beforeLabel_->setText(tr("Before"));
    afterLabel_->setText(tr("After the run"));
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid())
        return;
    const TFilePreview& row = model_->Files()[static_cast<std::size_t>(proxy_->mapToSource(current).row())];
    try {
        const TFd dir = OpenFolder(shownFolder_);
        if (!dir)
            return;
        TPreviewSettings settings;
        settings.lines = kShownLines;
        settings.wholeFile = false;
        const TFilePreview file = PreviewFile(dir.Get(), row.name, TConversionPlan(shownOptions_), settings);
        beforeLabel_->setText(tr("Before: %1").arg(DetectionText(file.now.DisplayName())));
        afterLabel_->setText(tr("After the run: %1").arg(DetectionText(file.after.DisplayName())));
        before_->setPlainText(JoinLines(file.linesBefore));
        after_->setPlainText(JoinLines(file.linesAfter));
    } catch (const std::exception& e) {
        before_->setPlainText(QString::fromStdString(e.what()));
    }
}
