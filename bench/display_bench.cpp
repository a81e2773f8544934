// The display refresh after a poll step, per tab, with 95 present channels; and the 380
// caption sets of the chart hand-off alone. Offscreen.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "chart_channel_props.h"
#include "maindisp.h"
#include "valmor_chartctl.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    qz::ProgramState s;
    std::unique_ptr<MainDisp> w;
    Fixture() {
        setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
        setenv("QZ510_HOME", (dir.path() + "/home").toLocal8Bit().constData(), 1);
        w = std::make_unique<MainDisp>(s);
        w->regRead();
        w->Option1[0]->setChecked(true);
        w->Option2[0]->setChecked(true);
        for (int ch = 0; ch < qz::kChannels; ++ch) {
            s.PvData[ch] = static_cast<qz::Int16>(200 + ch);
            s.DataSet[ch][10] = 250;
            s.DataSet[ch][51] = ch % 3 == 0 ? 1 : 0;
            s.MvData[ch] = 500;
            s.StatusWord[ch] = static_cast<qz::Int16>(ch % 7 == 0 ? 0x0004 : 0);
            s.Info00A1[ch] = 2;
        }
        w->show();
    }
};

// Made on first use and destroyed in main while the application object still stands: the
// window must go before it.
std::unique_ptr<Fixture> shared;

Fixture& fixture() {
    if (!shared) shared = std::make_unique<Fixture>();
    return *shared;
}

// One poll step changes one channel's PV; the refresh then runs over the shown tab.
void BM_SelectDispItem(benchmark::State& state) {
    Fixture& f = fixture();
    const int tab = static_cast<int>(state.range(0));
    f.w->SSTab2->setCurrentIndex(tab);
    int step = 0;
    for (auto _ : state) {
        const int ch = step++ % qz::kChannels;
        f.s.PvData[ch] = static_cast<qz::Int16>(f.s.PvData[ch] + 1);
        f.w->SelectDispItem();
    }
}
BENCHMARK(BM_SelectDispItem)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_BarView(benchmark::State& state) {
    Fixture& f = fixture();
    f.w->SSTab2->setCurrentIndex(0);
    f.w->Option2[1]->setChecked(true);
    int step = 0;
    for (auto _ : state) {
        const int ch = step++ % 40;
        f.s.PvData[ch] = static_cast<qz::Int16>(f.s.PvData[ch] + 1);
        f.w->SelectDispItem();
    }
    f.w->Option2[0]->setChecked(true);
}
BENCHMARK(BM_BarView)->Unit(benchmark::kMicrosecond);

void BM_ChartHandOff(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.w->handOffToChart();
}
BENCHMARK(BM_ChartHandOff)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
