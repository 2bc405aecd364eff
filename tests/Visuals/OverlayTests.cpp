/*
 * Tests the text overlay that shows volume, song and position, and the value type that describes
 * its state. The fixture gives the overlay a clock that reads a plain variable, so a test sets the
 * time, clears the canvas, draws, and looks at the cells without waiting. What is drawn depends on
 * the state passed in and on the time since it last changed, so the order of draws within a test
 * matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "CanvasProbe.hpp"
#include "DefaultOverlay.hpp"

using namespace Murmurgraph;
using ZConsole::Color;

namespace {

// The three leading flags are all bool, so a changed order would still compile; only these checks
// would show it.
TEST(OverlayInfo, ConstructorTakesTheFlagsFirst) {
    OverlayInfo info(true, false, true, 0.25f, "a.mp3", 7, 9);
    EXPECT_TRUE(info.showInfo);
    EXPECT_FALSE(info.playing);
    EXPECT_TRUE(info.jumped);
    EXPECT_FLOAT_EQ(info.volume, 0.25f);
    EXPECT_EQ(info.songName, "a.mp3");
    EXPECT_EQ(info.positionMs, 7u);
    EXPECT_EQ(info.lengthMs, 9u);
}

// Position is left out of the comparison, since it changes during playback and would otherwise
// count as a change every time. Volume has a tolerance whose limit lies between 0.0003 and 0.0004.
TEST(OverlayInfo, Equality) {
    const OverlayInfo base(false, true, false, 0.5f, "song.flac", 1000, 60000);
    auto with = [&](auto change) {
        OverlayInfo other = base;
        change(other);
        return other;
    };
    struct Case {
        const char* name;
        OverlayInfo a, b;
        bool equal;
    };
    const Case cases[] = {
        {"copy", base, base, true},
        {"position only", base, with([](OverlayInfo& o) { o.positionMs = 59000; }), true},
        {"volume +0.0003", base, with([](OverlayInfo& o) { o.volume = 0.5003f; }), true},
        {"volume +0.0004", base, with([](OverlayInfo& o) { o.volume = 0.5004f; }), false},
        {"volume -0.0003", base, with([](OverlayInfo& o) { o.volume = 0.4997f; }), true},
        {"volume -0.0004", base, with([](OverlayInfo& o) { o.volume = 0.4996f; }), false},
        {"playing", base, with([](OverlayInfo& o) { o.playing = false; }), false},
        {"length", base, with([](OverlayInfo& o) { o.lengthMs = 60001; }), false},
        {"jumped", base, with([](OverlayInfo& o) { o.jumped = true; }), false},
        {"showInfo", base, with([](OverlayInfo& o) { o.showInfo = true; }), false},
        {"song name", base, with([](OverlayInfo& o) { o.songName = "song.flaC"; }), false},
        {"blank against a named song", OverlayInfo(), OverlayInfo(false, false, false, 0, "x", 0, 0), false},
        {"blank against playing", OverlayInfo(), OverlayInfo(false, true, false, 0, "", 0, 0), false},
        {"blank against blank", OverlayInfo(), OverlayInfo(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both orders and both operators are checked, so equality must be symmetric and != its
        // exact negation.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.b != c.a, !c.equal);
    }
    EXPECT_TRUE(base == base);
}

// A console of 80 x 30: w = 79, h = 30, so the rows are 26 (volume), 27 (song), 28 (position).
class DefaultOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { probe::Console(80, 30); }

    bool DrawAt(int64_t ms, const OverlayInfo& info) {
        now = ms;
        probe::ClearCanvas();
        return overlay.Draw(info);
    }

    int64_t now = 0;
    // The lambda captures this and reads now at each call, so assigning now moves the overlay's
    // clock.
    DefaultOverlay overlay{[this] { return now; }};
    OverlayInfo playing{false, true, false, 0.5f, "song.ogg", 83500, 245000};
};

TEST_F(DefaultOverlayTest, FadesThroughGreyAndStopsAt1890Ms) {
    struct Case {
        int64_t ms;
        bool drawn;
        Color color;
    };
    // Times must ascend: the draw at 0 starts the fade, and the later draws pass the same state so
    // that it keeps running.
    const Case cases[] = {
        {0, true, Color::White},     {1679, true, Color::White},    {1680, true, Color::Gray},
        {1784, true, Color::Gray},   {1785, true, Color::DarkGray}, {1889, true, Color::DarkGray},
        {1890, false, Color::Black}, {50000, false, Color::Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(DrawAt(c.ms, playing), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(probe::At(3, 26).glyph, 'V');
            EXPECT_EQ(probe::At(3, 26).color, c.color);
            EXPECT_EQ(probe::At(8, 27).color, c.color);   // the song name
            EXPECT_EQ(probe::At(31, 28).color, c.color);  // the time text
        } else {
            EXPECT_EQ(probe::CountDrawn(), 0);
        }
    }
}

// At 1900 ms the fade has passed 1890 ms although the position moved on, so nothing is drawn. The
// volume change at 2000 starts a new fade, which ends at 3890.
TEST_F(DefaultOverlayTest, ChangesRestartTheFadeAndThePositionDoesNot) {
    DrawAt(0, playing);
    OverlayInfo later = playing;
    later.positionMs += 1800;
    EXPECT_FALSE(DrawAt(1900, later));

    OverlayInfo louder = later;
    louder.volume = 0.6f;
    EXPECT_TRUE(DrawAt(2000, louder));
    EXPECT_EQ(probe::At(3, 26).color, Color::White);
    EXPECT_EQ(DrawAt(2000 + 1889, louder), true);
    EXPECT_EQ(DrawAt(2000 + 1890, louder), false);
}

TEST_F(DefaultOverlayTest, InfoToggleAndPauseHoldItWhite) {
    OverlayInfo info = playing;
    info.showInfo = true;
    DrawAt(0, info);
    EXPECT_TRUE(DrawAt(100000, info));
    EXPECT_EQ(probe::At(3, 26).color, Color::White);

    OverlayInfo paused = playing;
    paused.playing = false;
    DrawAt(200000, paused);
    // Pausing is itself a change and would show white at first, so the proof of holding is this
    // draw 100 s later.
    EXPECT_TRUE(DrawAt(300000, paused));
    EXPECT_EQ(probe::At(3, 26).color, Color::White);
}

// The fade restarts at 4000 and ends at 5890. Measured from the old start at 10000, the overlay
// would still be visible then.
TEST_F(DefaultOverlayTest, ClockSetBackRestartsTheFade) {
    DrawAt(10000, playing);
    EXPECT_TRUE(DrawAt(4000, playing));  // 6 s back
    EXPECT_EQ(probe::At(3, 26).color, Color::White);
    EXPECT_TRUE(DrawAt(4000 + 1889, playing));
    EXPECT_FALSE(DrawAt(4000 + 1890, playing));
}

TEST_F(DefaultOverlayTest, LabelsAndVolumeBar) {
    struct Case {
        float volume;
        int cells;
    };
    // The bar has 20 cells and a begun cell counts as full: 0.51 * 20 = 10.2 fills 11, and 0.99 *
    // 20 = 19.8 fills 20.
    const Case cases[] = {{0.0f, 0}, {0.5f, 10}, {0.51f, 11}, {0.99f, 20}, {0.995f, 20}, {1.0f, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        OverlayInfo info = playing;
        info.volume = c.volume;
        ASSERT_TRUE(DrawAt(0, info));
        std::string bar = std::string(c.cells, '\xFE') + std::string(20 - c.cells, '~');
        EXPECT_EQ(probe::Row(26, 2, 29), " Vol: <" + bar + ">");
        EXPECT_EQ(probe::Row(27, 2, 7), "Song: ");
    }
}

// Cells round up as for the volume: 83500 / 245000 * 20 = 6.8 fills 7. A length of zero gives a
// full bar once the position is above zero and an empty one at zero. Times drop the milliseconds,
// and hours may grow past two digits. The last case is the largest 32-bit value, where multiplying
// by 20 before dividing would overflow in 32 bits.
TEST_F(DefaultOverlayTest, PositionBarAndTime) {
    struct Case {
        unsigned positionMs, lengthMs;
        int cells;
        const char* time;
    };
    const Case cases[] = {
        {83500, 245000, 7, "00:01:23 / 00:04:05"},   {0, 1000, 0, "00:00:00 / 00:00:01"},
        {150000, 300000, 10, "00:02:30 / 00:05:00"}, {296251, 300000, 20, "00:04:56 / 00:05:00"},
        {1500, 1000, 20, "00:00:01 / 00:00:01"},  // past the end: full, not past the bracket
        {5000, 0, 20, "00:00:05 / 00:00:00"},        {0, 0, 0, "00:00:00 / 00:00:00"},
        {0, 360000000, 0, "00:00:00 / 100:00:00"},   {4294967295u, 4294967295u, 20, "1193:02:47 / 1193:02:47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        OverlayInfo info = playing;
        info.positionMs = c.positionMs;
        info.lengthMs = c.lengthMs;
        ASSERT_TRUE(DrawAt(0, info));
        std::string bar = std::string(c.cells, '\xFE') + std::string(20 - c.cells, '~');
        EXPECT_EQ(probe::Row(28, 2, 29), " Pos: <" + bar + ">");
        std::string time = c.time;
        EXPECT_EQ(probe::Row(28, 31, 31 + static_cast<int>(time.size())), time + "~");
    }
}

TEST_F(DefaultOverlayTest, PauseSignIsDrawnOverTheRows) {
    OverlayInfo paused = playing;
    paused.playing = false;
    // The name starts at column 8, so 70 letters reach column 77 and pass under the whole sign at
    // columns 71 to 76.
    paused.songName = std::string(70, 'n');  // reaches under the sign on row 27
    ASSERT_TRUE(DrawAt(0, paused));
    // Two bars with a gap of two spaces. The spaces are drawn as well, so on row 27 they must
    // replace the letters beneath.
    const std::string sign = "\xDB\xDB  \xDB\xDB";
    for (int y = 24; y <= 27; ++y) {
        EXPECT_EQ(probe::Row(y, 71, 76), sign) << y;
        EXPECT_EQ(probe::At(73, y).color, Color::White);
    }
    EXPECT_EQ(probe::Row(27, 70, 70), "n");
    EXPECT_FALSE(probe::Drawn(71, 23));
    EXPECT_FALSE(probe::Drawn(77, 24));

    // The same instant without the pause must leave no sign behind.
    EXPECT_TRUE(DrawAt(0, playing));
    EXPECT_FALSE(probe::Drawn(71, 24));
}

// The two UTF-8 bytes of the o with diaeresis become the single byte 94, so the name takes one
// column per character.
TEST_F(DefaultOverlayTest, SongNameIsShownInTheConsoleCodePage) {
    OverlayInfo info = playing;
    info.songName = "Bj\xC3\xB6rk.flac";
    ASSERT_TRUE(DrawAt(0, info));
    EXPECT_EQ(probe::Row(27, 8, 18), "Bj\x94rk.flac~");
}

TEST_F(DefaultOverlayTest, TinyOrUnknownConsoleDrawsNothingOutside) {
    // Window and canvas are set separately here, because probe::Console would derive the canvas
    // width from the window's.
    ConsoleTestingSetWindowSize(-1, -1);
    ZConsole::ReInit(1, 1);
    probe::ClearCanvas();
    // Draw still reports true, as the fade has just begun, even though the one cell of the canvas
    // stays blank.
    EXPECT_TRUE(overlay.Draw(playing));
    EXPECT_FALSE(probe::Drawn(0, 0));
}

}  // namespace
