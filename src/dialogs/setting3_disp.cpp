#include "setting3_disp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "chart_file.h"
#include "messagebox.h"
#include "program_strings.h"
#include "stored_text.h"

namespace qz {

std::int16_t chartScaleNumber(const QString& text) {
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    const int start = i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    int digits = 0;
    for (; i < n && text[i].isDigit(); ++i) ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && text[i].isDigit(); ++i) ++digits;
    if (digits == 0) return 0;
    const double v = std::nearbyint(text.mid(start, i - start).toDouble());
    return static_cast<std::int16_t>(std::clamp(v, double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

}  // namespace qz

namespace {

QString text(int id) { return QString::fromStdString(platform::ResText(id)); }

void message(int id) { platform::msgBox(platform::ResText(id), platform::MsgOkOnly, ""); }

// Window coordinates are in twips, 15 to the pixel.
void place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(left / 15, top / 15, width / 15, height / 15);
}

// A value has at most 8 digits: the buffer then holds 9 characters with its sign position.
constexpr int kLongestBuffer = 8;

// The sign key keeps the value within these.
constexpr int kSignHigh = 9999;
constexpr int kSignLow = -1999;

}  // namespace

Setting3_Disp::Setting3_Disp(qz::ProgramState& state, std::unique_ptr<qz::ChartYScale> chart, QWidget* parent)
    : QDialog(parent), beep([] { QApplication::beep(); }), s(state), chart_(std::move(chart)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    // Created first: first in the tab order, so it has the focus when the dialog opens.
    Disp_setdata3 = new QLineEdit(this);
    Disp_setdata3->setReadOnly(true);
    Disp_setdata3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Disp_setdata3->installEventFilter(this);
    QFont big = Disp_setdata3->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    Disp_setdata3->setFont(big);
    place(Disp_setdata3, 360, 1080, 1935, 495);

    Label1 = new QLabel(this);
    place(Label1, 120, 240, 1815, 255);
    Now_data = new QLabel(this);
    place(Now_data, 2040, 240, 2415, 255);
    Label2 = new QLabel(this);
    place(Label2, 120, 600, 1095, 255);
    Limit_data = new QLabel(this);
    place(Limit_data, 1440, 600, 3015, 255);
    change_data3 = new QLabel(this);
    place(change_data3, 2760, 1200, 1335, 375);
    change_data3->hide();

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
    place(Command3, 2640, 2520, 1215, 495);
    Command4 = new QPushButton(this);
    Command4->setAutoDefault(false);
    place(Command4, 2640, 3240, 1215, 495);

    for (int d = 0; d <= 9; ++d) connect(Ten_key[d], &QPushButton::clicked, this, [this, d] { Ten_key_Click(d); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });

    qz::usePlainText(this);
    Form_Load();
}

void Setting3_Disp::Form_Load() {
    setWindowTitle(text(230));
    Label1->setText(text(231));
    Label2->setText(text(232));
    Command4->setText(text(46));
    // The captions keep their places but not their widths: this platform's fonts are wider,
    // so each value follows its caption where the caption is longer than its place.
    for (QLabel* caption : {Label1, Label2}) caption->adjustSize();
    Now_data->move(std::max(2040 / 15, Label1->geometry().right() + 8), Now_data->y());
    Limit_data->move(std::max(1440 / 15, Label2->geometry().right() + 8), Limit_data->y());
    const int valueRoom = fontMetrics().horizontalAdvance(QStringLiteral("-200 to 2000")) + 16;
    setFixedSize(std::max({4575 / 15, Now_data->x() + valueRoom, Limit_data->x() + valueRoom}), 3975 / 15);
}

void Setting3_Disp::openFor(int end, const QString& nowText) {
    ChartScaleSel = static_cast<std::int16_t>(end);
    // The box is emptied with the buffer: on a re-targeted dialog it would otherwise show a
    // value that OK does not apply.
    emptyEntry();
    Now_data->setText(nowText);
    Limit_data->setText(QStringLiteral("-200 to 2000"));
    show();
    raise();
    activateWindow();
    Disp_setdata3->setFocus();
}

// ---- the entry buffer -------------------------------------------------------------------

int Setting3_Disp::bufferValue() const { return change_data3->text().trimmed().toInt(); }

void Setting3_Disp::setBuffer(int value) {
    change_data3->setText(value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value));
}

