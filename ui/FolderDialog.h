// The modal folder dialog behind the folder field's browse button: a tree of folders and files,
// opened at the start folder (expanded, selected and scrolled into view), Up and Home buttons, and
// an edit, completing folder names, in which any path can be typed, existing or not: OK (or
// Enter) on a path that names no folder says so below the edit, and takes it as it is only when
// pressed again.
#pragma once

#include <QDialog>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

class TFolderDialog : public QDialog {
    Q_OBJECT
public:
    TFolderDialog(const QString& startFolder, QWidget* parent = nullptr);
    // The edit's text, unchanged.
    QString Path() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Scrolls the shown folder back into view once the view has caught up.
    void KeepShownInView();
    // Selects the folder in the tree, with every folder above it expanded, and scrolls to it.
    void ShowInTree(const QString& folder);
    // Moves to a folder: the tree and the edit.
    void GoTo(const QString& folder);
    void GoUp();
    // OK or Enter: an existing folder is taken at once; another path is first named as missing.
    void TakePath();

    QFileSystemModel* model_;
    QTreeView* tree_;
    QLineEdit* edit_;
    QLabel* missing_;
    // The path already named as missing: OK again takes it.
    QString namedMissing_;
    // The folder to keep in view while the folders above it are still being read.
    QString shown_;
    bool scrollPending_ = false;
};

// Where the dialog opens: the field's folder; for an empty field the last existing folder chosen
// through the dialog; otherwise the root folder.
QString BrowseStartFolder(const QString& fieldText, const QString& lastChosen);
