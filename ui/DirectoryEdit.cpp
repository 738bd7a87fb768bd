/*
 * A line edit for choosing a folder by typing, browsing or dropping, with completion from recently
 * used folders. Dropped paths pass through DroppedPath and ShowFolder, whether they land on the
 * field or reach it through the event filter set by TakeDropsFor. Browse and outside callers
 * record a folder with RememberFolder, which updates both the settings file and the model behind
 * the completer. A drop only fills in the field and does not add to the recent list.
 */
#include "DirectoryEdit.h"

#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QSettings>
#include <QStringListModel>
#include <QStyle>
#include <QUrl>

#include "Application.h"
#include "FolderDialog.h"

namespace {

// A file of its own, beside glyphmill.conf (which the history reads and the user writes): the
// toolkit rewrites a settings file whole.
constexpr const char* kSettingsFolder = "glyphmill";
constexpr const char* kSettingsFile = "window";
constexpr const char* kRecentKey = "recent-folders";
constexpr qsizetype kRecentCount = 10;

}  // namespace

QStringList RecentFolders() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kSettingsFolder),
                             QLatin1String(kSettingsFile));
    return settings.value(QLatin1String(kRecentKey)).toStringList();
}

QString FolderOfPath(const QString& path) {
    QString local = path;
    if (const QUrl url(path); url.isLocalFile())
        local = url.toLocalFile();
    if (local.isEmpty())
        return local;
    const QFileInfo info(local);
    if (info.exists() && !info.isDir())
        return QDir::cleanPath(info.absolutePath());
    return QDir::cleanPath(info.absoluteFilePath());
}

// The first local path that exists among the dropped URLs. An empty result tells the drag and drop
// handlers to leave the event to its usual receiver.
QString DroppedPath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            return url.toLocalFile();
    return {};
}

TDirectoryEdit::TDirectoryEdit(QWidget* parent)
    : QLineEdit(parent),
      browse_(addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition)),
      recent_(new QStringListModel(RecentFolders(), this)) {
    browse_->setObjectName(QStringLiteral("DirectoryEdit1Browse"));
    browse_->setToolTip(tr("Browse (Alt+Down)"));
    connect(browse_, &QAction::triggered, this, [this] { Guarded([this] { Browse(); }); });
    // The completer shares the model with this field, so the list set by RememberFolder is offered
    // at once.
    auto* completer = new QCompleter(recent_, this);
    completer->setObjectName(QStringLiteral("DirectoryEdit1Recent"));
    setCompleter(completer);
}

void TDirectoryEdit::Browse() {
    // Alt+Down calls this directly, without going through the action, so a disabled action has to
    // be checked here.
    if (!browse_->isEnabled())
        return;
    QString last;
    // The list runs from newest to oldest; folders deleted since they were used are passed over.
    for (const QString& folder : recent_->stringList())
        if (QFileInfo(folder).isDir()) {
            last = folder;
            break;
        }
    TFolderDialog dialog(BrowseStartFolder(text(), last), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.Path();
    setText(path);
    RememberFolder(path);
}

void TDirectoryEdit::ShowFolder(const QString& path) { setText(FolderOfPath(path)); }

void TDirectoryEdit::RememberFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    // Another window of the program may have remembered folders since this one started.
    QStringList recent = RecentFolders();
    // Removing the path before putting it in front keeps it from appearing twice. This relies on
    // the path being absolute and tidied first, so that different spellings such as "/data/" and
    // "/data" compare equal.
    recent.removeAll(path);
    recent.prepend(path);
    if (recent.size() > kRecentCount)
        recent.resize(kRecentCount);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(kSettingsFolder),
                       QLatin1String(kSettingsFile));
    settings.setValue(QLatin1String(kRecentKey), recent);
    recent_->setStringList(recent);
}

// Call this once the window's fields exist: findChildren sees only those already created, and
// later ones would get no filter.
void TDirectoryEdit::TakeDropsFor(QWidget* window) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // The other fields of the window would take the path as text.
    for (auto* field : window->findChildren<QLineEdit*>())
        if (field != this)
            field->installEventFilter(this);
}

void TDirectoryEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        Guarded([this] { Browse(); });
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDirectoryEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragEnterEvent(event);
}

void TDirectoryEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragMoveEvent(event);
}

void TDirectoryEdit::dropEvent(QDropEvent* event) {
    // The whole field becomes the folder; a file's URL is not typed in at the caret.
    if (const QString path = DroppedPath(event->mimeData()); !path.isEmpty()) {
        ShowFolder(path);
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}

// Returning true keeps the watched widget from handling the event as well; a drag without an
// existing local path goes on to it as usual.
bool TDirectoryEdit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // One cast serves both events, as QDragEnterEvent derives from QDragMoveEvent.
        if (auto* drag = static_cast<QDragMoveEvent*>(event); !DroppedPath(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (auto* drop = static_cast<QDropEvent*>(event); !DroppedPath(drop->mimeData()).isEmpty()) {
            ShowFolder(DroppedPath(drop->mimeData()));
            drop->acceptProposedAction();
            return true;
        }
        break;
    default: break;
    }
    return QLineEdit::eventFilter(watched, event);
}
