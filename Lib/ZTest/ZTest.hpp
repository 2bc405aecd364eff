#pragma once
// Error record, millisecond stopwatch and approximate comparisons.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace ZTest
{
    // Not derived from std::exception on purpose: main has a handler of its
    // own for it, which writes it in the form below.
    struct ZException
    {
        std::string file;
        int line;
        std::string message;

        ZException(std::string file, int line, std::string message);
    };

    // "!! EXCEPTION: <file> line <line>: <message>", no line end.
    std::ostream& operator<<(std::ostream& stream, const ZException& error);

    using Milliseconds = std::chrono::time_point<std::chrono::steady_clock, std::chrono::milliseconds>;

    extern Milliseconds timerStart;
    extern Milliseconds timerEnd;
    extern std::int64_t lastTime;
    extern double averageTime;
    extern double sampleCount;
    extern unsigned int averageWindow;

    void StartTimer();
    // Ends an interval and folds it into the running average.
    void StopTimer();
    int GetAverageTime();
    int GetLastTime();
    // Restarts the average's sample count; the average itself is kept.
    void SetAverageWindow(unsigned int window);

    // Strict tolerance of 0.0006 (float) and 0.00006 (double).
    bool ApproxEqual(float a, float b);
    bool ApproxEqual(double a, double b);
}
