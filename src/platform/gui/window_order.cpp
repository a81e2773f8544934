#include "window_order.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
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

// A window that takes no keys is never offered the keyboard. Qt lists WM_TAKE_FOCUS for every
// window; one that takes no keys but lists it is offered the keyboard when another window closes,
// refuses it, and the keyboard is then with no window at all.
void neverOfferedTheKeyboard(QWindow& window) {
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
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(listed.size()),
                        listed.data());
    xcb_flush(c);
}

// Whether the window takes keys: a window manager gives the keyboard to a new window only when it
// does.
void takesKeys(QWindow& window, bool takes) {
    const Qt::WindowFlags flags = window.flags();
    window.setFlags(takes ? flags & ~Qt::WindowDoesNotAcceptFocus : flags | Qt::WindowDoesNotAcceptFocus);
}

// Whether the window manager takes a window transient for the root window as transient for every
// window of its program, as the window manager conventions have it. One that takes it for no
// relation at all (fluxbox: "not group-aware") needs a window of the program instead.
bool managerTakesRootAsTheProgram() {
    xcb_connection_t* c = xConnection();
    if (!c) return true;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto property = [&](xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr);
        QByteArray value;
        if (r) value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return value;
    };
    const QByteArray check = property(root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != 4) return true;
    xcb_window_t manager;
    std::memcpy(&manager, check.constData(), 4);
    return property(manager, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING")) != "Fluxbox";
}

class WindowOrder : public QObject, public QAbstractNativeEventFilter {
public:
    explicit WindowOrder(QObject* parent) : QObject(parent) {
        // Every window of the root that is stacked anew (a frame the window manager maps or
        // raises) is told, so that a window that blocks the others is kept over them.
        xcb_connection_t* c = xConnection();
        if (!c) return;
        root_id_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_id_), nullptr);
        const std::uint32_t mask = (a ? a->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        std::free(a);
        xcb_change_window_attributes(c, root_id_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        qApp->installNativeEventFilter(this);
    }
    ~WindowOrder() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool answeringTheOperator() const { return operatorInput_; }

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (blocking_.empty() || type != "xcb_generic_event_t") return false;
        auto* e = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t kind = e->response_type & 0x7f;
        if (kind == XCB_FOCUS_OUT) {
            // Qt gives the keyboard to the window that blocks whenever a window it blocks loses it,
            // also to another program: the operator's choice. Told as the blocking window's own,
            // the loss takes the keyboard from no one.
            auto* out = reinterpret_cast<xcb_focus_out_event_t*>(e);
            if (QWidget* top = topBlocking(); top && top->testAttribute(Qt::WA_WState_Created))
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != top && w->testAttribute(Qt::WA_WState_Created) && static_cast<xcb_window_t>(w->internalWinId()) == out->event)
                        out->event = static_cast<xcb_window_t>(top->internalWinId());
            return false;
        }
        xcb_window_t restacked = XCB_NONE;
        if (kind == XCB_CONFIGURE_NOTIFY && reinterpret_cast<const xcb_configure_notify_event_t*>(e)->event == root_id_)
            restacked = reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window;
        if (kind == XCB_MAP_NOTIFY && reinterpret_cast<const xcb_map_notify_event_t*>(e)->event == root_id_)
            restacked = reinterpret_cast<const xcb_map_notify_event_t*>(e)->window;
        if (restacked == XCB_NONE) return false;
        restacked_.push_back(restacked);
        if (!checkPending_) {
            // Once the events that came with it are in.
            checkPending_ = true;
            QMetaObject::invokeMethod(this, [this] { keepBlockingOnTop(); }, Qt::QueuedConnection);
        }
        return false;
    }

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
            if (!mainShown_ && watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed())
                if (QWidget* w = widgetOf(static_cast<QWindow*>(watched)); w && qobject_cast<QMainWindow*>(w)) {
                    // The main window opens with the keyboard, unless the operator has gone to
                    // another program meanwhile (a window that blocks it takes it from there).
                    mainShown_ = true;
                    if (keyboardHolder() == Holder::Nobody) w->activateWindow();
                }
            return false;
        case QEvent::WindowActivate:
            if (QWidget* w = topLevel(watched)) {
                std::erase_if(chosen_, [w](const QPointer<QWidget>& c) { return !c || c == w; });
                chosen_.emplace_back(w);
            }
            return false;
        case QEvent::WindowStateChange:
            if (topLevel(watched)) stateChanged();
            return false;
        case QEvent::Show:
            // The native window's show comes after the widget's own (which sizes a message box and
            // places a dialog itself) and just before it is handed to the window manager.
            if (!event->spontaneous() && watched->isWindowType())
                if (QWidget* w = widgetOf(static_cast<QWindow*>(watched))) place(*w);
            return false;
        case QEvent::Hide:
            // Only what the program does: a window the window manager minimises keeps its place.
            if (!event->spontaneous())
                if (QWidget* w = topLevel(watched)) closed(*w);
            return false;
        default:
            return false;
        }
    }

