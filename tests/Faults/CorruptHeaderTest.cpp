// A header may claim anything. Opening a file happens on the player's own thread when a song is
// added, so what a header claims must cost no more than what the file holds: a rate no audio has is
// refused at once (from a claimed 1 GHz the resampler took seconds and about 750 MB).
#include "Harness.hpp"
#include "WavBytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class CorruptHeader : public fmodtest::Harness {
protected:
    FMOD_RESULT open(uint32_t rate) {
        const std::string path = wav::Write("rate-" + std::to_string(rate) + ".wav", 1, rate, 16,
                                            std::string(400000, '\x10'));
        FMOD::Sound* sound = nullptr;
        const FMOD_RESULT result = system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound);
        if (sound) sound->release();
        return result;
    }
};

TEST_F(CorruptHeader, RatesOfRealAudioOpenAndAbsurdOnesAreRefusedAtOnce) {
    for (uint32_t rate : {8000u, 44100u, 192000u, 384000u, 768000u}) EXPECT_EQ(open(rate), FMOD_OK) << rate;
    for (uint32_t rate : {1040326464u, 50000000u}) {
        EXPECT_NE(open(rate), FMOD_OK) << rate;
    }
}

// Without a channel mask only some counts have a layout FFmpeg names; every count plays on both
// sides, within full scale, up to the most channels the mix-down takes.
TEST_F(CorruptHeader, EveryChannelCountWithoutAMaskPlaysOnBothSides) {
    for (uint16_t channels : {1, 2, 6, 8, 9, 16, 17, 24, 31, 64}) {
        SCOPED_TRACE(channels);
        // A tenth of a second of 0.25 in every channel.
        std::string frame;
        for (uint16_t c = 0; c < channels; ++c) frame += wav::u16(0x2000);
        std::string samples;
        for (int i = 0; i < 4800; ++i) samples += frame;
        const std::string path =
            wav::Write("channels-" + std::to_string(channels) + ".wav", 1, 48000, 16, samples, channels);
        FMOD::Sound* sound = Open(path);
        ASSERT_NE(sound, nullptr);
        AddTap(0);
        fmodtest::Tap& tap = *fmodtest::Taps().back();
        Play(sound);
        Mix(2);
        float left = 0.0f, right = 0.0f, loudest = 0.0f;
        for (size_t i = 0; i + 1 < tap.last.size(); i += 2) {
            left = std::max(left, tap.last[i]);
            right = std::max(right, tap.last[i + 1]);
            loudest = std::max({loudest, std::abs(tap.last[i]), std::abs(tap.last[i + 1])});
        }
        EXPECT_GT(left, 0.2f);
        EXPECT_NEAR(left, right, 1e-4f);
        EXPECT_LT(loudest, 1.0f) << "no side sums past full scale";
        sound->release();
    }
    FMOD::Sound* sound = nullptr;
    EXPECT_EQ(system->createStream(wav::Write("channels-65.wav", 1, 48000, 16, std::string(65 * 2 * 480, '\x10'), 65)
                                       .c_str(),
                                   FMOD_DEFAULT, nullptr, &sound),
              FMOD_ERR_FORMAT);
}

}  // namespace
