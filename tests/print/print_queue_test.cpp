// The real print path: the main window's print command on a print server's PDF queue. Run
// through scripts/print-server.sh, which starts the server and names it in the environment.
// The document sent and the sheet printed must show the window where the fit puts it; a job
// that the queue does not take must be reported, not printed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "maindisp.h"
#include "prnselect.h"
#include "recording_messages.h"

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

// Output of a tool; fails the test when it does not end well within the time.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

struct PdfInfo {
    int pages = 0;
    double width = 0, height = 0;
};

PdfInfo pdfInfo(const QString& file) {
    const QString out = run("pdfinfo", {file});
    PdfInfo info;
    auto pages = QRegularExpression(R"(^Pages:\s+(\d+))", QRegularExpression::MultilineOption).match(out);
    auto size =
        QRegularExpression(R"(^Page size:\s+([\d.]+) x ([\d.]+))", QRegularExpression::MultilineOption).match(out);
    if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
    if (size.hasMatch()) {
        info.width = size.captured(1).toDouble();
        info.height = size.captured(2).toDouble();
    }
    return info;
}

// The numbers of the queue's jobs, finished or not.
QSet<QString> jobsOf(const QString& queue) {
    const QString out = run("lpstat", {"-W", "all", "-o", queue});
    QSet<QString> ids;
    for (auto it = QRegularExpression(QRegularExpression::escape(queue) + R"(-(\d+)\s)").globalMatch(out);
         it.hasNext();)
        ids << it.next().captured(1);
    return ids;
}

// The first page of a PDF at one dot per point.
QImage renderPage(const QString& pdf, const QString& stem) {
    run("pdftoppm", {"-r", "72", "-singlefile", "-png", pdf, stem});
    return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
}

// The page as the fit rule makes it, at one dot per point: the window as large as the printable
// area allows, undistorted, from the area's top-left corner; white elsewhere.
QImage expectedPage(const QImage& window, const QSize& page, const QRectF& area) {
    QImage image(page, QImage::Format_RGB32);
    image.fill(Qt::white);
    const double scale = std::min(area.width() / window.width(), area.height() / window.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(area.topLeft(), QSizeF(window.width() * scale, window.height() * scale)), window);
    return image;
}

// How far apart the contents of two pages of one size are: the mean colours of the cells of a
// grid are compared, and the largest channel difference of each cell averaged over the page
// (0..255). Fine print blurs within a cell; a blank page, another window or another scale
// changes many cells.
double cellDistance(const QImage& a, const QImage& b) {
    constexpr int kCell = 20;
    if (a.size() != b.size()) return 255;
    double total = 0;
    int cells = 0;
    for (int top = 0; top < a.height(); top += kCell)
        for (int left = 0; left < a.width(); left += kCell, ++cells) {
            double sum[2][3] = {};
            int n = 0;
            for (int y = top; y < std::min(top + kCell, a.height()); ++y)
                for (int x = left; x < std::min(left + kCell, a.width()); ++x, ++n) {
                    const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
                    sum[0][0] += qRed(pa), sum[0][1] += qGreen(pa), sum[0][2] += qBlue(pa);
                    sum[1][0] += qRed(pb), sum[1][1] += qGreen(pb), sum[1][2] += qBlue(pb);
                }
            double worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sum[0][c] - sum[1][c]) / n);
            total += worst;
        }
    return total / cells;
}
// The print path's resampling comes to about 1; a blank page to 14, a picture smaller by 3 % to 6.
constexpr double kSameContent = 3;

// Where the page has anything on it: the rectangle around every dot that is not white.
QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::min({qRed(p), qGreen(p), qBlue(p)}) < 245) bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// The page shows the expected one: same size and orientation, its contents in the same place
// (to a dot or two of resampling; a millimetre is about three dots) and alike.
void expectSamePage(const QImage& page, const QImage& expected) {
    ASSERT_EQ(page.size(), expected.size()) << "another page size or orientation";
    const QRect at = inkBounds(page), want = inkBounds(expected);
    const int off = std::max({std::abs(at.left() - want.left()), std::abs(at.top() - want.top()),
                              std::abs(at.right() - want.right()), std::abs(at.bottom() - want.bottom())});
    const auto text = [](const QRect& r) {
        return QString("(%1,%2)-(%3,%4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom()).toStdString();
    };
    EXPECT_LE(off, 2) << "contents at " << text(at) << ", expected at " << text(want);
    EXPECT_LT(cellDistance(page, expected), kSameContent);
}

class PrintQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("CUPS_SERVER").isEmpty() || env("QZ_PRINT_QUEUE").isEmpty())
            GTEST_SKIP() << "no print server: run through scripts/print-server.sh";
        queue = env("QZ_PRINT_QUEUE");
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        for (const char* v : {"QZ510_HOME", "XDG_CONFIG_HOME"}) unsetenv(v);
    }
    // Waits until the queue has no job left to do.
    void waitForIdleQueue() {
        QElapsedTimer t;
        t.start();
        while (!run("lpstat", {"-o", queue}).trimmed().isEmpty() && t.elapsed() < 90000) QThread::msleep(200);
        ASSERT_TRUE(run("lpstat", {"-o", queue}).trimmed().isEmpty()) << "the job did not finish";
    }
    QString queue;
    QTemporaryDir dir;
    testsupport::RecordingMessages messages;
};

