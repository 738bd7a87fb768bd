/*
 * Turns a line edit into a field of at most three digits that is typed over. Key presses and
 * clicks select a single digit, so that QLineEdit's own input replaces it instead of finding the
 * field full; other printable keys end in the Refused signal, which beeps. A problem text takes
 * over the tooltip and switches on the red frame.
 */
#include "NumberField.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace {

constexpr int kDigits = 3;

}  // namespace

TNumberField::TNumberField(QWidget* parent) : QLineEdit(parent) {
    // Covers pasted text, which keyPressEvent passes on unchecked; zero digits are allowed so that
    // the field can be emptied.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    setMaxLength(kDigits);
    setText(QStringLiteral("000"));
    connect(this, &TNumberField::Refused, this, [] { QApplication::beep(); });
}

void TNumberField::SetHint(const QString& hint) {
    hint_ = hint;
    setToolTip(problem_.isEmpty() ? hint_ : problem_);
}

void TNumberField::SetProblem(const QString& problem) {
    if (problem == problem_)
        return;
    problem_ = problem;
    setToolTip(problem_.isEmpty() ? hint_ : problem_);
    update();
}

void TNumberField::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool isText = typed.size() == 1 && typed[0].isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!isText) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!typed[0].isDigit() || isReadOnly()) {
        // Accepted, so that the refused key does not travel on to the parent widget.
        event->accept();
        emit Refused();
        return;
    }
    // A full field is typed over: the digit after the caret, or the last one at the end.
    if (!hasSelectedText() && text().size() >= kDigits)
        setSelection(std::min(cursorPosition(), static_cast<int>(text().size()) - 1), 1);
    // In a full "123" with the caret at 1, typing 9 replaces the 2 and gives "193"; with the caret
    // at 3, min(3, 2) selects the last digit and gives "129".
    QLineEdit::keyPressEvent(event);
}

void TNumberField::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // A plain click (no text dragged over) picks the digit under the caret for typing over.
    if (event->button() == Qt::LeftButton && !hasSelectedText() && !text().isEmpty())
        setSelection(std::min(cursorPosition(), static_cast<int>(text().size()) - 1), 1);
}

void TNumberField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (problem_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2));
    // Pulled in by half the pen's width, so the frame is not clipped at the edge.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
