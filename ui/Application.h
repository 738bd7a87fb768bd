// The application object: every window and box carries the program's icon, and no exception from
// an event handler ever crosses the event loop; it is shown in the error box instead.
#pragma once

#include <exception>
#include <utility>

#include <QApplication>

#include "MessageBoxes.h"

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows every plain tool tip of the program's widgets word-wrapped at a readable width (some 80
// characters), not as one line across the screen. TApplication installs it.
void WrapToolTips(QApplication& application);

// Shows whatever the current exception is in the error box; call from a catch block.
void ShowCurrentException();

// Runs an event handler, turning an escaping exception into the error box at the handler itself,
// before it could unwind through the toolkit's own frames.
template <typename F>
void Guarded(F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ShowCurrentException();
    }
}
