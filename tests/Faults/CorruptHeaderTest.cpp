// A header may claim anything. Opening a file happens on the player's own thread when a song is
// added, so what a header claims must cost no more than what the file holds: a rate no audio has is
// refused at once (from a claimed 1 GHz the resampler took seconds and about 750 MB).
#include "ChildProcess.hpp"
#include "FmodHarness.hpp"
#include "WavBytes.hpp"
#include "fmod_testing.h"
#include "fmod.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

class CorruptHeader : public fmodtest::Harness {
protected:
    FMOD_RESULT open(uint32_t rate) {
        const std::string path =
            wav::Write("rate-" + std::to_string(rate) + ".wav", 1, rate, 16, std::string(400000, '\x10'));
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
    EXPECT_EQ(
        system->createStream(wav::Write("channels-65.wav", 1, 48000, 16, std::string(65 * 2 * 480, '\x10'), 65).c_str(),
                             FMOD_DEFAULT, nullptr, &sound),
        FMOD_ERR_FORMAT);
}

// What opening and playing a file cost, measured in a process of its own so that its peak
// resident size is the file's alone.
struct Cost {
    bool opened = false;
    long peakMb = 0;
    double firstBlockMs = 0;
};

Cost PlayInChild(const std::string& path) {
    const child::Outcome outcome = child::Run(
        [&](int out) {
            FMODTesting::SetOutput("nrt");
            FMOD::System* system = nullptr;
            if (FMOD::System_Create(&system) != FMOD_OK || system->init(4, FMOD_INIT_NORMAL, nullptr) != FMOD_OK)
                return 3;
            const auto start = std::chrono::steady_clock::now();
            FMOD::Sound* sound = nullptr;
            double ms = -1;
            if (system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound) == FMOD_OK) {
                FMOD::Channel* channel = nullptr;
                if (system->playSound(sound, nullptr, false, &channel) != FMOD_OK) return 4;
                system->update();
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                // Long enough for the stream thread to decode well ahead.
                for (int i = 0; i < 200; ++i) system->update();
            }
            return write(out, &ms, sizeof ms) == sizeof ms ? 0 : 5;
        },
        std::chrono::minutes(2));
    double ms = -1;
    if (!outcome.Succeeded() || outcome.output.size() != sizeof ms) {
        ADD_FAILURE() << "the child playing " << path << ": " << outcome.Describe();
        return {};
    }
    std::memcpy(&ms, outcome.output.data(), sizeof ms);
    return {ms >= 0, outcome.peakKiB / 1024, ms};
}

// A few kilobytes whose header claims a tag of 1.3 GB, or a rate so low that each sample becomes
// a second of output: each is refused or plays, and costs what a small file costs.
TEST(HostileHeader, MemoryFollowsTheFileNotItsHeader) {
    const std::string list = "LIST" + wav::u32(1300000000) + "INFO" + "INAM" + wav::u32(1299990000) + "murmur";
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise += wav::u16(static_cast<uint16_t>(i * 7919));
    const std::string slow = wav::Write("rate-1-200k.wav", 1, 1, 16, noise + noise + noise + noise + noise + noise);
    const std::string flac = fixtures::TempDir() + "/rate-1.flac";
    const child::Outcome converted = fixtures::Ffmpeg({"-i", slow, "-c:a", "flac", flac});
    ASSERT_TRUE(converted.Succeeded()) << converted.Describe();
    // FLAC's longest frames at the lowest rate that plays: each frame is three minutes of output.
    const std::string longFrames =
        fixtures::MakeAudio("long-frames.flac", "anoisesrc=r=1000:d=400", "-c:a flac -frame_size 65535");
    const struct {
        const char* label;
        std::string path;
        bool plays;
    } cases[] = {
        {"LIST chunk claiming 1.3 GB", wav::Write("list.wav", 1, 48000, 16, noise, 1, list), true},
        {"WAV at 1 Hz", wav::Write("rate-1.wav", 1, 1, 16, noise), false},
        {"WAV at 8 Hz", wav::Write("rate-8.wav", 1, 8, 16, noise), false},
        {"FLAC at 1 Hz", flac, false},
        {"WAV at the lowest rate that plays", wav::Write("rate-1000.wav", 1, 1000, 16, noise), true},
        {"FLAC at that rate, longest frames", longFrames, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The quickest of three tries: a busy machine slows some, a fault all.
        Cost cost;
        for (int attempt = 0; attempt < 3 && !(cost.opened && cost.firstBlockMs < 500); ++attempt) {
            cost = PlayInChild(c.path);
            std::printf("%-36s opened %d, peak %ld MB, first block %.1f ms\n", c.label, cost.opened, cost.peakMb,
                        cost.firstBlockMs);
            if (!c.plays) break;
        }
        EXPECT_EQ(cost.opened, c.plays);
        EXPECT_GT(cost.peakMb, 0) << "the child ran";
        EXPECT_LT(cost.peakMb, 100);
        if (c.plays) {
            EXPECT_LT(cost.firstBlockMs, 500);
        }
    }
}

}  // namespace
