// Playback on the non-real-time output: every update mixes exactly one block, so what the
// DSPs see and where a channel stands is the same on every run.
#include "AudioFixtures.hpp"
#include "fmod.hpp"
#include "fmod_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kBlock = 1024;

// Records what passes a custom DSP and can mark the audio, to see the chain's order.
struct Tap {
    std::vector<float> last;
    unsigned blocks = 0;
    unsigned lastLength = 0;
    int lastChannels = 0;
    float addBefore = 0.0f;  // added to every sample after it was recorded
};

FMOD_RESULT F_CALLBACK TapCreate(FMOD_DSP_STATE *state) {
    unsigned size = 0;
    FMOD_RESULT r = FMOD_DSP_GETBLOCKSIZE(state, &size);
    if (r != FMOD_OK) return r;
    auto *tap = new Tap;
    tap->last.assign(size * 2, 0.0f);
    state->plugindata = tap;
    return FMOD_OK;
}
FMOD_RESULT F_CALLBACK TapRelease(FMOD_DSP_STATE *state) {
    delete static_cast<Tap *>(state->plugindata);
    return FMOD_OK;
}
FMOD_RESULT F_CALLBACK TapRead(FMOD_DSP_STATE *state, float *in, float *out, unsigned length, int inch, int *outch) {
    auto *tap = static_cast<Tap *>(state->plugindata);
    tap->lastLength = length;
    tap->lastChannels = inch;
    ++tap->blocks;
    for (unsigned i = 0; i < length * static_cast<unsigned>(*outch); ++i) {
        tap->last[i] = in[i];
        out[i] = in[i] + tap->addBefore;
    }
    return FMOD_OK;
}

FMOD_DSP_DESCRIPTION TapDescription() {
    FMOD_DSP_DESCRIPTION d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.name, "tap");
    d.numinputbuffers = d.numoutputbuffers = 1;
    d.create = TapCreate;
    d.release = TapRelease;
    d.read = TapRead;
    return d;
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MURMURGRAPH_AUDIO_OUTPUT", "nrt", 1);
        ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->init(10, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(system->createChannelGroup("Master", &group), FMOD_OK);
    }
    void TearDown() override {
        if (system) {
            EXPECT_EQ(system->close(), FMOD_OK);
            EXPECT_EQ(system->release(), FMOD_OK);
        }
    }
    FMOD::Channel *Play(const std::string &path, FMOD::Sound **soundOut = nullptr) {
        FMOD::Sound *sound = nullptr;
        EXPECT_EQ(system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
        if (!sound) return nullptr;
        if (soundOut) *soundOut = sound;
        FMOD::Channel *channel = nullptr;
        EXPECT_EQ(system->playSound(sound, nullptr, true, &channel), FMOD_OK);
        EXPECT_EQ(channel->setChannelGroup(group), FMOD_OK);
        EXPECT_EQ(channel->setPaused(false), FMOD_OK);
        return channel;
    }
    FMOD::System *system = nullptr;
    FMOD::ChannelGroup *group = nullptr;
};

TEST_F(Playback, CustomDspSeesTheMixedSineAfterTheGroupVolume) {
    static Tap *seen = nullptr;
    FMOD_DSP_DESCRIPTION d = TapDescription();
    d.create = [](FMOD_DSP_STATE *state) {
        FMOD_RESULT r = TapCreate(state);
        seen = static_cast<Tap *>(state->plugindata);
        return r;
    };
    FMOD::DSP *dsp = nullptr;
    ASSERT_EQ(system->createDSP(&d, &dsp), FMOD_OK);
    ASSERT_NE(seen, nullptr);
    ASSERT_EQ(group->addDSP(0, dsp), FMOD_OK);
    ASSERT_EQ(group->setVolume(0.5f), FMOD_OK);

    std::string path = fixtures::MakeSine("sine.wav", 1000.0, 1.0, 0.8);
    FMOD::Channel *channel = Play(path);
    ASSERT_NE(channel, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(system->update(), FMOD_OK);

    EXPECT_EQ(seen->blocks, 4u);
    EXPECT_EQ(seen->lastLength, kBlock);
    EXPECT_EQ(seen->lastChannels, 2);
    float peak = 0.0f;
    for (float v : seen->last) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.4f, 0.01f);
    // Block 4 holds frames 3072..4095 of a 1 kHz sine at 48 kHz.
    double expected = 0.4 * std::sin(2 * M_PI * 1000.0 * 3100 / 48000.0);
    EXPECT_NEAR(seen->last[(3100 - 3072) * 2], expected, 1e-3);
    EXPECT_NEAR(seen->last[(3100 - 3072) * 2 + 1], expected, 1e-3);

    unsigned position = 0;
    ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(position, 4u * kBlock * 1000 / 48000);
}

}  // namespace
