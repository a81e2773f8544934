#pragma once
// Driving a ten-key dialog as the operator does: its buttons by caption, keys typed into its
// entry box.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <string>

#include "ten_key_dialog.h"

namespace testsupport {

inline QPushButton* buttonOf(QWidget* d, const QString& caption) {
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    ADD_FAILURE() << "no button " << caption.toStdString();
    return nullptr;
}

// Space-separated: a button's caption clicks it; "k" and a character types that character
// into the entry box; "kBack" and "kEnter" type those keys.
inline void pressKeys(QPointer<TenKeyDialog> d, const std::string& keys) {
    auto type = [&](int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(d->Disp_setdata, &press);
    };
    for (const QString& token : QString::fromStdString(keys).split(' ', Qt::SkipEmptyParts)) {
        if (!d) return ADD_FAILURE() << "dialog gone before " << token.toStdString();
        if (token == "kBack")
            type(Qt::Key_Backspace, "\b");
        else if (token == "kEnter")
            type(Qt::Key_Return, "\r");
        else if (token.size() == 2 && token[0] == 'k')
            type(token[1].toUpper().unicode(), token.mid(1));
        else if (QPushButton* b = buttonOf(d, token))
            b->click();
    }
}

}  // namespace testsupport
