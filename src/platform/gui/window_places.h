#pragma once
// Where the program's own windows open: on the screen, frame included.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <vector>

class QWidget;

namespace qz {

// The screen area where a window's frame may lie: the available part of its screen (of the
// opener's, for a window that has not shown yet).
QRect screenArea(const QWidget* window);

// The frame a window manager puts around the program's windows, as one that shows has it (none
// without a window manager); while none shows, room for a title bar and borders.
QMargins windowFrame(const QWidget* window);

// Puts the window so that its frame's top left is at `frameTopLeft`, moved as little as it takes
// for the frame to lie on `area`; a window larger than the area is made smaller first.
void moveOnto(QWidget* window, QPoint frameTopLeft, const QRect& area);

// A window about to open, centred over its opener and lying on the opener's screen.
void placeOver(QWidget* window, const QWidget* opener);

// Moves a placed window as little as it takes for its frame to lie clear of each of `keepInSight`
// (places on the screen), on `area`: just below, above, right or left of one of them. Where no
// such place lies on the area, it stays where it is.
void moveClearOf(QWidget* window, const std::vector<QRect>& keepInSight, const QRect& area);

}  // namespace qz
