#include "qt_services.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "string_table.h"
#include "window_order.h"

namespace platform {

namespace {

// The button of a finished box as the platform names it.
int answerOf(int button) {
    switch (button) {
    case QMessageBox::Yes: return MsgYes;
    case QMessageBox::No: return MsgNo;
    case QMessageBox::Cancel: return MsgCancel;
    default: return MsgOk;
    }
}

std::chrono::milliseconds unaskedKeyHold{1000};

// A box that came unasked takes no key typed for another window as it appeared: keys reach it
// only once it has shown for a while with none typed into it (as a browser holds a new dialog's
// buttons). A click into it is the operator's choice at once.
class KeysHeldAtFirst : public QObject {
public:
    explicit KeysHeldAtFirst(QWidget* box) : QObject(box) {
        box->installEventFilter(this);
        for (QWidget* part : box->findChildren<QWidget*>()) part->installEventFilter(this);
        since_.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: chosen_ = true; return false;
        case QEvent::KeyPress:
            if (chosen_ || since_.elapsed() >= unaskedKeyHold.count()) {
                chosen_ = true;
                return false;
            }
            since_.restart();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut: return !chosen_;
        default: return false;
        }
    }

private:
    QElapsedTimer since_;  // since it showed or a key was held back
    bool chosen_ = false;
};

}  // namespace

void QtMessageService::setUp(QMessageBox& box, const std::string& text, int style, const std::string& caption) const {
    // A message can carry a channel name or another stored text: never read as markup.
    box.setTextFormat(Qt::PlainText);
    // Waited for or not, nothing else of the program can be used until it is answered; the
    // window order keeps it over every window it blocks.
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(caption.empty() ? defaultCaption_ : QString::fromStdString(caption));
    switch (style & 0x70) {
    case MsgCritical: box.setIcon(QMessageBox::Critical); break;
    case MsgQuestion: box.setIcon(QMessageBox::Question); break;
    case MsgExclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (style & MsgButtonsMask) {
    case MsgYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MsgOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // One that comes unasked (from the poll, a timer, a resume) takes the keyboard from no window,
    // and the keys typed meanwhile are not its answer. One that answers the operator takes the
    // keys as any dialog does.
    if (!answeringTheOperator()) {
        openWithoutTakingTheKeyboard(box);
        new KeysHeldAtFirst(&box);
    }
    QApplication::beep();
}

void setUnaskedKeyHold(std::chrono::milliseconds hold) { unaskedKeyHold = hold; }

int QtMessageService::messageBox(const std::string& text, int style, const std::string& caption) {
    QMessageBox box;
    setUp(box, text, style, caption);
    return answerOf(box.exec());
}

void QtMessageService::openMessageBox(const std::string& text, int style, const std::string& caption,
                                      MsgAnswer onAnswer) {
    auto* box = new QMessageBox;
    setUp(*box, text, style, caption);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box, [onAnswer = std::move(onAnswer)](int button) {
        if (onAnswer) onAnswer(answerOf(button));
    });
    box->show();
}

// "Text (*.csv)|*.csv|All (*.*)|*.*" -> "Text (*.csv);;All (*.*)": Qt reads the patterns
// from the descriptions.
QString qtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2) {
        QString desc = parts[i];
        const QString pattern = i + 1 < parts.size() ? parts[i + 1] : QString();
        // Qt takes the patterns from the last parentheses, so add them unless they are there
        // ("*.dat(data file)" has parentheses that hold no pattern).
        const QString qtPatterns = QString(pattern).replace(';', ' ');
        if (!pattern.isEmpty() && !desc.endsWith("(" + qtPatterns + ")")) desc += " (" + qtPatterns + ")";
        out << desc;
    }
    return out.join(";;");
}

