#include "window_order.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "events.h"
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

// The window manager's name, as it gives it (_NET_WM_NAME of its check window); empty where none
// says.
QByteArray managerName() {
    xcb_connection_t* c = xConnection();
    if (!c) return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto property = [&](xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), nullptr);
        QByteArray value;
        if (r) value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return value;
    };
    const QByteArray check = property(root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != 4) return {};
    xcb_window_t manager;
    std::memcpy(&manager, check.constData(), 4);
    return property(manager, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
}

// What a window manager does with the program's windows that the order makes up for, as the X
// server's stacking shows it beside each, step by step; one not listed is taken to do as the window
// conventions say.
struct Habits {
    const char* name;       // the start of the name it gives itself
    bool liftsOwners;       // lifts a window's owner, and the owner's other windows, as the window maps
    bool liftsModalParent;  // lifts a modal window's owner with all its windows as the window is activated
    bool rootIsTheProgram;  // takes a window transient for the root as transient for its whole program
    bool restacksBelow;     // puts a window just below a given one when asked (else to the bottom)
    bool aboveIsBelow;      // puts it just below where asked for just above
};
constexpr Habits kConventions{"", false, false, true, true, false};
constexpr Habits kHabits[] = {
    //  name     lifts owners  lifts modal parent  root = program  restacks below  above = below
    {"Openbox",  false,        true,               true,           false,          false},
    {"Fluxbox",  true,         true,               false,          true,           true},
    {"Xfwm4",    true,         true,               true,           true,           false},
    {"IceWM",    false,        false,              true,           true,           false},
};

