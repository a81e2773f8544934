#include "subdisp_alarmmsg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "program_strings.h"
#include "stored_text.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

}  // namespace

SubDisp_AlarmMsg::SubDisp_AlarmMsg(QWidget* parent) : QDialog(parent) {
    setObjectName("SubDisp_AlarmMsg");
    // Every way out (OK, close box, Escape) unloads this instance; nothing refers to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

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
    show();
}

void SubDisp_AlarmMsg::Command1_Click() { close(); }
