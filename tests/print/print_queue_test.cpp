// The real print path: the main window's print command on a print server's PDF queue. Run
// through scripts/print-server.sh, which starts the server and names it in the environment;
// the produced PDF must hold one page in the job's orientation that is not blank.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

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

class PrintQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("CUPS_SERVER").isEmpty() || env("QZ_PRINT_QUEUE").isEmpty())
            GTEST_SKIP() << "no print server: run through scripts/print-server.sh";
        ASSERT_TRUE(dir.isValid());
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        for (const char* v : {"QZ510_HOME", "XDG_CONFIG_HOME"}) unsetenv(v);
    }
    QTemporaryDir dir;
    testsupport::RecordingMessages messages;
};

TEST_F(PrintQueueTest, MainWindowOnThePdfQueue) {
    const QString queue = env("QZ_PRINT_QUEUE");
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

    w.mnuFilePrint->trigger();
    for (const auto& m : messages.shown) ADD_FAILURE() << "message: " << m.text;
    // Offscreen the window renders itself, without the frame.
    EXPECT_EQ(w.Picture2.size(), w.size());

    // The job leaves the queue.
    QElapsedTimer t;
    t.start();
    while (!run("lpstat", {"-o", queue}).trimmed().isEmpty() && t.elapsed() < 90000) QThread::msleep(200);
    ASSERT_TRUE(run("lpstat", {"-o", queue}).trimmed().isEmpty()) << "the job did not finish";
    const QString done = run("lpstat", {"-W", "completed", "-o", queue});
    const auto ids = QRegularExpression(queue + R"(-(\d+)\s)").globalMatch(done);
    QStringList jobs;
    for (auto it = ids; it.hasNext();) jobs << it.next().captured(1);
    ASSERT_EQ(jobs.size(), 1) << done.toStdString();
    const QString job = jobs.front();

    QFile log(env("QZ_PRINT_ERROR_LOG"));
    if (log.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromLocal8Bit(log.readAll());
        EXPECT_FALSE(text.contains(QRegularExpression(R"(^E .*\[Job )", QRegularExpression::MultilineOption)))
            << text.toStdString();
    }

    // What the program sent: one landscape page, as the window is wider than tall.
    const QString sent = env("QZ_PRINT_SPOOL") + "/d" + job.rightJustified(5, '0') + "-001";
    ASSERT_TRUE(QFile::exists(sent)) << sent.toStdString();
    const PdfInfo job_page = pdfInfo(sent);
    EXPECT_EQ(job_page.pages, 1);
    EXPECT_GT(job_page.width, job_page.height) << "not landscape";

    // What the queue printed: one page with the window on it.
    const QStringList printed = QDir(env("QZ_PRINT_OUT")).entryList({"*-job_" + job + ".pdf"}, QDir::Files);
    ASSERT_EQ(printed.size(), 1) << "no printed file for job " << job.toStdString();
    const QString pdf = env("QZ_PRINT_OUT") + "/" + printed.front();
    const PdfInfo page = pdfInfo(pdf);
    EXPECT_EQ(page.pages, 1);
    EXPECT_GT(page.width * page.height, 0);

    const QString png = dir.path() + "/page";
    run("pdftoppm", {"-r", "30", "-singlefile", "-png", pdf, png});
    QImage image(png + ".png");
    ASSERT_FALSE(image.isNull());
    long long ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 230) ++ink;
    EXPECT_GT(ink, static_cast<long long>(image.width()) * image.height() / 10) << "the page is blank";
    // To look at the page: QZ_PRINT_KEEP names a folder that receives the printed PDF.
    if (const QString keep = env("QZ_PRINT_KEEP"); !keep.isEmpty()) {
        QFile::remove(keep + "/printed.pdf");
        QFile::copy(pdf, keep + "/printed.pdf");
    }
    QFile::remove(pdf);
}

}  // namespace
