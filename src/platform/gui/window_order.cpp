#include "window_order.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace platform {

namespace {

class WindowOrder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only what the program does: a window the window manager minimises or restores keeps its
        // place. Every event of the program passes here: the rest is let go at once.
        if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || event->spontaneous() ||
            !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || !framed(*w)) return false;
        if (event->type() == QEvent::Show) place(*w);
        if (event->type() == QEvent::Hide) std::erase(blocking_, w);
        return false;
    }

private:
    // Windows the window manager frames: not menus, tool tips or splash screens.
    static bool framed(const QWidget& w) { return w.windowType() == Qt::Window || w.windowType() == Qt::Dialog; }

    // Runs before the window is handed to the window manager, which reads the relation then.
    void place(QWidget& w) {
        QWindow* handle = w.windowHandle();
        if (!handle) return;
        std::erase_if(blocking_, [&](const QPointer<QWidget>& b) { return !b || b == &w || !b->isVisible(); });
        QWindow* over = nullptr;
        if (w.isModal()) {
            // Over the one that blocked before it, which stands over everything else.
            over = blocking_.empty() ? wholeProgram() : blocking_.back()->windowHandle();
            blocking_.push_back(&w);
        } else if (!w.parentWidget() && !qobject_cast<QMainWindow*>(&w)) {
            if (QWidget* main = mainWindow()) over = main->windowHandle();
        }
        if (!over) return;
        // The window system hands the relation on only for windows of the dialog kind.
        if (w.windowType() == Qt::Window) handle->setFlags((handle->flags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        handle->setTransientParent(over);
    }

    static QWidget* mainWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
        return nullptr;
    }

    // A window transient for the root window is transient for every window of its program: the
    // window manager keeps it over all of them, also those that open later. Without an X server
    // nothing stands for it.
    QWindow* wholeProgram() {
        if (!root_) {
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            if (!x11 || !x11->connection()) return nullptr;
            const xcb_window_t id = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
            root_ = QWindow::fromWinId(id);
            // Goes with this filter, before the window system does.
            root_->QObject::setParent(this);
        }
        return root_;
    }

    // In the order they opened; only those that show.
    std::vector<QPointer<QWidget>> blocking_;
    QWindow* root_ = nullptr;
};

}  // namespace

void installWindowOrder() { qApp->installEventFilter(new WindowOrder(qApp)); }

}  // namespace platform
