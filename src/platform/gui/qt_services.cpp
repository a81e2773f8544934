#include "qt_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

int QtMessageService::messageBox(const std::string& text, int style, const std::string& caption) {
    QMessageBox box;
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(caption));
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
    QApplication::beep();
    switch (box.exec()) {
    case QMessageBox::Yes: return MsgYes;
    case QMessageBox::No: return MsgNo;
    case QMessageBox::Cancel: return MsgCancel;
    default: return MsgOk;
    }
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

SingleInstance::SingleInstance() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    // One lock per data folder, so that tests with folders of their own do not meet.
    QString key = QString::number(qHash(programFolderPath()), 16);
    lock_ = std::make_unique<QLockFile>(QDir(dir).filePath("qz510-monitor-" + key + ".lock"));
    lock_->setStaleLockTime(0);
    acquired_ = lock_->tryLock(0);
}

SingleInstance::~SingleInstance() = default;

bool openHelpFile(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace platform
