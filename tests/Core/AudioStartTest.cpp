// What a process sees before anything has played, checked in a new run of this program.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AudioFile.hpp"
#include "AudioSystem.hpp"
#include "AudioTestSupport.hpp"

namespace {

// Runs the checks, writes each failure to standard error and ends the process: 0 when all held.
template <typename Checks>
[[noreturn]] void CheckAndExit(Checks checks) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        checks();
    }
    for (int i = 0; i < failures.size(); ++i) {
        const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name(), failure.line_number(), failure.message());
    }
    std::_Exit(failures.size() == 0 ? 0 : 1);
}

// The checks run in a child that starts this program again (a death test's thread-safe style),
// so they hold however often this process repeats the test; the parent shows the child's errors.
template <typename Checks>
void InAFreshProcess(Checks checks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckAndExit(checks), ::testing::ExitedWithCode(0), "");
}

TEST(AudioStartTest, FirstIdsAndEmptyCaptureBeforeAnyBlock) {
    InAFreshProcess([] {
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
    });
}

}  // namespace
