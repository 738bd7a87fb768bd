// The preview's table: one row per file of the folder (name, size, detected now, after the run,
// bytes changed, warning), rows the run would harm highlighted. Sorts by the values, not the text.
// Each name has a check box for the conversion to the chosen target: ticked where the file would
// convert, left empty where it would not, with the reason first in its warning.
#pragma once

#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "Preview.h"

class TPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colSize, colNow, colAfter, colChanged, colWarning, colCount };
    // The value a column sorts by.
    static constexpr int SortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    // One file's part in the conversion to the target: whether it can take part, whether the user
    // has it ticked, and the reason it cannot.
    struct TTargetRow {
        bool convertible = false;
        bool checked = false;
        std::string reason;
        std::string from;  // the encoding it converts from, when it converts
        std::string to;    // the target
    };

    // The targets go with the files, row for row; none leaves every row without a check box.
    void SetFiles(std::vector<glyphmill::TFilePreview> files, std::vector<TTargetRow> targets = {});
    const std::vector<glyphmill::TFilePreview>& Files() const { return files_; }
    const std::vector<TTargetRow>& Targets() const { return targets_; }
    // While a conversion runs the ticks stay as they were.
    void SetTicksLocked(bool locked) { ticksLocked_ = locked; }
    std::size_t CheckedCount() const;

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The user ticked or cleared a file.
    void ChecksChanged();

private:
    std::vector<glyphmill::TFilePreview> files_;
    std::vector<TTargetRow> targets_;
    bool ticksLocked_ = false;
};
