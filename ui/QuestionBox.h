// A question with Yes and No, captioned with the program's title and placed as every box is
// (MessageBoxes.h); tests answer it through a replaceable handler instead of a modal box.
#pragma once

#include <functional>

#include <QString>

class QWidget;

using TQuestionHandler = std::function<bool(const QString& text)>;

// Replaces how questions are asked; an empty handler restores the real, modal box.
void SetQuestionHandler(TQuestionHandler handler);

// True for Yes. No is the default button and the answer to Esc. Over the owner's window; without
// one, over BoxOwner's.
bool AskQuestion(const QString& text, QWidget* owner = nullptr);
