// Cost of the audio layer: decoding plus mixing a minute of audio against the ffmpeg tool
// doing the same conversion, the delay until the first audible block, and memory while a
// stream plays. Each CPU figure is less its own start-up cost (the same work on 0.1 s).
#include "AudioFixtures.hpp"
#include "ChildProcess.hpp"
#include "fmod.hpp"
#include "fmod_testing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// One encoding under test. The extension ends the file name, from which ffmpeg picks the
// container; codec holds the encoder options. An empty codec, as for flac, leaves the encoder to
// ffmpeg's default for that extension.
struct Format {
    const char *extension;
    std::vector<std::string> codec;
};
const Format kFormats[] = {
    {"wav", {"-c:a", "pcm_s16le"}},
    {"flac", {}},
    {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
    {"ogg", {"-c:a", "libvorbis"}},
    {"opus", {"-c:a", "libopus"}},
    {"m4a", {"-c:a", "aac", "-b:a", "192k"}},
};

// Two channels of different pink noise under a chord: something codecs must work for.
std::string Make(const Format &f, double seconds) {
    char name[64];
    // Format and length both go into the name, so the lengths of one format do not collide: 60.0
    // gives "/wav-60.wav" and 0.1 gives "/wav-0.1.wav".
    std::snprintf(name, sizeof name, "/%s-%g.%s", f.extension, seconds, f.extension);
    std::string path = fixtures::TempDir() + name;
    // A file that is already there is taken as it is, so benchmarks asking for the same format and
    // length share one encoding.
    if (access(path.c_str(), R_OK) == 0) return path;
    char graph[512];
    std::snprintf(graph, sizeof graph,
                  "anoisesrc=d=%g:c=pink:seed=1:a=0.15:r=48000[a];anoisesrc=d=%g:c=pink:seed=2:a=0.15:r=48000[b];"
                  "aevalsrc=0.2*sin(2*PI*220*t)+0.1*sin(2*PI*277*t)+0.1*sin(2*PI*330*t):s=48000:d=%g[c];"
                  "[a][b]amerge=inputs=2[ab];[ab][c]amix=inputs=2:normalize=0",
                  seconds, seconds, seconds);
    std::vector<std::string> args = {"-filter_complex", graph};
    args.insert(args.end(), f.codec.begin(), f.codec.end());
    // The path has to come last: ffmpeg applies output options to the output file named after
    // them.
    args.push_back(path);
    const child::Outcome made = fixtures::Ffmpeg(args);
    if (!made.Succeeded()) throw std::runtime_error("ffmpeg (" + made.Describe() + ") did not make " + path);
    return path;
}

// Counts the CPU time of every thread in this process, so decoding or mixing on a helper thread is
// included. Child processes are not, which is why the ffmpeg side takes its figure from the
// child's outcome.
double ProcessCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// CPU seconds of a whole system that opens the file and mixes it to its end on nrt.
double LayerCpu(const std::string &path) {
    FMODTesting::SetOutput("nrt");
    // The clock starts before the system is created, so start-up is part of the result. The caller
    // takes it out again by subtracting the run on the 0.1 s file.
    double start = ProcessCpuSeconds();
    FMOD::System *system = nullptr;
    FMOD::Sound *sound = nullptr;
    FMOD::Channel *channel = nullptr;
    FMOD::System_Create(&system);
    system->init(10, FMOD_INIT_NORMAL, nullptr);
    if (system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound) != FMOD_OK)
        throw std::runtime_error("does not open: " + path);
    system->playSound(sound, nullptr, false, &channel);
    // The loop below ends when the channel reports that it has stopped, or when the call no longer
    // returns FMOD_OK because the handle of a finished channel is invalid.
    bool playing = true;
    while (channel->isPlaying(&playing) == FMOD_OK && playing) system->update();
    system->release();
    return ProcessCpuSeconds() - start;
}

// CPU seconds the ffmpeg tool spends converting the file to the mixer's format.
double FfmpegCpu(const std::string &path) {
    const child::Outcome converted =
        fixtures::Ffmpeg({"-i", path, "-ac", "2", "-ar", "48000", "-f", "f32le", "/dev/null"});
    if (!converted.Succeeded()) throw std::runtime_error("ffmpeg (" + converted.Describe() + ") on " + path);
    return converted.cpuSeconds;
}

