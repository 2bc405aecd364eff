/*
 * Checks what the info boxes and the waiting screen leave on a character canvas, and beside them
 * the averaged loop rate and the key handler without an active DJ. A screen test starts from a
 * fresh canvas, makes a draw call on the LoungeProbe and reads the cells back with At and Row. A
 * cell nobody drew has glyph 0 and shows as '~' in Row, so stray output fails a test just as
 * missing output does.
 */
#include <gtest/gtest.h>

#include <string>

#include "CanvasProbe.hpp"
#include "LoungeProbe.hpp"
#include "UIText.hpp"

namespace {

using probe::At;
using probe::Row;
using ZConsole::Color;

// The double-line frame pieces by their code page 437 numbers; as plain char they may be negative.
const char TL = static_cast<char>(201), TR = static_cast<char>(187), BL = static_cast<char>(200),
           BR = static_cast<char>(188), HZ = static_cast<char>(205), VT = static_cast<char>(186);

class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        probe::FreshCanvas(119, 30);
        // Drawing an info box looks this container up by its name and moves it, so the tests can
        // read the place of "[ Ok ]" from its offset.
        okLine = Container::Create(&lounge, "menuHelpInfoBox");
        okLine->SetOrientation(0);
        okLine->AddSelectable("[ Ok ]", "back", &Lounge::CloseInfoBox);
    }
    void Show(int kind) {
        lounge.SetInfoBox(kind);
        lounge.DrawInfoBox();
    }
    // The whole frame ring, its corners and the blank fill inside it.
    void ExpectFrame(int left, int right, int top, int bottom) {
        EXPECT_EQ(At(left, top).glyph, TL);
        EXPECT_EQ(At(right, top).glyph, TR);
        EXPECT_EQ(At(left, bottom).glyph, BL);
        EXPECT_EQ(At(right, bottom).glyph, BR);
        EXPECT_EQ(Row(top, left + 1, right - 1), std::string(right - left - 1, HZ));
        EXPECT_EQ(Row(bottom, left + 1, right - 1), std::string(right - left - 1, HZ));
        for (int y = top + 1; y < bottom; ++y) {
            EXPECT_EQ(At(left, y).glyph, VT) << y;
            EXPECT_EQ(At(right, y).glyph, VT) << y;
        }
        EXPECT_EQ(At(left, top).color, Color::White);
        EXPECT_EQ(At(left - 1, top).glyph, 0);  // nothing outside
        EXPECT_EQ(At(right + 1, bottom).glyph, 0);
        EXPECT_EQ(At(left + 1, top + 1).glyph, ' ');
        EXPECT_EQ(At(left + 1, top + 1).color, Color::DarkGray);
        EXPECT_EQ(At(right - 1, bottom - 1).glyph, ' ');
    }

    LoungeProbe lounge;
    Container* okLine = nullptr;
};

