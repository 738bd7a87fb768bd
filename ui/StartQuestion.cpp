// The three-answer box Start shows before a run that would convert files twice or garble them.
#include "StartQuestion.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "DesignScale.h"
#include "MessageBoxes.h"

namespace {

// A message box is laid out when it is shown: its text wraps only then, and the box shrinks to
// it. Centred once that is done, and before the window system shows it, so it never jumps.
class TCentredBox : public QMessageBox {
public:
    TCentredBox(const QString& text, QWidget* owner)
        : QMessageBox(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton, owner),
          owner_(owner) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        CentreOver(*this, owner_);
    }

private:
    QWidget* owner_;
};

TStartQuestionHandler& Handler() {
    static TStartQuestionHandler handler;
    return handler;
}

}  // namespace

void SetStartQuestionHandler(TStartQuestionHandler handler) { Handler() = std::move(handler); }

TStartAnswer AskStartQuestion(const QString& text) {
    if (Handler())
        return Handler()(text);
    // A question, over the window it belongs to, as every box of the program.
    QWidget* owner = BoxOwner(QApplication::activeWindow());
    TCentredBox box(text, owner);
    box.setObjectName(QStringLiteral("StartQuestion"));
    const auto caption = [](const char* text) { return QCoreApplication::translate("StartQuestion", text); };
    QPushButton* skip =
        box.addButton(caption(QT_TRANSLATE_NOOP("StartQuestion", "Skip them")), QMessageBox::AcceptRole);
    skip->setObjectName(QStringLiteral("StartQuestionSkip"));
    QPushButton* all = box.addButton(caption(QT_TRANSLATE_NOOP("StartQuestion", "Convert all")),
                                     QMessageBox::DestructiveRole);
    all->setObjectName(QStringLiteral("StartQuestionConvertAll"));
    QPushButton* cancel = box.addButton(caption(QT_TRANSLATE_NOOP("StartQuestion", "Cancel")), QMessageBox::RejectRole);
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
