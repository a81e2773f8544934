// Printing: the fitting of the picture to the printable area, the printer selection dialog
// and command through a fake list of printers, the print command on a fake printer, and the
// real printer services without a print server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>

#include "printing.h"
#include "prnselect.h"
#include "recording_messages.h"

namespace {

const std::string kNoPrinter = "No printer is presently connected.";

// A printer with a printable area per orientation; records what is done to it.
class FakePrinter : public qz::PrintDevice {
public:
    QSize portraitArea{4800, 6600};
    QPointF dpi{600, 600};
    bool failToStart = false;

    int orientation = 0;
    std::vector<QRect> drawn;
    QSize drawnPictureSize;
    int ends = 0;

    void setOrientation(Orientation o) override { orientation = o; }
    QSize printableArea() const override {
        return orientation == Landscape ? portraitArea.transposed() : portraitArea;
    }
    QPointF resolution() const override { return dpi; }
    void drawPicture(const QPixmap& picture, const QRect& target) override {
        if (failToStart) throw qz::PrinterError("cannot start");
        drawn.push_back(target);
        drawnPictureSize = picture.size();
    }
    void endDoc() override { ++ends; }
};

QPixmap picture(int w, int h) {
    if (w == 0 || h == 0) return QPixmap();
    QPixmap p(w, h);
    p.fill(Qt::red);
    return p;
}

TEST(PrintPictureFit, OrientationAndSize) {
    struct Case {
        const char* name;
        QSize picture;
        QSize portraitArea;
        QPointF dpi;
        int orientation;
        QRect drawn;
    } cases[] = {
        // Wide: landscape (area 6600 x 4800), ratio 2 above 1.375: fills the width.
        {"wide", {800, 400}, {4800, 6600}, {600, 600}, 2, {0, 0, 6600, 3300}},
        // Tall: portrait, ratio 0.5 below 0.727: fills the height.
        {"tall", {300, 600}, {4800, 6600}, {600, 600}, 1, {0, 0, 3300, 6600}},
        // Square: portrait, fills the width.
        {"square", {500, 500}, {4800, 6600}, {600, 600}, 1, {0, 0, 4800, 4800}},
        // The picture has the area's ratio: the whole area.
        {"equal ratio", {480, 660}, {4800, 6600}, {600, 600}, 1, {0, 0, 4800, 6600}},
        // Unequal dots per inch: the ratio is taken in lengths, not in dots.
        {"unequal dpi", {800, 400}, {2400, 6600}, {600, 300}, 2, {0, 0, 6600, 1650}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrinter printer;
        printer.portraitArea = c.portraitArea;
        printer.dpi = c.dpi;
        qz::PrintPictureFit(printer, picture(c.picture.width(), c.picture.height()));
        EXPECT_EQ(printer.orientation, c.orientation);
        ASSERT_EQ(printer.drawn.size(), 1u);
        EXPECT_EQ(printer.drawn[0], c.drawn);
        EXPECT_EQ(printer.drawnPictureSize, c.picture);
    }
}

TEST(PrintPictureFit, PictureWithoutWidthOrHeightIsAPrinterError) {
    for (QPixmap p : {QPixmap(), QPixmap(0, 300), QPixmap(300, 0)}) {
        FakePrinter printer;
        EXPECT_THROW(qz::PrintPictureFit(printer, p), qz::PrinterError);
        EXPECT_TRUE(printer.drawn.empty());
    }
}

class FakePrinters : public qz::PrinterList {
public:
    std::vector<QString> names;
    QString defaultPrinter;
    std::vector<QString> deviceNames() const override { return names; }
    QString defaultName() const override { return defaultPrinter; }
};

class PrinterSelection : public ::testing::Test {
protected:
    void SetUp() override {
        printers.names = {"PDF", "pdf", "Office"};
        printers.defaultPrinter = "Office";
    }
    // Runs the command; each showing of the dialog takes the next action.
    void select(std::vector<std::function<void(prnselect&)>> actions) {
        shown = 0;
        qz::SelectPrinter(printers, choice, nullptr, [&](prnselect& d) {
            d.show();
            if (static_cast<std::size_t>(shown) < actions.size()) return actions[shown++](d);
            // Shown once too often: Cancel ends the command.
            ++shown;
            d.prnCancel->click();
        });
    }
    FakePrinters printers;
    qz::PrinterChoice choice;
    testsupport::RecordingMessages messages;
    int shown = 0;
};

void ok(prnselect& d) { d.prnOK->click(); }
void cancel(prnselect& d) { d.prnCancel->click(); }
void closeBox(prnselect& d) { d.close(); }
std::function<void(prnselect&)> pick(int index, std::function<void(prnselect&)> then) {
    return [=](prnselect& d) {
        d.prnName->setCurrentIndex(index);
        then(d);
    };
}
std::function<void(prnselect&)> type(QString name, std::function<void(prnselect&)> then) {
    return [=](prnselect& d) {
        d.prnName->setEditText(name);
        then(d);
    };
}

// Typed key by key, as the operator does: the field holds what was typed, nothing completed.
std::function<void(prnselect&)> typeKeys(QString name, std::function<void(prnselect&)> then) {
    return [=](prnselect& d) {
        QApplication::setActiveWindow(&d);
        d.prnName->lineEdit()->setFocus();
        d.prnName->lineEdit()->selectAll();
        for (QChar c : name) {
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(d.prnName->lineEdit(), &press);
        }
        EXPECT_EQ(d.prnName->currentText().toStdString(), name.toStdString());
        then(d);
    };
}

// Typed into the text field and confirmed with Return, as the operator does.
std::function<void(prnselect&)> typeReturn(QString name, std::function<void(prnselect&)> then) {
    return [=](prnselect& d) {
        d.prnName->setEditText(name);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d.prnName->lineEdit(), &press);
        then(d);
    };
}

TEST_F(PrinterSelection, FindPrinterIndexTellsCaseApart) {
    prnselect d(printers, choice);
    struct {
        QString name;
        int index;
    } cases[] = {{"PDF", 0}, {"pdf", 1}, {"Office", 2}, {"office", -1}, {"PDF ", -1}, {"", -1}, {"Pd", -1}};
    for (const auto& c : cases) EXPECT_EQ(d.FindPrinterIndex(c.name), c.index) << c.name.toStdString();
}

TEST_F(PrinterSelection, LoadFillsTheListAndPreselectsTheCurrentPrinter) {
    choice.current = "pdf";
    prnselect d(printers, choice);
    EXPECT_EQ(d.windowTitle(), "Printer Selection");
    EXPECT_EQ(d.Label1->text(), "Printer name");
    EXPECT_EQ(d.prnOK->text(), "OK");
    EXPECT_EQ(d.prnCancel->text(), "Cancel");
    ASSERT_EQ(d.prnName->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.prnName->itemText(i), printers.names[i]);
    EXPECT_EQ(d.prnName->currentText(), "pdf");
    EXPECT_EQ(choice.PrinterIndex, 1);
    // The list opens on the current printer.
    EXPECT_EQ(d.prnName->currentIndex(), 1);
    EXPECT_TRUE(messages.shown.empty());

    // A current printer that is no longer installed shows in the text field only.
    choice.current = "Gone";
    prnselect gone(printers, choice);
    EXPECT_EQ(gone.prnName->currentText(), "Gone");
    EXPECT_EQ(gone.prnName->currentIndex(), -1);
    EXPECT_EQ(choice.PrinterIndex, -1);
}

TEST_F(PrinterSelection, CommandOutcomes) {
    using Actions = std::vector<std::function<void(prnselect&)>>;
    struct Case {
        const char* name;
        QString current;  // before; empty: the system's default
        Actions actions;
        QString after;  // the current printer's name after the command
    } cases[] = {
        {"OK unchanged keeps the default", "", {ok}, "Office"},
        {"OK unchanged keeps the chosen", "pdf", {ok}, "pdf"},
        {"a listed name", "", {pick(1, ok)}, "pdf"},
        {"a typed name, exact case", "", {type("PDF", ok)}, "PDF"},
        {"an unknown name shows the dialog again", "", {type("office", ok), type("Nope", ok), pick(0, ok)}, "PDF"},
        {"Return keeps the typed case", "", {typeReturn("office", ok), typeReturn("pdf", ok)}, "pdf"},
        {"the start of a name is not that name", "", {typeKeys("Off", ok), typeKeys("P", ok), typeKeys("Office", ok)},
         "Office"},
        {"Cancel after another choice", "pdf", {pick(2, cancel)}, "pdf"},
        {"Cancel after an unknown name", "", {type("x", ok), cancel}, "Office"},
        {"close box after another choice", "pdf", {pick(0, closeBox)}, "pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choice = {};
        choice.current = c.current;
        select(c.actions);
        EXPECT_EQ(shown, static_cast<int>(c.actions.size()));
        EXPECT_EQ(qz::currentPrinterName(printers, choice), c.after);
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PrinterSelection, NoPrinterInstalled) {
    printers.names.clear();
    printers.defaultPrinter.clear();
    // The load says so and the list stays empty. At program start the close box ends the
    // command; OK finds nothing and the dialog comes back; Cancel ends it.
    select({closeBox});
    EXPECT_EQ(shown, 1);
    select({[](prnselect& d) {
                EXPECT_EQ(d.prnName->count(), 0);
                EXPECT_EQ(d.prnName->currentText(), "");
                ok(d);
            },
            cancel});
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(choice.current, "");
    ASSERT_EQ(messages.shown.size(), 3u);
    for (const auto& m : messages.shown) EXPECT_EQ(m.text, kNoPrinter);

    // The printer chosen earlier has gone with the others: the same.
    messages.shown.clear();
    choice.current = "PDF";
    select({[](prnselect& d) {
                EXPECT_EQ(d.prnName->count(), 0);
                EXPECT_EQ(d.prnName->currentText(), "");
                cancel(d);
            }});
    EXPECT_EQ(choice.current, "PDF");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, kNoPrinter);
}

class PrintCommand : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(320, 200);
        window.setStyleSheet("background: #204080");
        window.show();
    }
    QWidget window;
    FakePrinter printer;
    testsupport::RecordingMessages messages;
};

