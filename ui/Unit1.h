// The main window: the folder field, the options, Start, the two progress bars and, below them,
// the row of run buttons (Preview..., Undo last run, Stop). It serves the folder run and the undo as
// their host; every option is read from its control whenever the run asks.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "FolderHost.h"
#include "RunCheck.h"
#include "Undo.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TDirectoryEdit;
class TNumberField;
class TPreviewWindow;

class TForm1 : public QWidget, public glyphmill::TFolderHost, public glyphmill::TUndoHost {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    void Button4Click();
    void Button2Click();
    void ButtonStopClick();
    // Opens the preview window, modeless; it follows the options and the folder from then on.
    void ButtonPreviewClick();
    void ButtonUndoClick();
    // Puts the folder a path from the command line stands for into the field; nothing runs.
    void ShowFolder(const QString& path);

    glyphmill::TConvertOptions CurrentOptions() override;
    std::string FolderText() override;
    void SetFileProgress(int percent) override;
    void SetTotalProgress(int percent) override;
    void SetCurrentFile(const std::string& name) override;
    void ProcessEvents() override;
    bool StopRequested() override;
    void ShowMessage(const std::string& text) override;
    void ShowMessageWithDetails(const std::string& text, const std::string& details) override;

signals:
    // An option or the folder field changed, or a run or an undo changed the folder's files.
    void SettingsChanged();
    // This window's run or undo started (true) or ended (false).
    void RunningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceControls();
    void SetUpKeys();
    void SetToolTips();
    void UpdateReplaceProblems();
    // Only the checked code page item is a tab stop: Tab lands on the choice, arrows move it.
    void KeepCheckedItemTheTabStop();
    bool Running() const;
    // What the run would convert a second time or garble in the folder open as dirFd, found on a
    // worker thread while the window stays live; nullopt when Stop was pressed or the window closed
    // meanwhile.
    std::optional<glyphmill::TRunCheck> CheckBeforeRun(int dirFd);
    // The ticks, the Replace fields and the code page items: disabled while a run holds them.
    void SetOptionsEnabled(bool enabled);
    // Enables "Undo last run" when the folder field names a folder with a run to undo.
    void UpdateUndoButton();
    // The preview window's conversion of its ticked files: nothing else starts meanwhile, and its
    // end may leave a run to undo.
    void PreviewRunStarted();
    void PreviewRunEnded();

    QLabel* Label1;
    TDirectoryEdit* DirectoryEdit1;
    QPushButton* Button4;
    QPushButton* Button2;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox7;
    QCheckBox* CheckBox14;
    QCheckBox* CheckBox8;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox6;
    TNumberField* MaskEdit1;
    QLabel* Label3;
    TNumberField* MaskEdit2;
    QGroupBox* RadioGroup1;
    QButtonGroup* RadioGroup1Items;
    QLabel* Label2;
    QProgressBar* ProgressBar1;
    QLabel* Label4;
    QProgressBar* ProgressBar2;
    QPushButton* ButtonStop;
    QPushButton* ButtonUndo;
    QPushButton* ButtonPreview;
    TPreviewWindow* PreviewWindow = nullptr;

    bool running_ = false;
    bool stopRequested_ = false;
    bool inFile_ = false;  // a file is being converted
    // Set while Start checks the folder: Stop and closing the window cancel the check.
    std::shared_ptr<std::atomic<bool>> checkCancel_;
};

extern TForm1* Form1;