std::optional<std::string> QtMessageService::fileDialog(const FileDialogRequest& request) {
    const QString start = QDir(QString::fromStdString(request.folder)).filePath(QString::fromStdString(request.fileName));
    const QString title = QString::fromStdString(request.title);
    const QString filter = qtFileFilter(request.filter);
    QString chosen;
    if (request.save) {
        QFileDialog::Options options;
        if (!request.confirmOverwrite) options |= QFileDialog::DontConfirmOverwrite;
        chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), title, start, filter, nullptr, options);
    } else {
        chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, start, filter);
    }
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::uint32_t> QtMessageService::colorDialog(std::uint32_t initialBgr) {
    const QColor initial(initialBgr & 0xFF, (initialBgr >> 8) & 0xFF, (initialBgr >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(initial, QApplication::activeWindow());
    if (!c.isValid()) return std::nullopt;
    return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
           (static_cast<std::uint32_t>(c.blue()) << 16);
}

QString programFolderPath() {
    QString folder = qEnvironmentVariable("QZ510_HOME");
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(folder).absolutePath();
}

QString programFolder() {
    QString folder = programFolderPath();
    QDir().mkpath(folder);
    return folder;
}

namespace {

enum class TakeOver { Retry, Held, Failed };

// A lock that names no process was cut off while it was made (a power loss), or is being made this
// moment: a copy writes its process into the file just after making it. So it is taken over once
// last written 5 s ago or more, either way of the clock (one set back after the power loss dates it
// ahead). It is removed under the file's flock, which a running copy holds on its lock and Qt takes
// to remove a dead copy's, and only once the path is seen to name the very file judged: of starts
// at the same instant only one removes it, and none removes the lock another has just made.
// Retry: the file that stood there is gone, by this start or another.
TakeOver takeOverCutOffLock(const QString& path, int& error) {
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&error] {
        error = errno;
        return TakeOver::Failed;
    };
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? TakeOver::Retry : failed();
    const auto judge = [&] {
        // Judged by the file opened, whatever the path names by now. A young one is left alone,
        // its flock too, which its copy is about to take.
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0) return failed();
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const auto age = std::chrono::seconds(now.tv_sec - held.st_mtim.tv_sec) +
                         std::chrono::nanoseconds(now.tv_nsec - held.st_mtim.tv_nsec);
        if (std::chrono::abs(age) < std::chrono::seconds(5)) return TakeOver::Held;
        // Held by its running copy, or by another start taking it over now.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? TakeOver::Held : failed();
        // No one else removes the file now, but it may have been removed, and another made in its
        // place, since it was opened.
        if (::stat(name.constData(), &named) != 0) return errno == ENOENT ? TakeOver::Retry : failed();
        if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return TakeOver::Retry;
        // A written lock's first line is its process.
        char head[32];
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got < 0) return failed();
        QByteArray first(head, static_cast<int>(got));
        if (const auto end = first.indexOf('\n'); end >= 0) first.truncate(end);
        bool ok = false;
        if (first.toLongLong(&ok) > 0 && ok) return TakeOver::Held;
        return ::unlink(name.constData()) == 0 ? TakeOver::Retry : failed();
    };
    const TakeOver judged = judge();
    ::close(fd);  // lets go of the flock, after the removal
    return judged;
}

}  // namespace

SingleInstance::SingleInstance() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    // One lock per data folder, so that tests with folders of their own do not meet.
    QString key = QString::number(qHash(programFolderPath()), 16);
    path_ = QDir(dir).filePath("qz510-monitor-" + key + ".lock");
    lock_ = std::make_unique<QLockFile>(path_);
    // A lock is stale only once its process has gone: a copy may run for months. Qt removes such
    // a lock itself.
    lock_->setStaleLockTime(0);
    // A few rounds settle it unless copies keep starting and ending meanwhile.
    for (int round = 0; round < 5; ++round) {
        errno = 0;
        acquired_ = lock_->tryLock(0);
        // The lock file does not tell why it could not be made or written; the system still does.
        error_ = errno != 0 ? errno : EIO;
        if (acquired_ || lock_->error() != QLockFile::LockFailedError) return;
        switch (takeOverCutOffLock(path_, error_)) {
        case TakeOver::Held: anotherRuns_ = true; return;
        case TakeOver::Failed: return;
        case TakeOver::Retry: break;
        }
    }
    anotherRuns_ = true;
}

SingleInstance::~SingleInstance() = default;

bool openHelpFile(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void installQtTranslations() {
    if (!userLanguageIsJapanese()) return;
    auto* qt = new QTranslator(QCoreApplication::instance());
    // Without the translation package Qt's buttons stay English; the program's texts do not.
    if (qt->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
}

}  // namespace platform
