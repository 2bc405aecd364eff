/*
 * Checks an AudioSystem's start, volume and capture, then the collector's DSP callbacks on their
 * own. The playing tests render sines, let the engine mix them and read back through GetWaveData,
 * where style 1 gives samples and style 2 a spectrum. The callback tests call the functions
 * directly on a made-up DSP state; two of them read the capture through an idle engine, which
 * works because the process shares one capture. Tests that change the reported version put it
 * back, since the setting outlasts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "AudioFixtures.hpp"
#include "AudioSystem.hpp"
#include "AudioTestSupport.hpp"
#include "ZTest.hpp"
#include "fmod_testing.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Success passes silently, and a failure throws a ZException whose file and line are fixed values,
// not the place of this call.
TEST(FmodErrorCheckTest, OkPassesAndFailureCarriesTheFixedRecord) {
    EXPECT_NO_THROW(FmodErrorCheck(FMOD_OK));
    try {
        FmodErrorCheck(FMOD_ERR_MEMORY);
        FAIL() << "no exception";
    } catch (const ZTest::ZException& e) {
        EXPECT_EQ(e.file, coretest::EngineSourcePath());
        EXPECT_EQ(e.line, 423);
        EXPECT_EQ(e.message, "FMOD Error: Not enough memory or resources.");
    }
}

class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override { coretest::UseNonRealTimeOutput(); }
};

TEST_F(AudioSystemTest, VersionBelowHeaderIsRefusedWithItsText) {
    // One below the header's 00011013, the nearest version that must be refused.
    FMODTesting::SetReportedVersion(0x00011012);
#if defined(__SANITIZE_ADDRESS__)
    // A refused construction leaves the FMOD system it made behind, as a failing start does.
    __lsan::ScopedDisabler leaveSystemBehind;
#endif
    try {
        AudioSystem audio(8, 0.8f);
        // Needed before FAIL, which returns from the test and would leave the false version set
        // for later ones.
        FMODTesting::SetReportedVersion(0);
        FAIL() << "older library accepted";
    } catch (const char* text) {
        FMODTesting::SetReportedVersion(0);
        EXPECT_STREQ(text, "FMOD lib version 00011012 doesn't match header version 00011013");
    }
}

TEST_F(AudioSystemTest, NewerVersionIsAccepted) {
    // Only a lower version is refused, and the version member keeps what the library reported, not
    // the header's number.
    FMODTesting::SetReportedVersion(0x00020000);
    AudioSystem audio(8, 0.8f);
    FMODTesting::SetReportedVersion(0);
    EXPECT_EQ(audio.version, 0x00020000u);
}

TEST_F(AudioSystemTest, VolumeIsClampedAndReadBack) {
    AudioSystem audio(8, 0.8f);
    EXPECT_FLOAT_EQ(audio.GetVolume(), 0.8f);
    struct Case {
        float asked, applied;
    };
    const Case cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.5f, 0.5f},
                          {1.0f, 1.0f}, {0.0f, 0.0f},  {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const Case& c : cases) {
        // SetVolume returns the volume in force after clamping: 1.5 gives 1.0 and -0.2 gives 0.0,
        // and GetVolume must agree exactly.
        EXPECT_EQ(audio.SetVolume(c.asked), c.applied) << c.asked;
        EXPECT_EQ(audio.GetVolume(), c.applied) << c.asked;
    }
    // A NaN is no volume: the last one stays.
    const float last = audio.GetVolume();
    // NaN compares false with both bounds, so a plain range test does not catch it.
    EXPECT_EQ(audio.SetVolume(std::numeric_limits<float>::quiet_NaN()), last);
    EXPECT_EQ(audio.GetVolume(), last);
}

TEST_F(AudioSystemTest, UnknownStyleIsRefused) {
    AudioSystem audio(8, 0.8f);
    float out[4];
    for (int style : {0, 3, -1}) {
        try {
            audio.GetWaveData(out, 4, style);
            FAIL() << "style " << style << " accepted";
        } catch (const char* text) {
            EXPECT_STREQ(text, "Unsupported Style");
        }
    }
}

TEST_F(AudioSystemTest, WaveAndSpectrumOfAPlayingSine) {
    const std::string path = fixtures::MakeSine("sine1k.wav", 1000.0, 2.0, 0.5);
    AudioSystem audio(8, 1.0f);
    Murmurgraph::AudioFile file(path);
    ASSERT_TRUE(audio.PreloadFile(&file));
    audio.Play(&file, true);
    // Four blocks of 1024 frames give 4096, enough to fill the 2048-frame window behind the
    // spectrum.
    for (int i = 0; i < 4; ++i) audio.Update();

    std::vector<float> wave(2000, -7.0f);
    EXPECT_EQ(audio.GetWaveData(wave.data(), 0, 1), 0u);
    EXPECT_EQ(wave[0], -7.0f);
    // More is asked for than a capture holds: 1024 values arrive, and the -7 after them shows that
    // writing stopped there.
    ASSERT_EQ(audio.GetWaveData(wave.data(), 2000, 1), 1024u);
    EXPECT_EQ(wave[1024], -7.0f);
    float peak = 0.0f;
    for (int i = 0; i < 1024; ++i) peak = std::max(peak, std::fabs(wave[i]));
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    // Interleaved stereo of the same sine: both channels of a frame agree.
    for (int i = 0; i < 1024; i += 2) ASSERT_NEAR(wave[i], wave[i + 1], 1e-4) << i;

    std::vector<float> spectrum(2000, -7.0f);
    ASSERT_EQ(audio.GetWaveData(spectrum.data(), 2000, 2), 1024u);
    EXPECT_EQ(spectrum[1024], -7.0f);
    int loudest = 0;
    for (int k = 0; k < 1024; ++k)
        if (spectrum[k] > spectrum[loudest]) loudest = k;
    // Bins are 48000 / 2048, about 23.4 Hz, apart, so 1000 Hz falls at 42.67 and rounds to 43.
    const int expectedBin = int(std::lround(1000.0 * 2048 / 48000));
    EXPECT_NEAR(loudest, expectedBin, 1);
}

TEST_F(AudioSystemTest, CollectorSeesTheMixAfterTheMasterVolume) {
    const std::string path = fixtures::MakeSine("sine440.wav", 440.0, 1.0, 0.8);
    AudioSystem audio(8, 0.25f);
    Murmurgraph::AudioFile file(path);
    audio.Play(&file, true);
    for (int i = 0; i < 3; ++i) audio.Update();
    std::vector<float> wave(1024);
    ASSERT_EQ(audio.GetWaveData(wave.data(), 1024, 1), 1024u);
    float peak = 0.0f;
    for (float v : wave) peak = std::max(peak, std::fabs(v));
    // The 0.8 sine times the 0.25 volume gives 0.2; a tap ahead of the master volume would show
    // 0.8.
    EXPECT_NEAR(peak, 0.2f, 0.03f);
}

TEST_F(AudioSystemTest, EitherOfTwoLiveSystemsCanEndFirst) {
    const std::string path = fixtures::MakeSine("sine-two.wav", 1000.0, 2.0, 0.5);
    for (bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        auto first = std::make_unique<AudioSystem>(8, 1.0f);
        auto second = std::make_unique<AudioSystem>(8, 1.0f);
        Murmurgraph::AudioFile file(path);
        // One file may play in both engines, as its sound entries are kept by engine id.
        first->Play(&file, true);
        second->Play(&file, true);
        (firstEndsFirst ? first : second).reset();

        // The one left still mixes through both of its own taps.
        AudioSystem& left = first ? *first : *second;
        for (int i = 0; i < 4; ++i) left.Update();
        EXPECT_TRUE(left.IsPlaying(&file));
        std::vector<float> wave(1024), spectrum(1024);
        ASSERT_EQ(left.GetWaveData(wave.data(), 1024, 1), 1024u);
        float peak = 0.0f;
        for (float v : wave) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.5f, 0.05f);
        ASSERT_EQ(left.GetWaveData(spectrum.data(), 1024, 2), 1024u);
        const auto loudest = std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin();
        EXPECT_NEAR(loudest, std::lround(1000.0 * 2048 / 48000), 1);
    }
}

TEST(AudioSystemRealTimeTest, CaptureArrivesFromTheMixerThread) {
    FMODTesting::SetOutput("null");
    const std::string path = fixtures::MakeSine("sine-rt.wav", 440.0, 3.0, 0.5);
    AudioSystem audio(8, 1.0f);
    Murmurgraph::AudioFile file(path);
    audio.Play(&file, true);
    std::vector<float> wave(1024, 0.0f);
    float peak = 0.0f;
    // The mixer runs on its own; poll as the player's frames would, for up to two seconds.
    for (int frame = 0; frame < 200 && peak < 0.4f; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        audio.Update();
        if (audio.GetWaveData(wave.data(), 1024, 1) == 1024u)
            for (float v : wave) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    EXPECT_TRUE(audio.IsPlaying(&file));
    FMODTesting::SetOutput(nullptr);
}

// A DSP state as FMOD would hand it to the callbacks, with a chosen block size.
struct FakeDspState {
    // Static, since GetBlockSize is called through a plain function pointer and never sees the
    // fake itself; all fakes thus share the size and result, and building one resets both.
    static unsigned blockSize;
    static FMOD_RESULT blockSizeResult;
    static FMOD_RESULT GetBlockSize(FMOD_DSP_STATE*, unsigned int* size) {
        *size = blockSize;
        return blockSizeResult;
    }
    FMOD_DSP_STATE_FUNCTIONS functions{};
    FMOD_DSP_STATE state{};
    explicit FakeDspState(unsigned size) {
        blockSize = size;
        blockSizeResult = FMOD_OK;
        functions.getblocksize = GetBlockSize;
        // state points at functions inside the same object, so a fake must stay where it was built
        // and not be copied.
        state.functions = &functions;
    }
    // Runs after a failed create too, so the release callback must accept a null plugindata.
    ~FakeDspState() { WaveCollectorReleaseCallback(&state); }
    WaveCollectorState* record() { return static_cast<WaveCollectorState*>(state.plugindata); }
};
unsigned FakeDspState::blockSize = 0;
FMOD_RESULT FakeDspState::blockSizeResult = FMOD_OK;

TEST(WaveCollectorTest, CreateSizesTheRecordAndFailuresPassThrough) {
    FakeDspState dsp(256);
    ASSERT_EQ(WaveCollectorCreateCallback(&dsp.state), FMOD_OK);
    ASSERT_NE(dsp.record(), nullptr);
    EXPECT_EQ(dsp.record()->lengthSamples, 256);
    EXPECT_EQ(dsp.record()->volume, 1.0f);
    EXPECT_EQ(dsp.record()->channels, 0);

    FakeDspState failing(256);
    // Set after the constructor, which puts the result back to FMOD_OK.
    FakeDspState::blockSizeResult = FMOD_ERR_MEMORY;
    EXPECT_EQ(WaveCollectorCreateCallback(&failing.state), FMOD_ERR_MEMORY);
    EXPECT_EQ(failing.record(), nullptr);
}

// Index 0 is the data parameter and index 1 the float one; each callback must refuse the other's
// index with FMOD_ERR_INVALID_PARAM.
TEST(WaveCollectorTest, ParameterCallbacks) {
    FakeDspState dsp(64);
    ASSERT_EQ(WaveCollectorCreateCallback(&dsp.state), FMOD_OK);

    struct Case {
        float set;
        const char* text;
    };
    // The text is a whole percentage with halves rounded up: 0.004 is 0.4 percent and shows 0,
    // while 0.005 is 0.5 percent and shows 1.
    for (const Case& c : {Case{1.0f, "100"}, Case{0.5f, "50"}, Case{0.0f, "0"}, Case{0.004f, "0"}, Case{0.005f, "1"}}) {
        ASSERT_EQ(WaveCollectorSetParameterFloatCallback(&dsp.state, 1, c.set), FMOD_OK);
        float value = -1.0f;
        char text[32] = "x";
        ASSERT_EQ(WaveCollectorGetParameterFloatCallback(&dsp.state, 1, &value, text), FMOD_OK);
        EXPECT_EQ(value, c.set);
        EXPECT_STREQ(text, c.text) << c.set;
        value = -1.0f;
        // The text buffer is optional; a null one must not stop the value from being written.
        EXPECT_EQ(WaveCollectorGetParameterFloatCallback(&dsp.state, 1, &value, nullptr), FMOD_OK);
        EXPECT_EQ(value, c.set);
    }

    float value = -1.0f;
    EXPECT_EQ(WaveCollectorSetParameterFloatCallback(&dsp.state, 0, 0.3f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(WaveCollectorSetParameterFloatCallback(&dsp.state, 2, 0.3f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(WaveCollectorGetParameterFloatCallback(&dsp.state, 0, &value, nullptr), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(value, -1.0f);

    void* data = nullptr;
    unsigned int length = 0;
    EXPECT_EQ(WaveCollectorGetParameterDataCallback(&dsp.state, 1, &data, &length, nullptr), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(WaveCollectorGetParameterDataCallback(&dsp.state, 0, &data, &length, nullptr), FMOD_OK);
    // The caller gets the record itself, not a copy, and length is the size of the struct, not of
    // the samples.
    EXPECT_EQ(data, dsp.record());
    EXPECT_EQ(length, sizeof(WaveCollectorState));

    // The block size is asked for again on a data request, so a failure after a good create still
    // comes through.
    FakeDspState::blockSizeResult = FMOD_ERR_INTERNAL;
    EXPECT_EQ(WaveCollectorGetParameterDataCallback(&dsp.state, 0, &data, &length, nullptr), FMOD_ERR_INTERNAL);
}

std::vector<float> Ramp(size_t n) {
    std::vector<float> v(n);
    // No two samples are equal, so a shifted or swapped one shows; values run from -0.5 up and do
    // not meet the -7 and 9 fill marks at the sizes used here.
    for (size_t i = 0; i < n; ++i) v[i] = float(i) * 0.001f - 0.5f;
    return v;
}

TEST(WaveCollectorTest, ReadPassesAudioThroughAndCapturesIt) {
    // The capture is process-wide; an engine that mixes nothing reads it back.
    coretest::UseNonRealTimeOutput();
    AudioSystem audio(8, 1.0f);
    struct Case {
        const char* name;
        unsigned frames;
        int channels;
        unsigned copied;  // bounded by the frame count, not the sample count
    };
    // 512 stereo frames hold 1024 samples, yet 512 values are copied; 2048 mono frames are cut to
    // the capture's 1024.
    const Case cases[] = {
        {"stereo 512", 512, 2, 512},
        {"mono 2048", 2048, 1, 1024},
        {"stereo 1024", 1024, 2, 1024},
        {"longer and wider than at creation", 300, 10, 300},
    };
    for (const Case& c : cases) {
        FakeDspState dsp(256);
        ASSERT_EQ(WaveCollectorCreateCallback(&dsp.state), FMOD_OK);
        // A volume of 0 is stored but changes neither sound nor capture.
        ASSERT_EQ(WaveCollectorSetParameterFloatCallback(&dsp.state, 1, 0.0f), FMOD_OK);
        const size_t samples = size_t(c.frames) * size_t(c.channels);
        std::vector<float> in = Ramp(samples), out(samples, 9.0f);
        int outChannels = c.channels;
        ASSERT_EQ(WaveCollectorReadCallback(&dsp.state, in.data(), out.data(), c.frames, c.channels, &outChannels),
                  FMOD_OK);
        EXPECT_EQ(out, in) << c.name;
        EXPECT_EQ(dsp.record()->channels, c.channels) << c.name;
        // The record has room for 256 frames of 8 channels, 2048 samples; the last case brings 300
        // * 10 = 3000, so only the first 2048 are kept.
        const size_t kept = std::min(samples, size_t(256) * 8);
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + kept, dsp.record()->buffer)) << c.name;

        std::vector<float> wave(2000, -7.0f);
        EXPECT_EQ(audio.GetWaveData(wave.data(), 2000, 1), c.copied) << c.name;
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + c.copied, wave.begin())) << c.name;
        EXPECT_EQ(wave[c.copied], -7.0f) << c.name;
    }
}

// Samples keep the input's stride in the output but are packed in the capture: for i = 3, in[6]
// goes to out[6], buffer[3] and wave[3], and out[7] keeps its 9.
TEST(WaveCollectorTest, NarrowerOutputCapturesTheChannelsItNames) {
    coretest::UseNonRealTimeOutput();
    AudioSystem audio(8, 1.0f);
    FakeDspState dsp(64);
    ASSERT_EQ(WaveCollectorCreateCallback(&dsp.state), FMOD_OK);
    const unsigned frames = 64;
    std::vector<float> in = Ramp(frames * 2), out(frames * 2, 9.0f);
    int outChannels = 1;
    ASSERT_EQ(WaveCollectorReadCallback(&dsp.state, in.data(), out.data(), frames, 2, &outChannels), FMOD_OK);
    std::vector<float> wave(2000, -7.0f);
    ASSERT_EQ(audio.GetWaveData(wave.data(), 2000, 1), frames);
    for (unsigned i = 0; i < frames; ++i) {
        EXPECT_EQ(out[i * 2], in[i * 2]) << i;
        EXPECT_EQ(out[i * 2 + 1], 9.0f) << i;
        EXPECT_EQ(dsp.record()->buffer[i], in[i * 2]) << i;
        EXPECT_EQ(wave[i], in[i * 2]) << i;
    }
    // The record notes the input's channel count, not the narrower output's.
    EXPECT_EQ(dsp.record()->channels, 2);
}

}  // namespace
