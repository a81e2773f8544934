#pragma once
// A message opened as the poll opens one: from the event loop, after what the loop took before it
// (a key of the operator's handled just before is over by then, as it is for a timer of the poll).

#include <QCoreApplication>
#include <QMetaObject>
#include <string>

#include "messagebox.h"

namespace testsupport {

inline void openAsThePollDoes(const std::string& text, int style, platform::MsgAnswer onAnswer = {}) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [=] { platform::openMsgBox(text, style, std::string(), onAnswer); }, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
}

}  // namespace testsupport
