/*
 * Builds a modal folder chooser around one path: the edit holds what Path() returns, and the tree
 * is moved along with it. Clicks in the tree and the Up and Home buttons write the edit, while
 * typing an existing folder selects it in the tree. Two file system models read folders in the
 * background, one for the tree and one for the completions, so rows keep arriving after the
 * constructor has returned. OK does not close the dialog directly but goes through TakePath.
 */
#include "FolderDialog.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "MessageBoxes.h"

namespace {

// A link to a folder counts as a folder, since isDir follows links; a file and an empty path do
// not.
bool IsExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QToolButton* MakeToolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& tip,
                            const QKeySequence& key) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setShortcut(key);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

// The last choice counts only for an empty field. A field holding a path that is no folder opens
// the root folder, even when lastChosen exists.
QString BrowseStartFolder(const QString& fieldText, const QString& lastChosen) {
    if (fieldText.isEmpty())
        return IsExistingFolder(lastChosen) ? lastChosen : QDir::rootPath();
    return IsExistingFolder(fieldText) ? fieldText : QDir::rootPath();
}

TFolderDialog::TFolderDialog(const QString& startFolder, QWidget* parent)
    : QDialog(parent),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      edit_(new QLineEdit(this)),
      missing_(new QLabel(this)) {
    setWindowTitle(tr("Select a folder"));
    setModal(true);
    setObjectName(QStringLiteral("FolderDialog"));
    KeepAboveAll(*this);
    edit_->setObjectName(QStringLiteral("FolderPath"));
    tree_->setObjectName(QStringLiteral("FolderTree"));

    // Files are listed too; the click handler below turns one into the folder it is in.
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(QDir::rootPath()));
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->setColumnHidden(column, true);
    tree_->setHeaderHidden(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);

    // The typed path completes folder names from the file system.
    auto* completer = new QCompleter(this);
    // A model of its own, without files, so that only folders are offered and the reading done for
    // completions adds no rows to the tree.
    auto* folders = new QFileSystemModel(completer);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders->setRootPath(QString());
    completer->setModel(folders);
    edit_->setCompleter(completer);
    // Esc on the list closes the list only. The list is a window of its own: closing it leaves
    // the window manager's focus nowhere, and keys would reach neither the edit nor the dialog.
    completer->popup()->installEventFilter(this);

    auto* up = MakeToolButton(this, "FolderUp", QStyle::SP_FileDialogToParent, tr("Up one folder (Alt+Up)"),
                              QKeySequence(Qt::ALT | Qt::Key_Up));
    auto* home = MakeToolButton(this, "FolderHome", QStyle::SP_DirHomeIcon, tr("Home folder (Alt+Home)"),
                                QKeySequence(Qt::ALT | Qt::Key_Home));
    connect(up, &QToolButton::clicked, this, &TFolderDialog::GoUp);
    connect(home, &QToolButton::clicked, this, [this] { GoTo(QDir::homePath()); });

    edit_->setText(startFolder);
    ShowInTree(startFolder);

    // The folders above the start folder are read in the background; each row they add can move
    // the start folder's row, so it is brought back into view until the user moves in the tree.
    connect(model_, &QFileSystemModel::rowsInserted, this, &TFolderDialog::KeepShownInView);
    connect(model_, &QFileSystemModel::layoutChanged, this, &TFolderDialog::KeepShownInView);
    connect(model_, &QFileSystemModel::directoryLoaded, this, &TFolderDialog::KeepShownInView);
    // Mouse and wheel events arrive at the viewport, key presses at the tree itself, so both are
    // watched.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A file stands for the folder it is in.
        const QFileInfo info = model_->fileInfo(index);
        // setText does not emit textEdited, so a click does not run the typed-path handler and the
        // tree stays where the user put it.
        edit_->setText(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    });
    // Activating a row, as with Enter, takes folders only; a file leaves the edit as it is.
    connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (model_->isDir(index))
            edit_->setText(model_->filePath(index));
    });
    // A typed path that names a folder is shown in the tree too. The folder being typed in is
    // read in the background; once it is read, the names it holds are offered.
    connect(edit_, &QLineEdit::textEdited, this, [this, folders](const QString& text) {
        if (IsExistingFolder(text))
            ShowInTree(text);
        // The folder part of the text: "/usr/lo" gives "/usr", whose entries are the candidates.
        // canFetchMore turns false once a folder has been asked for, so further letters start no
        // second read.
        const QString typedIn = QFileInfo(text).path();
        if (IsExistingFolder(typedIn) && folders->canFetchMore(folders->index(typedIn)))
            folders->fetchMore(folders->index(typedIn));
    });
    connect(folders, &QFileSystemModel::directoryLoaded, this, [this, completer](const QString& loaded) {
        // The user may have typed on or left the edit while the folder was read. With "/usr/lo" in
        // the edit, the loading of "/usr" opens the list and that of "/etc" does not.
        if (edit_->hasFocus() && QFileInfo(edit_->text()).path() == QDir::cleanPath(loaded)) {
            completer->setCompletionPrefix(edit_->text());
            completer->complete();
        }
    });

    missing_->setObjectName(QStringLiteral("FolderMissing"));
    missing_->setTextFormat(Qt::PlainText);
    missing_->setWordWrap(true);
    missing_->hide();
    // A change of the text, typed or set from the tree, withdraws the note and forgets the named
    // path, so a different missing path has to be named before OK takes it.
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        missing_->hide();
        namedMissing_.clear();
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("FolderOk"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFolderDialog::TakePath);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* moves = new QHBoxLayout;
    moves->addWidget(up);
    moves->addWidget(home);
    moves->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(moves);
    layout->addWidget(tree_);
    auto* label = new QLabel(tr("&Folder:"), this);
    label->setBuddy(edit_);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(missing_);
    layout->addWidget(buttons);
    resize(420, 460);
    edit_->setFocus();
}

