#include "ten_key_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "input_range.h"
#include "messagebox.h"
#include "program_strings.h"
#include "stored_text.h"

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

// Window coordinates are in twips, 15 to the pixel.
void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(left / 15, top / 15, width / 15, height / 15);
}

// A value has at most 8 digits: the buffer then holds 9 characters with its sign position.
constexpr int kLongestBuffer = 8;

}  // namespace

TenKeyDialog::TenKeyDialog(const Design& design, QWidget* parent)
    : QDialog(parent), beep([] { QApplication::beep(); }), design_(design) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const QString suffix = QString::fromLatin1(design.suffix);

    // Created first: first in the tab order, so it has the focus when the dialog opens.
    Disp_setdata = new QLineEdit(this);
    Disp_setdata->setObjectName("Disp_setdata" + suffix);
    Disp_setdata->setReadOnly(true);
    Disp_setdata->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Disp_setdata->installEventFilter(this);
    QFont big = Disp_setdata->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    Disp_setdata->setFont(big);
    place(Disp_setdata, 360, 1080, 1935, 495);

    Label1 = new QLabel(this);
    place(Label1, 120, 240, 1815, 255);
    Now_data = new QLabel(this);
    place(Now_data, 2040, 240, design.nowWidth, 255);
    Label2 = new QLabel(this);
    place(Label2, 120, 600, 1095, 255);
    Limit_data = new QLabel(this);
    place(Limit_data, design.limitLeft, 600, 3015, 255);
    change_data = new QLabel(this);
    change_data->setObjectName("change_data" + suffix);
    place(change_data, 2760, 1200, 1335, 375);
    change_data->hide();

    // The pad keeps the focus in the entry box, so typed keys keep reaching it.
    auto key = [this](const QString& caption, int left, int top) {
        auto* b = new QPushButton(caption, this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        place(b, left, top, 495, 495);
        return b;
    };
    const int lefts[] = {360, 840, 1320};
    const int tops[] = {2760, 2280, 1800};  // rows 1 2 3, 4 5 6, 7 8 9
    Ten_key[0] = key(QStringLiteral("0"), 360, 3240);
    for (int d = 1; d <= 9; ++d) Ten_key[d] = key(QString::number(d), lefts[(d - 1) % 3], tops[(d - 1) / 3]);
    Command1 = key(QStringLiteral("+/-"), 840, 3240);
    Command2 = key(QStringLiteral("CE"), 1320, 3240);

    // Enter is the entry box's own key (OK); no button is the dialog's default.
    Command3 = new QPushButton(QStringLiteral("OK"), this);
    Command3->setAutoDefault(false);
    place(Command3, 2640, design.okTop, 1215, 495);
    Command4 = new QPushButton(this);
    Command4->setAutoDefault(false);
    place(Command4, 2640, 3240, 1215, 495);

    for (int d = 0; d <= 9; ++d) connect(Ten_key[d], &QPushButton::clicked, this, [this, d] { Ten_key_Click(d); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });

    // Form_Load
    setWindowTitle(text(230));
    Label1->setText(text(231));
    Label2->setText(text(232));
    Command4->setText(text(46));
    // The captions keep their places but not their widths: this platform's fonts are wider,
    // so each value follows its caption where the caption is longer than its place.
    for (QLabel* caption : {Label1, Label2}) caption->adjustSize();
    Now_data->move(std::max(2040 / 15, Label1->geometry().right() + 8), Now_data->y());
    Limit_data->move(std::max(design.limitLeft / 15, Label2->geometry().right() + 8), Limit_data->y());
    fitWidth();
    qz::usePlainText(this);  // names and stored texts are never read as markup
}

// Wide enough for the design, and for the value and range texts shown.
void TenKeyDialog::fitWidth() {
    const QFontMetrics fm = fontMetrics();
    const int room = 16;
    const int nowRight = Now_data->x() + std::max(design_.nowWidth / 15, fm.horizontalAdvance(Now_data->text()) + room);
    const int limitRight =
        Limit_data->x() + std::max(fm.horizontalAdvance(QStringLiteral("-1999.0 to 9999.0")), fm.horizontalAdvance(Limit_data->text())) + room;
    Now_data->resize(nowRight - Now_data->x(), Now_data->height());
    Limit_data->resize(limitRight - Limit_data->x(), Limit_data->height());
    setFixedSize(std::max({4575 / 15, nowRight, limitRight}), 3975 / 15);
}

void TenKeyDialog::present(const QString& nowText, const QString& limitText) {
    // The box is emptied with the buffer: on a re-targeted dialog it would otherwise show a
    // value that OK does not apply.
    emptyEntry();
    Now_data->setText(nowText);
    Limit_data->setText(limitText);
    fitWidth();
    show();
    raise();
    activateWindow();
    Disp_setdata->setFocus();
}

// ---- the entry buffer -------------------------------------------------------------------

int TenKeyDialog::bufferValue() const { return change_data->text().trimmed().toInt(); }

void TenKeyDialog::setBuffer(int value) {
    change_data->setText(QString::fromStdString(qz::signedNumberText(value)));
}

void TenKeyDialog::emptyEntry() {
    change_data->clear();
    Disp_setdata->clear();
}

void TenKeyDialog::refreshEntry() { Disp_setdata->setText(change_data->text()); }

void TenKeyDialog::refuse(int id) {
    platform::ShowText(id);
    emptyEntry();
    Disp_setdata->setFocus();
}

void TenKeyDialog::Ten_key_Click(int Index) {
    if (change_data->text().size() <= kLongestBuffer) {
        const int grown = std::abs(bufferValue()) * 10 + Index;
        setBuffer(change_data->text().startsWith('-') ? -grown : grown);
    }
    refreshEntry();
}

void TenKeyDialog::Command1_Click() {
    setBuffer(-bufferValue());
    const int v = bufferValue();
    if (v > signHigh() || v < signLow()) return refuse(229);
    refreshEntry();
}

void TenKeyDialog::Command2_Click() {
    emptyEntry();
    Disp_setdata->setFocus();
}

void TenKeyDialog::Disp_setdata_KeyPress(int KeyAscii) {
    if (KeyAscii >= '0' && KeyAscii <= '9') {
        Ten_key_Click(KeyAscii - '0');
    } else if (KeyAscii == '-') {
        setBuffer(-bufferValue());
        refreshEntry();
    } else if (KeyAscii == 13) {
        Command3_Click();
    } else if (KeyAscii == 8 || KeyAscii == '.') {
        emptyEntry();
    } else {
        refreshEntry();
    }
}

bool TenKeyDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Disp_setdata && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int ascii = 0;
        // Escape cancels, as in every dialog: it goes on to the dialog.
        if (key->key() == Qt::Key_Escape) return QDialog::eventFilter(watched, event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ascii = 13;
        else if (key->key() == Qt::Key_Backspace)
            ascii = 8;
        else if (key->text().size() == 1)
            ascii = key->text()[0].unicode();
        else
            return QDialog::eventFilter(watched, event);  // Tab, arrows: moving, not typing
        Disp_setdata_KeyPress(ascii);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TenKeyDialog::Command3_Click() {
    if (Disp_setdata->text().isEmpty()) {
        platform::ShowText(559);
        if (beepsOnEmpty()) beep();
        Disp_setdata->setFocus();
        return;
    }
    okWithEntry(bufferValue());
}

void TenKeyDialog::Command4_Click() { close(); }

void TenKeyDialog::reject() { Command4_Click(); }

void TenKeyDialog::closeEvent(QCloseEvent* event) {
    // Closing unloads: nothing is kept for the next opening.
    event->accept();
}
