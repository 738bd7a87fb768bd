// A replacement number field: three digits, typed over as in a masked field, returned exactly as
// shown. A click selects the digit under the caret; a digit typed at the end of a full field
// replaces the last one; a key the field cannot take is refused with a beep.
#pragma once

#include <QLineEdit>

class TNumberField : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberField(QWidget* parent = nullptr);

    // The tooltip that says what the field is for.
    void SetHint(const QString& hint);
    // A problem with the number, in words: the field shows a red frame and the problem as its
    // tooltip. Empty when there is none.
    void SetProblem(const QString& problem);
    QString Problem() const { return problem_; }

signals:
    // A key was refused (the field beeps).
    void Refused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString hint_;
    QString problem_;
};
