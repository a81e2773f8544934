#include "qt_services.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTranslator>
#include <QPointer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "string_table.h"
#include "window_order.h"
#include "window_places.h"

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
std::function<void()> refusedKeyBeep;

// Marks a box that came unasked.
constexpr const char* kUnasked = "qz_cameUnasked";

void refuseKey() {
    if (refusedKeyBeep)
        refusedKeyBeep();
    else
        QApplication::beep();
}

bool framedWindow(const QWidget& w) { return w.windowType() == Qt::Window || w.windowType() == Qt::Dialog; }

// The field of each window of the program, other than `box`, where what is typed there goes: the
// operator reads it as it grows.
std::vector<QRect> fieldsTypedInto(const QWidget& box) {
    std::vector<QRect> fields;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &box || !framedWindow(*w) || !w->isVisible() || w->isMinimized()) continue;
        if (auto* field = qobject_cast<QLineEdit*>(w->focusWidget()); field && field->isVisible())
            fields.emplace_back(field->mapToGlobal(QPoint(0, 0)), field->size());
    }
    return fields;
}

// A modifier pressed alone types nothing.
bool typesNothing(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch: return true;
    default: return false;
    }
}

// A key that only edits the text of a field (a character, Backspace, Delete, a move along it), not
// one that acts: Return confirms, Escape closes, Tab leaves, Ctrl and Alt reach commands and menus.
bool editsText(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: break;
    }
    const QString text = key.text();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

xcb_connection_t* xConnection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Qt hands a key typed into a window of the program to the window it last took for the one with
// the keyboard, and drops it where a box blocks that window. It takes a box that came unasked for
// that window only once it has tried to activate the box for itself, at some moment after the
// box showed: a key typed into the window the operator works in before then is lost. Each such
// key goes back to the program behind a notice that the box is active (the one a window manager
// sends, here to the program alone: the keyboard stays where it is), so that Qt hands every one to
// the box, which hands it on.
class KeysIntoBlockedWindows : public QObject, public QAbstractNativeEventFilter {
public:
    explicit KeysIntoBlockedWindows(QObject* parent) : QObject(parent) { qApp->installNativeEventFilter(this); }
    ~KeysIntoBlockedWindows() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // One sent back (0x80 set) goes on to Qt; a release is nothing typed.
        if (e->response_type != XCB_KEY_PRESS) return false;
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->property(kUnasked).toBool() || !box->testAttribute(Qt::WA_WState_Created)) return false;
        const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(e);
        const auto boxId = static_cast<xcb_window_t>(box->internalWinId());
        if (key.event == boxId || !ofTheProgram(key.event)) return false;
        xcb_connection_t* c = xConnection();
        if (!c) return false;
        if (activeAtom_ == XCB_NONE) {
            const char name[] = "_NET_ACTIVE_WINDOW";
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
            activeAtom_ = r ? r->atom : xcb_atom_t(XCB_NONE);
            std::free(r);
            if (activeAtom_ == XCB_NONE) return false;
        }
        xcb_client_message_event_t active{};
        active.response_type = XCB_CLIENT_MESSAGE;
        active.format = 32;
        active.window = boxId;
        active.type = activeAtom_;
        active.data.data32[0] = 1;  // from an application
        active.data.data32[1] = key.time;
        // An event sent with no mask goes to the program that made the window, and to it alone.
        char buffer[32] = {};
        std::memcpy(buffer, &active, sizeof active);
        xcb_send_event(c, 0, boxId, XCB_EVENT_MASK_NO_EVENT, buffer);
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, &key, sizeof key);
        xcb_send_event(c, 0, key.event, XCB_EVENT_MASK_NO_EVENT, buffer);
        xcb_flush(c);
        return true;
    }

private:
    static bool ofTheProgram(xcb_window_t id) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (framedWindow(*w) && w->testAttribute(Qt::WA_WState_Created) && static_cast<xcb_window_t>(w->internalWinId()) == id)
                return true;
        return false;
    }
    xcb_atom_t activeAtom_ = XCB_NONE;
};

void watchKeysIntoBlockedWindows() {
    static QPointer<KeysIntoBlockedWindows> watching;
    if (!watching && qApp && xConnection()) watching = new KeysIntoBlockedWindows(qApp);
}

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
            // Placed by now over the window the operator was in: moved off what is typed there.
            if (box_->windowHandle() && watched == box_->windowHandle()) clearOfTheFields();
            return false;
        case QEvent::Expose:
            if (!exposed_ && box_->windowHandle() && box_->windowHandle()->isExposed()) {
                exposed_ = true;
                since_.restart();
                clearOfTheFields();  // by the frame it has now
            }
            return false;
        case QEvent::WindowActivate:
            if (watched == box_) since_.restart();
            return false;
        case QEvent::MouseButtonPress: chosen_ = true; return false;
        case QEvent::KeyPress:
            // A key typed into a window the box blocks reaches it too: never its answer.
            if (!typedIntoTheBox(event)) {
                handOn(static_cast<const QKeyEvent&>(*event));
                return true;
            }
            if (chosen_ || heldFor(static_cast<const QKeyEvent&>(*event)) >= unaskedKeyHold) {
                chosen_ = true;
                return false;
            }
            since_.restart();
            if (event->spontaneous()) lastHeld_ = static_cast<const QKeyEvent*>(event)->timestamp();
            if (!typesNothing(static_cast<const QKeyEvent&>(*event))) refuseKey();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut: return !chosen_ || !typedIntoTheBox(event);
        default: return false;
        }
    }

private:
    // A key typed into a window the box blocks: one that edits the text of the field there goes on
    // to it, as if no box waited; any other is refused, and heard.
    void handOn(const QKeyEvent& key) const {
        if (typesNothing(key)) return;
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != box_ && framedWindow(*w) && w->isVisible() && w->testAttribute(Qt::WA_WState_Created) && keyTypedInto(*w))
                window = w;
        auto* field = window ? qobject_cast<QLineEdit*>(window->focusWidget()) : nullptr;
        if (field && field->isVisible() && field->isEnabled() && editsText(key)) {
            QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                           key.nativeModifiers(), key.text(), key.isAutoRepeat(), key.count());
            QCoreApplication::sendEvent(field, &copy);
            if (copy.isAccepted()) return;
        }
        refuseKey();
    }

    void clearOfTheFields() const {
        if (const std::vector<QRect> fields = fieldsTypedInto(*box_); !fields.empty())
            qz::moveClearOf(box_, fields, qz::screenArea(box_));
    }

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
        box.setProperty(kUnasked, true);
        new KeysHeldAtFirst(&box);
        watchKeysIntoBlockedWindows();
    }
    QApplication::beep();
}

void setUnaskedKeyHold(std::chrono::milliseconds hold) { unaskedKeyHold = hold; }

void setRefusedKeyBeep(std::function<void()> beep) { refusedKeyBeep = std::move(beep); }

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
