#include "window_places.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace qz {

namespace {

// A window placed before it shows is placed by a frame it does not have yet. Once the window
// manager has framed it (its first exposure), the frame it has is known: where that one does not
// lie on the area, the window is placed again by it.
class FrameCheck : public QObject {
public:
    FrameCheck(QWidget* window, const QRect& area) : QObject(window), window_(window), area_(area) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* handle = window_->windowHandle();
        if (watched == window_ && event->type() == QEvent::Show && handle) handle->installEventFilter(this);
        if (watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
            window_->removeEventFilter(this);
            handle->removeEventFilter(this);
            const QRect frame = window_->frameGeometry();
            if (!area_.contains(frame)) moveOnto(window_, frame.topLeft(), area_);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* window_;
    QRect area_;
};

}  // namespace

QRect screenArea(const QWidget* window) {
    const QScreen* screen = window && window->isVisible() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QMargins windowFrame(const QWidget* window) {
    const auto frameOf = [](const QWidget* w) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    // Only a window the window manager shows has its frame.
    const auto framed = [](const QWidget* w) { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); };
    if (window && framed(window)) return frameOf(window);
    // One not shown yet gets the frame of the windows that show; with none, room for a title bar
    // and borders.
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && framed(w)) return frameOf(w);
    const int border = 4, title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QMargins(border, title + border, border, border);
}

void moveOnto(QWidget* window, QPoint frameTopLeft, const QRect& area) {
    const QMargins frame = windowFrame(window);
    const QSize room = area.size().shrunkBy(frame);
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    const QSize outer = window->size().grownBy(frame);
    const int x = std::max(area.left(), std::min(frameTopLeft.x(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(frameTopLeft.y(), area.bottom() + 1 - outer.height()));
    // A window's place is that of its frame. Qt moves the frame only while the window has no
    // native window; once it has one (shown before, or made for a window it owns) Qt moves by the
    // frame it knows of, which is none for a window never shown.
    QPoint at(x, y);
    if (window->testAttribute(Qt::WA_WState_Created))
        at += QPoint(frame.left(), frame.top()) - (window->geometry().topLeft() - window->pos());
    window->move(at);
    if (!window->isVisible()) new FrameCheck(window, area);
}

void placeOver(QWidget* window, const QWidget* opener) {
    window->ensurePolished();
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    const QRect area = screenArea(opener);
    const QMargins frame = windowFrame(window);
    // Over the part of the opener that the operator sees.
    const QRect seen = opener && opener->isVisible() ? opener->frameGeometry() & area : QRect();
    const QPoint centre = seen.isEmpty() ? area.center() : seen.center();
    QRect outer(QPoint(), window->size().grownBy(frame));
    outer.moveCenter(centre);
    moveOnto(window, outer.topLeft(), area);
}

void moveClearOf(QWidget* window, const std::vector<QRect>& keepInSight, const QRect& area) {
    const QMargins frame = windowFrame(window);
    const QRect now(window->geometry().topLeft() - QPoint(frame.left(), frame.top()), window->size().grownBy(frame));
    // A frame not known yet may be a few pixels larger than the one taken for it.
    constexpr int room = 6;
    const auto offThem = [&](const QRect& outer) {
        return std::none_of(keepInSight.begin(), keepInSight.end(), [&](const QRect& r) {
            return outer.intersects(r.adjusted(-room, -room, room, room));
        });
    };
    if (offThem(now)) return;
    const auto clear = [&](const QRect& outer) { return area.contains(outer) && offThem(outer); };
    std::optional<QRect> best;
    const auto distance = [&](const QRect& r) { return (r.topLeft() - now.topLeft()).manhattanLength(); };
    for (const QRect& r : keepInSight) {
        QRect below = now, above = now, right = now, left = now;
        below.moveTop(r.bottom() + 1 + room);
        above.moveBottom(r.top() - 1 - room);
        right.moveLeft(r.right() + 1 + room);
        left.moveRight(r.left() - 1 - room);
        for (QRect candidate : {below, above, right, left}) {
            // Along the other way, onto the area.
            candidate.moveLeft(std::max(area.left(), std::min(candidate.left(), area.right() + 1 - candidate.width())));
            candidate.moveTop(std::max(area.top(), std::min(candidate.top(), area.bottom() + 1 - candidate.height())));
            if (clear(candidate) && (!best || distance(candidate) < distance(*best))) best = candidate;
        }
    }
    if (best) moveOnto(window, best->topLeft(), area);
}

}  // namespace qz
