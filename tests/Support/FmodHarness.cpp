/*
 * Test DSPs and a fixture that let a test look at the audio a channel group mixes and stop that
 * mixing midway. A tap copies each block it reads into its own record and passes the audio on with
 * an offset; creating one also lists it in Taps(), where a test finds it. The fixture selects the
 * output before it creates the system, and empties the list before and after each test. The gate
 * is a separate pass-through DSP whose read callback waits on a flag shared by the whole process.
 */
#include "FmodHarness.hpp"
#include "fmod_testing.h"

#include <cstring>

namespace fmodtest {

std::vector<Tap *> &Taps() {
    static std::vector<Tap *> taps;
    return taps;
}

namespace {

FMOD_RESULT F_CALLBACK TapCreate(FMOD_DSP_STATE *state) {
    unsigned size = 0;
    FMOD_RESULT r = FMOD_DSP_GETBLOCKSIZE(state, &size);
    if (r != FMOD_OK) return r;
    auto *tap = new Tap;
    tap->last.assign(size * 2, 0.0f);
    state->plugindata = tap;
    Taps().push_back(tap);
    return FMOD_OK;
}

// Frees the record but leaves its pointer in Taps(), so an entry is usable only while its DSP
// lives.
FMOD_RESULT F_CALLBACK TapRelease(FMOD_DSP_STATE *state) {
    delete static_cast<Tap *>(state->plugindata);
    return FMOD_OK;
}

FMOD_RESULT F_CALLBACK TapRead(FMOD_DSP_STATE *state, float *in, float *out, unsigned length, int inch, int *outch) {
    auto *tap = static_cast<Tap *>(state->plugindata);
    tap->length = length;
    tap->channels = inch;
    ++tap->blocks;
    unsigned samples = length * static_cast<unsigned>(*outch);
    // The buffer is sized for two channels at creation and never grows: 1024 frames in stereo need
    // 2048 floats and fit, six channels need 6144 and fail here, after the block was counted.
    if (tap->last.size() < samples) return FMOD_ERR_MEMORY;
    for (unsigned i = 0; i < samples; ++i) {
        tap->last[i] = in[i];
        out[i] = in[i] + tap->add;
    }
    return FMOD_OK;
}

}  // namespace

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

void Harness::SetUp() {
    Taps().clear();
    FMODTesting::SetOutput("nrt");
    ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->init(10, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    ASSERT_EQ(system->createChannelGroup("Master", &group), FMOD_OK);
}

void Harness::TearDown() {
    // gtest runs TearDown even when an ASSERT in SetUp failed, so there may be no system to close.
    if (!system) return;
    EXPECT_EQ(system->close(), FMOD_OK);
    EXPECT_EQ(system->release(), FMOD_OK);
    Taps().clear();
}

FMOD::Sound *Harness::Open(const std::string &path) {
    FMOD::Sound *sound = nullptr;
    EXPECT_EQ(system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK) << path;
    return sound;
}

FMOD::Channel *Harness::Play(FMOD::Sound *sound) {
    FMOD::Channel *channel = nullptr;
    EXPECT_EQ(system->playSound(sound, nullptr, true, &channel), FMOD_OK);
    // EXPECT_EQ records a failure and carries on, so a failed playSound gets this far.
    if (!channel) return nullptr;
    EXPECT_EQ(channel->setChannelGroup(group), FMOD_OK);
    EXPECT_EQ(channel->setPaused(false), FMOD_OK);
    return channel;
}

void Harness::Mix(int blocks) {
    for (int i = 0; i < blocks; ++i) ASSERT_EQ(system->update(), FMOD_OK);
}

FMOD::DSP *Harness::AddTap(int index) {
    static FMOD_DSP_DESCRIPTION description = TapDescription();
    FMOD::DSP *dsp = nullptr;
    EXPECT_EQ(system->createDSP(&description, &dsp), FMOD_OK);
    EXPECT_EQ(group->addDSP(index, dsp), FMOD_OK);
    return dsp;
}

}  // namespace fmodtest

#include <chrono>
#include <thread>

namespace fmodtest {

namespace {

std::atomic<bool> gHold{false}, gHeld{false};

FMOD_RESULT F_CALLBACK GateRead(FMOD_DSP_STATE *, float *in, float *out, unsigned length, int, int *outch) {
    while (gHold.load()) {
        gHeld.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::memcpy(out, in, length * static_cast<unsigned>(*outch) * sizeof(float));
    return FMOD_OK;
}

}  // namespace

MixerGate::MixerGate(FMOD::System *system, FMOD::ChannelGroup *group, int index) {
    FMOD_DSP_DESCRIPTION gate;
    std::memset(&gate, 0, sizeof gate);
    std::strcpy(gate.name, "gate");
    gate.numinputbuffers = gate.numoutputbuffers = 1;
    gate.read = GateRead;
    gHold = false;
    gHeld = false;
    EXPECT_EQ(system->createDSP(&gate, &dsp), FMOD_OK);
    EXPECT_EQ(group->addDSP(index, dsp), FMOD_OK);
}

MixerGate::~MixerGate() { Open(); }

// Clears the answer of an earlier hold first, then waits for GateRead to set it again. On a
// timeout it returns false with the hold still requested, so a later block stops until Open().
bool MixerGate::Hold() {
    gHeld = false;
    gHold = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!gHeld && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return gHeld;
}

void MixerGate::Open() { gHold = false; }

}  // namespace fmodtest
