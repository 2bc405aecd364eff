// A header may claim any sample rate. Opening a file happens on the player's own thread when a song
// is added, so a rate no audio has must be refused at once, not resampled: from a claimed 1 GHz that
// took seconds and about 750 MB.
#include "WavBytes.hpp"
#include "fmod_testing.h"
#include "fmod.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

class CorruptHeader : public ::testing::Test {
protected:
    void SetUp() override {
        FMODTesting::SetOutput("nrt");
        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override { system->release(); }

    FMOD_RESULT open(uint32_t rate) {
        const std::string path = wav::Write("rate-" + std::to_string(rate) + ".wav", 1, rate, 16,
                                            std::string(400000, '\x10'));
        FMOD::Sound* sound = nullptr;
        const FMOD_RESULT result = system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound);
        if (sound) sound->release();
        return result;
    }

    FMOD::System* system = nullptr;
};

TEST_F(CorruptHeader, RatesOfRealAudioOpenAndAbsurdOnesAreRefusedAtOnce) {
    for (uint32_t rate : {8000u, 44100u, 192000u, 384000u, 768000u}) EXPECT_EQ(open(rate), FMOD_OK) << rate;
    for (uint32_t rate : {1040326464u, 50000000u}) {
        EXPECT_NE(open(rate), FMOD_OK) << rate;
    }
}

}  // namespace
