#include "PreviewModel.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QLocale>

#include "CoreWords.h"

using namespace glyphmill;

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TPreviewModel::SetFiles(std::vector<TFilePreview> files) {
    beginResetModel();
    files_ = std::move(files);
    endResetModel();
}

int TPreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TFilePreview& file = files_[static_cast<std::size_t>(index.row())];
    const bool failed = file.Has(TWarning::WouldFail);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case colName:
            return QFile::decodeName(file.name.c_str());
        case colSize:
            return QLocale().toString(static_cast<qulonglong>(file.size));
        case colNow:
            return DetectionText(file.now.DisplayName());
        case colAfter:
            return failed ? QString() : DetectionText(file.after.DisplayName());
        case colChanged:
            return failed ? QString() : QLocale().toString(static_cast<qulonglong>(file.changed));
        case colWarning:
            return CoreText(file.WarningsText());
        }
        break;
    case SortRole:
        switch (index.column()) {
        case colSize:
            return static_cast<qulonglong>(file.size);
        case colChanged:
            return failed ? QVariant(-1) : QVariant(static_cast<qulonglong>(file.changed));
        default:
            return data(index, Qt::DisplayRole);
        }
    case Qt::TextAlignmentRole:
        if (index.column() == colSize || index.column() == colChanged)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::BackgroundRole:
        // Red where the run would garble the file, amber where it would fail.
        if (file.Garbled())
            return QBrush(QColor(255, 205, 205));
        if (failed || !file.notes.empty())
            return QBrush(QColor(255, 232, 180));
        break;
    case Qt::ForegroundRole:
        if (file.Garbled() || failed || !file.notes.empty())
            return QBrush(QColor(Qt::black));
        break;
    case Qt::ToolTipRole:
        if (failed)
            return FromStd(file.failure);
        if (index.column() == colNow && file.now.content == TContent::Text)
            return tr("%1 % sure").arg(qRound(file.now.confidence * 100));
        break;
    default:
        break;
    }
    return {};
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colName:
        return tr("Name");
    case colSize:
        return tr("Size");
    case colNow:
        return tr("Detected now");
    case colAfter:
        return tr("After the run");
    case colChanged:
        return tr("Bytes changed");
    case colWarning:
        return tr("Warning");
    }
    return {};
}
