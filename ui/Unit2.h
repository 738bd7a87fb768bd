// The About window: modeless, always on top, without minimise and maximise buttons; OK hides it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    void Button1Click();
    // Shows the window where it was left, restored if it was minimised, raised and active.
    void Present();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QPushButton* Button1;
    bool placed_ = false;  // centred on its first show, then shown where it was left
};

extern TForm2* Form2;
