#pragma once
// How the program's windows stand beside each other under a window manager, kept by one rule for
// every window as it shows, through the transient relations the window manager keeps:
// - a window that blocks the others (a message, a question, any modal dialog) stands over every
//   window it blocks, those that open while it waits included, and goes with them when one of them
//   is brought up: it is transient for the window that blocked before it, or, where none did, for
//   the program as a whole;
// - any other window without an owner stands over the main window, which never buries it.
// No window is kept above other programs' windows: which program is in front is the operator's
// choice.

namespace platform {

// Applies the rule to every window of the application from now on. Call once, after the
// application object is made; it goes with it.
void installWindowOrder();

}  // namespace platform
