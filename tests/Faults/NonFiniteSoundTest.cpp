// A NaN or an infinity in a song's samples or in the volume settings must not reach the pictures:
// they turn each value into a row or a column, and a NaN has none.
#include "AudioFixtures.hpp"
#include "fmod_testing.h"
#include "DJ.hpp"
#include "WavBytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Murmurgraph::AudioFile;
using Murmurgraph::DJ;

// A mono float WAV whose every third sample is the given bit pattern, the rest a quiet tone.
std::string floatWavWith(const std::string& name, uint32_t badSample) {
    std::vector<uint32_t> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float tone = 0.5f * static_cast<float>(std::sin(i * 0.05));
        uint32_t bits;
        std::memcpy(&bits, &tone, sizeof bits);
        samples[i] = i % 3 ? bits : badSample;
    }
    return wav::Write(name, 3, 48000, 32,
                      std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
}

struct Case {
    const char* name;
    std::string configText;
    const char* keys;    // DJ commands before the check: + volume up, - volume down
    uint32_t badSample;  // 0: a clean sine
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class NonFiniteSound : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { FMODTesting::SetOutput("nrt"); }
};

TEST_P(NonFiniteSound, NeverReachesThePictures) {
    const Case& c = GetParam();
    const std::string path =
        c.badSample ? floatWavWith(std::string(c.name) + ".wav", c.badSample) : fixtures::MakeSine("clean.wav", 440, 2);
    for (const char* visualizer : {"waveform", "spectrum"}) {
        SCOPED_TRACE(visualizer);
        auto song = std::make_unique<AudioFile>(path);
        Config config = ParseConfig(c.configText);
        config.DJVisualizerID = visualizer;
        DJ dj(config);
        dj.AddSong(song.get());
        for (const char* key = c.keys; *key; ++key) *key == '+' ? dj.VolumeUp() : dj.VolumeDown();
        std::vector<float> data(4096, 0.0f);
        bool sounded = false;
        for (int frame = 0; frame < 12; ++frame) {
            dj.Update(0.016);
            dj.FillVisualizerData(data.data(), static_cast<unsigned>(data.size()));
            for (float value : data) {
                ASSERT_TRUE(std::isfinite(value)) << "frame " << frame;
                sounded = sounded || value != 0.0f;
            }
        }
        EXPECT_TRUE(sounded) << "the song did not play, so nothing was checked";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, NonFiniteSound,
                         ::testing::Values(Case{"nan_samples", "", "", 0x7fc00000u},
                                           Case{"infinite_samples", "", "", 0x7f800000u},
                                           Case{"huge_samples", "", "", 0x7149f2cau},
                                           Case{"nan_volume", "VolumeDefault=nan\n", "", 0},
                                           Case{"nan_volume_step", "VolumeChangeAmount=nan\n", "+", 0},
                                           Case{"infinite_volume_step", "VolumeChangeAmount=inf\n", "-+", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
