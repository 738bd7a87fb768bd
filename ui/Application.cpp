#include "Application.h"

#include <stdexcept>

#include "Artwork.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) { setWindowIcon(ProgramIcon()); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

void ShowCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QCoreApplication::translate("TApplication", "Unknown error"));
    }
}
