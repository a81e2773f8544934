#pragma once
// BarGr: one channel's bar on the overview. Until the bar drawing is built it shows the
// channel number and an empty frame.

#include <QWidget>
#include <cstdint>

class BarGr : public QWidget {
    Q_OBJECT
public:
    explicit BarGr(QWidget* parent = nullptr);
    std::uint8_t NrPM() const { return nrPM_; }
    void setNrPM(std::uint8_t v);
    QSize sizeHint() const override { return {36, 120}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::uint8_t nrPM_ = 0;
};
