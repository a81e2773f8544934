/*
 * Keeps a window in place while a click walks: closing is ignored while any Walking guard lives,
 * and each guard disables its widgets until it ends.
 */
#include "walk_window.h"

#include <QCloseEvent>

WalkWindow::WalkWindow(QWidget* parent) : QWidget(parent, Qt::Window) { setAttribute(Qt::WA_DeleteOnClose); }

void WalkWindow::closeEvent(QCloseEvent* event) {
    if (walking()) event->ignore();
    else QWidget::closeEvent(event);
}

WalkWindow::Walking::Walking(WalkWindow& window, std::initializer_list<QWidget*> locked) : window_(window) {
    ++window_.walking_;
    for (QWidget* w : locked) {
        locked_.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
}

WalkWindow::Walking::~Walking() {
    // Restoring in reverse means a widget listed twice ends in its state from before the guard.
    for (auto it = locked_.rbegin(); it != locked_.rend(); ++it) it->first->setEnabled(it->second);
    --window_.walking_;
}