void DecodeAndMixAgainstFfmpeg(benchmark::State &state, Format f) {
    std::string minute = Make(f, 60.0), blink = Make(f, 0.1);
    double layer = 0, tool = 0;
    for (auto _ : state) {
        double layerStart = LayerCpu(blink), toolStart = FfmpegCpu(blink);
        double l = LayerCpu(minute) - layerStart, t = FfmpegCpu(minute) - toolStart;
        state.SetIterationTime(l);
        layer += l;
        tool += t;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["layer_cpu_s"] = layer / n;
    state.counters["ffmpeg_cpu_s"] = tool / n;
    // A ratio of the sums, not a mean of per-iteration ratios. Above 1 the layer used more CPU
    // than the tool.
    state.counters["ratio"] = layer / tool;
}

// Counts a block as audible when it holds any sample away from zero.
struct Audible {
    // Static because the DSP callback is a plain function with no object to write to. The
    // benchmark resets it before each start.
    static bool heard;
    // length counts frames, so the loop covers length times channels samples. It uses the output's
    // channel count for both buffers and so relies on the input having the same. The copy keeps
    // the signal passing through.
    static FMOD_RESULT F_CALLBACK Read(FMOD_DSP_STATE *, float *in, float *out, unsigned length, int, int *outch) {
        for (unsigned i = 0; i < length * static_cast<unsigned>(*outch); ++i) {
            out[i] = in[i];
            // 1e-4 of full scale is -80 dB, so near-silence at the head of a decoded file does not
            // count as audible.
            if (std::fabs(in[i]) > 1e-4f) heard = true;
        }
        return FMOD_OK;
    }
};
bool Audible::heard = false;

void FirstAudibleBlock(benchmark::State &state, Format f) {
    std::string path = Make(f, 10.0);
    FMODTesting::SetOutput("nrt");
    FMOD::System *system = nullptr;
    FMOD::System_Create(&system);
    system->init(10, FMOD_INIT_NORMAL, nullptr);
    FMOD::ChannelGroup *group = nullptr;
    system->createChannelGroup("Master", &group);
    FMOD_DSP_DESCRIPTION d;
    std::memset(&d, 0, sizeof d);
    d.read = Audible::Read;
    FMOD::DSP *dsp = nullptr;
    system->createDSP(&d, &dsp);
    // The sounds below are played into this group, so their mix passes through Audible::Read.
    // System, group and DSP are set up once, outside the timed part.
    group->addDSP(0, dsp);
    double worst = 0;
    for (auto _ : state) {
        Audible::heard = false;
        auto start = std::chrono::steady_clock::now();
        FMOD::Sound *sound = nullptr;
        FMOD::Channel *channel = nullptr;
        system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound);
        system->playSound(sound, group, false, &channel);
        // The limit of 100 updates keeps a stream that stays silent from hanging the run.
        for (int i = 0; i < 100 && !Audible::heard; ++i) system->update();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!Audible::heard) state.SkipWithError("no audible block");
        // The library takes seconds: 12 ms is passed as 0.012.
        state.SetIterationTime(ms / 1000);
        worst = std::max(worst, ms);
        // Released after the time is taken, and before the next iteration, so the old stream
        // cannot be the one heard there.
        sound->release();
    }
    state.counters["worst_ms"] = worst;
    system->release();
}

// Takes the number from the first line that starts with field, colon included. For "Rss:   5120
// kB" the parse starts after the colon and one more character, skips the blanks and stops at the
// unit, giving 5120. Returns -1 when no line matches.
double SmapsKiB(const char *field) {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0) return std::atof(line.c_str() + length + 1);
    return -1;
}

// The player's case: the silent real-time output, one stream playing for a second, in a
// fresh process of its own so nothing left by the other benchmarks counts.
int MemoryChild(const char *path) {
    unsetenv("MURMURGRAPH_AUDIO_OUTPUT");
    FMOD::System *system = nullptr;
    FMOD::System_Create(&system);
    system->init(10, FMOD_INIT_NORMAL, nullptr);
    FMOD::Sound *sound = nullptr;
    FMOD::Channel *channel = nullptr;
    if (system->createStream(path, FMOD_DEFAULT, nullptr, &sound) != FMOD_OK) return 1;
    system->playSound(sound, nullptr, false, &channel);
    // 50 rounds of 20 ms make the second of playing.
    for (int i = 0; i < 50; ++i) {
        system->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Printed before the release, while the stream's buffers are still held. The parent scans the
    // two numbers in this order.
    std::printf("%f %f\n", SmapsKiB("Private_Dirty:"), SmapsKiB("Rss:"));
    system->release();
    return 0;
}

void MemoryWithOneStream(benchmark::State &state, Format f) {
    std::string path = Make(f, 10.0);
    for (auto _ : state) {
        char self[4096] = {};
        // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) state.SkipWithError("no /proc/self/exe");
        // With the program's own path these are three arguments, which is the form main looks for.
        const child::Outcome measured = child::RunCommand({self, "--memory-child", path}, true);
        double privateKiB = -1, rssKiB = -1;
        if (!measured.Succeeded() || std::sscanf(measured.output.c_str(), "%lf %lf", &privateKiB, &rssKiB) != 2)
            state.SkipWithError(("child: " + measured.Describe()).c_str());
        state.counters["private_dirty_MiB"] = privateKiB / 1024;
        state.counters["rss_MiB"] = rssKiB / 1024;
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Checked before anything is registered, so the child only plays its stream and prints its two
    // numbers.
    if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0) return MemoryChild(argv[2]);
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string("DecodeAndMix60s/") + f.extension).c_str(), DecodeAndMixAgainstFfmpeg,
                                     f)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string("FirstAudibleBlock/") + f.extension).c_str(), FirstAudibleBlock, f)
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string("MemoryWithOneStream/") + f.extension).c_str(), MemoryWithOneStream,
                                     f)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
