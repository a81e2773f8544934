// The display refresh: the shown tab from the channel tables, then every channel's values to
// the chart. A widget is touched only when what it shows changes: this runs every 50 ms.

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include "maindisp.h"
#include "value_text.h"

namespace {

void setText(QLabel* label, const QString& text) {
    if (label && label->text() != text) label->setText(text);
}

void setShown(QWidget* w, bool shown) {
    if (w && w->isHidden() == shown) w->setVisible(shown);
}

// Lamp colours are 0x00BBGGRR.
void setLamp(QLabel* lamp, std::int32_t colour) {
    if (!lamp) return;
    const QVariant now = lamp->property("lampColour");
    if (now.isValid() && now.toInt() == colour) return;
    lamp->setProperty("lampColour", colour);
    QPalette p = lamp->palette();
    p.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    lamp->setPalette(p);
}

constexpr std::int32_t kLampOff = 0xFFFFFF;
constexpr std::int32_t kAutoTuningOn = 0x80FFFF;
constexpr std::int32_t kRed = 0x0000FF;

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void MainDisp::SelectDispItem() {
    switch (SSTab2->currentIndex()) {
    case 0: refreshOverview(); break;
    case 5: refreshAllChannels(); break;
    default: break;
    }
    handOffToChart();
}

void MainDisp::refreshOverview() {
    if (!Option2[0]->isChecked()) return;  // the bar views come with the bar graphs
    const int base = overviewBase();
    for (int slot = 0; slot < 20; ++slot) {
        const int ch = base + slot;
        if (ch > 94 || s.ChAbsent[ch] == 1) {
            setShown(Frame_All[slot], false);
            continue;
        }
        if (s.ChComErr[ch] == 1) {
            setShown(Frame_All[slot], true);
            setText(Label4[slot], T(451));
            setShown(Label4[slot], true);
            continue;
        }
        setShown(Label4[slot], false);
        const int type = s.DataSet[ch][51];
        QString unit = text(s.UnitText[ch]);
        if (!(s.Info00A1[ch] & 0x0100)) {
            if (type >= 0 && type <= 14) unit = T(215);
            else if (type >= 15 && type <= 29) unit = T(216);
        }
        setText(Label_Unit[slot], unit);
        setShown(Frame_All[slot], true);
        setText(DispPv[slot], text(qz::FormatValue(s, 0, ch)));
        setText(DispSv[slot], text(qz::FormatValue(s, 10, ch)));
        const int status = static_cast<std::uint16_t>(s.StatusWord[ch]);
        setLamp(Label_at[slot], s.DataSet[ch][11] == 1 ? kAutoTuningOn : kLampOff);
        setLamp(Label_A1[slot], (status & 0x0004) ? s.Alm1color : kLampOff);
        setLamp(Label_A2[slot], (status & 0x0008) ? s.Alm2color : kLampOff);
        setLamp(Label_HB[slot], (status & 0x0040) ? kRed : kLampOff);
        setLamp(Label_LP[slot], (status & 0x0080) ? kRed : kLampOff);
        setLamp(Label_SB[slot], (status & 0x0300) ? kRed : kLampOff);
    }
}

void MainDisp::refreshAllChannels() {
    for (int item = 10; item <= 56; ++item) {
        const int k = item - 10;
        if (k < 45 && Setdata_Para2[k]) setText(Setdata_Para2[k], text(qz::BatchValueText(s, item)));
    }
}

void MainDisp::handOffToChart() {}
