// A replacement number field: up to three digits, returned exactly as shown. When it is full, a
// typed digit overwrites the one after the caret, as in a masked field.
#pragma once

#include <QLineEdit>

class TNumberField : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
