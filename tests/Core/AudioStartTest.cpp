// What a process sees before anything has played; needs a process of its own.
#include <gtest/gtest.h>

#include <vector>

#include "AudioFile.hpp"
#include "AudioSystem.hpp"
#include "AudioTestSupport.hpp"

namespace {

TEST(AudioStartTest, FirstIdsAndEmptyCaptureBeforeAnyBlock) {
    coretest::UseNonRealTimeOutput();
    {
        AudioSystem first(8, 0.8f);
        EXPECT_EQ(first.id, 0u);

        std::vector<float> out(2000, -7.0f);
        EXPECT_EQ(first.GetWaveData(out.data(), 2000, 1), 0u);
        EXPECT_EQ(first.GetWaveData(out.data(), 2000, 2), 0u);
        EXPECT_EQ(out[0], -7.0f);
    }
    AudioSystem second(8, 0.8f);
    EXPECT_EQ(second.id, 1u);

    Murmurgraph::AudioFile a("same.ogg");
    Murmurgraph::AudioFile b("same.ogg");
    EXPECT_EQ(a.id, 0u);
    EXPECT_EQ(b.id, 1u);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
}

}  // namespace
