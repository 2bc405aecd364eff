// The FFT DSP on the group, fed by generated sines on the non-real-time output.
#include "AudioFixtures.hpp"
#include "FmodHarness.hpp"

#include <algorithm>

namespace fmodtest {
namespace {

// Puts an FFT DSP with a 2048-sample Hamming window on the group and checks the bins it reports
// for tones of known pitch and level. The tests that play a sound call Mix first, so that the
// window fills, and then read the result through Spectrum(). At 48000 Hz a bin is 48000 / 2048 =
// 23.4 Hz wide, and half the window, 1024 bins, is reported per channel.
class SpectrumTest : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        ASSERT_EQ(system->createDSPByType(FMOD_DSP_TYPE_FFT, &fft), FMOD_OK);
        ASSERT_EQ(fft->setParameterInt(FMOD_DSP_FFT_WINDOWTYPE, FMOD_DSP_FFT_WINDOW_HAMMING), FMOD_OK);
        ASSERT_EQ(fft->setParameterInt(FMOD_DSP_FFT_WINDOWSIZE, 2048), FMOD_OK);
        // Index 0 is the output end of the group's chain, past its fader, so the readings include
        // the group's volume; the last test depends on that.
        ASSERT_EQ(group->addDSP(0, fft), FMOD_OK);
    }
    // EXPECT is used because ASSERT cannot leave a function that returns a value; data starts as
    // null, so a call that fails without setting it gives null.
    FMOD_DSP_PARAMETER_FFT *Spectrum() {
        void *data = nullptr;
        unsigned length = 0;
        char text[1024];
        EXPECT_EQ(fft->getParameterData(FMOD_DSP_FFT_SPECTRUMDATA, &data, &length, text, sizeof text), FMOD_OK);
        return static_cast<FMOD_DSP_PARAMETER_FFT *>(data);
    }
    FMOD::DSP *fft = nullptr;
};

TEST_F(SpectrumTest, ASinePeaksInItsBin) {
    struct Case {
        double hz, amplitude;
    } cases[] = {{1000.0, 0.5}, {5000.0, 0.5}, {1000.0, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hz);
        std::string path = fixtures::MakeSine("peak" + std::to_string(static_cast<int>(c.hz)) + "_" +
                                                  std::to_string(static_cast<int>(c.amplitude * 10)) + ".wav",
                                              c.hz, 1.0, c.amplitude);
        FMOD::Channel *channel = Play(Open(path));
        Mix(4);  // two windows' worth
        FMOD_DSP_PARAMETER_FFT *s = Spectrum();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->length, 1024);
        ASSERT_EQ(s->numchannels, 2);
        for (int ch = 0; ch < 2; ++ch) {
            const float *bins = s->spectrum[ch];
            int peak = static_cast<int>(std::max_element(bins, bins + s->length) - bins);
            // 1000 Hz gives 42.67, rounded to bin 43, and 5000 Hz gives 213.33, rounded to 213.
            // Neither falls on a bin's centre, hence the slack of one bin.
            int want = static_cast<int>(c.hz * 2048 / 48000 + 0.5);
            EXPECT_LE(std::abs(peak - want), 1) << "channel " << ch;
            // Between bins the window loses a little; a sine inside one reads its amplitude.
            float top = std::max(bins[peak], std::max(bins[peak - 1], bins[peak + 1]));
            EXPECT_NEAR(top, c.amplitude, c.amplitude * 0.2);
            // For 1000 Hz this is bin 21, about 490 Hz, well outside the window's main lobe.
            EXPECT_LT(bins[want / 2], c.amplitude * 0.01) << "far from the peak is quiet";
        }
        channel->stop();
        Mix(1);
    }
}

TEST_F(SpectrumTest, EachChannelShowsOnlyItsOwnTone) {
    // aevalsrc takes one expression per channel, split by the bar: 1000 Hz at 0.5 on the left,
    // 5000 Hz at 0.25 on the right.
    std::string path =
        fixtures::MakeAudio("split.wav", "aevalsrc=0.5*sin(2*PI*1000*t)|0.25*sin(2*PI*5000*t):s=48000:d=1");
    Play(Open(path));
    Mix(4);
    FMOD_DSP_PARAMETER_FFT *s = Spectrum();
    ASSERT_NE(s, nullptr);
    const int low = static_cast<int>(1000.0 * 2048 / 48000 + 0.5), high = static_cast<int>(5000.0 * 2048 / 48000 + 0.5);
    struct Case {
        int channel, own, other;
        float amplitude;
    } cases[] = {{0, low, high, 0.5f}, {1, high, low, 0.25f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        const float *bins = s->spectrum[c.channel];
        int peak = static_cast<int>(std::max_element(bins, bins + s->length) - bins);
        EXPECT_LE(std::abs(peak - c.own), 1);
        EXPECT_NEAR(std::max(bins[c.own], std::max(bins[c.own - 1], bins[c.own + 1])), c.amplitude, c.amplitude * 0.2);
        EXPECT_LT(bins[c.other], 0.005f) << "the other channel's tone leaks in";
    }
}

TEST_F(SpectrumTest, SilenceBeforeAnythingPlaysAndTheWindowSizeSetsTheBins) {
    FMOD_DSP_PARAMETER_FFT *s = Spectrum();
    ASSERT_EQ(s->length, 1024);
    for (int i = 0; i < s->length; ++i) ASSERT_EQ(s->spectrum[0][i], 0.0f);

    ASSERT_EQ(fft->setParameterInt(FMOD_DSP_FFT_WINDOWSIZE, 512), FMOD_OK);
    EXPECT_EQ(Spectrum()->length, 256);
    // 0, 100 and 3000 are no powers of two; 32768 is one, so only an upper limit can refuse it.
    for (int bad : {0, 100, 3000, 32768})
        EXPECT_EQ(fft->setParameterInt(FMOD_DSP_FFT_WINDOWSIZE, bad), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(fft->setParameterInt(FMOD_DSP_FFT_WINDOWTYPE, 99), FMOD_ERR_INVALID_PARAM);
    void *data = nullptr;
    EXPECT_EQ(fft->getParameterData(0, &data, nullptr, nullptr, 0), FMOD_ERR_INVALID_PARAM);
}

TEST_F(SpectrumTest, TheSpectrumFollowsTheVolumeOfTheGroup) {
    ASSERT_EQ(group->setVolume(0.25f), FMOD_OK);
    // 1500 Hz falls exactly on bin 64, so the peak reads the full level: 1.0 times the volume
    // 0.25.
    Play(Open(fixtures::MakeSine("quiet.wav", 1500.0, 1.0, 1.0)));
    Mix(3);
    FMOD_DSP_PARAMETER_FFT *s = Spectrum();
    float top = *std::max_element(s->spectrum[0], s->spectrum[0] + s->length);
    EXPECT_NEAR(top, 0.25f, 0.05f);
}

}  // namespace
}  // namespace fmodtest
