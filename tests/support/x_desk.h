#pragma once
// What the operator sees of the windows on a private X server beside a window manager, read on a
// connection of its own: the stacking order, the active window, a window's state and frame; and
// what the operator does there with the mouse and keys (xdotool), which goes through the window
// manager as a real click does.

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPoint>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

class XDesk {
public:
    XDesk() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        probe_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, probe_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c_);
    }
    ~XDesk() {
        if (c_) xcb_disconnect(c_);
    }
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }

    // The managed windows, bottom to top, as the X server stacks them: a window manager's own list
    // can be stale. Each child of the root is a frame (or a window not framed), the window it
    // manages the one below it that carries WM_STATE.
    std::vector<std::uint32_t> stacking() {
        std::vector<std::uint32_t> clients;
        for (xcb_window_t top : children(root_))
            if (const xcb_window_t client = clientIn(top, 3)) clients.push_back(client);
        return clients;
    }
    // The window that has the keyboard: the managed window that holds the X input focus, or
    // 0 when none does (the focus on the window manager's own window or nowhere).
    std::uint32_t active() {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        xcb_window_t w = r ? r->focus : XCB_NONE;
        std::free(r);
        // Up from the window that has it to the managed one; a frame holds its client below it.
        for (int depth = 0; w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root_ && depth < 16; ++depth) {
            if (hasState(w)) return w;
            if (const xcb_window_t below = clientIn(w, 2)) return below;
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            w = t ? t->parent : XCB_NONE;
            std::free(t);
        }
        return 0;
    }
    // Whether the window manager shows the window (not minimised).
    bool shown(std::uint32_t window) {
        const auto state = cardinals(window, "WM_STATE", "WM_STATE");
        return !state.empty() && state[0] == 1;  // NormalState
    }
    // The program a window says it is of (the first part of its WM_CLASS).
    std::string className(std::uint32_t window) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        std::string name;
        if (r) name.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return name.substr(0, name.find('\0'));
    }
    // Where the window's top left lies on the screen.
    QPoint origin(std::uint32_t window) {
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        const QPoint p = at ? QPoint(at->dst_x, at->dst_y) : QPoint();
        std::free(at);
        return p;
    }
    // The window's frame on the screen, as the window manager gives it.
    QRect frame(std::uint32_t window) {
        const auto extents = cardinals(window, "_NET_FRAME_EXTENTS", "CARDINAL");
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        QRect r;
        if (at && size && extents.size() == 4)
            r = QRect(at->dst_x - int(extents[0]), at->dst_y - int(extents[2]), size->width + int(extents[0] + extents[1]),
                      size->height + int(extents[2] + extents[3]));
        std::free(at);
        std::free(size);
        return r;
    }

    // Returns once the window manager has dealt with everything it was sent before: a window of
    // the root that it does not manage is configured only by it, in the order of its requests.
    bool barrier() {
        const std::uint32_t width = ++probeWidth_ % 2 + 1;
        xcb_configure_window(c_, probe_, XCB_CONFIG_WINDOW_WIDTH, &width);
        xcb_flush(c_);
        QElapsedTimer t;
        t.start();
        for (;;) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, probe_), nullptr);
            const bool done = g && g->width == width;
            std::free(g);
            if (done) return true;
            if (t.elapsed() > 20000) return false;
            QThread::msleep(2);
        }
    }

    // Runs xdotool with `args`; the application's events go on meanwhile.
    static bool xdo(const QStringList& args) {
        QProcess p;
        // What it says of a failure shows with the test's output.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start("xdotool", args);
        if (!p.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            p.waitForFinished(5);
        }
        return p.state() == QProcess::NotRunning && p.exitCode() == 0;
    }
    // A click of the left button at a place of the screen, held as a hand holds it.
    static bool click(QPoint at) {
        if (!xdo({"mousemove", QString::number(at.x()), QString::number(at.y())}) || !xdo({"mousedown", "1"}))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return xdo({"mouseup", "1"});
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* name, const char* type) {
        std::vector<std::uint32_t> values;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(name), atom(type), 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }
    std::vector<std::uint32_t> windows(xcb_window_t window, const char* name) {
        return cardinals(window, name, "WINDOW");
    }
    std::vector<xcb_window_t> children(xcb_window_t window) {
        std::vector<xcb_window_t> all;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        if (t) {
            const xcb_window_t* kids = xcb_query_tree_children(t);
            all.assign(kids, kids + xcb_query_tree_children_length(t));
        }
        std::free(t);
        return all;
    }
    bool hasState(xcb_window_t window) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom("WM_STATE"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool has = r && r->type != XCB_NONE;
        std::free(r);
        return has;
    }
    // The managed window at or below `window`, `depth` levels down at most; 0 for none.
    xcb_window_t clientIn(xcb_window_t window, int depth) {
        if (hasState(window)) return window;
        if (depth == 0) return 0;
        for (xcb_window_t child : children(window))
            if (const xcb_window_t client = clientIn(child, depth - 1)) return client;
        return 0;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t probe_ = 0;
    std::uint32_t probeWidth_ = 0;
};

}  // namespace testsupport
