#include "window_order.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "window_places.h"

namespace platform {

namespace {

constexpr const char* kWithoutKeyboard = "qz_opensWithoutTakingTheKeyboard";

xcb_connection_t* xConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Whether the window manager may offer `window` the keyboard. Qt lists WM_TAKE_FOCUS for every
// window; one that takes no keys but lists it is offered the keyboard, refuses it, and the
// keyboard is then with no window at all.
void setOfferedTheKeyboard(QWindow& window, bool offered) {
    const Qt::WindowFlags flags = window.flags();
    window.setFlags(offered ? flags & ~Qt::WindowDoesNotAcceptFocus : flags | Qt::WindowDoesNotAcceptFocus);
    xcb_connection_t* c = xConnection();
    if (!c) return;
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), takeFocus = atom(c, "WM_TAKE_FOCUS");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    std::vector<xcb_atom_t> listed;
    if (r && r->format == 32) {
        const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        listed.assign(a, a + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    std::erase(listed, takeFocus);
    if (offered) listed.push_back(takeFocus);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(listed.size()),
                        listed.data());
    xcb_flush(c);
}

class WindowOrder : public QObject {
public:
    using QObject::QObject;

    bool answeringTheOperator() const { return operatorInput_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event of the program passes here: what is not looked at is let go at once.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Close:
            // What the operator did, handled now; it is over once the events it brought are.
            if (event->spontaneous() && !operatorInput_) {
                operatorInput_ = true;
                QMetaObject::invokeMethod(this, [this] { operatorInput_ = false; }, Qt::QueuedConnection);
            }
            return false;
        case QEvent::Expose:
            if (waitingToShow_.contains(watched)) shownByTheManager(static_cast<QWindow*>(watched));
            return false;
        case QEvent::WindowActivate:
            if (QWidget* w = topLevel(watched)) {
                std::erase_if(chosen_, [w](const QPointer<QWidget>& c) { return !c || c == w; });
                chosen_.emplace_back(w);
            }
            return false;
        case QEvent::Show:
        case QEvent::Hide:
            break;
        default:
            return false;
        }
        // Only what the program does: a window the window manager minimises or restores keeps its
        // place.
        QWidget* w = event->spontaneous() ? nullptr : topLevel(watched);
        if (!w) return false;
        if (event->type() == QEvent::Show) place(*w);
        if (event->type() == QEvent::Hide) closed(*w);
        return false;
    }

private:
    // A window the window manager frames (not a menu, tool tip or splash screen).
    static QWidget* topLevel(QObject* o) {
        if (!o->isWidgetType()) return nullptr;
        auto* w = static_cast<QWidget*>(o);
        return w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) ? w : nullptr;
    }

    // Runs before the window is handed to the window manager, which reads its hints then; and
    // before the window's own show handling, which would place a dialog itself.
    void place(QWidget& w) {
        QWindow* handle = w.windowHandle();
        if (!handle) return;
        std::erase_if(blocking_, [&](const QPointer<QWidget>& b) { return !b || b == &w || !b->isVisible(); });
        if (!w.testAttribute(Qt::WA_Moved) && !qobject_cast<QMainWindow*>(&w)) qz::placeOver(&w, opener(w));
        QWindow* over = nullptr;
        if (w.isModal()) {
            // Over the one that blocked before it, which stands over everything else.
            over = blocking_.empty() ? wholeProgram() : blocking_.back()->windowHandle();
            blocking_.emplace_back(&w);
        } else if (!w.parentWidget() && !qobject_cast<QMainWindow*>(&w)) {
            if (QWidget* main = mainWindow()) over = main->windowHandle();
        }
        if (w.windowFlags() & Qt::WindowDoesNotAcceptFocus) setOfferedTheKeyboard(*handle, false);
        const bool withoutKeyboard = w.property(kWithoutKeyboard).toBool();
        if (withoutKeyboard && !qEnvironmentVariableIsSet("XNOKB")) setOfferedTheKeyboard(*handle, false);
        // A manager may raise a new window over the one that blocks it: that one is raised again
        // once the new one shows.
        if (withoutKeyboard || (!w.isModal() && !blocking_.empty())) waitingToShow_.insert(handle);
        if (!over) return;
        // The window system hands the relation on only for windows of the dialog kind.
        if (w.windowType() == Qt::Window) handle->setFlags((handle->flags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        handle->setTransientParent(over);
    }

    // The window manager has mapped the window and settled where the keyboard goes.
    void shownByTheManager(QWindow* handle) {
        if (!handle->isExposed()) return;
        waitingToShow_.remove(handle);
        QWidget* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == handle) w = top;
        if (!w) return;
        if (w->property(kWithoutKeyboard).toBool()) {
            w->setProperty(kWithoutKeyboard, QVariant());
            setOfferedTheKeyboard(*handle, true);
        }
        if (!w->isModal() && !qEnvironmentVariableIsSet("XNORAISE"))
            for (const QPointer<QWidget>& b : blocking_)
                if (b && b->isVisible()) b->raise();
    }

    void closed(QWidget& w) {
        std::erase(blocking_, &w);
        if (QWindow* handle = w.windowHandle()) waitingToShow_.remove(handle);
        // The window manager would give the keyboard to a window of its own choosing, or to none.
        if (QApplication::activeWindow() != &w) return;
        QWidget* next = QApplication::activeModalWidget();
        if (next == &w || (next && !next->isVisible())) next = nullptr;
        for (auto it = chosen_.rbegin(); !next && it != chosen_.rend(); ++it)
            if (*it && *it != &w && (*it)->isVisible() && !(*it)->isMinimized()) next = *it;
        if (!next) next = mainWindow();
        if (next && next != &w) next->activateWindow();
    }

    // The window `w` opens over: the one the operator was in, else the main window.
    QWidget* opener(const QWidget& w) const {
        for (auto it = chosen_.rbegin(); it != chosen_.rend(); ++it)
            if (*it && *it != &w && (*it)->isVisible()) return *it;
        QWidget* main = mainWindow();
        return main != &w ? main : nullptr;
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
            xcb_connection_t* c = xConnection();
            if (!c) return nullptr;
            root_ = QWindow::fromWinId(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
            // Goes with this filter, before the window system does.
            root_->QObject::setParent(this);
        }
        return root_;
    }

    // In the order they opened; only those that show.
    std::vector<QPointer<QWidget>> blocking_;
    // The windows that had the keyboard, the latest last.
    std::vector<QPointer<QWidget>> chosen_;
    // Windows handed to the window manager that it has not shown yet, with something to do then.
    QSet<QObject*> waitingToShow_;
    QWindow* root_ = nullptr;
    bool operatorInput_ = false;
};

WindowOrder* order = nullptr;

}  // namespace

void installWindowOrder() {
    order = new WindowOrder(qApp);
    QObject::connect(order, &QObject::destroyed, [] { order = nullptr; });
    qApp->installEventFilter(order);
}

bool answeringTheOperator() { return order && order->answeringTheOperator(); }

void openWithoutTakingTheKeyboard(QWidget& window) {
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setProperty(kWithoutKeyboard, true);
}

}  // namespace platform