QString TFolderDialog::Path() const { return edit_->text(); }

void TFolderDialog::KeepShownInView() {
    // One queued scroll serves a whole burst of model signals. An empty shown_ means that there is
    // no folder to hold in view.
    if (shown_.isEmpty() || scrollPending_)
        return;
    // Once the view has laid out the rows that came in.
    scrollPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that rows coming in from now on can queue another scroll.
            scrollPending_ = false;
            // Checked again because the user may have moved in the tree, or another row may have
            // become current, since the call was queued.
            if (!shown_.isEmpty() && tree_->currentIndex() == model_->index(shown_))
                tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
        },
        Qt::QueuedConnection);
}

void TFolderDialog::TakePath() {
    const QString path = edit_->text();
    // With "/new" missing, the first OK stores it in namedMissing_ and the second finds it equal
    // and accepts. The empty path is excluded explicitly: it would otherwise equal the initial,
    // empty namedMissing_ and be accepted at once.
    if (IsExistingFolder(path) || (!path.isEmpty() && path == namedMissing_)) {
        accept();
        return;
    }
    missing_->setText(path.isEmpty() ? tr("Type or choose a folder.")
                                     : tr("There is no folder \"%1\". OK again takes the path as it is.").arg(path));
    missing_->show();
    namedMissing_ = path;
    edit_->setFocus(Qt::OtherFocusReason);
}

bool TFolderDialog::eventFilter(QObject* watched, QEvent* event) {
    // completer() is dereferenced for each filtered event, so the completer has to be set on the
    // edit before the filter is installed anywhere.
    if (watched == edit_->completer()->popup()) {
        if (event->type() == QEvent::Hide)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The list also hides when the dialog closes; the queued call must not pull
                    // the focus back then.
                    if (!isVisible())
                        return;
                    activateWindow();
                    edit_->setFocus(Qt::PopupFocusReason);
                },
                Qt::QueuedConnection);
        // Returns before the switch, so that keys and clicks in the list do not count as moves in
        // the tree.
        return QDialog::eventFilter(watched, event);
    }
    // The user moves in the tree: the start folder is no longer held in view.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress: shown_.clear(); break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

// The constructor scrolled before the dialog had its final layout, so another scroll is queued on
// each show.
void TFolderDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepShownInView();
}

void TFolderDialog::ShowInTree(const QString& folder) {
    // The model is asked with an absolute path; a relative one is resolved against the current
    // directory, while the edit keeps it as typed.
    const QString path = QFileInfo(folder).absoluteFilePath();
    const QModelIndex index = model_->index(path);
    // A path the model does not know leaves the selection and shown_ untouched.
    if (!index.isValid())
        return;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        tree_->expand(above);
    tree_->expand(index);
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Set last and only on success; from here on KeepShownInView holds this folder until the user
    // moves in the tree.
    shown_ = path;
}

// The edit gets the cleaned path even when the tree cannot show the folder.
void TFolderDialog::GoTo(const QString& folder) {
    edit_->setText(QDir::cleanPath(folder));
    ShowInTree(folder);
}

void TFolderDialog::GoUp() {
    // When the edit names no folder, the tree's current row is the starting point: with "/usr/xx"
    // missing and "/usr/lib" current, Up leads to "/usr".
    const QString from = IsExistingFolder(edit_->text()) ? edit_->text() : model_->filePath(tree_->currentIndex());
    QDir folder(QFileInfo(from).absoluteFilePath());
    // If the folder above cannot be entered, the edit and the tree keep their place.
    if (folder.cdUp())
        GoTo(folder.absolutePath());
}
