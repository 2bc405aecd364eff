// Frame output of a 200 x 60 canvas with a share of its cells changed per
// frame: time, bytes and write calls per frame against the least bytes the
// frame needs (the changed glyphs' UTF-8, one cursor move per run of adjacent
// changed cells, one colour sequence per change of colour in write order).
#include "ZConsole.hpp"
#include "console_testing.h"
#include "cp437.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace ZConsole;

namespace
{
    constexpr unsigned kWidth = 200;
    constexpr unsigned kHeight = 60;
    constexpr unsigned kCells = kWidth * kHeight;

    long WriteCalls()
    {
        std::ifstream io("/proc/self/io");
        std::string key;
        long value = 0;
        while (io >> key >> value)
            if (key == "syscw:")
                return value;
        return -1;
    }

    std::size_t Digits(unsigned v)
    {
        return std::to_string(v).size();
    }

    // Standard output into an in-memory file for the run, emptied as it grows.
    class Sink
    {
    public:
        Sink()
        {
            std::fflush(stdout);
            saved_ = dup(STDOUT_FILENO);
            file_ = memfd_create("frames", 0);
            dup2(file_, STDOUT_FILENO);
        }
        ~Sink()
        {
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            close(file_);
        }
        // Bytes written since the last call.
        std::size_t Take()
        {
            const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
            const std::size_t bytes = static_cast<std::size_t>(at - mark_);
            mark_ = at;
            if (at > (64 << 20))
            {
                ftruncate(file_, 0);
                lseek(STDOUT_FILENO, 0, SEEK_SET);
                mark_ = 0;
            }
            return bytes;
        }

    private:
        int saved_ = -1;
        int file_ = -1;
        off_t mark_ = 0;
    };

    struct Frames
    {
        std::vector<Cell> even, odd;  // whole pictures; `changed` cells differ between them
        std::vector<bool> changed;
        std::size_t leastBytes = 0;   // per frame, either direction
    };

    std::size_t LeastBytes(const std::vector<Cell>& to, const std::vector<bool>& changed)
    {
        std::size_t bytes = 0;
        long previous = -2;
        Color inForce = Color::White;  // every frame ends in white
        for (unsigned i = 0; i < kCells; ++i)
        {
            if (!changed[i])
                continue;
            std::size_t n = 0;
            Cp437ToUtf8(static_cast<unsigned char>(to[i].glyph), n);
            bytes += n;
            const bool adjacent = static_cast<long>(i) == previous + 1 && i % kWidth != 0;
            if (!adjacent)
                bytes += 4 + Digits(i / kWidth + 1) + Digits(i % kWidth + 1);  // ESC [ r ; c H
            if (to[i].color != inForce)
            {
                bytes += 5;  // ESC [ n n m
                inForce = to[i].color;
            }
            previous = i;
        }
        return bytes;
    }

    Frames MakeFrames(double share)
    {
        static const char kGlyphs[] = {'#', '*', '\xDB', '\xB0', '\xB1', '\xFA', 'o', '\xC4'};
        static const Color kColors[] = {Color::Cyan, Color::DarkCyan, Color::Blue, Color::White};
        std::mt19937 random(7);
        Frames f;
        f.even.resize(kCells);
        f.odd.resize(kCells);
        f.changed.assign(kCells, false);
        for (unsigned i = 0; i < kCells; ++i)
            f.even[i] = Cell(kGlyphs[random() % 8], kColors[random() % 4]);
        f.odd = f.even;
        std::vector<unsigned> order(kCells);
        for (unsigned i = 0; i < kCells; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        const unsigned count = static_cast<unsigned>(share * kCells + 0.5);
        for (unsigned k = 0; k < count; ++k)
        {
            const unsigned i = order[k];
            f.changed[i] = true;
            Cell& c = f.odd[i];
            c.glyph = kGlyphs[(std::find(kGlyphs, kGlyphs + 8, c.glyph) - kGlyphs + 1 + random() % 7) % 8];
            if (random() % 2)
                c.color = kColors[(std::find(kColors, kColors + 4, c.color) - kColors + 1 + random() % 3) % 4];
        }
        f.leastBytes = (LeastBytes(f.odd, f.changed) + LeastBytes(f.even, f.changed)) / 2;
        return f;
    }

    void DrawPicture(const std::vector<Cell>& picture)
    {
        std::memcpy(static_cast<void*>(currentCanvas.cells.Data()), picture.data(), sizeof(Cell) * kCells);
        std::memset(drawnMask.Data(), 1, kCells);
    }

    void FrameOutput(benchmark::State& state)
    {
        const double share = static_cast<double>(state.range(0)) / 100.0;
        const Frames frames = MakeFrames(share);
        ConsoleTestingSetWindowSize(kWidth + 1, kHeight);
        ReInit(kWidth, kHeight);
        Sink sink;

        // Reference in the same run: the least bytes sent with one write call.
        const std::string least(frames.leastBytes, 'x');
        const auto refStart = std::chrono::steady_clock::now();
        constexpr int kReferenceFrames = 200;
        for (int i = 0; i < kReferenceFrames; ++i)
            if (!least.empty())
                benchmark::DoNotOptimize(write(STDOUT_FILENO, least.data(), least.size()));
        const double referenceNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - refStart).count() /
            kReferenceFrames;

        // Past the first and second frames after a rebuild.
        for (int i = 0; i < 4; ++i)
        {
            DrawPicture(i % 2 ? frames.odd : frames.even);
            Draw();
        }
        sink.Take();
        const long writesBefore = WriteCalls();
        std::size_t bytes = 0;
        long frame = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            DrawPicture(frame++ % 2 ? frames.odd : frames.even);
            Draw();
            bytes += sink.Take();
        }
        const double frameNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / frame;
        const long writes = WriteCalls() - writesBefore;

        state.counters["bytes_per_frame"] = static_cast<double>(bytes) / frame;
        state.counters["least_bytes"] = static_cast<double>(frames.leastBytes);
        state.counters["bytes_vs_least"] =
            frames.leastBytes ? static_cast<double>(bytes) / frame / frames.leastBytes : 0.0;
        state.counters["writes_per_frame"] = static_cast<double>(writes) / frame;
        if (!least.empty())
            state.counters["time_vs_one_write_of_least"] = frameNs / referenceNs;
        ConsoleTestingClearWindowSize();
    }
}

BENCHMARK(FrameOutput)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
