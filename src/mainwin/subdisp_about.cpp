/*
 * Builds and runs the version dialog. The constructor makes every widget, lays them out and wires
 * the arrows, the code field and OK to their handlers, then calls Form_Load for the texts and the
 * current wait. Each step of the arrows writes the wait into the shared program state. OK stores
 * that wait and hands it to the communication object if one is set. Once the access code has been
 * typed, OK first checks both item codes and then stores them. UpDownArrows is a small range-bound
 * stepper whose signal fires only on a real change.
 */
#include "subdisp_about.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "messagebox.h"
#include "program_strings.h"
#include "stored_text.h"
#include "settings_store.h"
#include "stdcomm.h"

namespace {

// The program's version: major, minor, revision (the D120 of the program's name).
constexpr int kVersion[] = {1, 2, 0};

const QString kAccessCode = QStringLiteral("zobek");

// Looks up stored text number `id` and converts it from std::string to QString.
QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

// Every setting of this dialog goes to the same section of the settings store.
void save(const std::string& key, const QString& value) {
    platform::SaveSetting(platform::kSection, key, value.toStdString());
}

// The full read sends the stored code as the item field of its request, which is four
// hexadecimal digits.
bool isItemCode(const QString& code) {
    // Passes only exactly four characters, each 0-9, A-F or a-f: "fbac" passes and OK stores it
    // upper case, while "FBA" and "FBAG" fail.
    return code.size() == 4 && std::all_of(code.begin(), code.end(), [](QChar c) {
               const char16_t u = c.unicode();
               return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
           });
}

}  // namespace

UpDownArrows::UpDownArrows(QWidget* parent) : QWidget(parent) {
    up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
    }
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(up);
    v->addWidget(down);
    // Auto-repeat makes a held arrow click again and again; setValue clamps each step, so a click
    // at either end emits nothing.
    connect(up, &QToolButton::clicked, this, [this] { setValue(value_ + 1); });
    connect(down, &QToolButton::clicked, this, [this] { setValue(value_ - 1); });
}

void UpDownArrows::setRange(int low, int high) {
    min_ = low;
    // A high below low collapses the range to the single value low, and the current value is
    // clamped again so that it stays inside.
    max_ = std::max(low, high);
    setValue(value_);
}

void UpDownArrows::setValue(int v) {
    // A value equal to the current position returns early, so a click at the limit, such as up at
    // 100 in 0..100, sends no valueChanged.
    v = std::clamp(v, min_, max_);
    if (v == value_) return;
    value_ = v;
    emit valueChanged(v);
}

