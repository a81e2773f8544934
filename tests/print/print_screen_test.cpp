// The print command's capture from a real screen: a private X server (Xvfb) when the machine
// has one, else the tests are skipped. No print server is reachable, so nothing is printed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <functional>
#include <memory>

#include "maindisp.h"
#include "prnselect.h"
#include "private_display.h"
#include "startup.h"
#include "recording_messages.h"
#include "wait_until.h"

namespace {

bool haveScreen = false;

// Runs events until the condition holds; false when the wait's limit passes first.
bool waitFor(const std::function<bool()>& condition) {
    return testsupport::runUntil(condition, [] {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    });
}

// Share of the pixels of two pictures of one size that differ.
double differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    long long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return static_cast<double>(n) / (static_cast<double>(a.width()) * a.height());
}

class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveScreen) GTEST_SKIP() << "no X server (Xvfb) to capture from";
    }
    testsupport::RecordingMessages messages;
};

TEST_F(ScreenCapture, MenuClosedOverTheWindowIsNotPrinted) {
    qz::ProgramState s;
    MainDisp w(s);
    w.move(0, 0);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));

    // File opened from the menu bar, as the operator does; wait until the screen shows it.
    const QPoint at = w.menuBar()->mapToGlobal(w.menuBar()->actionGeometry(w.mnuFile->menuAction()).bottomLeft());
    w.mnuFile->popup(at);
    ASSERT_TRUE(waitFor([&] { return w.mnuFile->windowHandle() && w.mnuFile->windowHandle()->isExposed(); }));
    const auto onScreen = [&] {
        const QRect r = w.mnuFile->geometry();
        return w.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    const QImage menu = w.mnuFile->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(waitFor([&] { return differing(onScreen(), menu) < 0.02; })) << "the menu does not show";

    // Print chosen with the mouse: the menu closes and the command runs at once.
    const QPoint item = w.mnuFile->actionGeometry(w.mnuFilePrint).center();
    QMouseEvent press(QEvent::MouseButtonPress, item, w.mnuFile->mapToGlobal(item), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, item, w.mnuFile->mapToGlobal(item), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.mnuFile, &press);
    QApplication::sendEvent(w.mnuFile, &release);
    ASSERT_FALSE(w.mnuFile->isVisible());
    ASSERT_EQ(messages.shown.size(), 1u) << "the print command did not run";
    EXPECT_EQ(messages.shown[0].text, "No printer is presently connected.");

    // Without a window manager the window has no frame: the picture is the window, and where
    // the menu was it shows the window, not the menu.
    ASSERT_EQ(w.Picture2.size(), w.size());
    const QRect where(w.mapFromGlobal(w.mnuFile->geometry().topLeft()), w.mnuFile->size());
    const QImage printed = w.Picture2.copy(where).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage window = w.grab(where).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(differing(printed, window), 0.05) << "the closed menu is in the picture";
    EXPECT_GT(differing(printed, menu), 0.2);
}

// The title the window system shows for a window: what Qt handed it, with anything it added.
QString shownTitle(QWidget& w) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(w.winId()), "-notype", "_NET_WM_NAME"});
    if (!xprop.waitForFinished(10000)) return "(xprop did not answer)";
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const int first = out.indexOf('"'), last = out.lastIndexOf('"');
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : out;
}

// Each window's caption on the screen is its own text, nothing added.
TEST_F(ScreenCapture, WindowTitlesAreTheirOwnTexts) {
    if (QStandardPaths::findExecutable("xprop").isEmpty()) GTEST_SKIP() << "no xprop";
    qz::ProgramState s;
    MainDisp w(s);
    qz::PrinterChoice choice;
    prnselect printers(qz::SystemPrinters(), choice);
    for (QWidget* window : std::initializer_list<QWidget*>{&w, &printers}) {
        window->show();
        ASSERT_TRUE(waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        EXPECT_EQ(shownTitle(*window), window->windowTitle()) << window->objectName().toStdString();
    }
    EXPECT_EQ(w.windowTitle(), T(1));
    EXPECT_EQ(printers.windowTitle(), T(32));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    // The settings of a user of its own, and no print server: the command must not print.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("QZ510_HOME", (home.path() + "/home").toLocal8Bit());
    qputenv("CUPS_SERVER", (home.path() + "/no-server.sock").toLocal8Bit());

    // A private X server on the first free display; it goes when this process goes, even
    // when killed.
    testsupport::PrivateDisplay display;
    haveScreen = display.start(false);
    if (!haveScreen) fprintf(stderr, "%s\n", qPrintable(display.why));
    if (!haveScreen) qputenv("QT_QPA_PLATFORM", "offscreen");

    int status;
    {
        QApplication app(argc, argv);
        setUpApplication();  // as the program does
        status = RUN_ALL_TESTS();
    }
    return status;
}