TEST_F(PrintCommand, CapturesTheWindowAndPrintsOnePage) {
    QPixmap Picture2 = picture(10, 10);
    qz::CaptureSource source;
    const QPixmap shot = qz::GrabForegroundWindow(&window, &source);
    // Offscreen there is no screen picture: the window renders itself.
    EXPECT_EQ(source, qz::CaptureSource::WindowRendering);
    EXPECT_EQ(shot.size(), QSize(320, 200));
    EXPECT_EQ(shot.toImage().pixelColor(160, 100), QColor("#204080"));

    qz::PrintForegroundWindow(printer, Picture2, &window);
    EXPECT_EQ(Picture2.size(), QSize(320, 200));
    EXPECT_EQ(printer.orientation, qz::PrintDevice::Landscape);
    ASSERT_EQ(printer.drawn.size(), 1u);
    EXPECT_EQ(printer.drawn[0], QRect(0, 0, 6600, 4125));
    EXPECT_EQ(printer.ends, 1);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PrintCommand, PrinterErrorSaysSoAndSendsNothing) {
    printer.failToStart = true;
    QPixmap Picture2;
    qz::PrintForegroundWindow(printer, Picture2, &window);
    EXPECT_EQ(printer.ends, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, kNoPrinter);
    EXPECT_EQ(messages.shown[0].style, platform::MsgOkOnly);
}

TEST_F(PrintCommand, WithoutPrintServer) {
    // Only this test talks to the printer services; the address is read at their first use.
    QTemporaryDir dir;
    setenv("CUPS_SERVER", (dir.path() + "/no-server.sock").toLocal8Bit().constData(), 1);
    qz::SystemPrinters printers;
    EXPECT_TRUE(printers.deviceNames().empty());

    const QString folder = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QPixmap Picture2;
    qz::PrinterChoice choice;
    {
        qz::QtPrintDevice device(qz::currentPrinterName(printers, choice));
        qz::PrintForegroundWindow(device, Picture2, &window);
        // A printer name that the server does not know fails the same way.
        qz::QtPrintDevice named("PDF");
        qz::PrintForegroundWindow(named, Picture2, &window);
    }
    QDir::setCurrent(folder);
    // No file is written in the printer's place.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // The selection dialog has nothing to list.
    prnselect d(printers, choice);
    EXPECT_EQ(d.prnName->count(), 0);

    ASSERT_EQ(messages.shown.size(), 3u);
    for (const auto& m : messages.shown) EXPECT_EQ(m.text, kNoPrinter);
    unsetenv("CUPS_SERVER");
}

}  // namespace
