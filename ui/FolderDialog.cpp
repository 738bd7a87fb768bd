#include "FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

bool IsExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

QString BrowseStartFolder(const QString& fieldText, const QString& lastChosen) {
    if (fieldText.isEmpty())
        return IsExistingFolder(lastChosen) ? lastChosen : QDir::rootPath();
    return IsExistingFolder(fieldText) ? fieldText : QDir::rootPath();
}

TFolderDialog::TFolderDialog(const QString& startFolder, QWidget* parent)
    : QDialog(parent), model_(new QFileSystemModel(this)), tree_(new QTreeView(this)), edit_(new QLineEdit(this)) {
    setWindowTitle(tr("Select a folder"));
    setModal(true);
    setObjectName(QStringLiteral("FolderDialog"));
    edit_->setObjectName(QStringLiteral("FolderPath"));
    tree_->setObjectName(QStringLiteral("FolderTree"));

    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    tree_->setModel(model_);
    tree_->setRootIndex(model_->index(QDir::rootPath()));
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->setColumnHidden(column, true);
    tree_->setHeaderHidden(true);

    const QString start = QFileInfo(startFolder).absoluteFilePath();
    const QModelIndex startIndex = model_->index(start);
    tree_->setCurrentIndex(startIndex);
    tree_->expand(startIndex);
    tree_->scrollTo(startIndex);
    edit_->setText(startFolder);

    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A file stands for the folder it is in.
        const QFileInfo info = model_->fileInfo(index);
        edit_->setText(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    });
    connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (model_->isDir(index))
            edit_->setText(model_->filePath(index));
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    auto* label = new QLabel(tr("&Folder:"), this);
    label->setBuddy(edit_);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    resize(420, 460);
    edit_->setFocus();
}

QString TFolderDialog::Path() const { return edit_->text(); }
