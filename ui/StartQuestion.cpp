// The three-answer box Start shows before a run that would convert files twice or garble them.
#include "StartQuestion.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "MessageBoxes.h"

namespace {

TStartQuestionHandler& Handler() {
    static TStartQuestionHandler handler;
    return handler;
}

}  // namespace

void SetStartQuestionHandler(TStartQuestionHandler handler) { Handler() = std::move(handler); }

TStartAnswer AskStartQuestion(const QString& text) {
    if (Handler())
        return Handler()(text);
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("StartQuestion"));
    QPushButton* skip = box.addButton(QCoreApplication::translate("StartQuestion", "Skip them"), QMessageBox::AcceptRole);
    skip->setObjectName(QStringLiteral("StartQuestionSkip"));
    QPushButton* all = box.addButton(QCoreApplication::translate("StartQuestion", "Convert all"), QMessageBox::DestructiveRole);
    all->setObjectName(QStringLiteral("StartQuestionConvertAll"));
    QPushButton* cancel = box.addButton(QCoreApplication::translate("StartQuestion", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("StartQuestionCancel"));
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    KeepAboveAll(box);
    box.exec();
    if (box.clickedButton() == skip)
        return TStartAnswer::Skip;
    if (box.clickedButton() == all)
        return TStartAnswer::ConvertAll;
    return TStartAnswer::Cancel;
}
