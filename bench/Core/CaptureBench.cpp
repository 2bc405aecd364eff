// The collector's read runs for every mix block on the mixer thread, and the
// player copies the capture out once per frame. Each is timed beside a plain
// memcpy of the same bytes, its reference in this run: the ratio is the cost of
// the per-sample atomics and bounds checks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "AudioSystem.hpp"
#include "fmod_testing.h"

namespace {

constexpr unsigned kFrames = 1024;
constexpr int kChannels = 2;
constexpr size_t kSamples = size_t(kFrames) * kChannels;

FMOD_RESULT BlockSize(FMOD_DSP_STATE*, unsigned int* size) {
    *size = kFrames;
    return FMOD_OK;
}

std::vector<float> Signal() {
    std::vector<float> v(kSamples);
    for (size_t i = 0; i < kSamples; ++i) v[i] = float(i % 97) / 97.0f;
    return v;
}

void BM_CollectorRead(benchmark::State& s) {
    FMOD_DSP_STATE_FUNCTIONS functions{};
    functions.getblocksize = BlockSize;
    FMOD_DSP_STATE dsp{};
    dsp.functions = &functions;
    if (WaveCollectorCreateCallback(&dsp) != FMOD_OK) {
        s.SkipWithError("create failed");
        return;
    }
    std::vector<float> in = Signal(), out(kSamples);
    for (auto _ : s) {
        int outChannels = kChannels;
        WaveCollectorReadCallback(&dsp, in.data(), out.data(), kFrames, kChannels, &outChannels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kSamples * sizeof(float)));
    WaveCollectorReleaseCallback(&dsp);
}
BENCHMARK(BM_CollectorRead);

// Reference for the read: the pass-through plus the two captures as plain copies.
void BM_BlockCopyReference(benchmark::State& s) {
    std::vector<float> in = Signal(), out(kSamples), record(kSamples * 4), capture(1024);
    for (auto _ : s) {
        std::memcpy(out.data(), in.data(), kSamples * sizeof(float));
        std::memcpy(record.data(), in.data(), kSamples * sizeof(float));
        std::memcpy(capture.data(), in.data(), capture.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(record.data());
        benchmark::DoNotOptimize(capture.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(kSamples * sizeof(float)));
}
BENCHMARK(BM_BlockCopyReference);

void BM_GetWaveData(benchmark::State& s) {
    FMODTesting::SetOutput("nrt");
    AudioSystem audio(8, 1.0f);
    // One collector read fills the capture with a full block.
    FMOD_DSP_STATE_FUNCTIONS functions{};
    functions.getblocksize = BlockSize;
    FMOD_DSP_STATE dsp{};
    dsp.functions = &functions;
    WaveCollectorCreateCallback(&dsp);
    std::vector<float> in = Signal(), out(kSamples), dest(1024);
    int outChannels = kChannels;
    WaveCollectorReadCallback(&dsp, in.data(), out.data(), kFrames, kChannels, &outChannels);
    for (auto _ : s) {
        benchmark::DoNotOptimize(audio.GetWaveData(dest.data(), 1024, 1));
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(1024 * sizeof(float)));
    WaveCollectorReleaseCallback(&dsp);
}
BENCHMARK(BM_GetWaveData);

void BM_FrameCopyReference(benchmark::State& s) {
    std::vector<float> src = Signal(), dest(1024);
    for (auto _ : s) {
        std::memcpy(dest.data(), src.data(), 1024 * sizeof(float));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(1024 * sizeof(float)));
}
BENCHMARK(BM_FrameCopyReference);

}  // namespace

BENCHMARK_MAIN();
