#pragma once
// Platform services that need the window system: message boxes, the program's data folder,
// help files.

#include <QString>
#include <chrono>
#include <functional>
#include <utility>

#include "messagebox.h"

class QMessageBox;
class QWidget;

namespace platform {

// Message boxes as Qt dialogs, with the beep that goes with them. Every box is modal: the window
// order keeps it over every window of the program, also those that open after it. A box that
// answers the operator's own action takes the keys as any dialog; one that comes unasked takes
// the keyboard from no window, and keys once the operator goes to it. Meanwhile what is typed into
// a window it blocks edits the field there, or is refused with a beep; it opens off that field.
class QtMessageService : public MessageService {
public:
    // `defaultCaption`: the title of a message box that is given none.
    explicit QtMessageService(QString defaultCaption = QString()) : defaultCaption_(std::move(defaultCaption)) {}
    int messageBox(const std::string& text, int style, const std::string& caption) override;
    // Application modal as the waited-for box is, but shown without a loop of its own.
    void openMessageBox(const std::string& text, int style, const std::string& caption, MsgAnswer onAnswer) override;
    std::optional<std::string> fileDialog(const FileDialogRequest& request) override;
    std::optional<std::uint32_t> colorDialog(std::uint32_t initialBgr) override;

private:
    // Text, caption, icon and buttons of `style`, and the beep that goes with a box.
    void setUp(QMessageBox& box, const std::string& text, int style, const std::string& caption) const;
    QString defaultCaption_;
};

// How long a box that came unasked holds back the keys after it shows or after a key it held back
// (a second); tests set their own.
void setUnaskedKeyHold(std::chrono::milliseconds hold);

// How a key refused while a box that came unasked waits is heard (held back by the box, or typed
// into a window the box blocks and not one that edits the text there): the platform's beep, or
// what a test counts; none given: the beep.
void setRefusedKeyBeep(std::function<void()> beep);

// A file dialog filter ("description|pattern|...") as Qt's dialogs take it.
QString qtFileFilter(const std::string& filter);

// The program's folder: $QZ510_HOME, else the per-user data location. Made when missing.
QString programFolder();
QString programFolderPath();  // the same, not made

// Opens a help file with the desktop's handler; false when that failed.
bool openHelpFile(const QString& path);

// Qt's own texts (message box buttons, file and colour dialogs) in the program's language.
// Call once the application object exists.
void installQtTranslations();

}  // namespace platform
