#pragma once
// Escape in a window with an Exit button clicks that button, as Escape cancels a dialog: Exit's
// own path runs (and nothing when Exit is disabled). A focused widget that takes Escape itself (an
// open list) keeps it, and a dialog opened over the window has its own.

class QAbstractButton;
class QWidget;

void exitOnEscape(QWidget* window, QAbstractButton* exit);
