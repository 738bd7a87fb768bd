// The program's two boxes: the message box of a run and the error box of a failed event handler.
// Both go through one replaceable handler, so tests can capture them instead of blocking. Every
// box (the question box too) opens centred over the window it belongs to, above all of the
// program's windows (the always-on-top About window among them), and takes the keyboard focus.
#pragma once

#include <concepts>
#include <functional>
#include <utility>

#include <QString>

class QDialog;
class QWidget;

enum class TBoxKind { Message, Error };

// The icon a box shows: information for a success, a warning for a failed file or a busy
// folder, critical for an error; a question asks.
enum class TBoxIcon { Information, Warning, Critical, Question };
TBoxIcon BoxIcon(TBoxKind kind, const QString& text);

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

// Modal, with the icon its text calls for, a single OK (Enter and Esc), word-wrapped to half the
// screen, at least as wide as its title needs. Details, when given, are shown on demand below the
// text, read-only. It belongs to the owner's window; without one, to BoxOwner's.
void ShowMessageBox(const QString& text, const QString& details = {}, QWidget* owner = nullptr);
// The same with the icon given: a translated text no longer says what kind its box is.
void ShowMessageBox(const QString& text, const QString& details, QWidget* owner, TBoxIcon icon);

// Critical icon and OK, over the active window; the text is the error's message with a full stop
// added when it ends in a character that sorts after ".".
void ShowErrorBox(const QString& message);
QString ErrorBoxText(const QString& message);

// The window a box belongs to: the preferred widget's window while it is shown, else the active
// window, else the program's first shown main window (one without a parent).
QWidget* BoxOwner(QWidget* preferred = nullptr);

// Shows a modal box of the program's kind and returns whether it was accepted (OK, Yes).
// A question has Yes and No, No being the default button and the answer to Esc.
bool ExecBox(TBoxIcon icon, const QString& text, const QString& details, QWidget* owner);

// Makes a modal window open above every window of the program and take the keyboard focus.
void KeepAboveAll(QDialog& dialog);
