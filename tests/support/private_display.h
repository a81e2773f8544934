#pragma once
// A private X server (Xvfb) on the first free display, and where asked a real window manager
// (openbox, icewm, fluxbox or xfwm4) on it, for tests that need a screen. Both go when this process
// goes, even when it is killed. Start it before the application object; it sets DISPLAY and Qt's
// platform.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace testsupport {

// Qt warns of every client message it does not know, and some managers send one at each change of
// a window's state: a test's failure would be lost among them.
inline void quietUnknownClientMessages() {
    static QtMessageHandler passOn = nullptr;
    passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.startsWith("Unhandled client message")) return;
        if (passOn) passOn(type, context, text);
        else std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

class PrivateDisplay {
public:
    // False, with the reason in `why`, where the server (or the window manager) cannot be had.
    bool start(bool withWindowManager, const QString& screen = "1280x1024x24", const QString& manager = "openbox") {
        // A server that another one going away at the same time left without its socket is not
        // reached: the start is tried again on a display of its own.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce(withWindowManager, screen, manager)) return true;
            stop();
        }
        return false;
    }

    ~PrivateDisplay() { stop(); }

    // A property of the root window as xprop prints it.
    static QString rootProperty(const char* name) {
        QProcess xprop;
        xprop.start("xprop", {"-root", name});
        if (!xprop.waitForFinished(10000)) return {};
        return QString::fromUtf8(xprop.readAllStandardOutput());
    }

    QString why;

private:
    bool startOnce(bool withWindowManager, const QString& screen, const QString& manager) {
        const QString server = QStandardPaths::findExecutable("Xvfb");
        if (server.isEmpty()) return fail("no X server (Xvfb)");
        xvfb_ = launch(server, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen});
        QByteArray display;
        QElapsedTimer t;
        t.start();
        while (!display.contains('\n') && t.elapsed() < 20000 && xvfb_->state() != QProcess::NotRunning) {
            xvfb_->waitForReadyRead(500);
            display += xvfb_->readAllStandardOutput();
        }
        if (display.trimmed().isEmpty()) return fail("Xvfb did not start");
        display_ = ":" + display.trimmed();
        qputenv("DISPLAY", display_);
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (!withWindowManager) return true;
        const QString program = QStandardPaths::findExecutable(manager);
        if (program.isEmpty()) return fail("no window manager (" + manager + ")");
        for (const char* tool : {"xprop", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) return fail(QString("no ") + tool);
        if (manager == "xfwm4") {
            // It wants a session bus; no compositor, as on a plain X server.
            const QString bus = QStandardPaths::findExecutable("dbus-run-session");
            if (bus.isEmpty()) return fail("no dbus-run-session for xfwm4");
            wm_ = launch(bus, {"--", program, "--compositor=off"});
        } else if (manager == "fluxbox") {
            // A settings folder of its own, and a wallpaper setter that sets none: without a program
            // to set one fluxbox opens a window saying so, another program's window that would take
            // the keyboard.
            QFile setter(home_.path() + "/fbsetbg");
            if (!home_.isValid() || !setter.open(QIODevice::WriteOnly) || setter.write("#!/bin/sh\nexit 0\n") < 0 ||
                !setter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                return fail("no folder for fluxbox");
            setter.close();
            wm_ = launch(program, {}, home_.path());
        } else {
            wm_ = launch(program, manager == "openbox" ? QStringList{"--sm-disable"} : QStringList{});
        }
        // The manager says it manages the screen once it has taken it.
        t.restart();
        while (t.elapsed() < 20000 && wm_->state() != QProcess::NotRunning) {
            if (rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id")) return true;
            wm_->waitForFinished(100);
        }
        return fail(manager + " did not take the screen");
    }

    void stop() {
        for (auto* p : {wm_.get(), xvfb_.get()}) {
            if (!p || p->processId() <= 0) continue;
            const pid_t group = static_cast<pid_t>(p->processId());
            ::kill(-group, SIGTERM);
            if (!p->waitForFinished(5000)) ::kill(-group, SIGKILL);
            p->waitForFinished(2000);
            ::kill(-group, SIGKILL);  // what is left of the group
        }
        wm_.reset();
        xvfb_.reset();
    }

private:
    static std::unique_ptr<QProcess> launch(const QString& program, QStringList args, const QString& home = {}) {
        auto p = std::make_unique<QProcess>();
        if (!home.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("HOME", home);
            environment.insert("PATH", home + ":" + environment.value("PATH"));
            p->setProcessEnvironment(environment);
        }
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A group of its own, ended whole: a manager's helpers (a session bus) go with it.
        p->setChildProcessModifier([] { ::setsid(); });
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) {
            p->start(program, args);
        } else {
            args.prepend(program);
            p->start(setpriv, QStringList{"--pdeathsig", "KILL"} + args);
        }
        return p;
    }
    bool fail(const QString& reason) {
        why = reason;
        return false;
    }

    std::unique_ptr<QProcess> xvfb_, wm_;
    QTemporaryDir home_;
    QByteArray display_;
};

}  // namespace testsupport
