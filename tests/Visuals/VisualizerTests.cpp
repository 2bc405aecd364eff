/*
 * Draws sample data with four visualizers in a console window of chosen size and checks the cells
 * left on the canvas. The canvas is global, so a test sets up the console first and only then
 * creates the visualizer, because some data sizes are taken from the window at that moment. Draw
 * puts the samples on the canvas, and the probe helpers read back position, glyph and colour.
 * Tests that draw after OnResize clear the canvas in between, so the cells found belong to the new
 * layout.
 */
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CanvasProbe.hpp"
#include "VisualizerParticle.hpp"
#include "VisualizerSpectrum.hpp"
#include "VisualizerWaveform.hpp"

using namespace Murmurgraph;
using ZConsole::Color;

namespace {

struct Kind {
    const char* name;
    std::function<Visualizer*()> make;
    int dataSizeAt80;
    int dataStyle;
};

// The usable width is one less than the window, so the two types whose request follows the width
// ask for 79 values at 80 columns, while the other two ask for 1024.
const Kind kinds[] = {
    {"spectrum", [] { return new VisualizerSpectrum; }, 79, 2},
    {"waveform", [] { return new VisualizerWaveform; }, 79, 1},
    {"waveform lite", [] { return new VisualizerWaveformLite; }, 1024, 1},
    {"particle", [] { return new VisualizerParticle; }, 1024, 1},
};

TEST(VisualizerInterface, DataRequestIsFixedAtCreationAndResizeRebuildsTheCanvas) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        probe::Console(80, 25);
        std::unique_ptr<Visualizer> v(kind.make());
        EXPECT_EQ(v->GetDataSize(), kind.dataSizeAt80);
        EXPECT_EQ(v->GetDataStyle(), kind.dataStyle);
        EXPECT_EQ(v->GetWidth(), 79);
        EXPECT_EQ(v->GetHeight(), 25);

        // The getters must follow the window at once, while the canvas is expected to match only
        // after OnResize. A request of 79 stays 79 even at 120 columns, so a buffer sized at
        // creation still fits.
        ConsoleTestingSetWindowSize(121, 40);
        EXPECT_EQ(v->GetWidth(), 120);
        EXPECT_EQ(v->GetHeight(), 40);
        v->OnResize(v->GetWidth(), v->GetHeight());
        EXPECT_EQ(ZConsole::GetCanvasWidth(), 120u);
        EXPECT_EQ(ZConsole::GetCanvasHeight(), 40u);
        EXPECT_EQ(v->GetDataSize(), kind.dataSizeAt80);
        EXPECT_EQ(v->GetDataStyle(), kind.dataStyle);
        EXPECT_TRUE(v->PostDraw());
    }
}

TEST(VisualizerInterface, UnusableConsoleSizesGiveZeroNotNegative) {
    probe::Console(80, 25);
    ConsoleTestingSetWindowSize(1, 25);
    VisualizerWaveformLite lite;
    EXPECT_EQ(lite.GetWidth(), 0);

    // A console that cannot be queried reports -1 for both sizes.
    ConsoleTestingSetWindowSize(-1, -1);
    EXPECT_EQ(lite.GetWidth(), 0);
    EXPECT_EQ(lite.GetHeight(), 0);
    // Created while the width is 0, these two ask for no values, and Draw must still return true.
    // The vector has one element because data() of an empty vector may be null.
    VisualizerSpectrum spectrum;
    VisualizerWaveform waveform;
    EXPECT_EQ(spectrum.GetDataSize(), 0);
    EXPECT_EQ(waveform.GetDataSize(), 0);
    std::vector<float> none(1, 1.0f);
    EXPECT_TRUE(spectrum.Draw(none.data(), true));
    EXPECT_TRUE(waveform.Draw(none.data(), true));
    lite.OnResize(lite.GetWidth(), lite.GetHeight());
    EXPECT_EQ(ZConsole::GetCanvasWidth(), 1u);
    EXPECT_EQ(ZConsole::GetCanvasHeight(), 1u);
}

// Colour of each drawn row of a column, top to bottom, as (row, colour) pairs.
std::vector<std::pair<int, Color>> ColumnCells(int x) {
    std::vector<std::pair<int, Color>> cells;
    for (int y = 0; y < static_cast<int>(ZConsole::GetCanvasHeight()); ++y)
        if (probe::Drawn(x, y)) cells.emplace_back(y, probe::At(x, y).color);
    return cells;
}

std::vector<std::pair<int, Color>> Rows(int from, int to, Color color) {
    std::vector<std::pair<int, Color>> cells;
    for (int y = from; y <= to; ++y) cells.emplace_back(y, color);
    return cells;
}

