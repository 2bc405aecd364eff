/*
 * Pins the exact bytes the console layer sends to a terminal, and the characters it sends for code
 * page 437 glyphs. The layer remembers the cursor, the colour in force and what the cells hold,
 * and leaves out or shortens whatever that makes needless. The expected bytes therefore depend on
 * all calls since the last reset, not just on the call under test. Tests set a window size, run
 * calls under a stdout capture and compare the result.
 */
#include "ZConsole.hpp"

#include "ConsoleInternal.h"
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
            // The window is one column wider than the canvas. A glyph in the window's last column
            // makes the layer forget the cursor, which would turn the short moves of a frame into
            // absolute ones. The reset comes last, so every test starts with cursor and colour
            // unknown.
            ConsoleTestingSetWindowSize(6, 3);
            ReInit(5, 3);
            ConsoleTestingResetOutputState();
        }
        // The size set for a test would otherwise still be in force for the tests that follow.
        void TearDown() override { ConsoleTestingClearWindowSize(); }

        // Takes a plain function pointer, so only lambdas without captures can be passed.
        static std::string Bytes(void (*act)())
        {
            capture::StdoutCapture out;
            act();
            return out.Stop();
        }
    };

    void SmallFrame()
    {
        // Canvas coordinates count from 0 and terminal ones from 1: cell (1, 1) is sent as row 2,
        // column 2, and (4, 2) as row 3, column 5.
        DrawString("ab", 1, 1, Color::Cyan);
        DrawChar('\xDB', 4, 2, Color::Red);
        Draw();
    }
}

TEST_F(ConsoleLayer, SmallFrameExactBytes)
{
    // One absolute move to start the frame, one colour per change, the final white.
    EXPECT_EQ(Bytes(SmallFrame), "\x1b[2;2H\x1b[96mab"
                                 "\x1b[3;5H\x1b[91m\xE2\x96\x88"
                                 "\x1b[97m");
    // Second frame: every undrawn cell is blanked, in white already in force; the cyan
    // "ab" between the blanks is moved over, not written again.
    EXPECT_EQ(Bytes(SmallFrame), "\x1b[1;1H     "
                                 "\r\n "
                                 "\x1b[2C  "
                                 "\r\n    ");
    // Steady state: an identical frame sends nothing at all.
    EXPECT_EQ(Bytes(SmallFrame), "");
}

namespace
{
    // Moves the cursor (1-based) and writes the text there.
    void Put(short column, short row, const char* text, Color color)
    {
        SetCursorPosition(column, row);
        SetTextColor(color);
        // Without the cast, a glyph such as 0xDB would reach PutChar as a negative number where
        // char is signed.
        for (; *text; ++text)
            PutChar(static_cast<unsigned char>(*text), stdout);
    }

    struct MoveCase
    {
        const char* kind;
        void (*before)();  // after a clear of a 30 x 12 window, in white
        short column, row;
        const char* bytes;
    };

