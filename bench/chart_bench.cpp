// The trend chart: one plot step with every one of the 380 pens on, at several distances from
// Run (its cost must not grow with them), a repaint of the canvas and the label page rebuild.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "program_state.h"
#include "settings_store.h"
#include "valmor_chartctl.h"

namespace {

// A chart with all pens of all 95 channels on, each with a value of its own, running.
struct Running {
    qz::ProgramState s;
    qz::Valmor_ChartCtl chart;

    Running() {
        chart.setProgramState(&s);
        s.Info00A1.fill(2);  // every channel has a second output: 380 pens
        for (int f = 0; f < 4; ++f)
            for (int ch = 0; ch < qz::kChannels; ++ch) {
                chart.ChartPenFlags[f][ch] = 1;
                chart.channelProps().setCaption(qz::ChartPropFamily(f), ch, QString::number(4 * ch + 10 * f));
            }
        chart.cmdRUN_Click();
    }
    // Moves the samples, so that every pen draws a line as well as a point.
    void shift(int step) {
        for (int f = 0; f < 4; ++f)
            for (int ch = 0; ch < qz::kChannels; ++ch)
                chart.channelProps().setCaption(qz::ChartPropFamily(f), ch,
                                                QString::number((4 * ch + 10 * f + 37 * step) % 400));
    }
};

void BM_PlotStep(benchmark::State& state) {
    Running r;
    const int from = static_cast<int>(state.range(0));  // ticks already plotted since Run
    for (int i = 1; i < from; ++i) r.chart.timChart_Timer();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.shift(++step);
        if (r.chart.PlotX() >= from + 500) {  // stay near the chosen distance from Run
            r.chart.cmdRUN_Click();
            for (int i = 1; i < from; ++i) r.chart.timChart_Timer();
        }
        state.ResumeTiming();
        r.chart.timChart_Timer();
    }
    benchmark::DoNotOptimize(r.chart.lastColumn().size());
}
BENCHMARK(BM_PlotStep)->Arg(1)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_Repaint(benchmark::State& state) {
    Running r;
    for (int i = 0; i < 3000; ++i) r.chart.timChart_Timer();
    QWidget* canvas = r.chart.controls().picCanbus;
    // The canvas's paint event into a target of its size, as a repaint of the window does.
    QImage target(canvas->size(), QImage::Format_RGB32);
    for (auto _ : state) canvas->render(&target);
    benchmark::DoNotOptimize(target.constBits());
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond);

// The value label page rebuild that follows every poll, with its 40 channel names.
void BM_LabelPageRebuild(benchmark::State& state) {
    for (int ch = 1; ch <= qz::kChannels; ++ch) {  // every channel named
        const std::string digits = std::to_string(ch + 10000).substr(3);
        platform::SaveSetting(platform::kSection, "Chname" + digits, "Furnace " + digits);
    }
    Running r;
    for (auto _ : state) r.chart.setChartMaxCh(94);
}
BENCHMARK(BM_LabelPageRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;  // Run writes the chart files into the current folder
    QDir::setCurrent(folder.path());
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());  // a settings store of its own
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
