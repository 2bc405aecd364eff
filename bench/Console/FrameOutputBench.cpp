// Frame output of a 200 x 60 canvas, with a share of its cells changed per
// frame or with a waveform's strokes: time, bytes and write calls per frame,
// against two references computed from the cells each frame writes: the least
// bytes with one absolute move per run of adjacent cells, and the fewest bytes
// over every choice of move or rewrite between them.
#include "OutputCapture.hpp"
#include "ZConsole.hpp"
#include "console_testing.h"
#include "cp437.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
        std::size_t n = 1;
        for (; v >= 10; v /= 10)
            ++n;
        return n;
    }

    using Picture = std::vector<Cell>;  // glyph 0: not drawn this frame

    // One cell the frame output writes, in its order: the erase pass's blanks
    // (in the white in force), then the changed drawn cells.
    struct Put
    {
        unsigned index;
        unsigned char glyph;
        Color color;
    };

    std::vector<Put> FrameWrites(const Picture& from, const Picture& to)
    {
        std::vector<Put> puts;
        for (unsigned i = 0; i < kCells; ++i)
            if (to[i].glyph == 0 && from[i].glyph != 0)
                puts.push_back({i, ' ', Color::White});
        for (unsigned i = 0; i < kCells; ++i)
            if (to[i].glyph != 0 && to[i] != from[i])
                puts.push_back({i, static_cast<unsigned char>(to[i].glyph), to[i].color});
        return puts;
    }

    std::size_t GlyphBytes(unsigned char glyph)
    {
        std::size_t n = 0;
        Cp437ToUtf8(glyph, n);
        return n;
    }

    constexpr std::size_t kColourBytes = 5;  // ESC [ n n m

    std::size_t AbsoluteBytes(unsigned column, unsigned row)
    {
        return 4 + Digits(row + 1) + Digits(column + 1);  // ESC [ r ; c H
    }

    // One absolute move per run of adjacent cells, one colour sequence per
    // change of colour in write order, the white that ends the frame.
    std::size_t LeastBytes(const std::vector<Put>& puts)
    {
        std::size_t bytes = 0;
        long previous = -2;
        Color inForce = Color::White;  // every frame ends in white
        for (const Put& p : puts)
        {
            bytes += GlyphBytes(p.glyph);
            const bool adjacent = static_cast<long>(p.index) == previous + 1 && p.index % kWidth != 0;
            if (!adjacent)
                bytes += AbsoluteBytes(p.index % kWidth, p.index / kWidth);
            if (p.color != inForce)
            {
                bytes += kColourBytes;
                inForce = p.color;
            }
            previous = p.index;
        }
        return bytes + (inForce != Color::White ? kColourBytes : 0);
    }

    // CSI n C, D, A or B, the count left out for one.
    std::size_t StepBytes(unsigned n)
    {
        return n == 1 ? 3 : 3 + Digits(n);
    }

    // The fewest bytes that take the cursor from column x of row r0 (x < 0:
    // not known) to column c of row r with `colour` in force, `inForce` being
    // in force now. A small programme over the columns of the target row:
    // enter it at any column (absolute move; up or down, then back; carriage
    // return and line feeds), then go on by moves or by writing cells again
    // as the screen shows them, changing colour wherever that pays.
    std::size_t GapBytes(const Picture& screen, int x, unsigned r0, unsigned c, unsigned r, Color inForce, Color colour)
    {
        constexpr std::size_t kNone = ~std::size_t{0} / 2;
        constexpr int kColours = 16;
        std::vector<std::size_t> dp((c + 1) * kColours, kNone);
        const auto at = [&](unsigned column, int k) -> std::size_t& { return dp[column * kColours + k]; };
        const int a = static_cast<int>(inForce);
        for (unsigned e = 0; e <= c; ++e)
            at(e, a) = AbsoluteBytes(e, r);
        if (x >= 0)
        {
            const unsigned from = static_cast<unsigned>(x);
            const std::size_t vertical =
                r == r0  ? 0
                : r > r0 ? (from == 0 ? std::min<std::size_t>(r - r0, StepBytes(r - r0)) : StepBytes(r - r0))
                         : StepBytes(r0 - r);
            if (from <= c)
                at(from, a) = std::min(at(from, a), vertical);
            for (unsigned e = 0; e < from && e <= c; ++e)
            {
                const unsigned back = from - e;
                std::size_t way = std::min<std::size_t>({back, StepBytes(back), 3 + (e == 0 ? 0 : Digits(e + 1))});
                if (e == 0)
                    way = 1;  // CR
                at(e, a) = std::min(at(e, a), vertical + way);
            }
            if (r > r0 && from != 0)
                at(0, a) = std::min<std::size_t>(at(0, a), 1 + (r - r0));  // CR, line feeds
        }
        // Entering anywhere and moving on to the target bounds the answer; a state
        // that cannot finish below that bound (every cell left costs a byte, a
        // move three) is not followed.
        std::size_t bound = kNone;
        for (unsigned e = 0; e <= c; ++e)
            if (at(e, a) < kNone)
                bound = std::min(bound, at(e, a) + (e < c ? StepBytes(c - e) : 0) +
                                            (a != static_cast<int>(colour) ? kColourBytes : 0));
        for (unsigned p = 0; p < c; ++p)
            for (int k = 0; k < kColours; ++k)
            {
                const std::size_t here = at(p, k);
                if (here >= kNone || here + std::min<std::size_t>(c - p, 3) >= bound)
                    continue;
                const Cell& shown = screen[r * kWidth + p];
                const int s = static_cast<int>(shown.color);
                at(p + 1, s) = std::min(at(p + 1, s), here + GlyphBytes(static_cast<unsigned char>(shown.glyph)) +
                                                          (s != k ? kColourBytes : 0));
                for (unsigned q = p + 1; q <= c; ++q)
                    at(q, k) = std::min(at(q, k), here + StepBytes(q - p));
            }
        std::size_t best = kNone;
        for (int k = 0; k < kColours; ++k)
            best = std::min(best, at(c, k) + (k != static_cast<int>(colour) ? kColourBytes : 0));
        return best;
    }

    // The fewest bytes over every choice of move or rewrite between the cells
    // the frame writes; `screen` is what the terminal shows before it.
    std::size_t OptimalBytes(Picture screen, const std::vector<Put>& puts)
    {
        std::size_t bytes = 0;
        int x = -1;  // the first move of a frame is absolute
        unsigned row = 0;
        Color inForce = Color::White;
        for (const Put& p : puts)
        {
            const unsigned c = p.index % kWidth;
            const unsigned r = p.index / kWidth;
            bytes += GapBytes(screen, x, row, c, r, inForce, p.color) + GlyphBytes(p.glyph);
            screen[p.index] = Cell(static_cast<char>(p.glyph), p.color);
            inForce = p.color;
            x = static_cast<int>(c) + 1;
            row = r;
        }
        return bytes + (inForce != Color::White ? kColourBytes : 0);
    }

    // What the terminal shows after a picture: its cells, white blanks elsewhere.
    Picture Shown(const Picture& picture)
    {
        Picture shown = picture;
        for (Cell& c : shown)
            if (c.glyph == 0)
                c = Cell(' ', Color::White);
        return shown;
    }

    struct Frames
    {
        std::vector<Picture> pictures;  // drawn in turn, over and over
        double leastBytes = 0;          // per frame, in steady state
        double optimalBytes = 0;
    };

    void Measure(Frames& f)
    {
        const std::size_t n = f.pictures.size();
        for (std::size_t k = 0; k < n; ++k)
        {
            const Picture& from = f.pictures[(k + n - 1) % n];
            const std::vector<Put> puts = FrameWrites(from, f.pictures[k]);
            f.leastBytes += static_cast<double>(LeastBytes(puts)) / n;
            f.optimalBytes += static_cast<double>(OptimalBytes(Shown(from), puts)) / n;
        }
    }

    // Two whole pictures; a share of the cells differs between them.
    Frames SharePattern(double share)
    {
        static const char kGlyphs[] = {'#', '*', '\xDB', '\xB0', '\xB1', '\xFA', 'o', '\xC4'};
        static const Color kColors[] = {Color::Cyan, Color::DarkCyan, Color::Blue, Color::White};
        std::mt19937 random(7);
        Picture even(kCells);
        for (unsigned i = 0; i < kCells; ++i)
            even[i] = Cell(kGlyphs[random() % 8], kColors[random() % 4]);
        Picture odd = even;
        std::vector<unsigned> order(kCells);
        for (unsigned i = 0; i < kCells; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        const unsigned count = static_cast<unsigned>(share * kCells + 0.5);
        for (unsigned k = 0; k < count; ++k)
        {
            Cell& c = odd[order[k]];
            c.glyph = kGlyphs[(std::find(kGlyphs, kGlyphs + 8, c.glyph) - kGlyphs + 1 + random() % 7) % 8];
            if (random() % 2)
                c.color = kColors[(std::find(kColors, kColors + 4, c.color) - kColors + 1 + random() % 3) % 4];
        }
        Frames f;
        f.pictures = {even, odd};
        return f;
    }

    // As the waveform picture draws: a stroke a column about the middle row,
    // light blue above and dark blue below, its height changing every frame.
    Frames WaveformPattern()
    {
        constexpr int kPictures = 16;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.15f, 0.15f);
        Frames f;
        const int mid = kHeight / 2;
        for (int t = 0; t < kPictures; ++t)
        {
            Picture p(kCells);
            for (int x = 0; x < static_cast<int>(kWidth); ++x)
            {
                const float sample = 0.5f * std::sin(6.2832f * (x / 37.0f + t / 5.0f)) +
                                     0.25f * std::sin(6.2832f * (x / 9.3f - t / 3.0f)) + noise(random);
                const float a = sample * 5.4f + 2.0f;
                for (int j = 0; static_cast<float>(j) < a && mid + j < static_cast<int>(kHeight); ++j)
                {
                    p[(mid + j) * kWidth + x] = Cell('\xDB', Color::DarkBlue);
                    p[(mid - j) * kWidth + x] = Cell('\xDB', Color::Blue);
                }
            }
            f.pictures.push_back(p);
        }
        return f;
    }

    void DrawPicture(const Picture& picture)
    {
        std::memcpy(static_cast<void*>(currentCanvas.cells.Data()), picture.data(), sizeof(Cell) * kCells);
        char* mask = drawnMask.Data();
        for (unsigned i = 0; i < kCells; ++i)
            mask[i] = picture[i].glyph != 0;
    }

    void Run(benchmark::State& state, Frames frames)
    {
        Measure(frames);
        ConsoleTestingSetWindowSize(kWidth + 1, kHeight);
        ReInit(kWidth, kHeight);
        capture::StdoutCapture sink;
        ScreenClear();

        // Reference in the same run: the least bytes sent with one write call.
        const std::string least(static_cast<std::size_t>(frames.leastBytes), 'x');
        const auto refStart = std::chrono::steady_clock::now();
        constexpr int kReferenceFrames = 200;
        for (int i = 0; i < kReferenceFrames; ++i)
            if (!least.empty())
                benchmark::DoNotOptimize(write(STDOUT_FILENO, least.data(), least.size()));
        const double referenceNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - refStart).count() /
            kReferenceFrames;

        // Past the first frames after a rebuild, and round to the first picture.
        const std::size_t n = frames.pictures.size();
        for (std::size_t i = 0; i < 2 * n; ++i)
        {
            DrawPicture(frames.pictures[i % n]);
            Draw();
        }
        sink.TakeCount();
        const long writesBefore = WriteCalls();
        std::size_t bytes = 0;
        long frame = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            DrawPicture(frames.pictures[static_cast<std::size_t>(frame++) % n]);
            Draw();
            bytes += sink.TakeCount();
        }
        // Whole rounds of pictures, so that the bytes compare with the references' averages.
        for (; frame % static_cast<long>(n) != 0; ++frame)
        {
            DrawPicture(frames.pictures[static_cast<std::size_t>(frame) % n]);
            Draw();
            bytes += sink.TakeCount();
        }
        const double frameNs =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / frame;
        const long writes = WriteCalls() - writesBefore;

        const double perFrame = static_cast<double>(bytes) / frame;
        state.counters["bytes_per_frame"] = perFrame;
        state.counters["least_bytes"] = frames.leastBytes;
        state.counters["optimal_bytes"] = frames.optimalBytes;
        state.counters["bytes_vs_least"] = frames.leastBytes > 0 ? perFrame / frames.leastBytes : 0.0;
        state.counters["bytes_vs_optimal"] = frames.optimalBytes > 0 ? perFrame / frames.optimalBytes : 0.0;
        state.counters["writes_per_frame"] = static_cast<double>(writes) / frame;
        state.counters["frame_us"] = frameNs / 1000;
        if (!least.empty())
            state.counters["time_vs_one_write_of_least"] = frameNs / referenceNs;
        ConsoleTestingClearWindowSize();
    }

    void FrameOutput(benchmark::State& state)
    {
        Run(state, SharePattern(static_cast<double>(state.range(0)) / 100.0));
    }

    void WaveformOutput(benchmark::State& state)
    {
        Run(state, WaveformPattern());
    }
}

BENCHMARK(FrameOutput)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(WaveformOutput)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
