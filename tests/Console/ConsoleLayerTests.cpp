#include "ZConsole.hpp"

#include "TerminalCapture.hpp"
#include "Windows.h"
#include "console_runtime.h"
#include "console_testing.h"
#include "cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace ZConsole;

namespace
{
    class ConsoleLayer : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ConsoleTestingSetWindowSize(6, 3);
            ReInit(5, 3);
            ConsoleTestingResetOutputState();
        }
        void TearDown() override { ConsoleTestingClearWindowSize(); }

        static std::string Bytes(void (*act)())
        {
            capture::StdoutCapture out;
            act();
            return out.Stop();
        }
    };

    void SmallFrame()
    {
        DrawString("ab", 1, 1, Color::Cyan);
        DrawChar('\xDB', 4, 2, Color::Red);
        Draw();
    }
}

TEST_F(ConsoleLayer, SmallFrameExactBytes)
{
    // One move per run of adjacent cells, one colour per change, the final white.
    EXPECT_EQ(Bytes(SmallFrame), "\x1b[2;2H\x1b[96mab"
                                 "\x1b[3;5H\x1b[91m\xE2\x96\x88"
                                 "\x1b[97m");
    // Second frame: every undrawn cell is blanked, in white already in force.
    EXPECT_EQ(Bytes(SmallFrame), "\x1b[1;1H     "
                                 "\x1b[2;1H "
                                 "\x1b[2;4H  "
                                 "\x1b[3;1H    ");
    // Steady state: an identical frame sends nothing at all.
    EXPECT_EQ(Bytes(SmallFrame), "");
}

TEST_F(ConsoleLayer, NothingIsSentForAStateAlreadyInForce)
{
    EXPECT_EQ(Bytes([] {
                  SetCursorPosition(3, 2);
                  SetCursorPosition(3, 2);
                  SetTextColor(Color::DarkYellow);
                  SetTextColor(Color::DarkYellow);
                  ApplyColor(Color::None);
                  PutChar('x', stdout);
                  SetCursorPosition(4, 2);  // where the glyph left the cursor
              }),
              "\x1b[2;3H\x1b[33mx");
}

TEST_F(ConsoleLayer, CursorMovesAreOneBasedAndNegativeOnesAreRefused)
{
    EXPECT_EQ(Bytes([] { SetCursorPosition(1, 1); }), "\x1b[1;1H");
    EXPECT_EQ(Bytes([] { SetCursorPosition(1, 0); }), "");
    EXPECT_FALSE(SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE), COORD{-1, 0}));
}

TEST_F(ConsoleLayer, GlyphInTheLastWindowColumnForgetsTheCursor)
{
    // The terminal may hold a pending wrap there, so the next cell is moved to explicitly.
    EXPECT_EQ(Bytes([] {
                  SetCursorPosition(6, 1);
                  PutChar('a', stdout);
                  SetCursorPosition(1, 2);
                  PutChar('b', stdout);
              }),
              "\x1b[1;6Ha\x1b[2;1Hb");
}

TEST_F(ConsoleLayer, AttributesMapToForegroundColours)
{
    const char* expected[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                "90", "94", "92", "96", "91", "95", "93", "97"};
    for (int a = 0; a < 16; ++a)
    {
        ConsoleTestingResetOutputState();
        capture::StdoutCapture out;
        SetTextColor(static_cast<Color>(a));
        EXPECT_EQ(out.Stop(), std::string("\x1b[") + expected[a] + "m") << a;
    }
}

TEST_F(ConsoleLayer, ServicesSendTheirSequences)
{
    EXPECT_EQ(Bytes(HideCursor), "\x1b[?25l");
    EXPECT_EQ(Bytes([] { SetCursorVisible(true); }), "\x1b[?25h");
    EXPECT_EQ(Bytes(ScreenClear), "\x1b[H\x1b[2J");
    EXPECT_EQ(ConsoleSystem("ls"), -1);  // no shell, ever

    // A clear leaves the cursor at home, so a glyph there needs no move.
    EXPECT_EQ(Bytes([] {
                  ScreenClear();
                  SetCursorPosition(1, 1);
              }),
              "\x1b[H\x1b[2J");
}

TEST_F(ConsoleLayer, WindowSizeQueries)
{
    ConsoleTestingSetWindowSize(120, 30);
    EXPECT_EQ(GetConsoleWidth(), 120);
    EXPECT_EQ(GetConsoleHeight(), 30);
    ConsoleTestingSetWindowSize(-1, -1);
    EXPECT_EQ(GetConsoleWidth(), -1);
    EXPECT_EQ(GetConsoleHeight(), -1);
    // A failed query still clears (only a reported 0 skips it).
    EXPECT_EQ(Bytes(ScreenClear), "\x1b[H\x1b[2J");
    ConsoleTestingSetWindowSize(0, 30);
    EXPECT_EQ(Bytes(ScreenClear), "");
}

TEST(Cp437, EveryByteIsAPrintableCharacter)
{
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b)
    {
        std::size_t n = 0;
        const char* bytes = Cp437ToUtf8(static_cast<unsigned char>(b), n);
        const std::string s(bytes, n);
        ASSERT_GE(n, 1u);
        for (unsigned char c : s)
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b;
        if (b != 0)
        {
            EXPECT_TRUE(seen.insert(s).second) << "byte " << b << " shares its character";
        }
    }
    struct Case
    {
        unsigned char glyph;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x1B, "\u2190"}, {'A', "A"},
        {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xDB, "\u2588"},
        {0xE0, "\u03B1"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases)
    {
        std::size_t n = 0;
        const char* bytes = Cp437ToUtf8(c.glyph, n);
        EXPECT_EQ(std::string(bytes, n), c.utf8) << int(c.glyph);
    }
}

TEST_F(ConsoleLayer, PutCharOnOtherStreamsWritesTheByteItself)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PutChar(0xDB, f), 0xDB);
    std::rewind(f);
    EXPECT_EQ(std::fgetc(f), 0xDB);
    std::fclose(f);
}
