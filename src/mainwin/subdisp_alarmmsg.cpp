#include "subdisp_alarmmsg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "program_strings.h"
#include "stored_text.h"
#include "window_order.h"
#include "window_places.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

}  // namespace

SubDisp_AlarmMsg::SubDisp_AlarmMsg(QWidget* parent) : QDialog(parent) {
    setObjectName("SubDisp_AlarmMsg");
    // Every way out (OK, close box, Escape) unloads this instance; nothing refers to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // It comes unasked: the keys go on going to the window the operator types into, and a
    // key never closes it unread. Its OK is clicked.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);

    // The text carries a channel name: a very long one is cut in the middle (whole in the
    // tool tip), so that the alarm kind at its end stays in sight.
    Label1 = new qz::StoredTextLabel(this, 64, Qt::ElideMiddle);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Command1 = new QPushButton(this);
    Command1->setObjectName("Command1");
    Command1->setDefault(true);
    Command1->setMinimumWidth(Command1->fontMetrics().horizontalAdvance(QChar('0')) * 12);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(24, 18, 24, 12);
    all->setSpacing(14);
    all->addWidget(Label1);
    all->addWidget(Command1, 0, Qt::AlignHCenter);
    // Grows with the text up to the label's room.
    all->setSizeConstraint(QLayout::SetFixedSize);
    Label1->setMinimumWidth(Label1->fontMetrics().horizontalAdvance(QChar('0')) * 32);

    Form_Load();
}

void SubDisp_AlarmMsg::Form_Load() {
    setWindowTitle(text(1));
    Command1->setText(text(900));
}

void SubDisp_AlarmMsg::showText(const QString& text) {
    Label1->setText(text);
    if (!isVisible()) placeAmongOthers();
    // The operator may be in a menu: it stays open.
    platform::showBesideOpenMenus(*this);
}

void SubDisp_AlarmMsg::placeAmongOthers() {
    layout()->activate();
    const QRect area = qz::screenArea(nullptr);
    const QMargins frame = qz::windowFrame(this);
    const QSize outer = size().grownBy(frame);
    // The first in the middle of the screen; each further one down and to the right by its title
    // bar and its text, in the first such place that no open one takes, so that every one can be
    // seen and read. Once that step reaches the screen's edge, the same steps start again a step
    // to the right, then to the left, and so on: never over an open one.
    QRect first(QPoint(), outer);
    first.moveCenter(area.center());
    const int step = frame.top() + Label1->geometry().bottom() + 4;
    std::vector<QPoint> taken;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<SubDisp_AlarmMsg*>(w)) taken.push_back(w->pos());
    // A window manager may put a window a little off the place asked for.
    const auto free = [&](QPoint at) {
        const auto near = [&](QPoint p) { return (p - at).manhattanLength() < step / 2; };
        return std::none_of(taken.begin(), taken.end(), near);
    };
    const auto fits = [&](QPoint at) { return area.contains(QRect(at, outer)); };
    const int columns = area.width() / step;
    for (int column = 0; column <= 2 * columns; ++column) {
        // 0, 1, -1, 2, -2, ...
        const int shift = column % 2 ? (column + 1) / 2 : -column / 2;
        for (int i = 0;; ++i) {
            const QPoint at = first.topLeft() + QPoint((i + shift) * step, i * step);
            if (at.y() + outer.height() > area.bottom() + 1) break;
            if (fits(at) && free(at)) return qz::moveOnto(this, at, area);
        }
    }
    // Every place is taken: a few pixels beside one, so that none lies exactly over another.
    QPoint at = first.topLeft();
    while (std::find(taken.begin(), taken.end(), at) != taken.end()) at += QPoint(3, 3);
    qz::moveOnto(this, at, area);
}

void SubDisp_AlarmMsg::Command1_Click() { close(); }
