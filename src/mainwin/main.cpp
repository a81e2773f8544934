// The program's entry.

#include <QApplication>

#include "maindisp.h"
#include "qt_services.h"
#include "startup.h"

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    setUpApplication();
    platform::QtMessageService messages(T(1));
    platform::setMessageService(&messages);

    Program program = Main();
    if (program.refused) return program.exitStatus;

    // QZ510_SCREENSHOT=file.png: save the main window a few seconds after it first shows
    // (QZ510_EXIT_AFTER_SCREENSHOT=1 then ends the run, for headless use).
    const QString shot = qEnvironmentVariable("QZ510_SCREENSHOT");
    if (!shot.isEmpty())
        arrangeScreenshot(*program.window, shot, qEnvironmentVariableIntValue("QZ510_EXIT_AFTER_SCREENSHOT") == 1);
    endOnTerminationSignal(*program.window);
    const int code = app.exec();
    program.window->closeLine();
    delete program.window;
    return code;
}
