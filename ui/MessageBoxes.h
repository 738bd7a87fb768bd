// The program's two boxes: the message box of a run and the error box of a failed event handler.
// Both go through one replaceable handler, so tests can capture them instead of blocking.
#pragma once

#include <functional>

#include <QString>

enum class TBoxKind { Message, Error };

using TBoxHandler = std::function<void(TBoxKind kind, const QString& text)>;

// Replaces how boxes are shown; an empty handler restores the real, modal boxes.
void SetBoxHandler(TBoxHandler handler);

// Modal, no icon, a single OK (Enter and Esc), word-wrapped to half the screen, centred.
void ShowMessageBox(const QString& text);

// Stop icon and OK; the text is the error's message with a full stop added when it ends in a
// character that sorts after ".".
void ShowErrorBox(const QString& message);
QString ErrorBoxText(const QString& message);
