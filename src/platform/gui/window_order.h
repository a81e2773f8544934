#pragma once
// How the program's windows stand beside each other and where the keyboard goes, kept by one rule
// for every window as it shows and hides, beside any window manager:
// - the program moves its windows among its own windows only: none is lifted over the window of
//   another program, nor given the keyboard, by the program; one that a window manager lifts over
//   it as another window of the program maps goes back under it, never one the operator clicks;
// - a window that blocks the others (a message, a question, any modal dialog) stands over every
//   window it blocks, those that open while it waits included (each is put just below it), and
//   goes with them when one of them is brought up; a click on any of them, one that takes no keys
//   included, brings it up with the keyboard;
// - any other window without an owner stands over the main window, which never buries it;
// - a new window stands over the windows of its kind (an alarm window over the older ones);
// which relations the windows have to the window manager, and how the program asks it to move
// them, is the manager's habits' (a table of them beside the rule);
// - a window that the program has not placed opens centred over the window the operator was in
//   (the one it blocks), or over the screen when there is none;
// - a window that takes no keys is never offered the keyboard;
// - when a window that has the keyboard closes, the keyboard goes back to the window that had it
//   before (or to the window that now blocks it), else to the main window.
// Which program is in front is the operator's choice.

#include <chrono>
#include <optional>

class QWidget;

namespace platform {

// Applies the rule to every window of the application from now on. Call once, after the
// application object is made; it goes with it.
void installWindowOrder();

// True while the program handles what the operator has just done (a key, a click, a window's
// close box): a window opened now answers it.
bool answeringTheOperator();

// `window`, about to show, takes the keyboard from no window, of this program or another: it is
// offered the keyboard only once it shows, when the operator goes to it.
void openWithoutTakingTheKeyboard(QWidget& window);

// Shows `window`, which takes no keys, leaving a menu the operator has open open: Qt closes menus
// as any window shows.
void showBesideOpenMenus(QWidget& window);

// Whether the key being handled now was typed while the keyboard was in `window` itself, not in
// another window that Qt hands its keys on from (one that `window` blocks). True without a window
// system.
bool keyTypedInto(const QWidget& window);

// How long before the key typed at `keyTime` (the X server's time a key event carries) `window` was
// last mapped, shown or given the keyboard, on the server's own clock, whatever the program was
// busy with meanwhile; none without a window system.
std::optional<std::chrono::milliseconds> keyTimeSinceShown(const QWidget& window, unsigned long keyTime);

}  // namespace platform
