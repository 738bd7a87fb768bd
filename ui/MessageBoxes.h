// The program's two boxes: the message box of a run and the error box of a failed event handler.
// Both go through one replaceable handler, so tests can capture them instead of blocking. Every
// box opens above all of the program's windows (the always-on-top About window among them) and
// takes the keyboard focus.
#pragma once

#include <concepts>
#include <functional>
#include <utility>

#include <QString>

class QDialog;

enum class TBoxKind { Message, Error };

// details: the box's details (the failed files of a run), empty for most boxes.
using TBoxHandler = std::function<void(TBoxKind kind, const QString& text, const QString& details)>;

// Replaces how boxes are shown; an empty handler restores the real, modal boxes.
void SetBoxHandler(TBoxHandler handler);

// The same for a handler that does not look at the details.
template <typename F>
    requires std::invocable<F&, TBoxKind, const QString&>
void SetBoxHandler(F handler) {
    SetBoxHandler(TBoxHandler([handler = std::move(handler)](TBoxKind kind, const QString& text,
                                                             const QString&) mutable { handler(kind, text); }));
}

// Modal, no icon, a single OK (Enter and Esc), word-wrapped to half the screen, centred, at least
// as wide as its title needs. Details, when given, are shown on demand below the text, read-only.
void ShowMessageBox(const QString& text, const QString& details = {});

// Stop icon and OK; the text is the error's message with a full stop added when it ends in a
// character that sorts after ".".
void ShowErrorBox(const QString& message);
QString ErrorBoxText(const QString& message);

// Makes a modal window open above every window of the program and take the keyboard focus.
void KeepAboveAll(QDialog& dialog);
