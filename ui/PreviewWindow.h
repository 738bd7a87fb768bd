// The preview window: what a run with the main window's current options would do to each file of
// its folder, computed on a worker thread and recomputed whenever the options or the folder
// change, or the folder is removed. It opens beside the window that owns it, leaving that window's
// options in view. Below its table it converts the files ticked there to one registry encoding,
// each from the encoding detected in it, by the folder run with the originals kept; that is the
// only time it writes a file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <QFutureWatcher>
#include <QWidget>

#include "ConvertOptions.h"
#include "Encodings.h"
#include "Preview.h"

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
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

    // The encoding "Convert to" names.
    glyphmill::TEncodingId Target() const;
    // "Convert 12 files to UTF-8? 3 files are left as they are."
    static QString ConvertQuestion(std::size_t convert, std::size_t left, glyphmill::TEncodingId target);
    // "Convert checked files": asks, then converts the ticked files of the folder shown.
    void ConvertCheckedClick();
    // Ends the conversion after the current block; the file being converted stays whole.
    void StopRun();
    bool Running() const { return running_; }
    // Another run or undo of the program's is going on: nothing starts here meanwhile.
    void SetOtherRunning(bool running);

signals:
    // A computation finished and the table shows its result.
    void Computed();
    // A conversion of the ticked files started, and ended (its final message answered).
    void RunStarted();
    void RunEnded();

protected:
    void showEvent(QShowEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct TResult;
    class TRunHost;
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
    // The conversion's controls as the table's ticks and the runs going on allow.
    void UpdateConvertControls();
    static TResult Compute(std::string folder, glyphmill::TConvertOptions options, glyphmill::TEncodingId target,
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
    QComboBox* convertTo_;
    QPushButton* convertChecked_;
    QProgressBar* runProgress_;
    QLabel* currentFile_;
    QPushButton* stop_;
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
    glyphmill::TEncodingId shownTarget_ = glyphmill::TEncodingId::Utf8;
    // The ticks shown are for this folder and target.
    std::string tickedFolder_;
    glyphmill::TEncodingId tickedTarget_ = glyphmill::TEncodingId::Utf8;
    // The last folder whose files were shown: when it fails to open now, it was removed.
    std::string lastListedFolder_;
    bool running_ = false;
    bool stopRequested_ = false;
    bool otherRunning_ = false;
};
