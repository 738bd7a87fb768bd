#include "MessageBoxes.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

TBoxHandler& Handler() {
    static TBoxHandler handler;
    return handler;
}

void CentreOnScreen(QWidget& window) {
    window.adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen)
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void ShowModalMessage(const QString& text) {
    QDialog box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationName());
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);
    box.setModal(true);

    auto* label = new QLabel(text, &box);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // One line as long as it fits in half the screen's width; wrapped beyond that.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const int limit = screen->availableGeometry().width() / 2;
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        label->setFixedWidth(std::min(widest + 1, limit));
    }
    // A single OK that is both default and cancel button: Enter and Esc close the box.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->setCenterButtons(true);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);

    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    CentreOnScreen(box);
    box.exec();
}

}  // namespace

void SetBoxHandler(TBoxHandler handler) { Handler() = std::move(handler); }

void ShowMessageBox(const QString& text) {
    if (Handler())
        Handler()(TBoxKind::Message, text);
    else
        ShowModalMessage(text);
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message) {
    const QString text = ErrorBoxText(message);
    if (Handler()) {
        Handler()(TBoxKind::Error, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
