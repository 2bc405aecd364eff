// Any bytes handed to the audio layer as a file: it either refuses them or plays them, seeks and
// stops, and what reaches the spectrum is always finite, so no picture is drawn from NaN.
#include "FuzzCheck.hpp"
#include "fmod_testing.h"
#include "fmod.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A single instance serves the whole fuzzing process, so the system, the group with its FFT and
// the scratch file's path are shared by each input in turn.
struct Engine {
    FMOD::System* system = nullptr;
    FMOD::ChannelGroup* group = nullptr;
    FMOD::DSP* fft = nullptr;
    std::string path;

    Engine() {
        // One block per update, so the harness never waits on real time.
        FMODTesting::SetOutput("nrt");
        FUZZ_CHECK(FMOD::System_Create(&system) == FMOD_OK, "no system");
        FUZZ_CHECK(system->init(4, FMOD_INIT_NORMAL, nullptr) == FMOD_OK, "init failed");
        FUZZ_CHECK(system->createChannelGroup("Master", &group) == FMOD_OK, "no group");
        FUZZ_CHECK(system->createDSPByType(FMOD_DSP_TYPE_FFT, &fft) == FMOD_OK, "no FFT");
        FUZZ_CHECK(fft->setParameterInt(FMOD_DSP_FFT_WINDOWSIZE, 2048) == FMOD_OK, "window size refused");
        FUZZ_CHECK(group->addDSP(0, fft) == FMOD_OK, "FFT not added");
        char pattern[] = "/tmp/murmurgraph-fuzz-stream-XXXXXX";
        const int fd = mkstemp(pattern);
        FUZZ_CHECK(fd >= 0, "no scratch file");
        // Only the unique name is needed from here on: each input reopens the path and truncates
        // it.
        close(fd);
        path = pattern;
    }
    ~Engine() {
        system->release();
        unlink(path.c_str());
    }
};

// Returns quietly while the FFT has no data to give, which is no failure. Otherwise it looks at
// each bin of each channel.
void checkSpectrum(FMOD::DSP* fft) {
    void* data = nullptr;
    unsigned length = 0;
    char text[1024];
    if (fft->getParameterData(FMOD_DSP_FFT_SPECTRUMDATA, &data, &length, text, sizeof text) != FMOD_OK || !data) return;
    const auto* spectrum = static_cast<const FMOD_DSP_PARAMETER_FFT*>(data);
    for (int c = 0; c < spectrum->numchannels; ++c)
        for (int k = 0; k < spectrum->length; ++k)
            FUZZ_CHECK(std::isfinite(spectrum->spectrum[c][k]), "a spectrum value is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine engine;
    {
        // The inner scope closes the stream, so the bytes are flushed to disk before FMOD opens
        // the same path.
        std::ofstream out(engine.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    FMOD::Sound* sound = nullptr;
    // A refusal is a good outcome for arbitrary bytes, and no sound is left to release.
    if (engine.system->createStream(engine.path.c_str(), FMOD_DEFAULT, nullptr, &sound) != FMOD_OK) return 0;
    FUZZ_CHECK(sound, "a stream opened without a sound");

    unsigned length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_MS);
    FMOD::Channel* channel = nullptr;
    // Started paused, so the channel is already in the group that carries the FFT when its first
    // block is mixed.
    if (engine.system->playSound(sound, nullptr, true, &channel) == FMOD_OK) {
        channel->setChannelGroup(engine.group);
        channel->setPaused(false);
        for (int block = 0; block < 6; ++block) {
            // Three blocks are played before the seek and three after it. A length of 1001 ms
            // seeks to 500, and a length left at 0 seeks to the start.
            if (block == 3) channel->setPosition(length / 2, FMOD_TIMEUNIT_MS);
            FUZZ_CHECK(engine.system->update() == FMOD_OK, "update failed");
            checkSpectrum(engine.fft);
        }
        const FMOD_RESULT stopped = channel->stop();
        // A short sound may have ended within the six updates, and then FMOD has already
        // invalidated the channel's handle.
        FUZZ_CHECK(stopped == FMOD_OK || stopped == FMOD_ERR_INVALID_HANDLE, "stop failed");
    }
    FUZZ_CHECK(sound->release() == FMOD_OK, "release failed");
    return 0;
}
