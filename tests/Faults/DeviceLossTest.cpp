// The sound device vanishes while a song plays: the player goes on at the same pace on the silent
// output, frame after frame, and the song still ends and hands over to the next one.
#include "AudioFixtures.hpp"
#include "DJ.hpp"
#include "fmod_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace Murmurgraph {

// The DJ keeps its audio system to itself; the fault is injected from here.
class DJInspector {
public:
    explicit DJInspector(DJ& dj) : dj(dj) {}
    AudioSystem& audio() { return dj.audio; }
    AudioFile* current() { return dj.current; }

private:
    DJ& dj;
};

}  // namespace Murmurgraph

namespace {

using Clock = std::chrono::steady_clock;
using Murmurgraph::AudioFile;
using Murmurgraph::DJ;
using Murmurgraph::DJInspector;

// Frames as the main loop runs them, for the given time.
void runFrames(DJ& dj, std::chrono::milliseconds length) {
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
        dj.Update(0.016);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class DeviceLoss : public ::testing::Test {
protected:
    // The silent real-time output stands in for a device: the hook makes it vanish the same way.
    void SetUp() override { FMODTesting::SetOutput("null"); }
    void TearDown() override { FMODTesting::SetOutput(nullptr); }
};

TEST_F(DeviceLoss, PlayingGoesOnSilentlyInRealTime) {
    const std::string first = fixtures::MakeSine("lost-first.wav", 440, 60);
    const std::string second = fixtures::MakeSine("lost-second.wav", 660, 30);
    // The playlist only points at its files; they outlive the DJ here.
    auto song = std::make_unique<AudioFile>(first);
    auto next = std::make_unique<AudioFile>(second);
    Config config;
    config.DJPerLoopSleepMS = 5;
    DJ dj(config);
    DJInspector inspect(dj);
    AudioSystem& audio = inspect.audio();
    ASSERT_STREQ(FMODTesting::OutputName(audio.system), "null");

    dj.AddSong(next.get());
    dj.AddSong(song.get());  // the last one added plays first
    ASSERT_EQ(inspect.current(), song.get());
    runFrames(dj, std::chrono::milliseconds(100));

    FMODTesting::ForceDeviceLoss(audio.system);
    runFrames(dj, std::chrono::milliseconds(50));
    ASSERT_EQ(inspect.current(), song.get()) << "the song ended with the device";
    const unsigned before = audio.GetPosition(song.get());
    runFrames(dj, std::chrono::milliseconds(500));
    const unsigned after = audio.GetPosition(song.get());
    EXPECT_TRUE(audio.IsPlaying(song.get()));
    EXPECT_GT(after, before + 350) << "the song stalled";
    EXPECT_LT(after, before + 800) << "the song runs faster than real time";

    // It still ends by itself and the next song takes over.
    audio.SetPosition(song.get(), audio.GetLength(song.get()) - 500);
    // Generous: under a loaded machine (the suites run side by side) the stream thread lags.
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (inspect.current() == song.get() && Clock::now() < deadline) runFrames(dj, std::chrono::milliseconds(50));
    EXPECT_EQ(inspect.current(), next.get());
    runFrames(dj, std::chrono::milliseconds(300));
    EXPECT_GT(audio.GetPosition(next.get()), 150u);
}

}  // namespace
