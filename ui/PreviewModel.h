// The preview's table: one row per file of the folder (name, size, detected now, after the run,
// bytes changed, warning), rows the run would harm highlighted. Sorts by the values, not the text.
#pragma once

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

    void SetFiles(std::vector<glyphmill::TFilePreview> files);
    const std::vector<glyphmill::TFilePreview>& Files() const { return files_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<glyphmill::TFilePreview> files_;
};
