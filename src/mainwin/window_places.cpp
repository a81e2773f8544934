/*
 * Places top-level windows within the screen's usable area. screenArea and windowFrame give the
 * area and the frame margins. moveOnto shrinks a window to fit and clamps its frame into the area,
 * and placeOver centres a window over its opener through moveOnto.
 */
#include "window_places.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace qz {

QRect screenArea(const QWidget* window) {
    const QScreen* screen = window && window->isVisible() ? window->screen() : QGuiApplication::primaryScreen();
    // Without any screen the area is 1024 by 768 at the origin.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QMargins windowFrame(const QWidget* window) {
    const auto frameOf = [](const QWidget* w) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        // The margins are how far the frame reaches past the client area on each side.
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    if (window && window->isVisible()) return frameOf(window);
    // One not shown yet gets the frame of the windows that show; with none, room for a title bar
    // and borders.
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) return frameOf(w);
    const int border = 4, title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QMargins(border, title + border, border, border);
}

void moveOnto(QWidget* window, QPoint frameTopLeft, const QRect& area) {
    const QMargins frame = windowFrame(window);
    const QSize room = area.size().shrunkBy(frame);
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    const QSize outer = window->size().grownBy(frame);
    // QRect's right() is left + width - 1, so right() + 1 - width is the last x at which the frame
    // still fits: in 0..1919 a frame 500 wide starts at most at 1420. std::max wins last, so a
    // frame wider than the area starts at its left edge.
    const int x = std::max(area.left(), std::min(frameTopLeft.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(frameTopLeft.y(), area.bottom() + 1 - outer.height()));
    // A window's place is that of its frame.
    window->move(x, y);
}

void placeOver(QWidget* window, const QWidget* opener) {
    window->ensurePolished();
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    const QRect area = screenArea(opener);
    const QMargins frame = windowFrame(window);
    const QPoint centre = opener && opener->isVisible() ? opener->frameGeometry().center() : area.center();
    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(centre);
    moveOnto(window, outer.topLeft(), area);
}

}  // namespace qz
