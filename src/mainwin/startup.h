#pragma once
// Main: the start-up procedure.

#include <QDateTime>
#include <QString>
#include <memory>
#include <string>

#include "program_state.h"
#include "single_instance.h"

class MainDisp;

struct Program {
    std::unique_ptr<qz::ProgramState> state;
    std::unique_ptr<platform::SingleInstance> instance;
    MainDisp* window = nullptr;  // owned by Qt once made; deleted at exit
    bool refused = false;        // the start ended at once: another instance runs, or the lock failed
    int exitStatus = 0;          // of a start that ended at once
};

// Before anything is written (Qt writes its warnings from the application object on): a write
// past a file-size limit comes back as an error (EFBIG), and the limit's signal ends nothing.
void ignoreFileSizeSignal();

// The application's names and Qt's own texts in the user's language, once the application object
// exists. No display name: the window system would add it to every window's title.
void setUpApplication();

// Runs the start-up up to the first connection attempt; the event loop does the rest.
Program Main();

// Saves a picture of the main window `delayMs` after it first shows and prints where; with
// `exitAfter` the line is then closed and the event loop ends with 0 (a headless run).
void arrangeScreenshot(MainDisp& window, const QString& path, bool exitAfter, int delayMs = 3000);

// The alarm history file's name for a start at `when`.
QString historyFileName(const QDateTime& when);
// The two head lines of the alarm history file of a start on `today`.
std::string historyFileHead(const QDate& today);

// From here on SIGTERM (a shutdown of the machine) ends the program as its exit command does,
// without the question, at any moment, the start included: a wait on the line is cut short,
// every event loop ends (a dialog's too) with 0, and the start goes no further. Call once the
// application object exists, before Main (platform::catchTermination notes the signal before).
// Whoever ran the loop stores (storeAfterTermination) and closes the line.
void endOnTerminationSignal();
// `window` holds the operator's settings from here on: the end by SIGTERM stores of it what the
// exit stores. Before this call it stores nothing: nothing of the store has been read.
void storeOnTermination(MainDisp& window);
// Stores that, once, when SIGTERM has come.
void storeAfterTermination();
