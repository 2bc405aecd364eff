// Playback on the non-real-time output: every update mixes exactly one block, so what the
// DSPs see and where a channel stands is the same on every run.
#include "AudioFixtures.hpp"
#include "FmodHarness.hpp"
#include "fmod_errors.h"
#include "fmod_testing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <deque>
#include <malloc.h>

namespace fmodtest {
namespace {

// The sample a generated sine holds at a frame.
double Sine(double amplitude, double hz, double frame) { return amplitude * std::sin(2 * M_PI * hz * frame / kRate); }

// The file is made on the first call and its path is shared by later ones: one second, 48000
// frames, at amplitude 0.8.
const std::string &Sine437() {
    static std::string path = fixtures::MakeSine("sine437.wav", 437.0, 1.0, 0.8);
    return path;
}

using PlaybackTest = Harness;

TEST_F(PlaybackTest, DspsRunFromTheHighestIndexDownAndBothSeeTheMixAfterTheVolume) {
    AddTap(0);
    AddTap(1);
    ASSERT_EQ(Taps().size(), 2u);
    Tap &nearOutput = *Taps()[0], &farther = *Taps()[1];
    // The tap at index 1 adds a constant to what it passes on, after keeping its own input. Only a
    // DSP that runs later can see the offset, so finding it in nearOutput proves the order.
    farther.add = 1.0f;
    ASSERT_EQ(group->setVolume(0.5f), FMOD_OK);
    ASSERT_NE(Play(Open(Sine437())), nullptr);
    Mix(3);

    EXPECT_EQ(nearOutput.blocks.load(), 3u);
    EXPECT_EQ(farther.blocks.load(), 3u);
    EXPECT_EQ(nearOutput.length, kBlock);
    EXPECT_EQ(nearOutput.channels, 2);
    // After three blocks the taps hold the third, which starts at frame 2048: i = 100 is frame
    // 2148. The amplitude is 0.8 * 0.5 = 0.4, and both channels of a frame sit side by side at i *
    // 2 and i * 2 + 1.
    for (unsigned i : {0u, 100u, 777u, 1023u}) {
        double want = Sine(0.4, 437.0, 2 * kBlock + i);
        EXPECT_NEAR(farther.last[i * 2], want, 1e-3) << i;
        EXPECT_NEAR(farther.last[i * 2 + 1], want, 1e-3) << i;
        EXPECT_NEAR(nearOutput.last[i * 2], want + 1.0, 1e-3) << i;
    }
}

TEST_F(PlaybackTest, SilenceBeforePlayAndAfterRemovingTheDsp) {
    FMOD::DSP *dsp = AddTap(0);
    Tap &tap = *Taps()[0];
    Mix(1);
    EXPECT_EQ(tap.blocks.load(), 1u);
    // With no channel playing the DSP still runs once a block, on zeros.
    for (float v : tap.last) ASSERT_EQ(v, 0.0f);

    ASSERT_EQ(group->removeDSP(dsp), FMOD_OK);
    // A second removal is reported as an error and leaves the DSP usable; it is released below.
    EXPECT_EQ(group->removeDSP(dsp), FMOD_ERR_DSP_NOTFOUND);
    Mix(2);
    // Two more blocks were mixed, yet the count stays at one: a removed DSP no longer runs.
    EXPECT_EQ(tap.blocks.load(), 1u);
    EXPECT_EQ(dsp->release(), FMOD_OK);
}

TEST_F(PlaybackTest, PauseHoldsThePositionAndSilencesTheMix) {
    AddTap(0);
    Tap &tap = *Taps()[0];
    FMOD::Channel *channel = Play(Open(Sine437()));
    Mix(2);
    unsigned at = 0;
    ASSERT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
    // Integer division cuts the fraction: 2048 * 1000 / 48000 is 42.67, so the position reads 42.
    EXPECT_EQ(at, 2 * kBlock * 1000 / 48000);

    ASSERT_EQ(channel->setPaused(true), FMOD_OK);
    bool paused = false;
    ASSERT_EQ(channel->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    // The mixer keeps making blocks during the pause, and the tap receives them as zeros. Only the
    // channel's position stands still.
    Mix(3);
    unsigned still = 0;
    ASSERT_EQ(channel->getPosition(&still, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(still, at);
    for (float v : tap.last) ASSERT_EQ(v, 0.0f);
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing) << "a paused channel still plays";

    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    Mix(1);
    // Index 10 is the left sample of frame 5 in the block, so it must hold frame 2048 + 5 = 2053
    // of the file. The three paused blocks consumed nothing.
    EXPECT_NEAR(tap.last[10], Sine(0.8, 437.0, 2 * kBlock + 5), 1e-3) << "resumes where it paused";
}

TEST_F(PlaybackTest, SeekShowsAtOnceAndTheNextBlockPlaysFromThere) {
    AddTap(0);
    Tap &tap = *Taps()[0];
    FMOD::Channel *channel = Play(Open(Sine437()));
    Mix(1);
    ASSERT_EQ(channel->setPosition(500, FMOD_TIMEUNIT_MS), FMOD_OK);
    unsigned at = 0;
    ASSERT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
    // No block was mixed since the seek, so the position reported here is the requested one and
    // not one the mixer has reached.
    EXPECT_EQ(at, 500u);
    Mix(1);
    // 500 ms at 48 frames a millisecond is frame 24000, and the block must start exactly there,
    // with nothing left over from before the seek.
    for (unsigned i : {0u, 333u, 1000u}) EXPECT_NEAR(tap.last[i * 2], Sine(0.8, 437.0, 24000 + i), 1e-3) << i;
    ASSERT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
    // One block past the target: 25024 * 1000 / 48000 is 521.33, which reads 521.
    EXPECT_EQ(at, (24000 + kBlock) * 1000 / 48000);

    // Backwards as well, twice before a block: the last request wins.
    ASSERT_EQ(channel->setPosition(100, FMOD_TIMEUNIT_MS), FMOD_OK);
    ASSERT_EQ(channel->setPosition(250, FMOD_TIMEUNIT_MS), FMOD_OK);
    Mix(1);
    // 250 ms is frame 12000; had the first request won, this would be frame 4800.
    EXPECT_NEAR(tap.last[0], Sine(0.8, 437.0, 12000), 1e-3);
}

TEST_F(PlaybackTest, LengthAndTheHandleAfterTheEnd) {
    // 0.1 s is 4800 frames: four full blocks and a short last one.
    FMOD::Sound *sound = Open(fixtures::MakeSine("short.wav", 1000.0, 0.1));
    unsigned length = 0;
    ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(length, 100u);
    FMOD::Channel *channel = Play(sound);
    // Four blocks take 4096 of the 4800 frames, so 704 are left and the channel must still be
    // playing.
    Mix(4);
    bool playing = false;
    ASSERT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);

    Mix(1);
    // Set to true first, so that the false below must have been written by the failing call. The
    // paused flag is prepared the same way.
    playing = true;
    // The block that used up the last frames also ended the channel. From here on each call on the
    // old handle answers with the same error, and the getters for the two flags still write false.
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    unsigned at = 0;
    bool paused = true;
    EXPECT_EQ(channel->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->getPaused(&paused), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(paused);
    EXPECT_EQ(channel->setPosition(0, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);

    // The sound plays again on a new channel; the old handle stays stale.
    Mix(2);
    // The sound outlives its channel and needs no reopening to be played again.
    FMOD::Channel *again = Play(sound);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(PlaybackTest, StopEndsTheChannelAndASeekToTheEndEndsIt) {
    FMOD::Channel *stopped = Play(Open(Sine437()));
    Mix(1);
    // Stopping makes the handle invalid at once, without another block being mixed.
    ASSERT_EQ(stopped->stop(), FMOD_OK);
    bool playing = true;
    EXPECT_EQ(stopped->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);

    FMOD::Channel *seeked = Play(Open(fixtures::MakeSine("other.wav", 300.0, 1.0)));
    // The file is 1000 ms long, so 5000 is cut to 1000. The channel is still valid there, and the
    // next block, which finds nothing left to play, ends it.
    ASSERT_EQ(seeked->setPosition(5000, FMOD_TIMEUNIT_MS), FMOD_OK);
    unsigned at = 0;
    ASSERT_EQ(seeked->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(at, 1000u) << "a seek beyond the end lands on the end";
    Mix(1);
    EXPECT_EQ(seeked->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(PlaybackTest, ASoundPlaysOnOneChannelAtATimeAndEndsWithIt) {
    FMOD::Sound *sound = Open(Sine437());
    FMOD::Channel *first = Play(sound);
    Mix(1);
    // Playing a sound that is already playing takes it away from its first channel: that handle
    // turns invalid at once and the new channel starts from zero, although the first had moved on
    // by a block.
    FMOD::Channel *second = Play(sound);
    ASSERT_NE(first, second);
    bool playing = true;
    EXPECT_EQ(first->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    ASSERT_EQ(second->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    unsigned at = 1;
    ASSERT_EQ(second->getPosition(&at, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(at, 0u);

    ASSERT_EQ(sound->release(), FMOD_OK);
    EXPECT_EQ(second->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE) << "a released sound's channel ends";
    // Nothing is checked after these blocks: the mixer has to get through them with the released
    // sound gone.
    Mix(2);
}

TEST_F(PlaybackTest, MoreChannelsThanTheInitCountEndTheOldest) {
    std::string path = fixtures::MakeSine("many.wav", 200.0, 1.0);
    std::vector<FMOD::Channel *> channels;
    // Each channel gets a sound of its own, because playing one sound again would end its earlier
    // channel by itself. With room for ten, the eleventh start ends channels[0] and leaves the
    // other ten playing.
    for (int i = 0; i < 11; ++i) channels.push_back(Play(Open(path)));
    bool playing = true;
    EXPECT_EQ(channels[0]->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    for (int i = 1; i < 11; ++i) {
        ASSERT_EQ(channels[static_cast<size_t>(i)]->isPlaying(&playing), FMOD_OK) << i;
        EXPECT_TRUE(playing);
    }
}

TEST_F(PlaybackTest, ChannelsAddUpAndTheVolumesMultiply) {
    AddTap(0);
    FMOD::Channel *channel = Play(Open(Sine437()));
    ASSERT_NE(Play(Open(fixtures::MakeSine("sine300.wav", 300.0, 1.0, 0.5))), nullptr);
    ASSERT_EQ(channel->setVolume(0.5f), FMOD_OK);
    ASSERT_EQ(group->setVolume(0.25f), FMOD_OK);
    float volume = 0.0f;
    ASSERT_EQ(group->getVolume(&volume), FMOD_OK);
    // Exact comparison works because 0.25 and 0.5 have exact float values.
    EXPECT_EQ(volume, 0.25f);
    ASSERT_EQ(channel->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, 0.5f);
    Mix(1);
    for (unsigned frame : {100u, 555u}) {
        // The channel volume scales its own sine only, while the group volume scales the sum. The
        // peaks come to at most 0.25 * (0.5 * 0.8 + 0.5) = 0.225, well within range.
        double want = 0.25 * (0.5 * Sine(0.8, 437.0, frame) + Sine(0.5, 300.0, frame));
        EXPECT_NEAR(Taps()[0]->last[frame * 2], want, 1e-4) << frame;
    }
}

TEST_F(PlaybackTest, ManyShortSongsLeaveTheChannelRecordsAndTheHeapFlat) {
    FMOD::Sound *sound = Open(fixtures::MakeSine("blip.wav", 1000.0, 0.01));
    // A record comes back only long after its channel ended: no new channel takes the handle of
    // one of the last hundred that ended, which a player may still ask about.
    std::deque<FMOD::Channel *> ended;
    // Plays the sound to its end the given number of times, checking each new handle against the
    // last hundred that ended. The list is kept across calls, so the second run is checked against
    // the end of the first.
    auto playOut = [&](int songs) {
        for (int i = 0; i < songs; ++i) {
            FMOD::Channel *channel = Play(sound);
            ASSERT_EQ(std::count(ended.begin(), ended.end(), channel), 0) << "song " << i;
            bool playing = true;
            // A song of 0.01 s is 480 frames and fits into one block; up to four are allowed. The
            // loop stops when isPlaying fails, and that same call writes the false checked below.
            for (int block = 0; block < 4 && channel->isPlaying(&playing) == FMOD_OK; ++block) Mix(1);
            ASSERT_FALSE(playing) << "song " << i;
            ended.push_back(channel);
            if (ended.size() > 100) ended.pop_front();
        }
    };
    // The stream thread closes an ended song's decoder (some 100 KB) in its own time; on a busy
    // machine it is a few songs behind when the last one ends. The heap it comes back to, within a
    // few seconds, is what the songs leave.
    auto settledHeap = [](size_t below) {
        // uordblks is the number of bytes malloc has handed out and not got back. The lowest
        // reading is kept, because other threads move the figure between readings.
        size_t least = mallinfo2().uordblks;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Returns as soon as a reading is below the limit. If none is within five seconds, the
        // lowest one goes back and fails the caller's check.
        while (least >= below && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            least = std::min(least, mallinfo2().uordblks);
        }
        return least;
    };
    // Past the first songs malloc's own books settle; a record a song would be some 90 KB here.
    playOut(1500);
    const size_t records = FMODTesting::ChannelRecords(system);
    // Gives the stream thread time to close the last decoders, which would otherwise raise the
    // baseline and hide growth.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t heap = mallinfo2().uordblks;
    playOut(2000);
    // Flat: a record waits to be reused only once the stream thread has seen its song end, so a
    // busy machine may leave at most one more a voice (ten here) than a quiet one.
    EXPECT_LE(FMODTesting::ChannelRecords(system), records + 10);
    // The same limit is passed in and compared, so the wait ends exactly when the check would
    // pass. 40 KB is under half of the 90 KB that a record kept for each song would add.
    EXPECT_LT(settledHeap(heap + 40 * 1024), heap + 40 * 1024) << "bytes in use grew from " << heap;
}

// A DSP with one data and one float parameter, as the player's collector has.
struct Params {
    // Static, because the callbacks ignore the DSP state for it: DSPs using these callbacks share
    // one value, and it lasts beyond a single test.
    static float value;
    // Index 1 is the float parameter; another index is refused before the value is touched.
    static FMOD_RESULT F_CALLBACK Set(FMOD_DSP_STATE *, int index, float v) {
        if (index != 1) return FMOD_ERR_INVALID_PARAM;
        value = v;
        return FMOD_OK;
    }
    static FMOD_RESULT F_CALLBACK Get(FMOD_DSP_STATE *, int index, float *v, char *text) {
        if (index != 1) return FMOD_ERR_INVALID_PARAM;
        *v = value;
        // Shown as a whole percentage, with 0.5 added so that the cast rounds: 0.5 gives 50.5 and
        // so "50". The text is optional, and a null pointer skips it.
        if (text) std::snprintf(text, 32, "%d", static_cast<int>(value * 100 + 0.5f));
        return FMOD_OK;
    }
    // Hands out the state pointer itself as the data, which is enough to show that the call
    // arrived. The length is asked of the state: 1024 frames of two floats make 8192 bytes.
    static FMOD_RESULT F_CALLBACK GetData(FMOD_DSP_STATE *state, int index, void **data, unsigned *length, char *) {
        if (index != 0) return FMOD_ERR_INVALID_PARAM;
        unsigned block = 0;
        FMOD_RESULT r = FMOD_DSP_GETBLOCKSIZE(state, &block);
        if (r != FMOD_OK) return r;
        *data = state;
        *length = block * 8;
        return FMOD_OK;
    }
};
float Params::value = 1.0f;

TEST_F(PlaybackTest, ParameterCallsReachTheDescriptionsCallbacks) {
    FMOD_DSP_PARAMETER_DESC data{}, volume{};
    data.type = FMOD_DSP_PARAMETER_TYPE_DATA;
    volume.type = FMOD_DSP_PARAMETER_TYPE_FLOAT;
    // The position in this array is the parameter's index: 0 is the data parameter and 1 the
    // float, matching the checks in Params.
    FMOD_DSP_PARAMETER_DESC *descs[] = {&data, &volume};
    FMOD_DSP_DESCRIPTION d = TapDescription();
    d.numparameters = 2;
    d.paramdesc = descs;
    d.setparameterfloat = Params::Set;
    d.getparameterfloat = Params::Get;
    d.getparameterdata = Params::GetData;
    FMOD::DSP *dsp = nullptr;
    ASSERT_EQ(system->createDSP(&d, &dsp), FMOD_OK);

    ASSERT_EQ(dsp->setParameterFloat(1, 0.5f), FMOD_OK);
    float v = 0.0f;
    char text[16] = "x";
    ASSERT_EQ(dsp->getParameterFloat(1, &v, text, sizeof text), FMOD_OK);
    EXPECT_EQ(v, 0.5f);
    EXPECT_STREQ(text, "50");
    void *out = nullptr;
    unsigned length = 0;
    ASSERT_EQ(dsp->getParameterData(0, &out, &length, nullptr, 0), FMOD_OK);
    EXPECT_EQ(length, kBlock * 8);

    // Index 0 exists but is no float, index 1 exists but holds no data, and index 2 lies beyond
    // the two declared. Each has to come back as an invalid parameter.
    EXPECT_EQ(dsp->getParameterFloat(0, &v, nullptr, 0), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(dsp->getParameterData(1, &out, &length, nullptr, 0), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(dsp->setParameterFloat(2, 1.0f), FMOD_ERR_INVALID_PARAM);
}

TEST(SystemTest, VersionHookAndLifecycleErrors) {
    FMOD::System *system = nullptr;
    ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
    unsigned version = 0;
    ASSERT_EQ(system->getVersion(&version), FMOD_OK);
    EXPECT_EQ(version, 0x00011013u);
    FMODTesting::SetReportedVersion(0x00011012);
    ASSERT_EQ(system->getVersion(&version), FMOD_OK);
    EXPECT_EQ(version, 0x00011012u);
    // Zero takes the override away again, so the reported version returns to the built-in one and
    // later tests are not affected.
    FMODTesting::SetReportedVersion(0);
    ASSERT_EQ(system->getVersion(&version), FMOD_OK);
    EXPECT_EQ(version, 0x00011013u);

    FMOD::Sound *sound = nullptr;
    FMOD::ChannelGroup *group = nullptr;
    // Creating a system is not enough: sounds and groups need init first, and the error comes
    // before the missing file could matter.
    EXPECT_EQ(system->createStream("x.wav", FMOD_DEFAULT, nullptr, &sound), FMOD_ERR_UNINITIALIZED);
    EXPECT_EQ(system->createChannelGroup("Master", &group), FMOD_ERR_UNINITIALIZED);
    FMODTesting::SetOutput("nrt");
    ASSERT_EQ(system->init(10, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    // A second init is refused and leaves the running system as it was, still on its output.
    EXPECT_EQ(system->init(10, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_STREQ(FMODTesting::OutputName(system), "nrt");
    EXPECT_EQ(system->release(), FMOD_OK) << "release closes first";
}

// The binary chooses through the variable; a test's choice goes before it until cleared.
TEST(SystemTest, TheVariableChoosesTheOutputUnlessATestDid) {
    // A null hook leaves the choice to the variable. In the last two cases they disagree and the
    // hook wins: variable "nrt" with hook "null" gives "null".
    struct Case {
        const char *variable, *hook, *output;
    } cases[] = {{"null", nullptr, "null"}, {"nrt", nullptr, "nrt"}, {"nrt", "null", "null"}, {"null", "nrt", "nrt"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + (c.hook ? c.hook : "-"));
        // Both choices are made before init, and each round builds a new system so that it picks
        // its output afresh.
        setenv("MURMURGRAPH_AUDIO_OUTPUT", c.variable, 1);
        FMODTesting::SetOutput(c.hook);
        FMOD::System *system = nullptr;
        ASSERT_EQ(FMOD::System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        EXPECT_STREQ(FMODTesting::OutputName(system), c.output);
        EXPECT_EQ(system->release(), FMOD_OK);
    }
    // The variable and the hook belong to the whole process, so both are cleared for the tests
    // that follow.
    unsetenv("MURMURGRAPH_AUDIO_OUTPUT");
    FMODTesting::SetOutput(nullptr);
}

TEST(ErrorStringTest, EveryResultHasItsText) {
    EXPECT_STREQ(FMOD_ErrorString(FMOD_ERR_MEMORY), "Not enough memory or resources.");
    EXPECT_STREQ(FMOD_ErrorString(FMOD_OK), "No errors.");
    // The numbers are pinned as well as the names, since code that stores or prints a result as an
    // integer depends on them.
    EXPECT_EQ(FMOD_ERR_INVALID_PARAM, 31);
    EXPECT_EQ(FMOD_ERR_MEMORY, 38);
    EXPECT_STRNE(FMOD_ErrorString(FMOD_ERR_FORMAT), FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND));
    // A value outside the enumeration gets a fallback text and not a null pointer.
    EXPECT_STREQ(FMOD_ErrorString(static_cast<FMOD_RESULT>(9999)), "Unknown error.");
}

}  // namespace
}  // namespace fmodtest
