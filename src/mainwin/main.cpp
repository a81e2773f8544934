// The program's entry.

#include <QApplication>

#include "maindisp.h"
#include "qt_services.h"
#include "startup.h"
#include "termination.h"

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    // From the first moment SIGTERM is noted, not the end: the program ends cleanly at its next step.
    platform::catchTermination();
    // Nor does anything hold that end up past the promised second, with room for the system's part.
    platform::endWithin(std::chrono::milliseconds(900));
    QApplication app(argc, argv);
    setUpApplication();
    platform::QtMessageService messages(T(1));
    platform::setMessageService(&messages);
    endOnTerminationSignal();

    Program program = Main();
    if (program.refused) return program.exitStatus;

    int code = 0;
    if (program.window && !platform::terminationAsked()) {
        // QZ510_SCREENSHOT=file.png: save the main window a few seconds after it first shows
        // (QZ510_EXIT_AFTER_SCREENSHOT=1 then ends the run, for headless use).
        const QString shot = qEnvironmentVariable("QZ510_SCREENSHOT");
        if (!shot.isEmpty())
            arrangeScreenshot(*program.window, shot, qEnvironmentVariableIntValue("QZ510_EXIT_AFTER_SCREENSHOT") == 1);
        code = app.exec();
    }
    storeAfterTermination();
    if (program.window) {
        program.window->closeLine();
        delete program.window;
    }
    return code;
}
