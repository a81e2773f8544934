// main of the widget tests: Qt offscreen, so that they and their discovery need no display.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace {

// What a test leaves behind is in the way of the tests after it in the same process: a window
// (the active modal one, the one in front), or an exit of the event loop asked for while no loop
// ran, which ends every loop after it (a message box's too) at once. Each test closes what it
// opens.
class NothingLeftOpen : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
        if (probe.exec() != 0) ADD_FAILURE() << "an exit of the event loop left pending";
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                ADD_FAILURE() << "window left open: " << w->metaObject()->className() << " "
                              << w->objectName().toStdString() << " \"" << w->windowTitle().toStdString() << "\"";
            }
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NothingLeftOpen);
    return RUN_ALL_TESTS();
}