TEST_F(PrintQueueTest, MainWindowOnThePdfQueue) {
    qz::ProgramState s;
    MainDisp w(s);
    w.resize(1000, 640);
    w.show();
    QCoreApplication::processEvents();

    // The selection lists the server's queue and preselects it, the server's default.
    {
        prnselect d(qz::SystemPrinters(), w.printerChoice);
        ASSERT_GE(d.prnName->findText(queue, Qt::MatchExactly | Qt::MatchCaseSensitive), 0);
        EXPECT_EQ(d.prnName->currentText(), queue);
    }

    // A name the server does not know, even one that differs only in case, prints nothing: not
    // on the default queue, not into a file.
    {
        qz::QtPrintDevice unknown(queue.toLower());
        QPixmap picture;
        qz::PrintForegroundWindow(unknown, picture, &w);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "No printer is presently connected.");
        messages.shown.clear();
    }

    const QSet<QString> before = jobsOf(queue);
    w.mnuFilePrint->trigger();
    // Offscreen the window renders itself, without the frame.
    const QImage window = w.grab().toImage();
    for (const auto& m : messages.shown) ADD_FAILURE() << "message: " << m.text;
    EXPECT_EQ(w.Picture2.size(), w.size());

    // One job, and it leaves the queue.
    waitForIdleQueue();
    const QStringList jobs = (jobsOf(queue) - before).values();
    ASSERT_EQ(jobs.size(), 1);
    const QString job = jobs.front();

    QFile log(env("QZ_PRINT_ERROR_LOG"));
    if (log.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromLocal8Bit(log.readAll());
        EXPECT_FALSE(text.contains(QRegularExpression(R"(^E .*\[Job )", QRegularExpression::MultilineOption)))
            << text.toStdString();
    }

    // The page the fit rule makes of the window: landscape, as the window is wider than tall.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    printer.setPageOrientation(QPageLayout::Landscape);
    const QRectF page = printer.pageLayout().fullRectPoints();
    const QImage expected = expectedPage(window, page.size().toSize(), printer.pageLayout().paintRectPoints());
    // The window is not so plain that a blank page would pass for it.
    QImage blank(expected.size(), QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_GT(cellDistance(expected, blank), 3 * kSameContent);

    // What the program sent: that page, alone.
    const QString sent = env("QZ_PRINT_SPOOL") + "/d" + job.rightJustified(5, '0') + "-001";
    ASSERT_TRUE(QFile::exists(sent)) << sent.toStdString();
    EXPECT_EQ(pdfInfo(sent).pages, 1);
    {
        SCOPED_TRACE("the document sent");
        expectSamePage(renderPage(sent, dir.path() + "/sent"), expected);
    }

    // What the queue printed: the same page, turned onto its portrait sheet (which way round
    // is the queue's affair).
    const QStringList printed = QDir(env("QZ_PRINT_OUT")).entryList({"*-job_" + job + ".pdf"}, QDir::Files);
    ASSERT_EQ(printed.size(), 1) << "no printed file for job " << job.toStdString();
    const QString pdf = env("QZ_PRINT_OUT") + "/" + printed.front();
    EXPECT_EQ(pdfInfo(pdf).pages, 1);
    const QImage sheet = renderPage(pdf, dir.path() + "/printed");
    const QImage right = sheet.transformed(QTransform().rotate(90));
    const QImage left = sheet.transformed(QTransform().rotate(-90));
    {
        SCOPED_TRACE("the sheet printed");
        expectSamePage(cellDistance(right, expected) < cellDistance(left, expected) ? right : left, expected);
    }

    // To look at the pages: QZ_PRINT_KEEP names a folder that receives them.
    if (const QString keep = env("QZ_PRINT_KEEP"); !keep.isEmpty()) {
        for (const char* name : {"sent.pdf", "printed.pdf", "expected.png"}) QFile::remove(keep + "/" + QLatin1String(name));
        QFile::copy(sent, keep + "/sent.pdf");
        QFile::copy(pdf, keep + "/printed.pdf");
        expected.save(keep + "/expected.png");
    }
    QFile::remove(pdf);
}

// A queue set to refuse jobs creates none: the command says so. A stopped queue takes the job
// and keeps it until it is started again: that is no failure.
TEST_F(PrintQueueTest, JobTheQueueDoesNotTake) {
    qz::ProgramState s;
    MainDisp w(s);
    w.resize(600, 400);
    w.show();
    QCoreApplication::processEvents();

    struct Case {
        const char* name;
        const char* set;
        const char* reset;
        bool refused;
    } cases[] = {
        {"refusing jobs", "cupsreject", "cupsaccept", true},
        {"stopped", "cupsdisable", "cupsenable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        const QSet<QString> before = jobsOf(queue);
        run(c.set, {queue});
        w.mnuFilePrint->trigger();
        const QStringList jobs = (jobsOf(queue) - before).values();
        // A held job goes before the queue starts again, so that nothing is printed.
        for (const QString& job : jobs) run("cancel", {queue + "-" + job});
        run(c.reset, {queue});

        if (c.refused) {
            EXPECT_TRUE(jobs.isEmpty()) << jobs.join(' ').toStdString();
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, "No printer is presently connected.");
            EXPECT_EQ(messages.shown[0].style, platform::MsgOkOnly);
        } else {
            EXPECT_EQ(jobs.size(), 1);
            for (const auto& m : messages.shown) ADD_FAILURE() << "message: " << m.text;
        }
    }
    waitForIdleQueue();
}

}  // namespace
