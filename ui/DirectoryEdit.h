// The folder field: a line edit with a browse button inside it (also Alt+Down) that opens the
// folder dialog; OK puts the chosen or typed path into the field unchanged. It offers the recent
// folders as completions, and takes a folder (or a file, for its folder) dropped on its window.
#pragma once

#include <QLineEdit>
#include <QStringList>

class QAction;
class QCompleter;
class QMimeData;
class QStringListModel;

class TDirectoryEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDirectoryEdit(QWidget* parent = nullptr);

    QAction* BrowseAction() const { return browse_; }
    // Opens the dialog unless browsing is disabled.
    void Browse();
    // Puts the folder a path from outside stands for into the field (FolderOfPath).
    void ShowFolder(const QString& path);
    // Puts an existing folder first among the recent folders, in the user's settings.
    void RememberFolder(const QString& folder);
    // A folder or file dropped anywhere on the window fills the field, as one dropped on it does.
    void TakeDropsFor(QWidget* window);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* browse_;
    QStringListModel* recent_;
};

// The folder a path given from outside (a command line, a drop) stands for: a file stands for the
// folder it is in; any other path, existing or not, for itself. Absolute and clean; a file: URL is
// taken as its local path.
QString FolderOfPath(const QString& path);

// The local path among the dropped things that names an existing file or folder, or empty.
QString DroppedPath(const QMimeData* data);

// The folders of the last runs and choices, most recent first, as the user's settings keep them
// ($XDG_CONFIG_HOME/glyphmill/window.conf).
QStringList RecentFolders();
