// The preview window: what a run with the main window's current options would do to each file of
// its folder, computed on a worker thread and recomputed whenever the options or the folder
// change, or the folder is removed. Modeless and read-only: it never writes a file. It opens
// beside the window that owns it, leaving that window's options in view.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <QFutureWatcher>
#include <QWidget>

#include "ConvertOptions.h"
#include "Preview.h"

class QFileSystemWatcher;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class TPreviewModel;

class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Where the window reads the options and the folder text from, afresh for each computation.
    using TOptionsSource = std::function<glyphmill::TConvertOptions()>;
    using TFolderSource = std::function<std::string()>;

    TPreviewWindow(TOptionsSource options, TFolderSource folder, QWidget* parent = nullptr);
    ~TPreviewWindow() override;

    // Recomputes shortly: a burst of changes (typing a folder) is computed once.
    void Recompute();
    bool Busy() const;
    QString Summary() const;
    // The header line naming the folder shown.
    QString FolderLine() const;

signals:
    // A computation finished and the table shows its result.
    void Computed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TResult;
    // As large as its table and lines want, within the screen's free area.
    void SizeToContents();
    // Beside the owner's window, sized to the room there, the owner's group boxes (its options)
    // kept in view.
    void PlaceBesideOwner();
    // Recomputes when the folder shown has gone.
    void FolderChanged(const QString& path);
    void Start();
    void Finished();
    void ShowProgress();
    void ShowLines();
    static TResult Compute(std::string folder, glyphmill::TConvertOptions options,
                           std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<std::atomic<std::size_t>> done,
                           std::shared_ptr<std::atomic<std::size_t>> total);

    TOptionsSource options_;
    TFolderSource folder_;

    QLabel* folderLine_;
    QLabel* summary_;
    QProgressBar* busy_;
    QTableView* table_;
    TPreviewModel* model_;
    QSortFilterProxyModel* proxy_;
    QLabel* beforeLabel_;
    QLabel* afterLabel_;
    QPlainTextEdit* before_;
    QPlainTextEdit* after_;
    QTimer* settle_;
    QTimer* poll_;
    QFileSystemWatcher* folderWatch_;

    QFutureWatcher<TResult>* watcher_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<std::size_t>> done_;
    std::shared_ptr<std::atomic<std::size_t>> total_;
    bool pending_ = false;
    // What the table shows was computed for these.
    std::string shownFolder_;
    glyphmill::TConvertOptions shownOptions_;
    // The last folder whose files were shown: when it fails to open now, it was removed.
    std::string lastListedFolder_;
};