private:
    // A window the window manager frames (not a menu, tool tip or splash screen).
    static QWidget* topLevel(QObject* o) {
        if (!o->isWidgetType()) return nullptr;
        auto* w = static_cast<QWidget*>(o);
        return w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) ? w : nullptr;
    }

    static QWidget* widgetOf(const QWindow* handle) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == handle) return topLevel(top);
        return nullptr;
    }

    // Runs before the window is handed to the window manager, which reads its hints then.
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
        if (w.windowFlags() & Qt::WindowDoesNotAcceptFocus) neverOfferedTheKeyboard(*handle);
        const bool withoutKeyboard = w.property(kWithoutKeyboard).toBool();
        if (withoutKeyboard) {
            // Until the window manager has shown it and settled where the keyboard goes.
            takesKeys(*handle, false);
            waitingToShow_.insert(handle);
        }
        if (!over) return;
        // The window system hands the relation on only for windows of the dialog kind.
        if (w.windowType() == Qt::Window) handle->setFlags((handle->flags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        handle->setTransientParent(over);
    }

    // The window manager has mapped the window and settled where the keyboard goes.
    void shownByTheManager(QWindow* handle) {
        if (!handle->isExposed()) return;
        waitingToShow_.remove(handle);
        QWidget* w = widgetOf(handle);
        if (!w) return;
        if (w->property(kWithoutKeyboard).toBool()) {
            w->setProperty(kWithoutKeyboard, QVariant());
            takesKeys(*handle, true);
        }
    }

    // The newest window that blocks the others stands over every other window of the program. A
    // window manager may stack another over it (a new window, a clicked one, one it lowers a new
    // window under while the operator types): it is raised again, a few times a second at most,
    // so that a manager that will not raise it is not asked without end.
    void keepBlockingOnTop() {
        checkPending_ = false;
        const std::vector<xcb_window_t> restacked = std::exchange(restacked_, {});
        xcb_connection_t* c = xConnection();
        QWidget* top = topBlocking();
        if (!c || !top || top->isMinimized()) return;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, root_id_), nullptr);
        if (!t) return;
        const xcb_window_t* kids = xcb_query_tree_children(t);
        const std::vector<xcb_window_t> stacked(kids, kids + xcb_query_tree_children_length(t));
        std::free(t);
        // Where the frame around a window of the program lies, bottom to top.
        const auto place = [&](QWidget* w) -> long {
            xcb_window_t at = static_cast<xcb_window_t>(w->winId());
            for (int depth = 0; depth < 8; ++depth) {
                const auto it = std::find(stacked.begin(), stacked.end(), at);
                if (it != stacked.end()) return it - stacked.begin();
                xcb_query_tree_reply_t* up = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
                at = up ? up->parent : XCB_NONE;
                std::free(up);
                if (at == XCB_NONE || at == root_id_) break;
            }
            return -1;
        };
        // Only once a window of the program is stacked anew: another program's window brought up is
        // the operator's choice, and so is where it leaves the program's windows.
        const auto anew = [&](long at) { return at >= 0 && std::find(restacked.begin(), restacked.end(), stacked[at]) != restacked.end(); };
        const long topAt = place(top);
        bool ours = anew(topAt), covered = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != top && topLevel(w) && w->isVisible() && !w->isMinimized() && w->testAttribute(Qt::WA_WState_Created)) {
                const long at = place(w);
                ours = ours || anew(at);
                covered = covered || at > topAt;
            }
        if (!ours || !covered) return;
        if (!raisedSince_.isValid() || raisedSince_.elapsed() > 1000) {
            raisedSince_.start();
            raises_ = 0;
        }
        // Oldest first: a manager that stacks a window's relations with it keeps their order.
        if (++raises_ <= 5)
            for (const QPointer<QWidget>& b : blocking_)
                if (b && b->isVisible() && !b->isMinimized()) b->raise();
    }

    // The newest window that blocks the others and shows.
    QWidget* topBlocking() const {
        for (auto it = blocking_.rbegin(); it != blocking_.rend(); ++it)
            if (*it && (*it)->isVisible()) return *it;
        return nullptr;
    }

    // A window that blocks the others is not left minimised while a window it blocks shows: it would
    // wait out of sight, and some managers bring it back at no click. It is shown again.
    void stateChanged() {
        const auto blocks = [&](QWidget* w) { return std::find(blocking_.begin(), blocking_.end(), w) != blocking_.end(); };
        const QWidgetList all = QApplication::topLevelWidgets();
        if (std::none_of(all.begin(), all.end(), [&](QWidget* w) { return topLevel(w) && w->isVisible() && !w->isMinimized() && !blocks(w); }))
            return;
        for (const QPointer<QWidget>& b : blocking_)
            if (b && b->isVisible() && b->isMinimized())
                QMetaObject::invokeMethod(b, [b] {
                    if (b && b->isMinimized()) b->setWindowState(b->windowState() & ~Qt::WindowMinimized);
                }, Qt::QueuedConnection);
    }

    void closed(QWidget& w) {
        std::erase(blocking_, &w);
        if (QWindow* handle = w.windowHandle()) waitingToShow_.remove(handle);
        // The window manager would give the keyboard to a window of its own choosing, or to none:
        // the window the operator was in before gets it back, unless the operator has gone to
        // another program meanwhile.
        const bool hadIt = QApplication::activeWindow() == &w || (!chosen_.empty() && chosen_.back() == &w);
        std::erase(chosen_, &w);
        if (!hadIt || keyboardHolder() == Holder::Other) return;
        QWidget* next = QApplication::activeModalWidget();
        if (next == &w || (next && !next->isVisible())) next = nullptr;
        for (auto it = chosen_.rbegin(); !next && it != chosen_.rend(); ++it)
            if (*it && (*it)->isVisible() && !(*it)->isMinimized()) next = *it;
        if (!next) next = mainWindow();
        if (next && next != &w) next->activateWindow();
    }

    enum class Holder { Nobody, Program, Other };
    // Who the X server gives the keys to: a window of this program (or the frame around one),
    // another program's window, or no window at all.
    static Holder keyboardHolder() {
        xcb_connection_t* c = xConnection();
        if (!c) return Holder::Program;
        std::vector<xcb_window_t> ours;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->testAttribute(Qt::WA_WState_Created)) ours.push_back(static_cast<xcb_window_t>(top->winId()));
        const auto isOurs = [&](xcb_window_t x) { return std::find(ours.begin(), ours.end(), x) != ours.end(); };
        xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        xcb_window_t at = f ? f->focus : XCB_NONE;
        std::free(f);
        for (int depth = 0; at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && depth < 8; ++depth) {
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
            if (!t) return Holder::Nobody;
            const xcb_window_t* kids = xcb_query_tree_children(t);
            const bool frame = std::any_of(kids, kids + xcb_query_tree_children_length(t), isOurs);
            const xcb_window_t up = t->parent, root = t->root;
            std::free(t);
            if (at == root) return Holder::Nobody;
            if (isOurs(at) || frame) return Holder::Program;
            at = up;
        }
        return at == XCB_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT ? Holder::Nobody : Holder::Other;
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
    // nothing stands for it; where the manager does not take it so, the main window does.
    QWindow* wholeProgram() {
        if (!rootIsTheProgram_) {
            QWidget* main = mainWindow();
            return main ? main->windowHandle() : nullptr;
        }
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
    xcb_window_t root_id_ = XCB_NONE;
    bool checkPending_ = false;
    std::vector<xcb_window_t> restacked_;  // frames stacked anew since the last check
    QElapsedTimer raisedSince_;
    int raises_ = 0;
    const bool rootIsTheProgram_ = managerTakesRootAsTheProgram();
    bool operatorInput_ = false;
    bool mainShown_ = false;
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
