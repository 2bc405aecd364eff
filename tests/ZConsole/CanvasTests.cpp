/*
 * Checks where characters and strings land in the canvas grid, and how the grid's cursor, copying
 * and reset behave. DrawChar and DrawString store a cell in the global currentCanvas and mark the
 * same position in drawnMask, so the helpers list both as indices x + y * width and the bounds
 * tests hold them against one expected list. Because this state is global, the fixture and the
 * table loops call ReInit to start from white blanks and an empty mask.
 */
#include "ZConsole.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ZConsole;

namespace
{
    std::vector<int> MarkedCells()
    {
        std::vector<int> marked;
        for (unsigned i = 0; i < drawnMask.Size(); ++i)
            if (*drawnMask.At(static_cast<int>(i)) != 0)
                marked.push_back(static_cast<int>(i));
        return marked;
    }

    // Cells of the current canvas that differ from a white blank.
    std::vector<int> DrawnCells()
    {
        std::vector<int> drawn;
        // This is the cell ReInit fills the canvas with, so drawing a white space would not show
        // up in this list, only in MarkedCells.
        const Cell blank(' ', Color::White);
        for (unsigned i = 0; i < currentCanvas.cells.Size(); ++i)
            if (*currentCanvas.cells.At(static_cast<int>(i)) != blank)
                drawn.push_back(static_cast<int>(i));
        return drawn;
    }

    class CanvasTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ReInit(79, 25); }
    };
}

TEST_F(CanvasTest, DrawCharBoundsOn79By25)
{
    struct Case
    {
        float x, y;
        std::vector<int> cells;
    };
    // Indices are x + y * 79, so (78, 24) is 78 + 1896 = 1974. The bounds apply before truncation:
    // 0.5 is above 0 and passes, then becomes column 0, giving 3 * 79 = 237. NAN fails every
    // ordered comparison, so it is refused only if the check asks for x inside the range rather
    // than outside it.
    const Case cases[] = {
        {0, 5, {}},                                               // lower bounds are strict
        {5, 0, {}},        {1, 1, {80}},    {78, 24, {1974}},     // the last cell
        {79, 24, {}},      {5, 25, {}},     {0.5f, 3.0f, {237}},  // fractions below 1 pass and truncate to column 0
        {-0.5f, 3.0f, {}}, {NAN, 3.0f, {}},
    };
    for (const Case& c : cases)
    {
        ReInit(79, 25);
        DrawChar('#', c.x, c.y, Color::Cyan);
        EXPECT_EQ(MarkedCells(), c.cells) << "at " << c.x << "," << c.y;
        EXPECT_EQ(DrawnCells(), c.cells) << "at " << c.x << "," << c.y;
        for (int i : c.cells)
            EXPECT_EQ(*currentCanvas.cells.At(i), Cell('#', Color::Cyan));
    }
}

TEST_F(CanvasTest, DrawCharIntFormUsesTheSameBounds)
{
    DrawChar('a', 0, 5, Color::Red);
    DrawChar('b', 78, 24, Color::Red);
    EXPECT_EQ(MarkedCells(), std::vector<int>{1974});
}

TEST_F(CanvasTest, DrawStringIsDrawnWholeOrNotAtAll)
{
    struct Case
    {
        const char* text;
        float x, y;
        std::vector<int> cells;
    };
    // Only the starting x and y and the end of the whole run are limited, so text may cross a row
    // edge. At (76, 24) "abc" would fill 1972 to 1974 and is refused because it reaches the last
    // cell; one column earlier it ends at 1973 and is drawn.
    const Case cases[] = {
        {"abc", 0, 0, {0, 1, 2}},      // inclusive lower bounds
        {"abc", 77, 0, {77, 78, 79}},  // wraps into column 0 of row 1
        {"abc", 79, 0, {79, 80, 81}},  // x equal to the width starts the next row
        {"abc", 76, 24, {}},           // its last character would be the last cell
        {"abc", 75, 24, {1971, 1972, 1973}},
        {"abc", 0, 25, {}},  // y equal to the height lies past the grid
        {"", 3, 3, {}},
        {"abc", -1, 3, {}},
        {"abc", 3, -0.5f, {}},
        {"abc", NAN, 3, {}},
        {"abc", 80, 0, {}},
    };
    for (const Case& c : cases)
    {
        ReInit(79, 25);
        DrawString(c.text, c.x, c.y, Color::Green);
        EXPECT_EQ(MarkedCells(), c.cells) << c.text << " at " << c.x << "," << c.y;
        EXPECT_EQ(DrawnCells(), c.cells) << c.text << " at " << c.x << "," << c.y;
    }
}

