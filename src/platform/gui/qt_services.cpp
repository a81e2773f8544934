#include "qt_services.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <optional>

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

// A box that came unasked takes no key typed for another window: only keys typed into it once the
// operator has gone to it answer it, and those only once it has shown and had the keyboard for a
// while with none typed into it (as a browser holds a new dialog's buttons). A click into it is the
// operator's choice at once.
class KeysHeldAtFirst : public QObject {
public:
    explicit KeysHeldAtFirst(QWidget* box) : QObject(box), box_(box) {
        box->installEventFilter(this);
        for (QWidget* part : box->findChildren<QWidget*>()) part->installEventFilter(this);
        since_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            // Its native window exists now; the window manager shows it later, after a while when
            // the program is busy.
            if (watched == box_ && box_->windowHandle()) box_->windowHandle()->installEventFilter(this);
            return false;
        case QEvent::Expose:
            if (!exposed_ && box_->windowHandle() && box_->windowHandle()->isExposed()) {
                exposed_ = true;
                since_.restart();
            }
            return false;
        case QEvent::WindowActivate:
            if (watched == box_) since_.restart();
            return false;
        case QEvent::MouseButtonPress: chosen_ = true; return false;
        case QEvent::KeyPress:
            // A key typed into a window the box blocks reaches it too: never its answer.
            if (!typedIntoTheBox(event)) return true;
            if (chosen_ || heldFor(static_cast<const QKeyEvent&>(*event)) >= unaskedKeyHold) {
                chosen_ = true;
                return false;
            }
            since_.restart();
            if (event->spontaneous()) lastHeld_ = static_cast<const QKeyEvent*>(event)->timestamp();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut: return !chosen_ || !typedIntoTheBox(event);
        default: return false;
        }
    }

private:
    // How long the box had shown and had the keyboard, with no key held back, when `key` was typed:
    // on the X server's clock for a key typed there (the program may see the key, the showing and
    // the keyboard's coming only together, when it was busy), else as the program saw them come.
    std::chrono::milliseconds heldFor(const QKeyEvent& key) const {
        const std::chrono::milliseconds elapsed(since_.elapsed());
        if (!key.spontaneous()) return elapsed;
        const auto shown = keyTimeSinceShown(*box_, key.timestamp());
        if (!shown) return elapsed;
        if (!lastHeld_) return *shown;
        const auto sinceHeld = static_cast<std::int32_t>(static_cast<std::uint32_t>(key.timestamp()) - static_cast<std::uint32_t>(*lastHeld_));
        return std::min(*shown, std::chrono::milliseconds(std::max<std::int32_t>(sinceHeld, 0)));
    }

    // A key the program or a test sends itself was typed nowhere.
    bool typedIntoTheBox(const QEvent* event) const {
        const bool sent = (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && !event->spontaneous();
        return sent || keyTypedInto(*box_);
    }

    QWidget* box_;
    QElapsedTimer since_;  // since it showed, got the keyboard, or a key was held back
    std::optional<unsigned long> lastHeld_;  // the server's time of the last key held back
    bool exposed_ = false;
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
