// The output capture the console suites and the frame benchmark share.
#include "OutputCapture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// What went straight to the descriptor, and what stdio still held when it stopped.
TEST(OutputCapture, TakesWhatStdioAndTheDescriptorWroteUntilStopped) {
    std::string text;
    {
        capture::StdoutCapture out;
        ASSERT_EQ(write(STDOUT_FILENO, "direct,", 7), 7);
        std::printf("buffered");
        text = out.Stop();
        EXPECT_EQ(out.Stop(), text) << "a second Stop returns the same";
    }
    EXPECT_EQ(text, "direct,buffered");

    capture::StderrCapture err;
    std::fputs("to the error stream", stderr);
    EXPECT_EQ(err.Stop(), "to the error stream");
}

TEST(OutputCapture, CountsBytesSinceTheLastCountAndStaysSmallOnALongRun) {
    capture::StdoutCapture out;
    const std::string frame(1 << 20, 'x');
    EXPECT_EQ(out.TakeCount(), 0u);
    ASSERT_EQ(write(STDOUT_FILENO, frame.data(), 1000), 1000);
    EXPECT_EQ(out.TakeCount(), 1000u);
    EXPECT_EQ(out.TakeCount(), 0u);
    // Past 64 MiB the file is emptied; the counts go on as before.
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(write(STDOUT_FILENO, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        ASSERT_EQ(out.TakeCount(), frame.size()) << i;
    }
    ASSERT_EQ(write(STDOUT_FILENO, "tail", 4), 4);
    EXPECT_EQ(out.TakeCount(), 4u);
    EXPECT_LT(out.Stop().size(), 8u << 20) << "what came after the file was emptied";
}

}  // namespace