// Segments must be joined from top to bottom, since the result is compared element by element with
// ColumnCells, which lists rows in that order.
std::vector<std::pair<int, Color>> operator+(std::vector<std::pair<int, Color>> a,
                                             const std::vector<std::pair<int, Color>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bar is 0.5 * 33 = 16.5, drawn as 16 cells from row 19 up to row 4. The reflection is 0.5 *
// 16.5 = 8.25, so 8 cells from row 19 to 26; the bar hides the first, which leaves 16 + 7 = 23.
TEST(VisualizerSpectrum, HalfValueAtHeight30ShowsBarAndReflection) {
    probe::Console(80, 30);
    VisualizerSpectrum spectrum;
    std::vector<float> data(79, 0.0f);
    data[5] = 0.5f;
    ASSERT_TRUE(spectrum.Draw(data.data(), true));

    // 16.5 rounds to the even 16; the reflection has 8 cells, the top one under the bar.
    auto expected = Rows(4, 7, Color::Gray) + Rows(8, 12, Color::Cyan) + Rows(13, 19, Color::DarkBlue) +
                    Rows(20, 26, Color::DarkGray);
    EXPECT_EQ(ColumnCells(5), expected);
    for (int y = 4; y <= 26; ++y) EXPECT_EQ(probe::Glyph(5, y), 0xAF);
    EXPECT_EQ(probe::CountDrawn(), 23);
}

// Bar and reflection are rounded separately. For 5.2 / 33 the bar gets m = 5, rows 15 to 19, and
// the reflection 2.6, rounded to n = 3, rows 19 to 21, of which 20 and 21 show.
TEST(VisualizerSpectrum, ShortBarsAndRounding) {
    struct Case {
        float value;
        std::vector<std::pair<int, Color>> cells;
    };
    // Height 30: up 33, down 16.5, base row 19.
    const Case cases[] = {
        {1.0f / 33.0f, {{19, Color::DarkBlue}}},  // m = 1; n = 0.5 rounds to 0
        {0.01f, {}},                              // m = 0
        {-0.5f, {}},
        {2.0f / 33.0f, {{18, Color::Cyan}, {19, Color::DarkBlue}}},  // the bar hides the reflection's cell
        // m = 5, n = 3: r = 0.4 exactly is still DarkBlue
        {5.2f / 33.0f, Rows(15, 15, Color::Gray) + Rows(16, 16, Color::Cyan) + Rows(17, 19, Color::DarkBlue) +
                           Rows(20, 21, Color::DarkGray)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        probe::Console(80, 30);
        VisualizerSpectrum spectrum;
        std::vector<float> data(79, 0.0f);
        data[3] = c.value;
        spectrum.Draw(data.data(), true);
        EXPECT_EQ(ColumnCells(3), c.cells);
    }
}

TEST(VisualizerSpectrum, ScaleFollowsTallWindowsAndGlyphsAlternate) {
    probe::Console(80, 60);
    VisualizerSpectrum spectrum;
    std::vector<float> data(79, 1.0f / 36.0f);  // up 36 at height 60: one cell per column
    spectrum.Draw(data.data(), true);
    EXPECT_FALSE(probe::Drawn(0, 39));  // column 0 is outside what DrawChar accepts
    for (int x = 1; x < 79; ++x) {
        EXPECT_EQ(ColumnCells(x), Rows(39, 39, Color::DarkBlue)) << x;
        EXPECT_EQ(probe::Glyph(x, 39), x % 2 ? 0xAF : 0xAE) << x;
    }
}

TEST(VisualizerSpectrum, ColumnsFollowTheSmallerOfDataAndWidth) {
    probe::Console(80, 30);
    VisualizerSpectrum spectrum;
    // There are more values than the 79 requested and none is zero, so reading past the request
    // would show as extra bars.
    std::vector<float> data(200, 0.5f);

    spectrum.OnResize(100, 30);  // grown: only the 79 values asked for
    probe::ClearCanvas();
    spectrum.Draw(data.data(), true);
    EXPECT_TRUE(probe::Drawn(78, 19));
    for (int x = 79; x < 100; ++x) EXPECT_FALSE(probe::Drawn(x, 19)) << x;

    spectrum.OnResize(60, 30);  // shrunk: only 60 columns, even on a wider canvas
    // With the canvas wider than 60 columns, column 60 stays empty only if Draw itself stops
    // there, not because DrawChar refuses the position.
    ZConsole::ReInit(79, 30);
    probe::ClearCanvas();
    spectrum.Draw(data.data(), true);
    EXPECT_TRUE(probe::Drawn(59, 19));
    EXPECT_FALSE(probe::Drawn(60, 19));
}

// A stroke reaches equally far above and below row 15: one row for a sample of 0, giving 3 cells,
// and seven for 1, giving 15. The middle row belongs to the upper, Blue part.
TEST(VisualizerWaveform, StrokeLengthFollowsTheSample) {
    probe::Console(80, 30);  // middle row 15
    VisualizerWaveform waveform;
    std::vector<float> data(79, -0.5f);  // a = -0.7: no stroke
    data[3] = 0.0f;
    data[4] = 1.0f;
    waveform.Draw(data.data(), true);

    EXPECT_EQ(ColumnCells(3), Rows(14, 15, Color::Blue) + Rows(16, 16, Color::DarkBlue));
    EXPECT_EQ(ColumnCells(4), Rows(8, 15, Color::Blue) + Rows(16, 22, Color::DarkBlue));
    EXPECT_EQ(probe::Glyph(4, 8), 0xDB);
    EXPECT_EQ(probe::CountDrawn(), 3 + 15);
}

TEST(VisualizerWaveform, StrokesCentreInAGrownWindowAndStartLeftInAShrunkOne) {
    struct Case {
        int columns;
        int firstColumn;  // where sample 0 lands
        int lastColumn;
    };
    // With 100 usable columns, 79 samples leave 21 spare, so sample 0 lands at 21 / 2 = 10 and the
    // last at 10 + 78 = 88. With 60 columns the start stays at 0 and samples past column 59 are
    // not shown.
    const Case cases[] = {{101, 10, 88}, {61, 0, 59}, {80, 0, 78}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        probe::Console(80, 30);
        VisualizerWaveform waveform;
        waveform.OnResize(c.columns - 1, 30);
        probe::ClearCanvas();
        std::vector<float> data(79, 0.0f);
        data[0] = 1.0f;
        waveform.Draw(data.data(), true);
        // DrawChar refuses column 0, so the tall stroke of sample 0 can be checked only when it
        // lands further right. The short stroke of sample 1 is checked in every case.
        if (c.firstColumn > 0) {
            EXPECT_FALSE(probe::Drawn(c.firstColumn - 1, 15));
            EXPECT_EQ(ColumnCells(c.firstColumn).size(), 15u);
        }
        EXPECT_EQ(ColumnCells(c.firstColumn + 1).size(), 3u);
        EXPECT_TRUE(probe::Drawn(c.lastColumn, 15));
        if (c.lastColumn + 1 < c.columns - 1) {
            EXPECT_FALSE(probe::Drawn(c.lastColumn + 1, 15));
        }
    }
}

TEST(VisualizerWaveformLite, BandIsCentredAndClippedToTheWidth) {
    struct Case {
        int columns;
        int firstColumn;
        int lastColumn;
    };
    // Width 79: left = -25, dots 26 to 103. Width 130: all 128 from column 1. Width 128: dot 0 on column 0.
    const Case cases[] = {{80, 1, 78}, {131, 1, 128}, {129, 1, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        probe::Console(c.columns, 30);
        VisualizerWaveformLite lite;
        std::vector<float> data(1024, 0.0f);
        lite.Draw(data.data(), true);
        // Count and row text together prove that no cell is drawn outside row 15 or the expected
        // columns.
        EXPECT_EQ(probe::CountDrawn(), c.lastColumn - c.firstColumn + 1);
        EXPECT_EQ(probe::Row(15, c.firstColumn, c.lastColumn), std::string(c.lastColumn - c.firstColumn + 1, 'o'));
        EXPECT_EQ(probe::At(c.firstColumn, 15).color, Color::Blue);
    }
}

TEST(VisualizerWaveformLite, EachDotTakesTheLastSampleOfItsGroup) {
    probe::Console(131, 30);  // width 130: dot b at column 1 + b
    VisualizerWaveformLite lite;
    std::vector<float> data(1024, 0.0f);
    // The 1024 samples form 128 groups of 8, so dot b takes sample 8 * b + 7. Dot 10 takes sample
    // 87 and lands in column 11, row 15 - 5 = 10.
    data[8 * 10 + 7] = 1.0f;   // dot 10 rises 5 rows
    data[8 * 20 + 7] = -1.0f;  // dot 20 sinks 5 rows
    data[8 * 30 + 3] = 1.0f;   // not the last of its group: dot 30 stays
    data[8 * 40 + 6] = 1.0f;
    data[8 * 40 + 7] = 0.25f;  // the later sample replaces the earlier: row 15 - 1.25 truncates to 13
    lite.Draw(data.data(), true);

    EXPECT_TRUE(probe::Drawn(11, 10));
    EXPECT_FALSE(probe::Drawn(11, 15));
    EXPECT_TRUE(probe::Drawn(21, 20));
    EXPECT_TRUE(probe::Drawn(31, 15));
    EXPECT_TRUE(probe::Drawn(41, 13));
    EXPECT_EQ(probe::CountDrawn(), 128);
}

TEST(VisualizerWaveformLite, ResizeMovesTheBand) {
    probe::Console(80, 30);
    VisualizerWaveformLite lite;
    // The middle row becomes 40 / 2 = 20 and the left edge (130 - 128) / 2 = 1.
    lite.OnResize(130, 40);
    probe::ClearCanvas();
    std::vector<float> data(1024, 0.0f);
    lite.Draw(data.data(), true);
    EXPECT_EQ(probe::Row(20, 1, 128), std::string(128, 'o'));
}

}  // namespace
