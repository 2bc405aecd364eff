/*
 * Times intervals in whole milliseconds into a running average, prints error records and compares
 * floating-point values. The timer is one set of globals, so a second StartTimer before StopTimer
 * replaces the first start.
 */
#include "ZTest.hpp"

#include <utility>

namespace ZTest
{
    namespace
    {
        Milliseconds Now()
        {
            return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now());
        }
    }

    Milliseconds timerStart = Now();
    Milliseconds timerEnd = Now();
    std::int64_t lastTime = 0;
    double averageTime = 0;
    double sampleCount = 0;
    unsigned int averageWindow = 50;

    ZException::ZException(std::string file, int line, std::string message)
        : file(std::move(file)), line(line), message(std::move(message))
    {}

    std::ostream& operator<<(std::ostream& stream, const ZException& error)
    {
        stream << "!! EXCEPTION: " << error.file << " line " << error.line << ": " << error.message;
        return stream;
    }

    void StartTimer()
    {
        timerStart = Now();
    }

    void StopTimer()
    {
        timerEnd = Now();
        lastTime = (timerEnd - timerStart).count();
        // The old average weighs sampleCount, the new interval 1: average 10 over 4 samples and
        // then 20 ms give 60 / 5 = 12.
        averageTime = (sampleCount * averageTime + static_cast<double>(lastTime)) / (sampleCount + 1);
        // Capping the count at averageWindow keeps new intervals from losing weight for ever, so
        // old ones fade.
        if (static_cast<double>(averageWindow) > sampleCount)
            sampleCount += 1;
    }

    int GetAverageTime()
    {
        return static_cast<int>(averageTime);
    }

    int GetLastTime()
    {
        return static_cast<int>(lastTime);
    }

    void SetAverageWindow(unsigned int window)
    {
        averageWindow = window;
        // With no samples counted, the next StopTimer replaces the kept average outright.
        sampleCount = 0;
    }

    bool ApproxEqual(float a, float b)
    {
        const double x = a;
        const double y = b;
        return x + 0.0006 > y && y > x - 0.0006;
    }

    bool ApproxEqual(double a, double b)
    {
        // A NaN on either side gives false.
        return a + 0.00006 > b && b > a - 0.00006;
    }
}
