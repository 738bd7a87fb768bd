// The modal folder dialog behind the folder field's browse button: a tree of folders and files
// and an edit in which any path can be typed, existing or not.
#pragma once

#include <QDialog>

class QFileSystemModel;
class QLineEdit;
class QTreeView;

class TFolderDialog : public QDialog {
    Q_OBJECT
public:
    TFolderDialog(const QString& startFolder, QWidget* parent = nullptr);
    // The edit's text, unchanged.
    QString Path() const;

private:
    QFileSystemModel* model_;
    QTreeView* tree_;
    QLineEdit* edit_;
};

// Where the dialog opens: the field's folder; for an empty field the last existing folder chosen
// through the dialog; otherwise the root folder.
QString BrowseStartFolder(const QString& fieldText, const QString& lastChosen);
