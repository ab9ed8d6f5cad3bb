#include "program/parvex_app.h"
#include "program/single_instance.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Ties the windows to the installed desktop entry (its name and icon in the task bar).
    QApplication::setDesktopFileName(QString::fromLatin1(CSingleInstance::kApplicationId));
    // The main window runs modally; detail windows left open must not end the program early.
    QApplication::setQuitOnLastWindowClosed(false);
    return TheApp().Run();
}
