#pragma once
// A system on the non-real-time output with the group "Master", and a DSP that records
// the blocks passing it.
#include "fmod.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace fmodtest {

constexpr unsigned kBlock = 1024;
constexpr double kRate = 48000.0;

struct Tap {
    std::vector<float> last;          // the latest block's input
    std::atomic<unsigned> blocks{0};  // read by the caller while the mixer runs
    unsigned length = 0;
    int channels = 0;
    float add = 0.0f;  // added to the audio on its way out, to mark what came through here
};

// Each created tap in order of creation; cleared by Harness.
std::vector<Tap *> &Taps();
FMOD_DSP_DESCRIPTION TapDescription();

class Harness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    FMOD::Sound *Open(const std::string &path);
    // Plays on "Master" the way the player does: paused, moved into the group, resumed.
    FMOD::Channel *Play(FMOD::Sound *sound);
    void Mix(int blocks);
    FMOD::DSP *AddTap(int index);

    FMOD::System *system = nullptr;
    FMOD::ChannelGroup *group = nullptr;
};

}  // namespace fmodtest

namespace fmodtest {

// A DSP that holds the mixer inside a block on demand, as a debugger or a descheduled thread
// does. One at a time; it lets the mixer go when it dies.
class MixerGate {
public:
    MixerGate(FMOD::System *system, FMOD::ChannelGroup *group, int index);
    ~MixerGate();
    // True once the mixer is held inside a block (within two seconds).
    bool Hold();
    void Open();

private:
    FMOD::DSP *dsp = nullptr;
};

}  // namespace fmodtest
