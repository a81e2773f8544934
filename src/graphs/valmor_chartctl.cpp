#include "valmor_chartctl.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include "chart_file.h"

namespace qz {

Valmor_ChartCtl::Valmor_ChartCtl(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* label = new QLabel(QStringLiteral("Trend chart: not built yet"), this);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

void Valmor_ChartCtl::setXScaleLong(bool on) {
    xLong_ = on;
    if (on) xShort_ = false;
}

void Valmor_ChartCtl::setXScaleShort(bool on) {
    xShort_ = on;
    if (on) xLong_ = false;
}

void Valmor_ChartCtl::color_set() {
    for (int family = 0; family < kChartFamilies; ++family) {
        ChartFile file(QDir::current().filePath(chartFileName(family)));
        file.openForReading();
        for (int ch = 0; ch < kChannels; ++ch)
            ChartPenFlags[family][ch] = file.read16(chart_record::PenFlag + ch).value_or(0);
    }
}

}  // namespace qz
