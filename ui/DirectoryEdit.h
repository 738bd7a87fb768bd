// The folder field: a line edit with a browse button inside it (also Alt+Down) that opens the
// folder dialog; OK puts the chosen or typed path into the field unchanged.
#pragma once

#include <QLineEdit>

class QAction;

class TDirectoryEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDirectoryEdit(QWidget* parent = nullptr);

    QAction* BrowseAction() const { return browse_; }
    // Opens the dialog unless browsing is disabled.
    void Browse();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* browse_;
    QString lastChosen_;  // the last existing folder chosen through the dialog
};
