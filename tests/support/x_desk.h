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

    // The managed windows, bottom to top.
    std::vector<std::uint32_t> stacking() { return windows(root_, "_NET_CLIENT_LIST_STACKING"); }
    std::uint32_t active() {
        const auto w = windows(root_, "_NET_ACTIVE_WINDOW");
        return w.empty() ? 0 : w[0];
    }
    // Whether the window manager shows the window (not minimised).
    bool shown(std::uint32_t window) {
        const auto state = cardinals(window, "WM_STATE", "WM_STATE");
        return !state.empty() && state[0] == 1;  // NormalState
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

    // Returns once the window manager has dealt with everything it was sent before: it answers a
    // request for frame extents only after the events ahead of it.
    bool barrier() {
        const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
        xcb_delete_property(c_, probe_, extents);
        xcb_client_message_event_t ask{};
        ask.response_type = XCB_CLIENT_MESSAGE;
        ask.format = 32;
        ask.window = probe_;
        ask.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ask));
        xcb_flush(c_);
        QElapsedTimer t;
        t.start();
        while (cardinals(probe_, "_NET_FRAME_EXTENTS", "CARDINAL").empty()) {
            if (t.elapsed() > 20000) return false;
            QThread::msleep(2);
        }
        return true;
    }

    // Runs xdotool with `args`; the application's events go on meanwhile.
    static bool xdo(const QStringList& args) {
        QProcess p;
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

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t probe_ = 0;
};

}  // namespace testsupport
