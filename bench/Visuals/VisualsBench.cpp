// Drawing cost of one frame of each visualizer and of the overlay on a 200 x 60 canvas, as a ratio
// to a reference measured in the same run: one DrawChar into every cell of the canvas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "DefaultOverlay.hpp"
#include "VisualizerParticle.hpp"
#include "VisualizerSpectrum.hpp"
#include "VisualizerWaveform.hpp"
#include "ZConsole.hpp"
#include "console_testing.h"

using namespace Murmurgraph;

namespace {

constexpr int kColumns = 201;
constexpr int kRows = 60;

void Console() {
    ConsoleTestingSetWindowSize(kColumns, kRows);
    ZConsole::ReInit(kColumns - 1, kRows);
}

std::vector<float> Samples(float amplitude) {
    std::vector<float> data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = amplitude * std::sin(static_cast<float>(i) * 0.07f);
    return data;
}

void Reference(benchmark::State& state) {
    Console();
    for (auto _ : state) {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns - 1; ++x) ZConsole::DrawChar('#', x, y, ZConsole::Color::White);
        ZConsole::currentCanvas.Clear();
    }
}

template <typename V>
void Visual(benchmark::State& state, float amplitude) {
    Console();
    V visualizer;
    std::vector<float> data = Samples(amplitude);
    if (std::is_same<V, VisualizerSpectrum>::value)
        for (float& v : data) v = std::fabs(v);
    // A few hundred frames first, so the particle systems are at their steady population.
    for (int i = 0; i < 300; ++i) visualizer.Draw(data.data(), true);
    for (auto _ : state) {
        visualizer.Draw(data.data(), true);
        ZConsole::currentCanvas.Clear();
    }
}

void Overlay(benchmark::State& state) {
    Console();
    int64_t now = 0;
    DefaultOverlay overlay([&now] { return now; });
    OverlayInfo info(false, false, false, 0.7f, "Bj\xC3\xB6rk - J\xC3\xB3ga.flac", 83500, 245000);
    for (auto _ : state) {
        overlay.Draw(info);
        ZConsole::currentCanvas.Clear();
        info.positionMs += 16;
    }
}

void Spectrum(benchmark::State& state, float amplitude) { Visual<VisualizerSpectrum>(state, amplitude); }
void Waveform(benchmark::State& state, float amplitude) { Visual<VisualizerWaveform>(state, amplitude); }
void WaveformLite(benchmark::State& state, float amplitude) { Visual<VisualizerWaveformLite>(state, amplitude); }
void Particle(benchmark::State& state, float amplitude) { Visual<VisualizerParticle>(state, amplitude); }

BENCHMARK(Reference);
// The DJ divides the samples by the volume, so at the lowest volume they reach about 1000.
BENCHMARK_CAPTURE(Spectrum, full, 1.0f);
BENCHMARK_CAPTURE(Spectrum, at_volume_0_001, 1000.0f);
BENCHMARK_CAPTURE(Waveform, full, 1.0f);
BENCHMARK_CAPTURE(Waveform, at_volume_0_001, 1000.0f);
BENCHMARK_CAPTURE(WaveformLite, full, 1.0f);
BENCHMARK_CAPTURE(Particle, steady, 0.1f);
BENCHMARK(Overlay);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double reference = reporter.times.count("Reference") ? reporter.times["Reference"] : 0.0;
    std::printf("\nper frame, as a share of one DrawChar into each of the %d cells:\n", (kColumns - 1) * kRows);
    for (const auto& [name, time] : reporter.times)
        if (reference > 0 && name != "Reference") std::printf("  %-30s %6.3f\n", name.c_str(), time / reference);
    return 0;
}
