#include "ZConsole.hpp"

#include "TerminalCapture.hpp"
#include "console_runtime.h"
#include "console_testing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace ZConsole;
using capture::Write;

namespace
{
    constexpr int kWhite = 15;
    constexpr int kCyan = 11;

    class FrameOutputTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ConsoleTestingSetWindowSize(80, 25);
            ReInit(79, 25);
            ConsoleTestingResetOutputState();
            drawingEnabled = true;
        }

        void TearDown() override
        {
            drawingEnabled = true;
            ConsoleTestingClearWindowSize();
        }

        // Bytes one frame sends, after `draw` filled it.
        static std::string FrameBytes(const std::function<void()>& draw)
        {
            capture::StdoutCapture out;
            draw();
            Draw();
            return out.Stop();
        }

        std::vector<Write> Frame(const std::function<void()>& draw) { return terminal.Feed(FrameBytes(draw)); }

        capture::TerminalModel terminal;

        static void Nothing() {}

        // Two empty frames bring a fresh canvas to the steady state: every cell cleared.
        void Settle()
        {
            Frame(Nothing);
            Frame(Nothing);
        }
    };
}

TEST_F(FrameOutputTest, FirstFrameWritesOnlyCellsThatDifferFromAWhiteBlank)
{
    const auto writes = Frame([] {
        DrawChar('A', 1, 1, Color::Cyan);
        DrawChar(' ', 2, 1, Color::White);  // equal to the start-up blank
        DrawChar(' ', 3, 1, Color::Gray);   // same glyph, other colour
    });
    EXPECT_EQ(writes, (std::vector<Write>{{1, 1, 'A', kCyan}, {3, 1, ' ', 7}}));
}

TEST_F(FrameOutputTest, SecondFrameErasesEveryCellItDoesNotDraw)
{
    Frame([] { DrawChar('A', 1, 1, Color::Cyan); });
    const auto writes = Frame([] { DrawChar('B', 5, 5, Color::Red); });
    ASSERT_EQ(writes.size(), 79u * 25u);
    // Erase pass first, in row-major order, then the write pass.
    for (std::size_t i = 0; i + 1 < writes.size(); ++i)
    {
        EXPECT_EQ(writes[i].glyph, ' ');
        const unsigned index = static_cast<unsigned>(writes[i].column + writes[i].row * 79);
        EXPECT_EQ(index, i < 5 + 5 * 79 ? i : i + 1);
    }
    EXPECT_EQ(writes.back(), (Write{5, 5, 'B', 12}));
    // Erased blanks take the white that ended the previous frame.
    EXPECT_EQ(writes.front().attribute, kWhite);
}

TEST_F(FrameOutputTest, SameIsSkippedChangesAreWrittenAndStaleCellsBlankedOnce)
{
    Settle();
    auto draw = [] {
        DrawChar('x', 10, 2, Color::Green);
        DrawString("yz", 20, 3, Color::Yellow);
    };
    EXPECT_EQ(Frame(draw).size(), 3u);
    EXPECT_TRUE(Frame(draw).empty());

    // Same glyph in a new colour is written again, the colour first.
    EXPECT_EQ(Frame([] {
                  DrawChar('x', 10, 2, Color::Blue);
                  DrawString("yz", 20, 3, Color::Yellow);
              }),
              (std::vector<Write>{{10, 2, 'x', 9}}));

    // A frame that draws nothing after k drawn cells writes exactly k spaces.
    const auto erased = Frame(Nothing);
    EXPECT_EQ(erased, (std::vector<Write>{{10, 2, ' ', kWhite}, {20, 3, ' ', kWhite}, {21, 3, ' ', kWhite}}));
    EXPECT_TRUE(Frame(Nothing).empty());
}

TEST_F(FrameOutputTest, AllErasingComesBeforeAnyWriting)
{
    Settle();
    Frame([] { DrawChar('x', 40, 20, Color::Red); });
    EXPECT_EQ(Frame([] { DrawChar('y', 1, 1, Color::Red); }),
              (std::vector<Write>{{40, 20, ' ', kWhite}, {1, 1, 'y', 12}}));
}

TEST_F(FrameOutputTest, NoneTakesTheAttributeInForce)
{
    Settle();
    // Written after cyan in the same pass: cyan.
    EXPECT_EQ(Frame([] {
                  DrawChar('a', 3, 3, Color::Cyan);
                  DrawChar('b', 4, 3, Color::None);
              }),
              (std::vector<Write>{{3, 3, 'a', kCyan}, {4, 3, 'b', kCyan}}));
    Settle();
    // First in its pass: the white the previous frame ended with.
    EXPECT_EQ(Frame([] {
                  DrawChar('b', 4, 3, Color::None);
                  DrawChar('a', 5, 3, Color::Cyan);
              }),
              (std::vector<Write>{{4, 3, 'b', kWhite}, {5, 3, 'a', kCyan}}));
}

TEST_F(FrameOutputTest, GlyphZeroMarksTheCellButWritesNothing)
{
    Settle();
    Frame([] { DrawChar('q', 7, 7, Color::Red); });
    // Drawn with glyph 0: no erase (it is marked) and no write; the console keeps the q.
    EXPECT_TRUE(Frame([] { DrawChar('\0', 7, 7, Color::Red); }).empty());
}

TEST_F(FrameOutputTest, IdenticalFrameSendsNoBytes)
{
    Settle();
    auto draw = [] { DrawString("steady", 2, 2, Color::Magenta); };
    FrameBytes(draw);
    EXPECT_EQ(FrameBytes(draw), "");
}