Habits habitsOf(const QByteArray& manager) {
    for (const Habits& h : kHabits)
        if (manager.startsWith(h.name)) return h;
    return kConventions;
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
        // Qt takes the pointer's buttons through the input extension where the server has it.
        const char* input = "XInputExtension";
        xcb_query_extension_reply_t* x =
            xcb_query_extension_reply(c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(input)), input), nullptr);
        if (x && x->present) inputExtension_ = x->major_opcode;
        std::free(x);
        // A window of the order's own, never shown: a change to it comes back as an event behind
        // every event the server sent before (see putBack).
        marker_ = xcb_generate_id(c);
        const std::uint32_t markerMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, marker_, root_id_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &markerMask);
        markerAtom_ = atom(c, "QZ510_EVENTS_IN");
        xcb_flush(c);
        qApp->installNativeEventFilter(this);
    }
    ~WindowOrder() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // What the operator did is over once the events it brought are, and for code that waited in a
    // pass over events once that pass has returned (the poll's wait for a controller: a key typed
    // meanwhile is not what a message opened as the wait ends answers).
    bool answeringTheOperator() const { return operatorInput_ && inputDepth_ <= pendingEventsDepth(); }
    void showBesideOpenMenus(QWidget& window) {
        const bool was = std::exchange(showingQuietly_, true);
        window.show();
        showingQuietly_ = was;
    }
    xcb_window_t keySource() const { return keySource_; }
    std::optional<xcb_timestamp_t> seenAt(xcb_window_t window) const {
        const auto it = seenAt_.constFind(window);
        return it == seenAt_.constEnd() ? std::nullopt : std::optional<xcb_timestamp_t>(*it);
    }

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* e = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t kind = e->response_type & 0x7f;
        noteTheServersTime(*e);
        if (const std::optional<Click> click = clickOf(*e)) {
            clicked(*click);
            return false;
        }
        if (kind == XCB_PROPERTY_NOTIFY && marker_ != XCB_NONE &&
            reinterpret_cast<const xcb_property_notify_event_t*>(e)->window == marker_) {
            ++markersSeen_;
            if (!lifted_.isEmpty() && !checkPending_) {
                checkPending_ = true;
                QMetaObject::invokeMethod(this, [this] { keepOrder(); }, Qt::QueuedConnection);
            }
            return true;
        }
        if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
            keySource_ = reinterpret_cast<const xcb_key_press_event_t*>(e)->event;
            return false;
        }
        if (kind == XCB_FOCUS_IN) keyboardCameTo(*reinterpret_cast<const xcb_focus_in_event_t*>(e));
        if (kind == XCB_FOCUS_OUT && !blocking_.empty()) {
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
        // A window of the root stacked anew or shown (a frame the window manager maps or raises).
        // The keyboard coming to a window of the program may let the order raise what it let be.
        const bool restacked = (kind == XCB_CONFIGURE_NOTIFY && reinterpret_cast<const xcb_configure_notify_event_t*>(e)->event == root_id_) ||
                               (kind == XCB_MAP_NOTIFY && reinterpret_cast<const xcb_map_notify_event_t*>(e)->event == root_id_) ||
                               kind == XCB_FOCUS_IN;
        if (!restacked) return false;
        if (!checkPending_) {
            // Once the events that came with it are in.
            checkPending_ = true;
            QMetaObject::invokeMethod(this, [this] { keepOrder(); }, Qt::QueuedConnection);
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
            // Qt closes an open menu as any window shows; one that takes no keys (an alarm window)
            // leaves the operator in the menu (showBesideOpenMenus).
            if (event->type() == QEvent::Close && showingQuietly_ && watched->isWindowType() &&
                static_cast<QWindow*>(watched)->type() == Qt::Popup) {
                event->ignore();
                return true;
            }
            // What the operator did, handled now; it is over once the events it brought are.
            if (event->spontaneous() && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
                returning_ = nullptr;  // the operator's next step decides where the keyboard goes
            if (event->spontaneous()) inputDepth_ = pendingEventsDepth();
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
                    // A window that blocked the program before the main window showed (414 at
                    // start) stands over it as any other does: transient for the whole program,
                    // it would be lifted with every new window of the program over another
                    // program's window.
                    for (const QPointer<QWidget>& b : blocking_)
                        if (b && b->windowHandle() && root_ && b->windowHandle()->transientParent() == root_)
                            ownedBy(*b->windowHandle(), *w->windowHandle());
                }
            return false;
        case QEvent::WindowActivate:
            if (QWidget* w = topLevel(watched)) {
                std::erase_if(chosen_, [w](const QPointer<QWidget>& c) { return !c || c == w; });
                chosen_.emplace_back(w);
                activated(w);
            }
            return false;
        case QEvent::WindowStateChange:
            if (topLevel(watched)) stateChanged();
            return false;
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
            // Qt's own word on which windows a modal window blocks (it drops their clicks).
            if (watched->isWindowType()) {
                auto* window = static_cast<QWindow*>(watched);
                std::erase_if(blocked_, [window](const QPointer<QWindow>& b) { return !b || b == window; });
                if (event->type() == QEvent::WindowBlocked) blocked_.emplace_back(window);
            }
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
    // When a window was last mapped, shown or given the keyboard, on the X server's clock: the time
    // of the first event after that which carries one, events coming in the server's order. A
    // property of the window touched at once brings one soon. However busy the program, a key
    // typed then is not taken for one typed later.
    void noteTheServersTime(const xcb_generic_event_t& e) {
        const std::uint8_t kind = e.response_type & 0x7f;
        std::optional<xcb_timestamp_t> time;
        switch (kind) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: time = reinterpret_cast<const xcb_key_press_event_t&>(e).time; break;
        case XCB_PROPERTY_NOTIFY: time = reinterpret_cast<const xcb_property_notify_event_t&>(e).time; break;
        default: break;
        }
        // One another client sent carries whatever time it was given (none, often): not the server's.
        if (time && ((e.response_type & 0x80) != 0 || *time == XCB_CURRENT_TIME)) return;
        if (time) {
            for (xcb_window_t w : std::as_const(awaitingTime_)) seenAt_.insert(w, *time);
            awaitingTime_.clear();
            return;
        }
        xcb_window_t window = XCB_NONE;
        if (kind == XCB_MAP_NOTIFY) {
            const auto& m = reinterpret_cast<const xcb_map_notify_event_t&>(e);
            if (m.event == m.window) {
                window = m.window;
                sinceMapped_.start();
            }
        } else if (kind == XCB_EXPOSE) {
            window = reinterpret_cast<const xcb_expose_event_t&>(e).window;
        } else if (kind == XCB_FOCUS_IN) {
            window = reinterpret_cast<const xcb_focus_in_event_t&>(e).event;
        }
        if (window == XCB_NONE) return;
        xcb_connection_t* c = xConnection();
        if (awaitingTime_.isEmpty() && c) {
            if (timeAtom_ == XCB_NONE) timeAtom_ = atom(c, "QZ510_SERVER_TIME");
            xcb_change_property(c, XCB_PROP_MODE_APPEND, window, timeAtom_, XCB_ATOM_STRING, 8, 0, nullptr);
            xcb_flush(c);
        }
        awaitingTime_.insert(window);
    }

    // A button of the pointer pressed or let go on a window of the program by the operator's hand
    // (not in an event another client sent), as the core protocol or the input extension tells it.
    struct Click {
        bool down;
        xcb_window_t window;
        xcb_timestamp_t time;
        std::uint32_t button;
    };
    std::optional<Click> clickOf(const xcb_generic_event_t& e) const {
        if (e.response_type & 0x80) return std::nullopt;
        const std::uint8_t kind = e.response_type & 0x7f;
        if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
            const auto& b = reinterpret_cast<const xcb_button_press_event_t&>(e);
            return Click{kind == XCB_BUTTON_PRESS, b.event, b.time, b.detail};
        }
        // The extension's button press (4) and release (5): time, button and window at the same
        // places in both.
        const auto& g = reinterpret_cast<const xcb_ge_generic_event_t&>(e);
        if (kind != XCB_GE_GENERIC || inputExtension_ == 0 || g.extension != inputExtension_ || (g.event_type != 4 && g.event_type != 5))
            return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(&e);
        Click click{g.event_type == 4, XCB_NONE, 0, 0};
        std::memcpy(&click.time, bytes + 12, 4);
        std::memcpy(&click.button, bytes + 16, 4);
        std::memcpy(&click.window, bytes + 24, 4);
        return click;
    }

    // The window the operator clicks stays where the click puts it (see putBack). A click on a
    // window that another blocks brings that one up with the keyboard: Qt drops the click, and
    // goes to the blocking window only as the keyboard comes to the window clicked, which never
    // comes to a window that takes no keys.
    void clicked(const Click& click) {
        if (click.button < 1 || click.button > 3) return;  // the wheel
        if (!click.down) {
            buttonHeld_ = false;
            return;
        }
        QWindow* window = nullptr;
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && static_cast<xcb_window_t>(w->winId()) == click.window) window = w;
        while (window && window->parent()) window = window->parent();
        if (!window) return;
        buttonHeld_ = true;
        sinceClicked_.start();
        clicked_.insert(static_cast<xcb_window_t>(window->winId()));
        if (std::find(blocked_.begin(), blocked_.end(), window) == blocked_.end()) return;
        QWidget* top = topBlocking();
        // One the manager has not shown yet takes no keys: it is offered them once shown.
        if (!top || !top->windowHandle() || waitingToShow_.contains(top->windowHandle())) return;
        // As the program asks for it, with the click's time: the operator's latest step.
        askTheManager(idOf(*top), "_NET_ACTIVE_WINDOW", {1, click.time, XCB_NONE});
    }

    // Qt hands the keyboard that comes to a window a message blocks on to the message; one that
    // takes no keys yet refuses it, and the keyboard stays where it came, unknown to Qt (the
    // operator went to the SV entry as the program was busy and a message opened meanwhile). The
    // window is then the one the operator is in, and gets the keyboard back once the message is
    // answered.
    void keyboardCameTo(const xcb_focus_in_event_t& in) {
        if (in.detail == XCB_NOTIFY_DETAIL_POINTER) return;
        QWidget* top = topBlocking();
        if (!top || !top->windowHandle() || !(top->windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus)) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != top && topLevel(w) && w->testAttribute(Qt::WA_WState_Created) &&
                static_cast<xcb_window_t>(w->internalWinId()) == in.event &&
                std::find(blocked_.begin(), blocked_.end(), w->windowHandle()) != blocked_.end()) {
                std::erase_if(chosen_, [w](const QPointer<QWidget>& c) { return !c || c == w; });
                chosen_.emplace_back(w);
            }
    }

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
        returning_ = nullptr;  // a window that opens takes the keyboard as it may
        std::erase_if(blocking_, [&](const QPointer<QWidget>& b) { return !b || b == &w || !b->isVisible(); });
        if (!w.testAttribute(Qt::WA_Moved) && !qobject_cast<QMainWindow*>(&w)) qz::placeOver(&w, opener(w));
        QWindow* over = nullptr;
        fresh_.emplace_back(&w);
        if (w.isModal()) {
            // Over the one that blocked before it, which stands over everything else. Where the
            // manager raises a window's owner with it, transient for nothing: the order keeps it
            // over the windows it blocks.
            if (!waitingPlain_) over = blocking_.empty() ? wholeProgram() : blocking_.back()->windowHandle();
            else transientForNothing(*handle);
            blocking_.emplace_back(&w);
        } else if (ownerless(w)) {
            // Over the main window, which never buries it: the manager keeps it so, or where it
            // would raise the main window with it, the order does.
            if (!ownerlessPlain_) {
                if (QWidget* main = mainWindow()) over = main->windowHandle();
            } else {
                transientForNothing(*handle);
            }
        }
        if (w.windowFlags() & Qt::WindowDoesNotAcceptFocus) neverOfferedTheKeyboard(*handle);
        const bool withoutKeyboard = w.property(kWithoutKeyboard).toBool();
        if (withoutKeyboard) {
            // Until the window manager has shown it and settled where the keyboard goes.
            takesKeys(*handle, false);
            waitingToShow_.insert(handle);
        }
        if (waitingPlain_ && w.isModal()) waitingToShow_.insert(handle);
        if (!over) return;
        // The window system hands the relation on only for windows of the dialog kind.
        if (w.windowType() == Qt::Window) handle->setFlags((handle->flags() & ~Qt::WindowType_Mask) | Qt::Dialog);
        handle->setTransientParent(over);
    }

    // A modal window without an owner is modal for its whole group to xfwm4, which then lifts it
    // with every new window of the program, over the window the operator works in: the manager is
    // told it is no modal window (Qt blocks the others all the same).
    void notModalToTheManager(QWindow& handle) {
        xcb_connection_t* c = xConnection();
        if (!c) return;
        // Remove the state, as a pager asks it.
        askTheManager(static_cast<xcb_window_t>(handle.winId()), "_NET_WM_STATE", {0, atom(c, "_NET_WM_STATE_MODAL"), 0, 2});
    }

    // Sends the window manager the client message `type` about `window` (the window conventions'
    // way of asking it), and it alone: the program listens to the root's notifications too.
    void askTheManager(xcb_window_t window, const char* type, std::initializer_list<std::uint32_t> data) {
        xcb_connection_t* c = xConnection();
        if (!c) return;
        xcb_client_message_event_t e {};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = atom(c, type);
        std::copy(data.begin(), data.end(), e.data.data32);
        sendToTheManager(e);
    }

    template <typename Event>
    void sendToTheManager(const Event& e) {
        // The server takes 32 bytes whatever the event (a configure request is shorter).
        static_assert(sizeof(Event) <= 32);
        char buffer[32] = {};
        std::memcpy(buffer, &e, sizeof(Event));
        xcb_connection_t* c = xConnection();
        xcb_send_event(c, 0, root_id_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, buffer);
        xcb_flush(c);
    }

    // Makes a window that shows transient for `owner`: Qt tells the window manager only as a
    // window shows.
    static void ownedBy(QWindow& window, QWindow& owner) {
        window.setTransientParent(&owner);
        xcb_connection_t* c = xConnection();
        if (!c) return;
        const auto id = static_cast<xcb_window_t>(owner.winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &id);
        xcb_flush(c);
    }

    // A plain window: Qt makes a dialog without an owner transient for the whole program.
    static void transientForNothing(QWindow& handle) {
        handle.setFlags((handle.flags() & ~Qt::WindowType_Mask) | Qt::Window);
        handle.setTransientParent(nullptr);
    }

    // The window manager has mapped the window and settled where the keyboard goes.
    void shownByTheManager(QWindow* handle) {
        if (!handle->isExposed()) return;
        waitingToShow_.remove(handle);
        QWidget* w = widgetOf(handle);
        if (!w) return;
        if (waitingPlain_ && blocks(w)) notModalToTheManager(*handle);
        if (w->property(kWithoutKeyboard).toBool()) {
            w->setProperty(kWithoutKeyboard, QVariant());
            takesKeys(*handle, true);
        }
    }

    // The program's windows are moved only among themselves: never lifted over another program's
    // window, which stays where the operator left it.
    // - Whatever the window manager does as a window of the program maps (lift its owner, its group,
    //   a modal window's owner), a window that stood under another program's window at the last look
    //   and has come over it while the keyboard is not in the program is put back just below it.
    // - A window without an owner stands over the main window: one that the main window comes over
    //   is put just above it.
    // - The windows that block the others stand over every other window of the program. One that
    //   the window manager shows anew over them (an alarm window opening while a message waits) is
    //   put just below the lowest of them; raising them instead would lift them over the window of
    //   another program that the operator works in.
    // - One brought up over them while the keyboard is in the program (a click on it, a manager that
    //   lowers a new window under the one typed into) is the operator's doing: they are raised again.
    // Each is asked twenty times a second at most (a request and the look after it cross), so that a
    // manager that will not do it is not asked without end.
    void keepOrder() {
        checkPending_ = false;
        xcb_connection_t* c = xConnection();
        if (!c) return;
        // What was asked a moment ago may be half done (a manager that takes two requests for one
        // move): looked at once it has had the time to do it all.
        if (sinceAsked_.isValid() && sinceAsked_.elapsed() < kLetTheManagerWork) {
            lookAgainIn(kLetTheManagerWork - int(sinceAsked_.elapsed()));
            return;
        }
        QWidget* main = mainWindow();
        QWidget* top = topBlocking();
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, root_id_), nullptr);
        if (!t) return;
        const xcb_window_t* kids = xcb_query_tree_children(t);
        const std::vector<xcb_window_t> stacked(kids, kids + xcb_query_tree_children_length(t));
        std::free(t);
        const auto indexOf = [](const std::vector<xcb_window_t>& in, xcb_window_t w) -> long {
            const auto it = std::find(in.begin(), in.end(), w);
            return it == in.end() ? -1 : it - in.begin();
        };
        // The program's windows that show, bottom to top, by where their frames lie.
        std::vector<std::pair<long, QWidget*>> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (topLevel(w) && w->isVisible() && !w->isMinimized() && w->testAttribute(Qt::WA_WState_Created))
                if (const long at = indexOf(stacked, frameOf(c, *w, stacked)); at >= 0) shown.emplace_back(at, w);
        std::sort(shown.begin(), shown.end());

        if (putBack(c, stacked, shown)) return;  // looked at again once the manager has done it, or once the events are in
        lastStacked_ = stacked;
        // What the click lifted is in the stacking looked at now, unless the button is still down
        // (a manager may lift a window as the button is let go).
        if (!buttonHeld_ || sinceClicked_.elapsed() > 2000) clicked_.clear();
        lastOurs_.clear();
        for (const auto& [at, w] : shown) lastOurs_.insert(stacked[at]);

        const auto placeOf = [&](QWidget* w) {
            for (const auto& [at, s] : shown)
                if (s == w) return at;
            return -1L;
        };

        // Where the manager does not keep them over the main window, the order does: once the main
        // window comes over them, each goes just above it (topmost first, each under the one put
        // before it).
        if (ownerlessPlain_ && main) {
            const long mainAt = placeOf(main);
            std::vector<QWidget*> buried;
            for (auto it = shown.rbegin(); it != shown.rend(); ++it)
                if (it->first < mainAt && ownerless(*it->second)) buried.push_back(it->second);
            if (!buried.empty() && !allowed(overMain_)) {
                lookAgainSoon();
            } else if (!buried.empty()) {
                for (QWidget* w : buried) restack(idOf(*w), idOf(*main), XCB_STACK_MODE_ABOVE);
                return;  // the rest once the manager has put them there: asked now, it could cross them
            }
        }

        // The lowest of the windows that block, which every other window of the program stands under.
        QWidget* lowest = nullptr;
        long lowestAt = -1;
        if (top && !top->isMinimized())
            for (const auto& [at, w] : shown)
                if (blocks(w)) {
                    lowest = w;
                    lowestAt = at;
                    break;
                }
        // A new window once the manager shows it: one that blocks over the windows it blocks; any
        // other over the other windows that block nothing (a manager may show it under the one typed
        // into) and under those that block.
        std::vector<QWidget*> placed;
        for (const auto& [at, w] : shown) {
            const auto found = std::find(fresh_.begin(), fresh_.end(), w);
            if (found == fresh_.end() || !viewable(c, stacked[at])) continue;
            fresh_.erase(found);
            placed.push_back(w);
            QWidget* over = nullptr;  // the topmost other window of its kind (under those that block)
            for (const auto& [atOther, other] : shown)
                if (other != w && blocks(other) == blocks(w) && (blocks(w) || !lowest || atOther < lowestAt))
                    over = atOther > at ? other : nullptr;
            if (blocks(w)) {
                if (std::any_of(shown.begin(), shown.end(), [&](const auto& o) { return o.first > at && !blocks(o.second); }))
                    raiseOverOwn({w}, shown);
            } else if (lowest && at > lowestAt) {
                restack(idOf(*w), idOf(*lowest), XCB_STACK_MODE_BELOW);
            } else if (over) {
                restack(idOf(*w), idOf(*over), XCB_STACK_MODE_ABOVE);
            }
        }
        if (!lowest) return;
        // Any other window of the program over them, or an older one of them over a newer (brought
        // up there, or put there by a manager that places a new window only at the top).
        bool covered = false;
        for (const auto& [at, w] : shown)
            if (std::find(placed.begin(), placed.end(), w) == placed.end())
                covered = covered || (blocks(w) ? std::any_of(shown.begin(), shown.end(), [&](const auto& o) {
                    return o.first < at && blocks(o.second) && opened(o.second) > opened(w);
                }) : at > lowestAt);
        if (!covered) return;
        // Raised again while the operator is in the program, else only where that lifts them over
        // no other program's window.
        bool others = false;
        for (long at = lowestAt + 1; at < long(stacked.size()) && !others; ++at)
            others = !lastOurs_.contains(stacked[at]) && managedIn(c, stacked[at], 2) && viewable(c, stacked[at]);
        if (others && keyboardHolder() != Holder::Program) {
            // Those over them go under them instead, bottom first so that they keep their order:
            // that lifts nothing.
            if (!habits_.restacksBelow) return;
            if (!allowed(raised_)) {
                lookAgainSoon();
                return;
            }
            for (const auto& [at, w] : shown)
                if (at > lowestAt && !blocks(w) && std::find(placed.begin(), placed.end(), w) == placed.end())
                    restack(idOf(*w), idOf(*lowest), XCB_STACK_MODE_BELOW);
            return;
        }
        if (allowed(raised_)) raiseTheBlocking(shown);
        else lookAgainSoon();
    }

    // Oldest first: a manager that stacks a window's relations with it keeps their order.
    void raiseTheBlocking(const std::vector<std::pair<long, QWidget*>>& shown) {
        std::vector<QWidget*> raised;
        for (const QPointer<QWidget>& b : blocking_)
            if (b && b->isVisible() && !b->isMinimized()) raised.push_back(b);
        raiseOverOwn(raised, shown);
    }

    // Puts `windows` over every other window of the program, in their order: each just above the
    // topmost of the others where the manager puts a window by another (a manager may take a plain
    // raise from a program for nothing), else at the top.
    void raiseOverOwn(const std::vector<QWidget*>& windows, const std::vector<std::pair<long, QWidget*>>& shown) {
        QWidget* top = nullptr;
        for (const auto& [at, w] : shown)
            if (std::find(windows.begin(), windows.end(), w) == windows.end()) top = w;
        for (QWidget* w : windows) {
            if (habits_.restacksBelow && top) {
                restack(idOf(*w), idOf(*top), XCB_STACK_MODE_ABOVE);
            } else {
                w->raise();
                sinceAsked_.start();
            }
            top = w;
        }
    }

    static QWidget* widgetAt(const std::vector<std::pair<long, QWidget*>>& shown, long at) {
        for (const auto& [where, w] : shown)
            if (where == at) return w;
        return nullptr;
    }

    // The first rule of keepOrder: each window of the program that stood under another program's
    // window at the last look and stands over it now, the keyboard elsewhere, goes back just below
    // the lowest such window (lowest first, so that they keep their order). True when the manager
    // was asked to, or when the look waits for the events the server sent before it.
    bool putBack(xcb_connection_t* c, const std::vector<xcb_window_t>& stacked, const std::vector<std::pair<long, QWidget*>>& shown) {
        // Only what comes with a window of the program mapping: a window the operator raises from a
        // task bar, or clicks, stays where it is put.
        if (lastStacked_.empty() || !habits_.restacksBelow || !sinceMapped_.isValid() || sinceMapped_.elapsed() > 2000 ||
            keyboardHolder() == Holder::Program) {
            lifted_.clear();
            return false;
        }
        std::vector<std::pair<xcb_window_t, xcb_window_t>> moves;  // a window of the program, the other program's window
        for (const auto& [at, w] : shown) {
            const xcb_window_t frame = stacked[at];
            if (!lastOurs_.contains(frame)) continue;  // new since: the manager's to place
            if (clicked_.contains(idOf(*w))) continue;
            const long was = std::find(lastStacked_.begin(), lastStacked_.end(), frame) - lastStacked_.begin();
            for (long below = 0; below < at; ++below) {
                const xcb_window_t other = stacked[below];
                const auto then = std::find(lastStacked_.begin(), lastStacked_.end(), other);
                if (then == lastStacked_.end() || then - lastStacked_.begin() < was || lastOurs_.contains(other)) continue;
                if (const xcb_window_t client = managedIn(c, other, 2); client && viewable(c, other)) {
                    moves.emplace_back(idOf(*w), client);
                    break;
                }
            }
        }
        // The manager lifts a window the operator clicks before the click comes: a window goes back
        // only once every event the server sent before it was seen lifted is in (a second at most).
        QHash<xcb_window_t, std::uint64_t> lifted;
        bool asked = false;
        std::vector<std::pair<xcb_window_t, xcb_window_t>> due;
        for (const auto& move : moves) {
            const auto known = lifted_.constFind(move.first);
            if (known == lifted_.constEnd()) {
                if (!asked) askForTheEventsSoFar();
                asked = true;
                lifted.insert(move.first, markersSent_);
            } else if (*known > markersSeen_ && sinceMarker_.elapsed() < kEventsInBound) {
                lifted.insert(move.first, *known);
            } else {
                due.push_back(move);
            }
        }
        lifted_ = lifted;
        if (due.empty()) return !lifted_.isEmpty();
        if (!allowed(putBack_)) {
            lookAgainSoon();
            return false;
        }
        for (const auto& [window, other] : due) restack(window, other, XCB_STACK_MODE_BELOW);
        return true;
    }

    // A change to the order's own window: its event comes behind every event sent before. A look
    // comes when it does, or once the wait for it is over.
    static constexpr int kEventsInBound = 1000;  // ms
    void askForTheEventsSoFar() {
        xcb_connection_t* c = xConnection();
        if (!c || marker_ == XCB_NONE) return;
        ++markersSent_;
        sinceMarker_.start();
        xcb_change_property(c, XCB_PROP_MODE_APPEND, marker_, markerAtom_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        QTimer::singleShot(kEventsInBound + 10, this, [this] {
            if (!lifted_.isEmpty()) keepOrder();
        });
    }

    // The frame around a window of the program (the child of the root it lies in), as it was the
    // last time where it is still a child of the root.
    xcb_window_t frameOf(xcb_connection_t* c, QWidget& w, const std::vector<xcb_window_t>& stacked) {
        const xcb_window_t id = idOf(w);
        if (const auto known = frames_.constFind(id); known != frames_.constEnd() && std::find(stacked.begin(), stacked.end(), *known) != stacked.end())
            return *known;
        xcb_window_t at = id;
        for (int depth = 0; depth < 8 && at != XCB_NONE; ++depth) {
            if (std::find(stacked.begin(), stacked.end(), at) != stacked.end()) {
                frames_.insert(id, at);
                return at;
            }
            xcb_query_tree_reply_t* up = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
            at = up && up->parent != root_id_ ? up->parent : XCB_NONE;
            std::free(up);
        }
        return XCB_NONE;
    }

    // The window the manager manages at or below `window`, `depth` levels down at most (a frame
    // holds it): none where it manages none there (a menu, the manager's own window).
    static xcb_window_t managedIn(xcb_connection_t* c, xcb_window_t window, int depth) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, "WM_STATE"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool managed = r && r->type != XCB_NONE;
        std::free(r);
        if (managed) return window;
        if (depth == 0) return XCB_NONE;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!t) return XCB_NONE;
        const xcb_window_t* kids = xcb_query_tree_children(t);
        const std::vector<xcb_window_t> below(kids, kids + xcb_query_tree_children_length(t));
        std::free(t);
        for (xcb_window_t k : below)
            if (const xcb_window_t m = managedIn(c, k, depth - 1)) return m;
        return XCB_NONE;
    }

    static xcb_window_t idOf(QWidget& w) { return static_cast<xcb_window_t>(w.winId()); }

    // Where a window that blocks stands among those that do, oldest first.
    long opened(const QWidget* w) const { return std::find(blocking_.begin(), blocking_.end(), w) - blocking_.begin(); }


    static bool viewable(xcb_connection_t* c, xcb_window_t frame) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frame), nullptr);
        const bool is = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return is;
    }

    // What the order asks of the window manager, twenty times a second at most: a manager that will
    // not do it is not asked without end.
    struct Asked {
        QElapsedTimer since;
        int times = 0;
    };
    // A look once the manager may be asked again, where nothing else would bring one.
    void lookAgainSoon() { lookAgainIn(250); }
    void lookAgainIn(int ms) {
        if (lookAgainPending_) return;
        lookAgainPending_ = true;
        QTimer::singleShot(ms, this, [this] {
            lookAgainPending_ = false;
            keepOrder();
        });
    }
    static constexpr int kLetTheManagerWork = 80;  // ms
    static bool allowed(Asked& asked) {
        if (!asked.since.isValid() || asked.since.elapsed() > 1000) {
            asked.since.start();
            asked.times = 0;
        }
        return ++asked.times <= 20;
    }

    // A window of the program's own that no other window holds (alarm windows, Channel Name, ...).
    static bool ownerless(const QWidget& w) { return !w.isModal() && !w.parentWidget() && !qobject_cast<const QMainWindow*>(&w); }

    bool blocks(const QWidget* w) const { return std::find(blocking_.begin(), blocking_.end(), w) != blocking_.end(); }

    // Asks the window manager to stack `window` just above or below `sibling`, as a pager asks it
    // (the only source of such a request that every manager takes); one that does not know the
    // request gets the configure request the window conventions give for it. Where the manager puts
    // a window just below where it is asked for just above, the two swap after: `window` just below
    // `sibling`, then `sibling` just below `window`.
    void restack(xcb_window_t window, xcb_window_t sibling, std::uint8_t mode) {
        if (!habits_.restacksBelow) return;
        sinceAsked_.start();
        if (mode == XCB_STACK_MODE_ABOVE && habits_.aboveIsBelow) {
            restack(window, sibling, XCB_STACK_MODE_BELOW);
            std::swap(window, sibling);
            mode = XCB_STACK_MODE_BELOW;
        }
        if (managerRestacks()) {
            askTheManager(window, "_NET_RESTACK_WINDOW", {2, sibling, mode});
            return;
        }
        xcb_configure_request_event_t e {};
        e.response_type = XCB_CONFIGURE_REQUEST;
        e.parent = root_id_;
        e.window = window;
        e.sibling = sibling;
        e.stack_mode = mode;
        e.value_mask = XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
        sendToTheManager(e);
    }

    // Whether the window manager says it takes _NET_RESTACK_WINDOW.
    bool managerRestacks() {
        if (restacks_ < 0) {
            xcb_connection_t* c = xConnection();
            const xcb_atom_t wanted = atom(c, "_NET_RESTACK_WINDOW");
            xcb_get_property_reply_t* r =
                xcb_get_property_reply(c, xcb_get_property(c, 0, root_id_, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
            restacks_ = 0;
            if (r && r->format == 32) {
                const auto* a = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                restacks_ = std::find(a, a + xcb_get_property_value_length(r) / 4, wanted) != a + xcb_get_property_value_length(r) / 4;
            }
            std::free(r);
        }
        return restacks_ > 0;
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
        // What is kept of a window by its id goes with it: a program that runs for months opens
        // an alarm window after another.
        const auto id = static_cast<xcb_window_t>(w.internalWinId());
        frames_.remove(id);
        seenAt_.remove(id);
        awaitingTime_.remove(id);
        std::erase(blocking_, &w);
        std::erase(fresh_, &w);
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
        if (!next || next == &w) return;
        next->activateWindow();
        returning_ = next;
        returningSince_.start();
    }

    // A manager may hand the keyboard to a window of its own choosing (xfwm4: the closed window's
    // owner) once it has dealt with the close, after the program asked it back for the window the
    // operator was in: asked again then, once.
    void activated(QWidget* w) {
        if (!returning_ || w == returning_) return;
        QPointer<QWidget> back = std::exchange(returning_, nullptr);
        if (back->isVisible() && returningSince_.elapsed() < 500) back->activateWindow();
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
        const xcb_atom_t wmState = atom(c, "WM_STATE");
        // A window the window manager manages: another program's, where it is not ours.
        const auto managed = [&](xcb_window_t x) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, x, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
            const bool is = r && r->type != XCB_NONE;
            std::free(r);
            return is;
        };
        xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        xcb_window_t at = f ? f->focus : XCB_NONE;
        std::free(f);
        // Up from the window that has it: the window manager's own windows (a frame, its check
        // window) are nobody's.
        for (int depth = 0; at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && depth < 8; ++depth) {
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
            if (!t) return Holder::Nobody;
            const xcb_window_t* kids = xcb_query_tree_children(t);
            const bool frame = std::any_of(kids, kids + xcb_query_tree_children_length(t), isOurs);
            const xcb_window_t up = t->parent, root = t->root;
            std::free(t);
            if (at == root) return Holder::Nobody;
            if (isOurs(at) || frame) return Holder::Program;
            if (managed(at)) return Holder::Other;
            at = up;
        }
        return Holder::Nobody;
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

    // What the first window that blocks the others is transient for: the main window where it
    // shows (the order keeps it over the others), else, at start, the root window, which is
    // transient for every window of the program. Without an X server nothing stands for it; where
    // the manager does not take the root so, nothing does.
    QWindow* wholeProgram() {
        if (!habits_.rootIsTheProgram || mainWindow()) {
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
    bool lookAgainPending_ = false;
    std::vector<xcb_window_t> lastStacked_;     // the root's children at the last look, bottom to top
    QSet<xcb_window_t> lastOurs_;               // those of them that were frames of the program's windows
    QHash<xcb_window_t, xcb_window_t> frames_;  // the frame around each window of the program
    std::vector<QPointer<QWidget>> fresh_;  // windows handed to the manager, not looked at since it showed them
    int restacks_ = -1;                     // whether the manager takes _NET_RESTACK_WINDOW; -1: not asked yet
    xcb_window_t keySource_ = XCB_NONE;     // the window the last key was typed into
    std::vector<QPointer<QWindow>> blocked_;  // the windows a modal window blocks, as Qt tells them
    std::uint8_t inputExtension_ = 0;       // the input extension's events' code; 0 without it
    QSet<xcb_window_t> clicked_;            // windows the operator clicked since the last look
    bool buttonHeld_ = false;
    QElapsedTimer sinceClicked_;
    // Windows lifted over another program's window, each with the count of requests to the order's
    // own window whose events must be in before it goes back (see putBack).
    QHash<xcb_window_t, std::uint64_t> lifted_;
    xcb_window_t marker_ = XCB_NONE;
    xcb_atom_t markerAtom_ = XCB_NONE;
    std::uint64_t markersSent_ = 0, markersSeen_ = 0;
    QElapsedTimer sinceMarker_;
    QHash<xcb_window_t, xcb_timestamp_t> seenAt_;  // see noteTheServersTime
    QSet<xcb_window_t> awaitingTime_;
    xcb_atom_t timeAtom_ = XCB_NONE;
    QElapsedTimer sinceMapped_;  // since a window of the program last mapped
    QElapsedTimer sinceAsked_;   // since the manager was last asked to move a window
    Asked raised_, overMain_, putBack_;
    QPointer<QWidget> returning_;  // the window the keyboard was last given back to
    QElapsedTimer returningSince_;
    const Habits habits_ = habitsOf(managerName());
    // Windows without an owner where the manager would lift the owner over the window of another
    // program that the operator works in: the order then keeps them in their places.
    const bool ownerlessPlain_ = habits_.liftsOwners;
    const bool waitingPlain_ = habits_.liftsOwners || habits_.liftsModalParent;
    bool operatorInput_ = false;
    int inputDepth_ = 0;  // the passes over events under way as the operator's last input came
    bool showingQuietly_ = false;  // a window that takes no keys is being shown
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

void showBesideOpenMenus(QWidget& window) {
    if (order)
        order->showBesideOpenMenus(window);
    else
        window.show();
}

std::optional<std::chrono::milliseconds> keyTimeSinceShown(const QWidget& window, unsigned long keyTime) {
    if (!order || !xConnection() || !window.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const auto seen = order->seenAt(static_cast<xcb_window_t>(window.internalWinId()));
    if (!seen) return std::nullopt;
    // The server's clock counts milliseconds in 32 bits and wraps.
    const auto since = static_cast<std::int32_t>(static_cast<std::uint32_t>(keyTime) - *seen);
    return std::chrono::milliseconds(std::max<std::int32_t>(since, 0));
}

bool keyTypedInto(const QWidget& window) {
    if (!order || !xConnection() || !window.testAttribute(Qt::WA_WState_Created)) return true;
    return order->keySource() == static_cast<xcb_window_t>(window.internalWinId());
}

void openWithoutTakingTheKeyboard(QWidget& window) {
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setProperty(kWithoutKeyboard, true);
}

}  // namespace platform