TEST_F(CanvasTest, DrawStringStoresControlBytesAsGlyphs)
{
    DrawString("a\n\x1b", 2, 2, Color::None);
    // The start is index 160; the line feed takes 161 and the escape byte 162, so neither moves
    // the drawing position.
    const int start = 2 + 2 * 79;
    EXPECT_EQ(*currentCanvas.cells.At(start + 1), Cell('\n', Color::None));
    EXPECT_EQ(*currentCanvas.cells.At(start + 2), Cell('\x1b', Color::None));
}

TEST_F(CanvasTest, LaterDrawingWinsWithinAFrame)
{
    DrawChar('a', 3, 3, Color::Red);
    DrawString("b", 3, 3, Color::Blue);
    EXPECT_EQ(*currentCanvas.cells.At(3 + 3 * 79), Cell('b', Color::Blue));
}

TEST(Grid, FreshCanvasIsWhiteBlanksClearedIsBlackZeros)
{
    Canvas canvas(4, 3);
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(*canvas.cells.At(static_cast<int>(i)), Cell(' ', Color::White));
    EXPECT_EQ(canvas.cells.GetCursor(), 0);
    canvas.Clear();
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(*canvas.cells.At(static_cast<int>(i)), Cell(0, Color::Black));
    EXPECT_NE(Cell(), Cell(0, Color::Black));  // default cell is None, not Black
}

TEST(Grid, AssignmentIsDeepAndSelfAssignmentKeepsEverything)
{
    Grid<char> a(3, 2);
    a.SetCursor(1, 1);
    a.Set('q');
    Grid<char> b(1, 1);
    // The target starts as a single cell, so the assignment has to take over size, cursor (1 + 1 *
    // 3 = 4) and contents in storage of its own.
    b = a;
    EXPECT_EQ(b.width, 3u);
    EXPECT_EQ(b.height, 2u);
    EXPECT_EQ(b.GetCursor(), 4);
    EXPECT_NE(b.Data(), a.Data());
    EXPECT_EQ(*b.At(4), 'q');
    a.Set('r');
    EXPECT_EQ(*b.At(4), 'q');

    char* before = a.Data();
    Grid<char>& self = a;
    // A copy that released its storage before reading the source would lose the 'r' here.
    a = self;
    EXPECT_EQ(a.Data(), before);
    EXPECT_EQ(a.GetCursor(), 4);
    EXPECT_EQ(*a.At(4), 'r');
}

TEST(Grid, CursorOperations)
{
    Grid<Cell> g(5, 4, Cell('.', Color::Gray));
    g.SetCursor(2, 3);
    EXPECT_EQ(g.GetCursor(), 17);
    g.Advance();
    EXPECT_EQ(g.Current(), g.At(18));
    g.SetCursorIndex(3);
    g.Set(Cell('x', Color::Red));
    EXPECT_EQ(g.GetCursor(), 3);  // storing does not move it
    EXPECT_EQ(*g.At(3), Cell('x', Color::Red));
    EXPECT_EQ(g.Size(), 20u);
}

TEST(ReInit, RaisesZeroToOneAndResetsEverything)
{
    ReInit(10, 4);
    DrawChar('z', 2, 2, Color::Red);
    ReInit(0, 0);
    EXPECT_EQ(canvasWidth, 1u);
    EXPECT_EQ(canvasHeight, 1u);
    EXPECT_EQ(GetCanvasWidth(), 1u);
    EXPECT_EQ(GetCanvasHeight(), 1u);
    EXPECT_EQ(currentCanvas.width, 1u);
    EXPECT_EQ(drawnMask.Size(), 1u);

    // Each dimension is raised on its own, so a valid width of 7 survives a zero height.
    ReInit(7, 0);
    EXPECT_EQ(canvasWidth, 7u);
    EXPECT_EQ(canvasHeight, 1u);
    ReInit(12, 5);
    // The loop below indexes 60 cells, so a wrong size has to end the test here.
    ASSERT_EQ(previousCanvas.cells.Size(), 60u);
    for (int i = 0; i < 60; ++i)
    {
        EXPECT_EQ(*drawnMask.At(i), 0);
        EXPECT_EQ(*currentCanvas.cells.At(i), *previousCanvas.cells.At(i));
        EXPECT_EQ(*currentCanvas.cells.At(i), Cell(' ', Color::White));
    }
}

TEST(EscapeStrings, Texts)
{
    // Brown and yellow share colour 33 and differ only in intensity, 22 for normal and 01 for
    // bold. Every colour string therefore names its intensity; without the 22, a bold set earlier
    // would carry over.
    EXPECT_EQ(AnsiClearScreen, "\x1b[2J");
    EXPECT_EQ(AnsiBlack, "\x1b[22;30m");
    EXPECT_EQ(AnsiBrown, "\x1b[22;33m");
    EXPECT_EQ(AnsiGray, "\x1b[22;37m");
    EXPECT_EQ(AnsiDarkGray, "\x1b[01;30m");
    EXPECT_EQ(AnsiYellow, "\x1b[01;33m");
    EXPECT_EQ(AnsiWhite, "\x1b[01;37m");
}
