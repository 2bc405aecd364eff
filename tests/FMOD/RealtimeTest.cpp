// The real-time outputs: the mixer on its own thread while the caller keeps calling in.
// Built a second time under ThreadSanitizer by test.sh.
#include "AudioFixtures.hpp"
#include "FmodHarness.hpp"
#include "OutputCapture.hpp"
#include "fmod_testing.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace fmodtest {
namespace {

using Clock = std::chrono::steady_clock;

// A DSP whose release frees the memory its read writes.
std::atomic<bool> gReleased{false};
// Counted on the mixer thread and read by the test, hence atomic. It has to stay at zero.
std::atomic<int> gReadsAfterRelease{0};
// Room for one stereo block: 1024 frames of two samples, 2048 floats. OwnerRelease frees it.
FMOD_RESULT F_CALLBACK OwnerCreate(FMOD_DSP_STATE *state) {
    state->plugindata = new float[kBlock * 2];
    return FMOD_OK;
}
// The flag goes up before the memory is freed, so a read that starts while the delete is running
// is counted too.
FMOD_RESULT F_CALLBACK OwnerRelease(FMOD_DSP_STATE *state) {
    gReleased.store(true);
    delete[] static_cast<float *>(state->plugindata);
    return FMOD_OK;
}
// Sends the input through the owned memory on its way out, so each block really touches what
// OwnerRelease frees. A read after the release is counted before it gets there.
FMOD_RESULT F_CALLBACK OwnerRead(FMOD_DSP_STATE *state, float *in, float *out, unsigned length, int, int *outch) {
    if (gReleased.load()) ++gReadsAfterRelease;
    auto *memory = static_cast<float *>(state->plugindata);
    const unsigned samples = length * static_cast<unsigned>(*outch);
    for (unsigned i = 0; i < samples && i < kBlock * 2; ++i) memory[i] = in[i];
    std::memcpy(out, memory, samples * sizeof(float));
    return FMOD_OK;
}

// Tests call Start themselves, since each picks its own output, device and channel count, and one
// starts several systems in turn. TearDown finishes whatever is still open.
class RealtimeTest : public ::testing::Test {
protected:
    void Start(const char *output, const char *alsaDevice = nullptr, int channels = 10) {
        Taps().clear();
        FMODTesting::SetOutput(output);
        // Nothing chosen: the player's own default.
        if (!output) unsetenv("MURMURGRAPH_AUDIO_OUTPUT");
        // The output and the device are both set before init, which opens the output.
        FMODTesting::SetAlsaDevice(alsaDevice);
        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->init(channels, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(system->createChannelGroup("Master", &group), FMOD_OK);
        // Static, so the description outlives this call and is shared by later starts.
        static FMOD_DSP_DESCRIPTION description = TapDescription();
        ASSERT_EQ(system->createDSP(&description, &tap), FMOD_OK);
        ASSERT_EQ(group->addDSP(0, tap), FMOD_OK);
        ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_FFT, &fft), FMOD_OK);
        // At the higher index fft runs before the tap, so both work on each block of the group.
        ASSERT_EQ(group->addDSP(1, fft), FMOD_OK);
    }
    // Runs after a failed assertion or a skip as well, so the device name never leaks into the
    // next test.
    void TearDown() override {
        FMODTesting::SetAlsaDevice(nullptr);
        Finish();
    }
    void Finish() {
        // A null system means that Start never got as far as creating one or that Finish has
        // already run, so a test may call this itself before TearDown does.
        if (!system) return;
        EXPECT_EQ(group->removeDSP(tap), FMOD_OK);
        EXPECT_EQ(group->removeDSP(fft), FMOD_OK);
        EXPECT_EQ(system->close(), FMOD_OK);
        EXPECT_EQ(system->release(), FMOD_OK);
        system = nullptr;
    }
    // The channel starts paused and is released only once it is in the group. Otherwise the mixer,
    // on its own thread, could play its first block past the group's DSPs. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    FMOD::Channel *Play(const std::string &path, bool paused = false) {
        FMOD::Sound *sound = nullptr;
        EXPECT_EQ(system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
        FMOD::Channel *channel = nullptr;
        EXPECT_EQ(system->playSound(sound, nullptr, true, &channel), FMOD_OK);
        EXPECT_EQ(channel->setChannelGroup(group), FMOD_OK);
        EXPECT_EQ(channel->setPaused(paused), FMOD_OK);
        return channel;
    }
    unsigned PositionAfter(FMOD::Channel *channel, std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
        unsigned at = 0;
        EXPECT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
        return at;
    }
    FMOD::System *system = nullptr;
    FMOD::ChannelGroup *group = nullptr;
    FMOD::DSP *tap = nullptr, *fft = nullptr;
};

