// The question Start asks before a run that would convert files a second time or garble them:
// skip those files, convert all, or cancel. Tests answer it through a replaceable handler.
#pragma once

#include <functional>

#include <QString>

enum class TStartAnswer { Skip, ConvertAll, Cancel };

using TStartQuestionHandler = std::function<TStartAnswer(const QString& text)>;

// Replaces how the question is asked; an empty handler restores the real, modal box.
void SetStartQuestionHandler(TStartQuestionHandler handler);

// "Skip them" is the default button, so that a stray Enter converts nothing twice; Esc cancels.
TStartAnswer AskStartQuestion(const QString& text);