    // The expected form is the one with the fewest bytes among those the layer's knowledge allows.
    // Going back 8 columns to column 12 takes 4 bytes as a relative move and 5 as a column move;
    // going back 22 to column 3, it is 5 against 4. Many cases write in cyan because the cleared
    // cells count as white, so blanks cannot be written again to move on.
    const MoveCase kMoves[] = {
        {"the first of a frame is absolute",
         [] {
             Put(1, 1, "ab", Color::White);
             // The flush ends the frame, so the next move cannot build on the cursor position left
             // by "ab".
             FlushFileBuffers(GetStdHandle(STD_OUTPUT_HANDLE));
         },
         5, 3, "\x1b[3;5H"},
        {"one on", [] { Put(1, 1, "ab", Color::Cyan); }, 4, 1, "\x1b[C"},
        {"n on", [] { Put(1, 1, "ab", Color::Cyan); }, 9, 1, "\x1b[6C"},
        {"over known cells in the colour in force: written again", [] { Put(1, 1, "ab", Color::White); }, 5, 1, "  "},
        {"over known cells when writing them takes more",
         [] {
             // Each of these glyphs is three bytes in UTF-8, so writing both again would take 6
             // bytes against 4 for the move.
             Put(2, 1, "\xDB\xDB", Color::White);
             Put(1, 1, "a", Color::White);
         },
         4, 1, "\x1b[2C"},
        {"over known cells in another colour", [] { Put(1, 1, "ab", Color::Red); }, 5, 1, "\x1b[2C"},
        {"start of the next row", [] { Put(1, 1, "ab", Color::Cyan); }, 1, 2, "\r\n"},
        {"start of a row further down", [] { Put(1, 1, "ab", Color::Cyan); }, 1, 4, "\r\n\n\n"},
        {"line feeds from the first column", [] {}, 1, 3, "\n\n"},
        {"start of the next row, then on", [] { Put(15, 10, "ab", Color::Cyan); }, 3, 11, "\r\n\x1b[2C"},
        {"down", [] { Put(10, 10, "a", Color::Cyan); }, 11, 12, "\x1b[2B"},
        {"down and back one", [] { Put(10, 10, "\xDB", Color::Blue); }, 10, 11, "\x1b[B\b"},
        {"up", [] { Put(5, 10, "a", Color::Cyan); }, 6, 9, "\x1b[A"},
        {"back", [] { Put(12, 10, "abcdefgh", Color::Cyan); }, 12, 10, "\x1b[8D"},
        {"back to a column", [] { Put(3, 10, "abcdefghijklmnopqrstuv", Color::Cyan); }, 3, 10, "\x1b[3G"},
        {"back to the first column", [] { Put(3, 10, "abcde", Color::Cyan); }, 1, 10, "\r"},
        {"after a glyph in the window's last column", [] { Put(30, 1, "a", Color::Cyan); }, 1, 2, "\x1b[2;1H"},
        {"after a resize",
         [] {
             Put(1, 1, "ab", Color::Cyan);
             ConsoleTestingSetWindowSize(31, 12);
         },
         4, 1, "\x1b[1;4H"},
        {"after a stop and continue",
         [] {
             Put(1, 1, "ab", Color::Cyan);
             ConsoleOutputResumed();
         },
         4, 1, "\x1b[1;4H"},
    };
}

TEST_F(ConsoleLayer, EachMoveTakesItsShortestForm)
{
    for (const MoveCase& c : kMoves)
    {
        // Set anew in each round, because the resize case leaves another size behind.
        ConsoleTestingSetWindowSize(30, 12);
        ConsoleTestingResetOutputState();
        Bytes([] {
            ScreenClear();
            SetTextColor(Color::White);
        });
        Bytes(c.before);
        // Only the move itself is captured here; the clear and the case's preparation went into
        // captures of their own, whose bytes are dropped.
        capture::StdoutCapture out;
        SetCursorPosition(c.column, c.row);
        EXPECT_EQ(out.Stop(), c.bytes) << c.kind;
    }
}

TEST_F(ConsoleLayer, AStopAndContinueForgetsWhatTheCellsHold)
{
    ConsoleTestingSetWindowSize(30, 12);
    Bytes([] {
        ScreenClear();
        Put(1, 1, "ab", Color::White);
    });
    // The blanks the clear left would be written again; after a stop nothing is known of them.
    ConsoleOutputResumed();
    // The cursor and the colour are forgotten along with the cells, so the absolute move and the
    // white are sent again although both were in force before.
    EXPECT_EQ(Bytes([] {
                  Put(1, 1, "ab", Color::White);
                  SetCursorPosition(5, 1);
              }),
              "\x1b[1;1H\x1b[97mab\x1b[2C");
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
    // Row 0 becomes -1 in the zero-based COORD, so the move is refused and sends nothing.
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
    // Console attributes have blue as 1 and red as 4, while terminal colours have red as 1 and
    // blue as 4, so those two bits change places. Attribute 1 gives 34 and 4 gives 31. The
    // intensity bit, 8, moves the base from 30 to 90: 9 gives 94.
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
        // Byte 0 is left out because it is shown as a blank, the same character as byte 0x20.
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
    // Bytes that are control codes elsewhere are glyphs here: 0x0A must come out as a symbol,
    // since a real line feed would move the terminal's cursor.
    const Case cases[] = {
        {0x00, " "},      {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x1B, "\u2190"}, {'A', "A"},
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
    // C requires a repositioning call between writing to a stream and reading from it. The byte
    // comes back as 0xDB, where stdout would have received three bytes of UTF-8.
    std::rewind(f);
    EXPECT_EQ(std::fgetc(f), 0xDB);
    std::fclose(f);
}
