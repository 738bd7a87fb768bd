#include "QuestionBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

TQuestionHandler& Handler() {
    static TQuestionHandler handler;
    return handler;
}

}  // namespace

void SetQuestionHandler(TQuestionHandler handler) { Handler() = std::move(handler); }

bool AskQuestion(const QString& text) {
    if (Handler())
        return Handler()(text);
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