void Setting3_Disp::emptyEntry() {
    change_data3->clear();
    Disp_setdata3->clear();
}

// Integer display: the box shows the buffer as it is.
void Setting3_Disp::refreshEntry() { Disp_setdata3->setText(change_data3->text()); }

// An entry that cannot be taken: said, emptied, and the box ready for the next one.
void Setting3_Disp::refuse(int id) {
    message(id);
    emptyEntry();
    Disp_setdata3->setFocus();
}

void Setting3_Disp::Ten_key_Click(int Index) {
    if (change_data3->text().size() <= kLongestBuffer) {
        const int v = bufferValue();
        const int grown = std::abs(v) * 10 + Index;
        setBuffer(change_data3->text().startsWith('-') ? -grown : grown);
    }
    refreshEntry();
}

void Setting3_Disp::Command1_Click() {
    setBuffer(-bufferValue());
    const int v = bufferValue();
    if (v > kSignHigh || v < kSignLow) return refuse(229);
    refreshEntry();
}

void Setting3_Disp::Command2_Click() {
    emptyEntry();
    Disp_setdata3->setFocus();
}

void Setting3_Disp::Disp_setdata3_KeyPress(int KeyAscii) {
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

bool Setting3_Disp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Disp_setdata3 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int ascii = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ascii = 13;
        else if (key->key() == Qt::Key_Backspace)
            ascii = 8;
        else if (key->text().size() == 1)
            ascii = key->text()[0].unicode();
        else
            return QDialog::eventFilter(watched, event);  // Tab, arrows: moving, not typing
        Disp_setdata3_KeyPress(ascii);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- OK and Cancel ----------------------------------------------------------------------

void Setting3_Disp::Command3_Click() {
    if (Disp_setdata3->text().isEmpty()) {
        message(559);
        Disp_setdata3->setFocus();
        return;
    }
    const int v = bufferValue();
    if (v > kHighest || v < kLowest) return refuse(229);
    const bool high = ChartScaleSel == 0;
    const std::int16_t highNow = qz::chartScaleNumber(chart_->YScaleHigh());
    const std::int16_t lowNow = qz::chartScaleNumber(chart_->YScaleLow());
    if (high ? v <= lowNow : v >= highNow) {
        // The chart keeps showing the end it had.
        if (high)
            chart_->setYScaleHigh(QString::number(highNow));
        else
            chart_->setYScaleLow(QString::number(lowNow));
        return refuse(561);
    }
    acceptEnd(high, v);
    ChartScaleSel = 0;
    beep();
    close();
}

void Setting3_Disp::acceptEnd(bool high, int value) {
    if (high) {
        chart_->setYScaleHigh(QString::number(value));
        s.ChartYHigh = value;
        writeChartFiles(qz::chart_record::YHigh, s.ChartYHigh);
    } else {
        chart_->setYScaleLow(QString::number(value));
        s.ChartYLow = value;
        writeChartFiles(qz::chart_record::YLow, s.ChartYLow);
    }
}

void Setting3_Disp::writeChartFiles(int record, std::int32_t value) {
    // A file that fails does not stop the others; the operator is told which failed, since
    // the chart shows an end that the next start would not restore.
    QStringList failed;
    for (int family = 0; family < qz::kChartFamilies; ++family) {
        const QString name = qz::chartFileName(family);
        // Where the chart itself writes them.
        qz::ChartFile file(chart_->chartFilePath(family));
        bool ok = file.openForWriting() && file.write32(record, value);
        QString why = file.errorString();
        if (!file.close() && ok) {
            ok = false;
            why = file.errorString();
        }
        if (!ok) failed << name + ": " + why;
    }
    if (!failed.isEmpty())
        platform::msgBox(failed.join('\n').toStdString(), platform::MsgOkOnly | platform::MsgCritical, "");
}

void Setting3_Disp::Command4_Click() { close(); }

void Setting3_Disp::reject() { Command4_Click(); }

void Setting3_Disp::closeEvent(QCloseEvent* event) {
    // Closing unloads: nothing is kept for the next opening.
    event->accept();
}
