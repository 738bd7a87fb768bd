/*
 * Sends a question to the installed handler, or to a modal box while none is set.
 */
#include "QuestionBox.h"

#include "MessageBoxes.h"

namespace {

TQuestionHandler& Handler() {
    // Constructed on first call, so static initialisers elsewhere can already use it.
    static TQuestionHandler handler;
    return handler;
}

}  // namespace

void SetQuestionHandler(TQuestionHandler handler) { Handler() = std::move(handler); }

bool AskQuestion(const QString& text, QWidget* owner) {
    if (Handler())
        return Handler()(text);
    return ExecBox(TBoxIcon::Question, text, {}, owner);
}
