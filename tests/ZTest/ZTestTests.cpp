/*
 * Checks the text form of an exception, the tolerances of ApproxEqual, and a stopwatch that keeps
 * a running average. The stopwatch lives in global variables: StartTimer sets timerStart, and
 * StopTimer derives lastTime from it and updates averageTime and sampleCount. The fixture
 * therefore resets the averaging state before each of its tests.
 */
#include "ZTest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

TEST(ZException, PrintsFileLineAndMessageWithoutLineEnd)
{
    std::ostringstream out;
    const ZTest::ZException error("a", 7, "b");
    out << error << "|";
    EXPECT_EQ(out.str(), "!! EXCEPTION: a line 7: b|");

    const ZTest::ZException copy = error;
    EXPECT_EQ(copy.file, "a");
    EXPECT_EQ(copy.line, 7);
    EXPECT_EQ(copy.message, "b");
}

TEST(ApproxEqual, FloatToleranceIsStrictAndTenTimesTheDoubleOne)
{
    struct Case
    {
        float a, b;
        bool equal;
    };
    // A float difference of 0.0005 is accepted and 0.001 refused; the double cases below accept
    // 0.00005 and refuse 0.00006. NAN equals nothing, itself included.
    const Case cases[] = {
        {1.0f, 1.0005f, true}, {1.0f, 0.9995f, true}, {1.0f, 1.001f, false},
        {1.0f, 0.999f, false}, {NAN, NAN, false},     {1.0f, NAN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZTest::ApproxEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(ApproxEqual, DoubleBoundsAreStrict)
{
    struct Case
    {
        double a, b;
        bool equal;
    };
    const Case cases[] = {
        {1.0, 1.00005, true}, {1.0, 1.00006, false}, {1.0, 1.0001, false},
        {1.0, 0.99995, true}, {0.0, 0.00006, false}, {1.0, std::nan(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZTest::ApproxEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

namespace
{
    class Stopwatch : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ZTest::averageWindow = 50;
            ZTest::sampleCount = 0;
            ZTest::averageTime = 0;
        }

        // One interval of about `ms` milliseconds, measured by the stopwatch itself.
        static std::int64_t Interval(int ms)
        {
            ZTest::StartTimer();
            // Moving the start back replaces a real wait. The result is at least ms, plus whatever
            // time really passes between the two calls, so tests compare with the returned value.
            ZTest::timerStart -= std::chrono::milliseconds(ms);
            ZTest::StopTimer();
            return ZTest::lastTime;
        }
    };
}

TEST_F(Stopwatch, FirstIntervalsAverageToTheirMean)
{
    const std::int64_t first = Interval(10);
    EXPECT_GE(first, 10);
    EXPECT_EQ(ZTest::averageTime, static_cast<double>(first));
    const std::int64_t second = Interval(20);
    EXPECT_DOUBLE_EQ(ZTest::averageTime, (first + second) / 2.0);
    // The getter drops the fraction: intervals of 10 and 21 average 15.5 and are reported as 15.
    EXPECT_EQ(ZTest::GetAverageTime(), static_cast<int>((first + second) / 2.0));
    EXPECT_EQ(ZTest::GetLastTime(), static_cast<int>(second));
    EXPECT_EQ(ZTest::sampleCount, 2.0);
}

TEST_F(Stopwatch, CountStopsAtTheWindow)
{
    // With the count already at the window, the old average weighs 50 and the new interval 1, and
    // the count must not grow to 51.
    ZTest::sampleCount = 50;
    ZTest::averageTime = 51;
    const std::int64_t last = Interval(0);
    EXPECT_EQ(ZTest::sampleCount, 50.0);
    EXPECT_DOUBLE_EQ(ZTest::averageTime, (50 * 51.0 + last) / 51.0);  // 50 for a 0 ms interval
}

TEST_F(Stopwatch, SetAverageWindowRestartsTheCountButKeepsTheAverage)
{
    Interval(30);
    Interval(30);
    const double before = ZTest::averageTime;
    ZTest::SetAverageWindow(3);
    EXPECT_EQ(ZTest::averageWindow, 3u);
    EXPECT_EQ(ZTest::sampleCount, 0.0);
    EXPECT_EQ(ZTest::averageTime, before);
    // With the count at 0 the kept average has no weight, so this interval replaces it instead of
    // blending in.
    const std::int64_t next = Interval(5);
    EXPECT_EQ(ZTest::averageTime, static_cast<double>(next));
}

TEST_F(Stopwatch, StopWithoutStartMeasuresFromTheLastStart)
{
    ZTest::StartTimer();
    const auto start = ZTest::timerStart;
    ZTest::StopTimer();
    // The second stop moves only the end, so lastTime covers the whole span since the single
    // start.
    ZTest::StopTimer();
    EXPECT_EQ(ZTest::timerStart, start);
    EXPECT_EQ(ZTest::lastTime, (ZTest::timerEnd - start).count());
}
