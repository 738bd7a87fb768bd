#include "DirectoryEdit.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>

#include "Application.h"
#include "FolderDialog.h"

TDirectoryEdit::TDirectoryEdit(QWidget* parent)
    : QLineEdit(parent),
      browse_(addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition)) {
    browse_->setObjectName(QStringLiteral("DirectoryEdit1Browse"));
    browse_->setToolTip(tr("Browse (Alt+Down)"));
    connect(browse_, &QAction::triggered, this, [this] { Guarded([this] { Browse(); }); });
}

void TDirectoryEdit::Browse() {
    if (!browse_->isEnabled())
        return;
    TFolderDialog dialog(BrowseStartFolder(text(), lastChosen_), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.Path();
    setText(path);
    if (QFileInfo(path).isDir())
        lastChosen_ = QFileInfo(path).absoluteFilePath();
}

void TDirectoryEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        Guarded([this] { Browse(); });
        return;
    }
    QLineEdit::keyPressEvent(event);
}