TEST_F(RealtimeTest, SilentOutputKeepsRealTimeWhileTheCallerWorks) {
    Start("null");
    EXPECT_STREQ(FMODTesting::OutputName(system), "null");
    FMOD::Channel *channel = Play(fixtures::MakeSine("rt.wav", 1000.0, 3.0));
    auto start = Clock::now();
    // Everything the player does once per frame, as fast as it can, for 400 ms.
    int frames = 0;
    // There is no sleep in this loop, so the calls meet the mixer at as many different moments as
    // possible.
    while (Clock::now() - start < std::chrono::milliseconds(400)) {
        ASSERT_EQ(system->update(), FMOD_OK);
        ASSERT_EQ(group->setVolume(0.5f + 0.1f * (frames % 3)), FMOD_OK);
        bool playing = false, paused = true;
        unsigned at = 0;
        ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
        ASSERT_EQ(channel->getPaused(&paused), FMOD_OK);
        ASSERT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
        void *data = nullptr;
        ASSERT_EQ(fft->getParameterData(FMOD_DSP_FFT_SPECTRUMDATA, &data, nullptr, nullptr, 0), FMOD_OK);
        // A single seek in mid-run, 10 ms ahead, small enough not to upset the pace check below. A
        // machine that makes fewer than 1001 passes leaves it out.
        if (frames == 1000) {
            ASSERT_EQ(channel->setPosition(at + 10, FMOD_TIMEUNIT_MS), FMOD_OK);
        }
        ++frames;
    }
    unsigned at = 0;
    ASSERT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The bounds are wide to allow for scheduling: after 400 ms of wall time the position must lie
    // between 200 and 700 ms.
    EXPECT_GT(at, wall * 0.5) << "the mixer kept pace";
    EXPECT_LT(at, wall * 1.5 + 100) << "and did not rush ahead";
    EXPECT_GT(Taps()[0]->blocks.load(), 5u);

    ASSERT_EQ(channel->setPaused(true), FMOD_OK);
    // The mixer may be in the middle of a block when the pause arrives, so the position is read
    // only after 50 ms. From then on it must not move at all.
    unsigned held = PositionAfter(channel, std::chrono::milliseconds(50));
    EXPECT_EQ(PositionAfter(channel, std::chrono::milliseconds(100)), held);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    EXPECT_GT(PositionAfter(channel, std::chrono::milliseconds(150)), held);

    ASSERT_EQ(channel->stop(), FMOD_OK);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
}

