/*
 * Makes a Cancel key press that reaches the window itself click its Exit button; the filter is
 * parented to the window, so it is deleted with it.
 */
#include "exit_on_escape.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Sees the keys that reach the window itself: those its focused widget left unused.
class EscapeFilter : public QObject {
public:
    EscapeFilter(QWidget* window, QAbstractButton* exit) : QObject(window), window_(window), exit_(exit) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Cancel)) return false;
        // Exit's own click path runs; returning true keeps the key from the window.
        exit_->click();
        return true;
    }

private:
    QWidget* window_;
    QAbstractButton* exit_;
};

}  // namespace

void exitOnEscape(QWidget* window, QAbstractButton* exit) {
    window->installEventFilter(new EscapeFilter(window, exit));
}