TEST_F(Screens, BoxGeometryOfEveryKindOnTheWorkedCanvas) {
    // The numbers follow from the text's width and rows. Kind 1 is 40 wide with 6 rows, so its
    // inner left is 119/2 - 40/2 = 39 in whole numbers. A blank row and the "[ Ok ]" row make it 8
    // high, so its inner top is 30/2 - 8/2 = 11. The frame stands two cells outside that area. "[
    // Ok ]" is six wide and right-aligned: 39 + 40 - 6 = 73.
    const struct {
        int kind;
        int innerLeft, innerTop;
        int frameLeft, frameRight, frameTop, frameBottom;
        int okX, okY;
    } cases[] = {
        {1, 39, 11, 37, 80, 9, 20, 73, 18},  {3, 39, 11, 37, 80, 9, 20, 73, 18},  {4, 39, 12, 37, 80, 10, 19, 73, 17},
        {5, 39, 13, 37, 80, 11, 18, 73, 16}, {9, 39, 13, 37, 80, 11, 18, 73, 16}, {2, 47, 9, 45, 73, 7, 23, 66, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        probe::FreshCanvas(119, 30);
        // Moved away first, so that a box which fails to place the line cannot pass on the
        // position the previous case left.
        okLine->SetOffset(-1, -1);
        Show(c.kind);
        ExpectFrame(c.frameLeft, c.frameRight, c.frameTop, c.frameBottom);
        EXPECT_EQ(okLine->GetXOffset(), c.okX);
        EXPECT_EQ(okLine->GetYOffset(), c.okY);
        // The first text row starts there, in the text colour over the grey fill.
        EXPECT_EQ(At(c.innerLeft, c.innerTop).color, Color::White);
        EXPECT_EQ(At(c.innerLeft - 1, c.innerTop).color, Color::DarkGray);
        EXPECT_EQ(At(c.innerLeft, c.innerTop - 1).color, Color::DarkGray);
    }

    // The visualizer box is empty and leaves "[ Ok ]" where it was.
    probe::FreshCanvas(119, 30);
    okLine->SetOffset(-1, -1);
    Show(6);
    ExpectFrame(51, 66, 6, 23);
    EXPECT_EQ(Row(8, 53, 64), std::string(12, ' '));
    EXPECT_EQ(okLine->GetXOffset(), -1);
}

TEST_F(Screens, LongTextsWrapIntoTheirRows) {
    // Rows are compared byte for byte, so a changed text needs new rows here. The cut comes at the
    // width, not between words: "na" ends one row and "vigated" starts the next.
    const struct {
        int kind;
        int column, firstRow;
        std::vector<std::string> rows;
    } cases[] = {
        {1,
         39,
         11,
         {"Murmurgraph is a command-line program na", "vigated exclusively by keyboard. If you ",
          "want to play a song, you can drag it in ", "to add it to the playlist, or select mul",
          "tiple and pass them as command line agum", "ents!"}},
        // The fourth row's leading blank is dropped.
        {3,
         39,
         11,
         {"Not all configurations can be edited by ", "the menu. Murmurgraph.conf is located ne",
          "xt to the program executable, and can be", "opened with your default text editor via",
          "the menu 'EDIT' menu or by hand in the p", "rogram folder."}},
        {5, 39, 13, {"Hmm, no message was set for this menu. Y", "ou shouldn't see this!"}},
        {2,
         47,
         9,
         {"    + : Volume Up", "    - : Volume Down", "  > ] : Next Song", "  < [ : Previous Song",
          "  i u : Toggle Info", "    d : Toggle Debug*", "space : Toggle Paused*", " left : Jump Back*",
          "right : Jump Forward*", "", "(*navigates menu if open)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        probe::FreshCanvas(119, 30);
        Show(c.kind);
        const int width = c.kind == 2 ? 25 : 40;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // No listed row may be longer than the width: the subtraction is unsigned and would
            // wrap to a huge count.
            std::string expected = c.rows[i] + std::string(width - c.rows[i].size(), ' ');
            EXPECT_EQ(Row(c.firstRow + static_cast<int>(i), c.column, c.column + width - 1), expected) << i;
            if (!c.rows[i].empty()) {
                EXPECT_EQ(At(c.column, c.firstRow + static_cast<int>(i)).color, Color::White);
            }
        }
        // One blank row after the text.
        const int blankRow = c.firstRow + static_cast<int>(c.rows.size());
        EXPECT_EQ(Row(blankRow, c.column, c.column + width - 1), std::string(width, ' '));
    }
}

TEST_F(Screens, HeightIsTheCeilingOfLengthOverWidth) {
    // 80 bytes fill two rows of 40 and one more byte opens a third. The inner heights 4 and 5 both
    // halve to 2, so the top stays at 11 and only the bottom moves.
    const struct {
        std::size_t bytes;
        int frameTop, frameBottom, okY;
    } cases[] = {
        {80, 11, 18, 16},  // 2 rows, not 3
        {81, 11, 19, 17},  // 3 rows
        {0, 12, 17, 15},   // no text: a two-row inner area with "[ Ok ]" on its second row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        probe::FreshCanvas(119, 30);
        lounge.DrawTextBox(40, "menuHelpInfoBox", std::string(c.bytes, 'x'));
        ExpectFrame(37, 80, c.frameTop, c.frameBottom);
        EXPECT_EQ(okLine->GetYOffset(), c.okY);
        EXPECT_EQ(okLine->GetXOffset(), 73);
    }
}

// The name only selects the line to move. With no container of that name, or with one that has no
// selectables, the frame and text are drawn all the same.
TEST_F(Screens, MissingContainerStillDrawsTheBox) {
    lounge.DrawTextBox(40, "no such menu", TextNoMenuMessage);
    ExpectFrame(37, 80, 11, 18);
    EXPECT_EQ(Row(13, 39, 78), "Hmm, no message was set for this menu. Y");

    Container* empty = Container::Create(&lounge, "empty box menu");
    probe::FreshCanvas(119, 30);
    lounge.DrawTextBox(40, "empty box menu", "short");
    ExpectFrame(37, 80, 12, 18);
    EXPECT_EQ(empty->GetXOffset(), 0);
}

TEST_F(Screens, HiddenBoxDrawsNothingAndMovesNothing) {
    okLine->SetOffset(5, 5);
    lounge.SetInfoBox(1);
    lounge.CloseInfoBox();
    lounge.DrawInfoBox();
    for (int y = 0; y < 30; ++y) EXPECT_EQ(Row(y), std::string(119, '~')) << y;
    EXPECT_EQ(okLine->GetXOffset(), 5);
    EXPECT_EQ(lounge.infoBoxKind, 1);  // kept while hidden
}

TEST_F(Screens, SmallCanvasLosesCellsWithoutHarm) {
    probe::FreshCanvas(20, 6);
    Show(2);
    // On 20 by 6 cells this box has its left edge at 20/2 - 12/2 - 2 = 2 and its top at 6/2 - 14/2
    // - 2 = -6. The edge would cross row 0 too, but that row is expected to stay untouched.
    Show(6);
    EXPECT_EQ(At(2, 1).glyph, VT);  // the left edge, clipped to the rows that exist
    EXPECT_EQ(At(2, 0).glyph, 0);
    probe::FreshCanvas(1, 1);
    Show(1);
    EXPECT_EQ(At(0, 0).glyph, 0);
}

TEST_F(Screens, WaitingScreenOnTheWorkedCanvas) {
    lounge.DrawWaitingScreen(0.0);
    // Each line is centred by itself: 23 characters start at 119/2 - 23/2 = 48. The '~' at either
    // end proves that nothing was drawn beside the text.
    EXPECT_EQ(Row(13, 47, 71), "~Waiting for songs .,/^`~");
    EXPECT_EQ(Row(14, 56, 62), "~\xFA \xFA \xFA~");
    EXPECT_EQ(Row(15, 47, 71), "~Drag in a music file or~");
    EXPECT_EQ(Row(16, 47, 71), "~press ESC for the menu!~");
    EXPECT_EQ(Row(17), std::string(119, '~'));
    EXPECT_EQ(Row(18), std::string(119, '~'));
    EXPECT_EQ(Row(19, 34, 84), "~" + TextFmodCredit + "~");
    EXPECT_EQ(At(48, 13).color, Color::White);
    EXPECT_EQ(At(57, 14).color, Color::White);
    EXPECT_EQ(At(35, 19).color, Color::DarkGray);
    EXPECT_EQ(Row(12), std::string(119, '~'));
}

TEST_F(Screens, WaitingAnimationWindowsAndPhase) {
    // The phase advances 18 steps a second, and its whole part picks five neighbours from a ring
    // of 15 glyphs. From 0.0, a dt of 0.0625 gives 1.125, so the window starts at glyph 1; phase
    // 12 takes glyphs 12, 13, 14, 0 and 1. The window is chosen before a phase past 15 restarts:
    // 1.0 + 2.0 * 18 = 37, and 37 modulo 15 is 7.
    const struct {
        double phaseBefore, dt;
        std::string window;
        double phaseAfter;
    } cases[] = {
        {0.0, 0.0, ".,/^`", 0.0},         {3.0, 0.0, "^`*+_", 3.0},
        {10.0, 0.0, ".....", 10.0},       {11.5, 0.0, ".....", 11.5},
        {12.0, 0.0, "....,", 12.0},       {15.0, 0.0, ".,/^`", 15.0},  // exactly 15 is not reset
        {14.9, 0.5 / 18.0, ".,/^`", 0.0},  // carried past 15: window 15, phase restarts at 0
        {1.0, 2.0, "_,...", 0.0},          // i = 37, window 7
        {0.0, 0.0625, ",/^`*", 1.125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phaseBefore);
        probe::FreshCanvas(119, 30);
        lounge.waitingPhase = c.phaseBefore;
        lounge.DrawWaitingScreen(c.dt);
        EXPECT_EQ(Row(13, 66, 70), c.window);
        EXPECT_NEAR(lounge.waitingPhase, c.phaseAfter, 1e-9);
    }
}

// The rate is one over the mean frame time, cut to a whole number. Earlier times stay in the mean,
// so each sequence needs a LoungeProbe of its own.
TEST(LoopRate, AveragesTheFrameTimesGivenSoFar) {
    LoungeProbe lounge;
    EXPECT_EQ(lounge.AverageLoopRate(0.02), 50);

    LoungeProbe second;
    EXPECT_EQ(second.AverageLoopRate(0.5), 2);
    EXPECT_EQ(second.AverageLoopRate(1.5), 1);
    EXPECT_EQ(second.AverageLoopRate(2.0), 0);  // mean above one second

    LoungeProbe zero;
    EXPECT_EQ(zero.AverageLoopRate(0.0), 0);  // no finite rate
    EXPECT_EQ(zero.AverageLoopRate(0.0), 0);
    EXPECT_EQ(zero.AverageLoopRate(0.75), 4);  // mean of 0, 0 and 0.75

    // Only the last 128 count: 72 slow frames fall out after 128 fast ones.
    LoungeProbe ring;
    for (int i = 0; i < 72; ++i) ring.AverageLoopRate(4.0);
    int rate = 0;
    // The last 128 times are now one of 4.0 and 127 of 0.5, together 67.5 seconds: 128 / 67.5 is
    // about 1.9, cut to 1. The next call pushes the slow one out.
    for (int i = 0; i < 127; ++i) rate = ring.AverageLoopRate(0.5);
    EXPECT_EQ(rate, 1);  // one slow frame still counts
    EXPECT_EQ(ring.AverageLoopRate(0.5), 2);
    EXPECT_EQ(ring.ringCount, 128);
}

TEST(KeyHandler, WithoutADJEveryKeyThrowsTheText) {
    LoungeProbe lounge;
    // The handler throws a std::string, so a catch for std::exception would not see it.
    for (char key : {'+', '\x1b', 'x'}) {
        try {
            lounge.HandleKey(key);
            ADD_FAILURE() << "no throw for " << key;
        } catch (const std::string& text) {
            EXPECT_EQ(text, TextNoActiveDJ);
        }
    }
}

}  // namespace