TEST_F(RealtimeTest, AShortSoundEndsOnItsOwn) {
    Start("null");
    FMOD::Channel *channel = Play(fixtures::MakeSine("rt-short.wav", 500.0, 0.2));
    bool playing = true;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    // A channel that ends writes false through the failing isPlaying. One that never ends runs
    // into the deadline with playing still true, and both checks below fail.
    while (channel->isPlaying(&playing) == FMOD_OK && Clock::now() < deadline) {
        system->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(playing);
    EXPECT_LT(Clock::now(), deadline);
}

TEST_F(RealtimeTest, NoDeviceFallsBackToTheSilentOutputQuietly) {
    // Capturing starts before Start, because the message would come while init tries the device.
    capture::StderrCapture quiet;
    Start(nullptr, "no-such-alsa-device");
    EXPECT_EQ(quiet.Stop(), "") << "ALSA's complaint stays out of the terminal";
    EXPECT_STREQ(FMODTesting::OutputName(system), "null");
    FMOD::Channel *channel = Play(fixtures::MakeSine("fallback.wav", 800.0, 2.0));
    // Being named "null" is not enough: the position has to advance, which shows that the silent
    // output really mixes.
    EXPECT_GT(PositionAfter(channel, std::chrono::milliseconds(200)), 50u);
}

TEST_F(RealtimeTest, ALostDeviceLeavesTheChannelPlayingOnTheSilentOutput) {
    // ALSA's "null" device opens without a sound card. It takes blocks as fast as they
    // come, so the channel waits paused until the device is gone.
    Start("alsa", "null");
    if (std::string(FMODTesting::OutputName(system)) != "alsa") GTEST_SKIP() << "ALSA's null device did not open";
    FMOD::Channel *channel = Play(fixtures::MakeSine("lost.wav", 800.0, 3.0), true);
    // Set while the channel is paused, so the position is known to be 1000 when playing resumes
    // and any rush through the blocks would show.
    ASSERT_EQ(channel->setPosition(1000, FMOD_TIMEUNIT_MS), FMOD_OK);
    FMODTesting::ForceDeviceLoss(system);
    auto deadline = Clock::now() + std::chrono::seconds(1);
    // The switch happens on another thread some time after the forced loss, so the name is polled
    // for up to a second.
    while (std::string(FMODTesting::OutputName(system)) != "null" && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_STREQ(FMODTesting::OutputName(system), "null");

    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    // A loaded machine may be slow to schedule the silent output: wait for it, then check its pace.
    auto resumed = Clock::now();
    unsigned at = 1000;
    // Waits for 100 ms of progress, in steps of 20 ms, for at most three seconds.
    while (at <= 1100 && Clock::now() < resumed + std::chrono::seconds(3))
        at = PositionAfter(channel, std::chrono::milliseconds(20));
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - resumed).count();
    EXPECT_GT(at, 1100u) << "the silent output plays on";
    // Measured from the resume: if 150 ms have passed, the position may be at most 1000 + 225 +
    // 100 = 1325.
    EXPECT_LT(at, 1000 + wall * 1.5 + 100) << "in real time";
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
}

TEST_F(RealtimeTest, ABusyStreamThreadCostsNoChannel) {
    const std::string path = fixtures::MakeSine("busy.wav", 500.0, 5.0);
    // With one channel each press has to displace the one before it; with ten there is room to
    // spare.
    for (int channels : {1, 10}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        Start("null", nullptr, channels);
        // Opened before the stall, so the presses below only start sounds and never open a file.
        std::vector<FMOD::Sound *> sounds(4);
        for (FMOD::Sound *&sound : sounds)
            ASSERT_EQ(system->createStream(path.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
        FMOD::Channel *channel = Play(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        // Song after song while one of them holds the stream thread, as a slow file does.
        ASSERT_TRUE(FMODTesting::StallStream(system, 1500));
        // Forty presses over four sounds start each one ten times, and a sound plays on one
        // channel at a time. Only the handle of the last press is kept, and it is the one that
        // must survive.
        for (int press = 0; press < 40; ++press) {
            ASSERT_EQ(system->playSound(sounds[press % sounds.size()], group, false, &channel), FMOD_OK) << press;
            ASSERT_EQ(system->update(), FMOD_OK);
        }
        bool playing = false;
        // The channel counts as playing although the stalled thread has not delivered its sound
        // yet; it must not be mistaken for one that has ended.
        ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
        EXPECT_TRUE(playing) << "waiting for its first blocks";

        auto deadline = Clock::now() + std::chrono::seconds(5);
        unsigned at = 0;
        while (at < 200 && Clock::now() < deadline) at = PositionAfter(channel, std::chrono::milliseconds(20));
        EXPECT_GE(at, 200u) << "the newest channel plays once the stream thread is back";
        // Closes this round's system before the next Start overwrites the pointers. After the last
        // round TearDown finds nothing left to do.
        Finish();
    }
}

TEST_F(RealtimeTest, ADspIsFreedOnlyOnceTheMixerIsPastIt) {
    Start("null");
    FMOD_DSP_DESCRIPTION owner = TapDescription();
    owner.create = OwnerCreate;
    owner.release = OwnerRelease;
    owner.read = OwnerRead;
    // These are globals, so they are reset before the DSP exists and can run, in case the test is
    // repeated in one process.
    gReleased = false;
    gReadsAfterRelease = 0;
    FMOD::DSP *removed = nullptr;
    ASSERT_EQ(system->createDSP(&owner, &removed), FMOD_OK);
    ASSERT_EQ(group->addDSP(0, removed), FMOD_OK);
    // The gate at the higher index: the mixer meets it first, then the DSP that goes.
    MixerGate gate(system, group, 1);
    Play(fixtures::MakeSine("held.wav", 600.0, 3.0));

    // Once this returns true the mixer stands inside a block, past the start but not yet at the
    // removed DSP, which is the moment when freeing it would do harm.
    ASSERT_TRUE(gate.Hold()) << "the mixer never reached the gate";
    auto start = Clock::now();
    ASSERT_EQ(group->removeDSP(removed), FMOD_OK);
    ASSERT_EQ(removed->release(), FMOD_OK);
    // The mixer cannot move until the gate opens, so calls that waited for it would not return in
    // time. The freeing has to be put off instead.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "the calls return while the mixer is held";
    EXPECT_FALSE(gReleased) << "released while the mixer may still run it";

    gate.Open();
    auto deadline = Clock::now() + std::chrono::seconds(3);
    // The release comes some time after the gate opens, so the test polls for it and keeps calling
    // update as a player would each frame.
    while (!gReleased && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(system->update(), FMOD_OK);
    }
    EXPECT_TRUE(gReleased) << "released once the mixer is past it";
    // The mixer may still finish its block with the DSP, but no read may begin after the release.
    EXPECT_EQ(gReadsAfterRelease, 0);
}

}  // namespace
}  // namespace fmodtest
