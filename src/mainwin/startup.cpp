#include "startup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>

#include <pwd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "csv_field.h"
#include "events.h"
#include "maindisp.h"
#include "messagebox.h"
#include "opening_screen.h"
#include "program_strings.h"
#include "qt_services.h"
#include "settings_transfer.h"
#include "termination.h"
#include "whole_file.h"
#include "window_order.h"

namespace {

// Every step goes on after a failure of the one before.
template <typename F>
void step(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

// Makes the folder `path` unless an entry of that name exists.
void makeFolder(const QString& path) { qz::makeFolder(QFile::encodeName(path).toStdString()); }

// A walk of setting values that SIGTERM ended in the run before: told over the main window once it
// opens, from the event loop, and forgotten once answered. Answered by nobody (this run ended
// too), it is told at the next start again.
void tellStoppedWalk(MainDisp& w) {
    const std::string note = qz::stoppedWalkNote();
    if (note.empty()) return;
    QObject::connect(
        &w, &MainDisp::opened, &w,
        [note] {
            platform::msgBox(platform::ResText(1068) + "\n" + note, platform::MsgOkOnly | platform::MsgExclamation,
                             std::string());
            if (!platform::terminationAsked()) qz::forgetStoppedWalkNote();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// The user's name, or the number where the system knows no name for it.
std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

QString historyFileName(const QDateTime& when) {
    return QString("His_%1_%2_%3_%4_%5.txt")
        .arg(when.date().year())
        .arg(when.date().month())
        .arg(when.date().day())
        .arg(when.time().hour())
        .arg(when.time().minute());
}

std::string historyFileHead(const QDate& today) {
    const QString date = QLocale::system().toString(today, QLocale::ShortFormat);
    const QString head = "\"QZx-510(RMX-510) Alarm history\",\"    Data  : \"," +
                         QString::fromStdString(qz::quoted(date.toStdString())) + "\r\n"
                         "\"Time\",\"Channel\",\"Contain\"\r\n";
    return head.toUtf8().toStdString();
}

void arrangeScreenshot(MainDisp& window, const QString& path, bool exitAfter, int delayMs) {
    QObject::connect(&window, &MainDisp::opened, &window, [&window, path, exitAfter, delayMs] {
        QTimer::singleShot(delayMs, &window, [&window, path, exitAfter] {
            window.grab().save(path);
            std::printf("Screenshot of the main window: %s\n", qPrintable(QDir(path).absolutePath()));
            std::fflush(stdout);
            if (exitAfter) {
                window.closeLine();
                QApplication::exit(0);
            }
        });
    });
}

namespace {

// What the end by SIGTERM stores: the window once it holds the operator's settings.
struct TerminationStore {
    QPointer<MainDisp> window;
    bool stored = false;
} atTermination;

}  // namespace

void endOnTerminationSignal() {
    if (!platform::catchTermination()) return;
    auto* notifier = new QSocketNotifier(platform::terminationFd(), QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        // The pipe stays readable, so that every wait on the line wakes: one activation is all.
        notifier->setEnabled(false);
        storeAfterTermination();
        // The timers stop at once; the port closes after the loop, so that a tick under way
        // does not meet a closed line. Every event loop ends, a dialog's too.
        if (atTermination.window) atTermination.window->stopTimers();
        QApplication::exit(0);
    });
}

void storeOnTermination(MainDisp& window) {
    atTermination = {&window, false};
}

void storeAfterTermination() {
    if (!platform::terminationAsked() || !atTermination.window || atTermination.stored) return;
    atTermination.stored = true;
    atTermination.window->saveOnExit();
}

void ignoreFileSizeSignal() {
    // Under a file-size limit the write that passes it fails (EFBIG) and is told as on a full
    // disk, instead of the limit's signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

void setUpApplication() {
    QCoreApplication::setApplicationName("ZRQ-QZ001M_D120");
    QCoreApplication::setOrganizationName("VALMOR KORDANE");
    platform::installQtTranslations();
    platform::installWindowOrder();
}

Program Main() {
    Program p;
    p.instance = std::make_unique<platform::SingleInstance>();
    if (p.instance->anotherRuns()) {
        platform::msgBox(platform::ResText(56), platform::MsgOkOnly | platform::MsgCritical, "ZRQ-QZ001M");
        QApplication::beep();
        p.refused = true;
        return p;
    }
    if (!p.instance->acquired()) {
        // Not another copy: the program cannot tell whether one runs, so it does not start.
        std::string told = platform::ResText(1052) + "\n" + QDir::toNativeSeparators(p.instance->path()).toStdString() +
                           "\n" + std::strerror(p.instance->error());
        // A file another user left there, which this one may not remove.
        if (const auto owner = p.instance->owner()) told += "\n" + platform::ResText(1058) + " " + userName(*owner);
        platform::msgBox(told, platform::MsgOkOnly | platform::MsgCritical, "ZRQ-QZ001M");
        p.refused = true;
        p.exitStatus = 1;
        return p;
    }
    // After SIGTERM the start goes no further, at each step.
    const auto ended = [] { return platform::terminationAsked(); };
    if (ended()) return p;
    p.state = std::make_unique<qz::ProgramState>();
    qz::ProgramState& s = *p.state;
    s.SetItemNo = 10;
    auto* w = new MainDisp(s);
    p.window = w;
    step([&] {
        w->Option1[0]->setChecked(true);
        w->Option1_Click(0);
    });
    step([&] {
        w->Option2[0]->setChecked(true);
        w->Option2_Click(0);
    });
    s.HistoryRow = 1;
    s.CommDlgShown = false;

    const QString folder = w->ProgramFolder;
    QDir::setCurrent(folder);
    const QDateTime start = QDateTime::currentDateTime();
    const QString yyyy = QString::number(start.date().year());
    const QString mm = QString("%1").arg(start.date().month(), 2, 10, QChar('0'));
    for (const QString& sub : {QString("Logging"), "Logging/" + yyyy, "Logging/" + yyyy + "/" + mm, QString("History")})
        makeFolder(QDir(folder).filePath(sub));
    s.HistoryFile = QDir(folder).filePath("History/" + historyFileName(start)).toStdString();
    w->link->History_Start(historyFileHead(start.date()));
    makeFolder(QDir(folder).filePath("Setdata"));
    // What saves cut off by a kill or a power loss left behind, before anything is saved.
    for (const QString& where : {folder, QDir(folder).filePath("Setdata")})
        qz::removeLeftovers(QFile::encodeName(where).toStdString(), {}, true);
    for (int i = 0; i < 47; ++i) s.DefaultText[i] = platform::ResText(810 + i);

    w->openingScreen = new OpuningDisp;
    w->openingScreen->show();
    w->openingScreen->repaint();
    platform::processPendingEvents();

    if (ended()) return p;
    step([&] { w->regRead(); });
    step([&] { tellStoppedWalk(*w); });
    storeOnTermination(*w);
    if (ended()) return p;
    step([&] { w->system_init(); });
    if (ended()) return p;
    step([&] { w->communicate(); });
    return p;
}
