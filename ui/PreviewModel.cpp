/*
 * Serves previewed files as a table and, when targets are given, a tick box on each name. SetFiles
 * replaces both lists within one model reset and keeps them parallel: targets_ is either empty,
 * meaning no ticks, or exactly as long as files_. data() joins the two entries of a row and puts
 * the core's words into the window's language. flags() alone decides which ticks can be changed,
 * and setData relies on it.
 */
#include "PreviewModel.h"

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QLocale>

#include "CoreWords.h"

using namespace glyphmill;

namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Why a file is left out of the conversion to the target, in the window's language: the
// detection's words ("already UTF-8", "binary") or the core's.
QString ReasonText(const std::string& reason) {
    // An unchanged result is taken to mean that DetectionText did not know the words; CoreText is
    // asked then.
    const QString detection = DetectionText(reason);
    return detection != FromStd(reason) ? detection : CoreText(reason);
}

}  // namespace

void TPreviewModel::SetFiles(std::vector<TFilePreview> files, std::vector<TTargetRow> targets) {
    beginResetModel();
    files_ = std::move(files);
    targets_ = std::move(targets);
    // An empty list must stay empty, because that is what turns the ticks off. Any other is cut or
    // filled up with default rows: two targets for three files gain a third, so a row of files_ is
    // also one of targets_.
    if (!targets_.empty())
        targets_.resize(files_.size());
    // ChecksChanged is not emitted here, so a shown count has to be refreshed by whoever called
    // SetFiles.
    endResetModel();
}

std::size_t TPreviewModel::CheckedCount() const {
    std::size_t count = 0;
    for (const auto& target : targets_)
        count += target.checked;
    return count;
}

Qt::ItemFlags TPreviewModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The row test comes before the access and fails for every row when there are no targets.
    // Locked ticks stay visible, since data() still reports them, but cannot be changed.
    if (index.isValid() && index.column() == colName && index.row() < static_cast<int>(targets_.size()) &&
        targets_[static_cast<std::size_t>(index.row())].convertible && !ticksLocked_)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool TPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // flags() has checked validity, column and row, so the access below is in range.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    TTargetRow& target = targets_[static_cast<std::size_t>(index.row())];
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    // Setting the state a row already has counts as success but sends no signals.
    if (checked == target.checked)
        return true;
    target.checked = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit ChecksChanged();
    return true;
}

// The rows have no children, so a valid parent has to give 0.
int TPreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TFilePreview& file = files_[static_cast<std::size_t>(index.row())];
    // Null when the model has no targets; each use below tests it first.
    const TTargetRow* target = index.row() < static_cast<int>(targets_.size())
                                   ? &targets_[static_cast<std::size_t>(index.row())]
                                   : nullptr;
    const bool failed = file.Has(TWarning::WouldFail);
    switch (role) {
    case Qt::CheckStateRole:
        if (index.column() == colName && target)
            return target->checked ? Qt::Checked : Qt::Unchecked;
        break;
    case Qt::DisplayRole:
        switch (index.column()) {
        case colName:
            // The name is kept as the file system's bytes and decoded only for display.
            return QFile::decodeName(file.name.c_str());
        case colSize:
            return QLocale().toString(static_cast<qulonglong>(file.size));
        case colNow:
            return DetectionText(file.now.DisplayName());
        case colAfter:
            return failed ? QString() : DetectionText(file.after.DisplayName());
        case colChanged:
            return failed ? QString() : QLocale().toString(static_cast<qulonglong>(file.changed));
        case colWarning: {
            QString warnings = CoreText(file.WarningsText());
            if (!target || target->reason.empty())
                return warnings;
            // Why the file stays out of the conversion comes first; the run's "nothing to convert"
            // would only say it again.
            if (file.warnings.size() == 1 && file.notes.empty() && file.Has(TWarning::NothingToConvert))
                warnings.clear();
            // With the reason "binary" and NothingToConvert as the only warning, just the reason
            // is shown; with other warnings they follow it after "; ".
            return warnings.isEmpty() ? ReasonText(target->reason)
                                      : ReasonText(target->reason) + QStringLiteral("; ") + warnings;
        }
        }
        break;
    // The sizes go out as numbers, because as formatted text "1,000" would sort before "20".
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
        // Reached only when the file is not garbled, so red wins over amber. A note alone is
        // enough for amber.
        if (failed || !file.notes.empty())
            return QBrush(QColor(255, 232, 180));
        break;
    case Qt::ForegroundRole:
        // The same conditions as for the background, and to be kept so: the light text of a dark
        // palette would be hard to read on these pale colours.
        if (file.Garbled() || failed || !file.notes.empty())
            return QBrush(QColor(Qt::black));
        break;
    case Qt::ToolTipRole:
        // On the name too: in a window narrowed beside the main window the warning may be out of view.
        if ((index.column() == colWarning || index.column() == colName) && target && !target->reason.empty())
            return ReasonText(target->reason);
        if (index.column() == colName && target && target->convertible)
            return tr("Converts from %1 to %2").arg(DetectionText(target->from), DetectionText(target->to));
        // A failed file tells its failure in the columns not answered above; on the name, a reason
        // or a conversion comes first.
        if (failed)
            return FromStd(file.failure);
        // Rounded to whole percent: a confidence of 0.876 reads as 88.
        if (index.column() == colNow && file.now.content == TContent::Text)
            return tr("%1 % sure").arg(qRound(file.now.confidence * 100));
        break;
    default:
        break;
    }
    return {};
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and other roles keep the base class's answers, such as the row numbers.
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
