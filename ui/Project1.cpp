// The program's entry: the application title, the main window (with the folder named on the
// command line in its field), the hidden About window, and the event loop until the main window
// is closed.
#include "Application.h"
#include "StandardStreams.h"
#include "StartUp.h"
#include "Translations.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard error would otherwise be a scratch file's
    // number, and the toolkit's warnings would be written into that file.
    if (!glyphmill::OpenClosedStandardStreams())
        return 1;
    QString folder;
    if (const auto status = StartUpCheck(argc, argv, folder))
        return *status;
    TApplication app(argc, argv);
    // Before any window exists: every caption is translated as the control is made.
    const TTranslations translations;
    // The title of every message box and the name the desktop shows. It is the application name,
    // not a display name, which the toolkit would append to every window title.
    QApplication::setApplicationName(QStringLiteral("Glyphpress"));
    QGuiApplication::setDesktopFileName(QStringLiteral("glyphmill"));
    // The main window ends the program itself, also when its closing has to wait for a run.
    QApplication::setQuitOnLastWindowClosed(false);

    Form1 = new TForm1;
    Form2 = new TForm2;
    if (!folder.isEmpty())
        Form1->ShowFolder(folder);
    Form1->show();
    const int result = app.exec();
    delete Form2;
    delete Form1;
    return result;
}
