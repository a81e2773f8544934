#include "bar_graph.h"

#include <QPainter>

BarGr::BarGr(QWidget* parent) : QWidget(parent) {}

void BarGr::setNrPM(std::uint8_t v) {
    if (v == nrPM_) return;
    nrPM_ = v;
    update();
}

void BarGr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect bar = rect().adjusted(8, 4, -8, -20);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(bar);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, height() - 18, width(), 16), Qt::AlignCenter, QString::number(nrPM_));
}