SubDisp_About::SubDisp_About(qz::ProgramState& state, QWidget* parent) : QDialog(parent), s(state) {
    setAttribute(Qt::WA_DeleteOnClose);

    Image1 = new QLabel(this);
    Image1->setFixedSize(32, 32);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        Image1->setPixmap(icon.pixmap(32, 32));
    else
        Image1->setStyleSheet("QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #c0392b,"
                              " stop:1 #f39c12); border-radius: 4px; }");

    Label1 = new QLabel(this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label6 = new QLabel(QStringLiteral("ZRQ-QZ001M"), this);
    Label3 = new QLabel(QStringLiteral("Version"), this);
    Label4 = new QLabel(this);
    Label2 = new QLabel(QStringLiteral("Copyright (C)"), this);
    Label7 = new QLabel(QStringLiteral("VALMOR KORDANE CO., LTD."), this);

    Label8 = new QLabel(this);
    Lbl_Wait = new QLabel(this);
    Lbl_Wait->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Lbl_Wait->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Lbl_Wait->setMinimumWidth(40);
    UpDown1 = new UpDownArrows(this);
    UpDown1->setRange(0, 100);
    // The arrows go on from the wait in use; a stored wait beyond the arrows' range stays
    // shown until the first step.
    UpDown1->setValue(s.Waittime);

    Text1 = new QLineEdit(this);
    Text1->setFixedWidth(90);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setDefault(true);

    MaintenanceFrame = new QGroupBox(this);
    MaintenanceFrame->setVisible(false);
    const char* models[] = {"RMX-510", "QZ-510"};
    const char* codes[] = {"FBAC", "FBB0"};
    auto* maintenance = new QGridLayout(MaintenanceFrame);
    for (int i = 0; i < 2; ++i) {
        Label5[i] = new QLabel(QString::fromLatin1(models[i]), MaintenanceFrame);
        Text2[i] = new QLineEdit(QString::fromLatin1(codes[i]), MaintenanceFrame);
        Text2[i]->setFixedWidth(70);
        maintenance->addWidget(Label5[i], i, 0);
        maintenance->addWidget(Text2[i], i, 1);
    }
    maintenance->setColumnStretch(2, 1);

    auto* titles = new QGridLayout;
    titles->addWidget(Label1, 0, 0, 1, 2);
    titles->addWidget(Label6, 1, 0, 1, 2);
    titles->addWidget(Label3, 2, 0);
    titles->addWidget(Label4, 2, 1);
    titles->addWidget(Label2, 3, 0);
    titles->addWidget(Label7, 3, 1);
    titles->setColumnStretch(1, 1);
    titles->setHorizontalSpacing(12);
    titles->setRowMinimumHeight(2, 24);
    auto* head = new QHBoxLayout;
    head->addWidget(Image1, 0, Qt::AlignTop);
    head->addSpacing(12);
    head->addLayout(titles, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* wait = new QHBoxLayout;
    wait->addWidget(Label8);
    wait->addSpacing(8);
    wait->addWidget(Lbl_Wait);
    wait->addSpacing(2);
    wait->addWidget(UpDown1);
    wait->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Text1);
    bottom->addStretch(1);
    bottom->addWidget(Command1);

    auto* all = new QVBoxLayout(this);
    all->addLayout(head);
    all->addSpacing(6);
    all->addWidget(line);
    all->addLayout(wait);
    all->addSpacing(6);
    all->addLayout(bottom);
    all->addWidget(MaintenanceFrame);
    all->setSizeConstraint(QLayout::SetFixedSize);

    // Connected only after the initial setValue, so building the dialog fires no UpDown1_Change
    // and leaves s.Waittime untouched even when the arrows clamp it: a stored 150 keeps the label
    // at 150 while the arrows sit at 100, and the first down step gives 99.
    connect(UpDown1, &UpDownArrows::valueChanged, this, [this] { UpDown1_Change(); });
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    qz::usePlainText(this);
    Form_Load();
}

void SubDisp_About::Form_Load() {
    setWindowTitle(text(256));
    Label1->setText(text(1));
    // Built from kVersion, so {1, 2, 0} gives "1.2.0".
    Label4->setText(QStringLiteral("%1.%2.%3").arg(kVersion[0]).arg(kVersion[1]).arg(kVersion[2]));
    Label8->setText(text(60));
    Lbl_Wait->setText(QString::number(s.Waittime));
}

// Runs on every edit of Text1 with an exact, case-sensitive comparison.
void SubDisp_About::Text1_Change() {
    // Once opened, the frame stays for as long as the dialog is open.
    if (Text1->text() == kAccessCode) MaintenanceFrame->setVisible(true);
}

void SubDisp_About::UpDown1_Change() {
    // Takes effect at once: the next line probe passes it on even if the dialog is closed
    // without OK.
    Lbl_Wait->setText(QString::number(UpDown1->value()));
    // The wait is read back from the label's text, which now holds the arrows' value, and narrowed
    // to qz::Int16; the arrows' range of 0..100 fits in it.
    s.Waittime = static_cast<qz::Int16>(Lbl_Wait->text().toInt());
}

void SubDisp_About::Command1_Click() {
    // Maintenance is decided by the current text, not by whether the frame was shown: if Text1 is
    // changed after the frame opened, OK saves no item codes.
    const bool maintenance = Text1->text() == kAccessCode;
    if (maintenance) {
        // A code the controllers cannot take would cost every heater-burnout read; nothing
        // is done until both boxes hold one.
        for (QLineEdit* box : Text2) {
            // The boxes are checked in order, RMX-510 first. The first bad one brings message 559,
            // gets the focus and has its whole text selected; the dialog stays open and nothing is
            // saved.
            if (isItemCode(box->text())) continue;
            platform::ShowText(559);
            box->setFocus();
            box->selectAll();
            return;
        }
    }
    // Saved as decimal text; the communication object, when one is set, gets the same value at
    // once.
    save("Waittime", QString::number(s.Waittime));
    if (QZ510Com) QZ510Com->setSendwait(s.Waittime);
    if (maintenance) {
        // The item codes of every request are upper case.
        save("RMX_hb", Text2[0]->text().toUpper());
        save("QZ_hb", Text2[1]->text().toUpper());
    }
    accept();
}
