// The main window: the folder field, the options, Start, and the two progress bars. It serves
// the folder run as its host; every option is read from its control whenever the run asks.
#pragma once

#include <QWidget>

#include "FolderHost.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TDirectoryEdit;
class TNumberField;

class TForm1 : public QWidget, public glyphmill::TFolderHost {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    void Button4Click();
    void Button2Click();

    glyphmill::TConvertOptions CurrentOptions() override;
    std::string FolderText() override;
    void SetFileProgress(int percent) override;
    void SetTotalProgress(int percent) override;
    void ProcessEvents() override;
    void ShowMessage(const std::string& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PlaceControls();
    bool Running() const;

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
};

extern TForm1* Form1;
