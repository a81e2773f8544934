#include "subdisp_comm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

#include "controller_link.h"
#include "messagebox.h"
#include "program_strings.h"
#include "stored_text.h"
#include "settings_store.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

constexpr int kDefaultTimeCount = 2;  // 200 ms

void save(const std::string& key, const QString& value) {
    platform::SaveSetting(platform::kSection, key, value.toStdString());
}

}  // namespace

SubDisp_comm::SubDisp_comm(qz::ProgramState& state, QWidget* parent)
    : QDialog(parent), endProgram([] { std::exit(0); }), s(state) {
    setModal(true);

    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    Label4 = new QLabel(this);
    rateUnit = new QLabel(QStringLiteral("bps"), this);
    timeOutUnit = new QLabel(QStringLiteral("msec"), this);

    // Port and speed take typed text too: the opener may put a stored value that is not in
    // the list, and OK saves whatever the box shows.
    Combo_Port = new QComboBox(this);
    Combo_Port->setEditable(true);
    Combo_Port->setInsertPolicy(QComboBox::NoInsert);
    for (int n = 1; n <= 8; ++n) Combo_Port->addItem(QStringLiteral("COM%1").arg(n));
    Combo_Rate = new QComboBox(this);
    Combo_Rate->setEditable(true);
    Combo_Rate->setInsertPolicy(QComboBox::NoInsert);
    Combo_Rate->addItems({QStringLiteral("9600"), QStringLiteral("19200")});
    // The time-out is saved by list position, so only list entries can be chosen.
    Combo1 = new QComboBox(this);
    for (int k = 1; k <= 14; ++k) Combo1->addItem(QString::number(qz::timeOutOfChoice(k)));

    Chk_demo = new QCheckBox(this);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setDefault(true);
    Command3 = new QPushButton(this);
    // Enter must never reach the shut-down button.
    Command3->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Combo_Port, 1, 0);
    grid->addWidget(Label2, 2, 0, 1, 2);
    grid->addWidget(Combo_Rate, 3, 0);
    grid->addWidget(rateUnit, 3, 1);
    grid->addWidget(Label4, 4, 0, 1, 2);
    grid->addWidget(Combo1, 5, 0);
    grid->addWidget(timeOutUnit, 5, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowMinimumHeight(2, 28);
    grid->setRowMinimumHeight(4, 28);
    grid->setAlignment(Qt::AlignBottom);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command3);

    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addSpacing(8);
    all->addWidget(Chk_demo);
    all->addSpacing(8);
    all->addLayout(buttons);
    all->setSizeConstraint(QLayout::SetFixedSize);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });

    qz::usePlainText(this);
    Form_Load();
}

void SubDisp_comm::Form_Load() {
    setWindowTitle(text(252));
    Label1->setText(text(253));
    Label2->setText(text(254));
    Label4->setText(text(49));
    Command3->setText(text(255));
    Chk_demo->setText(text(99));

    bool isNumber = false;
    int stored = QString::fromStdString(platform::GetSetting(platform::kSection, "Time_Count", "2"))
                     .trimmed()
                     .toShort(&isNumber);
    // A stored value that is none of the choices is the default choice, shown and saved as such.
    if (!isNumber || stored < 1 || stored > Combo1->count()) stored = kDefaultTimeCount;
    s.Time_Count = static_cast<qz::Int16>(stored);
    Combo1->setCurrentIndex(stored - 1);
}

void SubDisp_comm::Command1_Click() {
    // The next probe runs again, and shows this dialog again if it fails again.
    s.CommDlgShown = false;
    save("Port", Combo_Port->currentText());
    save("Speed", Combo_Rate->currentText());
    s.CommHold = Chk_demo->isChecked();
    if (Combo1->currentIndex() >= 0) {  // only a choice it shows is saved
        s.Time_Count = static_cast<qz::Int16>(Combo1->currentIndex() + 1);
        save("Time_Count", QString::number(s.Time_Count));
    }
    accept();
}

void SubDisp_comm::Command3_Click() {
    platform::msgBox(platform::ResText(22), platform::MsgOkOnly, platform::ResText(1));
    done(QDialog::Rejected);
    endProgram();
}

void SubDisp_comm::closeEvent(QCloseEvent* event) {
    // The probe that showed this dialog waits inside it and will not show it again while
    // CommDlgShown is set: closing it any other way than OK would leave the program with
    // nothing on the screen and nothing probing, so the close box shuts down.
    if (isVisible()) Command3_Click();
    event->accept();
}

void SubDisp_comm::reject() {
    // Escape: for the same reason, only OK, shut down and the close box leave the dialog.
}