TEST_F(FrameOutputTest, SwitchedOffDrawingWritesNothingAndKeepsTheFrame)
{
    Settle();
    DrawChar('k', 2, 2, Color::Red);
    drawingEnabled = false;
    std::string bytes;
    {
        capture::StdoutCapture out;
        EXPECT_FALSE(Draw());
        bytes = out.Stop();
    }
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(*currentCanvas.cells.At(2 + 2 * 79), Cell('k', Color::Red));
    EXPECT_EQ(*drawnMask.At(2 + 2 * 79), 1);
    drawingEnabled = true;
    EXPECT_EQ(Frame(Nothing), (std::vector<Write>{{2, 2, 'k', 12}}));
}

TEST_F(FrameOutputTest, HandlersAreInstalledByTheFirstFrameThatRuns)
{
    signalHandlersInstalled = false;
    ConsoleSignal(SIGINT, SIG_DFL);
    ConsoleSignal(SIGTERM, SIG_DFL);

    drawingEnabled = false;
    Draw();
    EXPECT_FALSE(signalHandlersInstalled);
    EXPECT_EQ(ConsoleSignal(SIGINT, SIG_DFL), SIG_DFL);

    drawingEnabled = true;
    Frame(Nothing);
    EXPECT_TRUE(signalHandlersInstalled);
    EXPECT_EQ(ConsoleSignal(SIGINT, SIG_DFL), &OnSignal);
    EXPECT_EQ(ConsoleSignal(SIGTERM, SIG_DFL), &OnSignal);

    // Only once: a later frame leaves whatever is registered then.
    Frame(Nothing);
    EXPECT_EQ(ConsoleSignal(SIGINT, SIG_DFL), SIG_DFL);
}

TEST_F(FrameOutputTest, LastColumnOfTheWindowIsNeverWritten)
{
    Settle();
    const auto writes = Frame([] {
        for (int y = 1; y < 25; ++y)
            DrawString("####", 75, y, Color::Gray);  // wraps past the canvas edge
    });
    ASSERT_FALSE(writes.empty());
    for (const Write& w : writes)
        EXPECT_LT(w.column, 79);
}

namespace
{
    // What the screen must show for a cell of the frame just drawn: blanks are
    // blanks whatever their foreground, any other cell its glyph in its colour.
    ::testing::AssertionResult ShowsCell(const capture::Shown& shown, const Cell& cell)
    {
        const bool blank = cell.glyph == 0 || (cell.glyph == ' ' && cell.color == Color::White);
        if (blank ? shown.glyph == ' ' && (shown.attribute == -1 || shown.attribute == kWhite)
                  : shown.glyph == static_cast<unsigned char>(cell.glyph) &&
                        shown.attribute == static_cast<int>(cell.color))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "shows 0x" << std::hex << int(shown.glyph) << std::dec << " in " << shown.attribute << " for 0x"
               << std::hex << int(static_cast<unsigned char>(cell.glyph)) << std::dec << " in "
               << static_cast<int>(cell.color);
    }
}

// Random frames through the frame output into a terminal with a screen: after
// every frame the screen shows the canvas, whichever moves and rewrites took
// the cursor there.
TEST_F(FrameOutputTest, RandomFramesLeaveTheScreenShowingTheCanvas)
{
    std::mt19937 random(1226);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    static const char kGlyphs[] = {'a', '#', ' ', 'o', '\xDB', '\xB0', '\x80', '\x01'};
    static const double kShares[] = {0.0, 0.02, 0.1, 0.5, 1.0};
    capture::TerminalModel screen(1, 1);
    for (int round = 0; round < 40; ++round)
    {
        int columns = 2 + static_cast<int>(pick(30));
        int rows = 1 + static_cast<int>(pick(10));
        // A canvas as wide as the window writes its last column, which leaves a pending wrap.
        const bool wholeWidth = pick(4) == 0;
        const auto rebuild = [&] {
            ConsoleTestingSetWindowSize(columns, rows);
            screen.Resize(columns, rows);
            ReInit(static_cast<unsigned>(wholeWidth ? columns : columns - 1), static_cast<unsigned>(rows));
            capture::StdoutCapture out;
            ScreenClear();
            screen.Feed(out.Stop());
        };
        rebuild();
        for (int frame = 0; frame < 30; ++frame)
        {
            const unsigned event = pick(12);
            if (event == 0)
            {
                // Grown: the picture stays where it is, the canvas as it was.
                columns += static_cast<int>(pick(3));
                rows += static_cast<int>(pick(3));
                ConsoleTestingSetWindowSize(columns, rows);
                screen.Resize(columns, rows);
            }
            else if (event == 1)
            {
                columns = 2 + static_cast<int>(pick(30));
                rows = 1 + static_cast<int>(pick(10));
                rebuild();
            }
            else if (event == 2)
                rebuild();
            const double share = kShares[pick(5)];
            const unsigned width = GetCanvasWidth();
            const unsigned height = GetCanvasHeight();
            std::string bytes;
            {
                capture::StdoutCapture out;
                for (unsigned y = 0; y < height; ++y)
                    for (unsigned x = 0; x < width; ++x)
                        if (random() % 1000 < share * 1000)
                        {
                            const char text[2] = {kGlyphs[pick(8)], 0};
                            DrawString(text, static_cast<int>(x), static_cast<int>(y), static_cast<Color>(pick(16)));
                        }
                Draw();
                bytes = out.Stop();
            }
            screen.Feed(bytes);
            ASSERT_TRUE(screen.faults.empty()) << screen.faults.front();
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                    ASSERT_TRUE(ShowsCell(screen.At(static_cast<int>(x), static_cast<int>(y)),
                                          *previousCanvas.cells.At(static_cast<int>(x + y * width))))
                        << "cell " << x << "," << y << " of " << width << " x " << height << ", window " << columns
                        << " x " << rows << ", round " << round << ", frame " << frame;
        }
    }
}
