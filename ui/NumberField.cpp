#include "NumberField.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

TNumberField::TNumberField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    setMaxLength(3);
    setText(QStringLiteral("000"));
}

void TNumberField::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    if (typed.size() == 1 && typed[0].isDigit() && !hasSelectedText() && text().size() >= maxLength() &&
        cursorPosition() < text().size())
        setSelection(cursorPosition(), 1);
    QLineEdit::keyPressEvent(event);
}
