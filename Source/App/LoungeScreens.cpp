/*
 * Draws Lounge's boxes and text screens straight onto the console canvas. SetInfoBox only records
 * a request; DrawInfoBox acts on it whenever it is called and picks a text or the visualizer list.
 * Both kinds of box go through DrawCenteredBox, which paints the frame and returns its rectangle.
 * The callers then use that rectangle to place their text and to move the matching menu container
 * inside the frame, so the box has to be drawn before its offset is set.
 */
#include <cmath>
#include <cstdint>

#include "DJ.hpp"
#include "Lounge.hpp"
#include "UIText.hpp"

namespace {
const ZConsole::Color TextColor = ZConsole::Color::White;
const ZConsole::Color FillColor = ZConsole::Color::DarkGray;

// Double-line frame glyphs of code page 437. Their codes lie above 127, the top of a signed char,
// hence the casts.
const char BoxTopLeft = static_cast<char>(201);
const char BoxTopRight = static_cast<char>(187);
const char BoxBottomLeft = static_cast<char>(200);
const char BoxBottomRight = static_cast<char>(188);
const char BoxHorizontal = static_cast<char>(205);
const char BoxVertical = static_cast<char>(186);

const int TextBoxWidth = 40;
}  // namespace

void Lounge::SetInfoBox(int kind) {
    infoBoxVisible = true;
    infoBoxKind = kind;
}

void Lounge::DrawInfoBox() {
    if (!infoBoxVisible) return;
    switch (infoBoxKind) {
    case 1: DrawTextBox(TextBoxWidth, "menuHelpInfoBox", TextAbout); break;
    case 2: DrawTextBox(TextBoxWidth, "menuHelpInfoBox", TextControlsHelp); break;
    case 3: DrawTextBox(TextBoxWidth, "menuHelpInfoBox", TextConfigHelp); break;
    case 4: DrawTextBox(TextBoxWidth, "menuHelpInfoBox", TextOpenFileHelp); break;
    case 6: DrawVisualizerBox(); break;
    // A kind without a case, such as 5, ends up here.
    default: DrawTextBox(TextBoxWidth, "menuHelpInfoBox", TextNoMenuMessage); break;
    }
}

// Measures the text first, then draws the box, then writes row by row. A text with no line feed is
// wrapped at maxWidth; one with line feeds keeps its own lines and shrinks the box to the longest
// of them.
void Lounge::DrawTextBox(int maxWidth, std::string containerName, std::string text) {
    // A line feed counts in the length of the line it ends.
    int lineFeeds = 0;
    int lineLength = 0;
    int longest = 0;
    for (char c : text) {
        ++lineLength;
        if (lineLength > longest) longest = lineLength;
        if (c == '\n') {
            ++lineFeeds;
            lineLength = 0;
        }
    }
    const bool multiLine = lineFeeds != 0;
    // TextControlsHelp has a longest line of 25 characters and 10 line feeds, so its box is 25
    // wide and 11 text rows high. The 62 characters of TextNoMenuMessage keep width 40 and need
    // ceil(62 / 40) = 2 rows.
    const int width = multiLine && longest < maxWidth ? longest : maxWidth;
    const int height = multiLine
                           ? lineFeeds + 1
                           : static_cast<int>(std::ceil(static_cast<float>(text.size()) / static_cast<float>(width)));

    // One blank row below the text, then the row of "[ Ok ]".
    BoxRect rect = DrawCenteredBox(width, height + 2, 2, 2, TextColor);

    Container* container = Container::Find(containerName);
    if (container && !container->GetItems().empty()) {
        const int labelLength = static_cast<int>(container->GetSelected().label.size());
        // Puts the label on the last inner row, since the vertical padding is 2, and leaves one
        // blank column before the right border. MenuManager::Draw adds this offset to its own
        // origin.
        container->SetOffset(rect.frameRight - labelLength - 1, rect.frameBottom - 2);
    }

    std::string toWrite;
    unsigned position = 0;
    unsigned row = 0;
    while (position < text.size()) {
        // A wrapped row drops one blank at its start, so a break between words does not indent the
        // next row. Texts with line feeds keep theirs, because they align columns with them.
        if (!multiLine && text[position] == ' ') ++position;
        toWrite = text.substr(position, width);
        const std::size_t lineFeed = toWrite.find('\n');
        if (lineFeed != std::string::npos) {
            toWrite.resize(lineFeed);
            // Steps over the line feed itself; without this an empty line would never advance the
            // position.
            ++position;
        }
        ZConsole::DrawString(toWrite.c_str(), rect.innerLeft, rect.innerTop + static_cast<int>(row), TextColor);
        position += static_cast<unsigned>(toWrite.size());
        ++row;
    }
}

// The inner area is 12 by 14 cells, 16 by 18 with the frame. Only the frame is drawn here; the
// list appears when the menus are drawn.
void Lounge::DrawVisualizerBox() {
    BoxRect rect = DrawCenteredBox(12, 14, 2, 2, TextColor);
    if (Container* list = Container::Find("menuVisualizerSelection")) list->SetOffset(rect.innerLeft, rect.innerTop);
}

// Width and height are those of the inner area; the padding lies outside it and ends in the
// border. Inner edges are inclusive: with halfW 40, width 12 spans columns 34 to 45 and width 25
// spans 28 to 52, so the even case has to give up one column on the right.
BoxRect Lounge::DrawCenteredBox(unsigned width, unsigned height, int padY, int padX, ZConsole::Color color) {
    const int halfW = static_cast<int>(ZConsole::GetCanvasWidth() / 2);
    const int halfH = static_cast<int>(ZConsole::GetCanvasHeight() / 2);
    BoxRect rect;
    rect.innerLeft = halfW - static_cast<int>(width / 2);
    rect.innerRight = halfW + static_cast<int>(width / 2) - (width % 2 == 0 ? 1 : 0);
    rect.innerTop = halfH - static_cast<int>(height / 2);
    rect.innerBottom = halfH + static_cast<int>(height / 2) - (height % 2 == 0 ? 1 : 0);
    rect.frameLeft = rect.innerLeft - padX;
    rect.frameRight = rect.innerRight + padX;
    rect.frameTop = rect.innerTop - padY;
    rect.frameBottom = rect.innerBottom + padY;

    // Blanks hide the picture underneath.
    for (int x = rect.frameLeft; x < rect.frameRight; ++x)
        for (int y = rect.frameTop; y < rect.frameBottom; ++y) ZConsole::DrawChar(' ', x, y, FillColor);
    for (int x = rect.frameLeft; x < rect.frameRight; ++x) {
        ZConsole::DrawChar(BoxHorizontal, x, rect.frameTop, color);
        ZConsole::DrawChar(BoxHorizontal, x, rect.frameBottom, color);
    }
    for (int y = rect.frameTop; y < rect.frameBottom; ++y) {
        ZConsole::DrawChar(BoxVertical, rect.frameLeft, y, color);
        ZConsole::DrawChar(BoxVertical, rect.frameRight, y, color);
    }
    // Corners come last because the border loops have already drawn lines over three of them.
    ZConsole::DrawChar(BoxTopRight, rect.frameRight, rect.frameTop, color);
    ZConsole::DrawChar(BoxBottomRight, rect.frameRight, rect.frameBottom, color);
    ZConsole::DrawChar(BoxTopLeft, rect.frameLeft, rect.frameTop, color);
    ZConsole::DrawChar(BoxBottomLeft, rect.frameLeft, rect.frameBottom, color);
    return rect;
}

void Lounge::DrawWaitingScreen(double dt) {
    static const char osc[] = ".,/^`*+_,......";
    const unsigned oscLength = sizeof osc - 1;

    waitingPhase += 18.0 * dt;
    // Taken before the reset below, so i can reach 15 or more; the modulo in the loop wraps it. At
    // phase 13.4 the five characters shown are numbers 13, 14, 0, 1 and 2 of osc. One round takes
    // about 15 / 18 = 0.83 seconds, if dt is in seconds.
    const unsigned i = static_cast<unsigned>(waitingPhase);
    if (waitingPhase > 15.0) waitingPhase = 0.0;

    const int halfW = static_cast<int>(ZConsole::GetCanvasWidth() / 2);
    int row = static_cast<int>(ZConsole::GetCanvasHeight() / 2) - 2;
    auto centred = [halfW](const std::string& s) { return halfW - static_cast<int>(s.size() / 2); };

    std::string msg = TextWaitingForSongs + " ";
    std::string line = msg;
    for (unsigned k = 0; k < 5; ++k) line += osc[(i + k) % oscLength];
    ZConsole::DrawString(line.c_str(), halfW - static_cast<int>((msg.size() + 5) / 2), row, TextColor);

    std::string spacer = TextLoadingDots;
    ++row;
    ZConsole::DrawString(spacer.c_str(), centred(spacer), row, TextColor);

    std::string submsg = TextDragInFile;
    ++row;
    ZConsole::DrawString(submsg.c_str(), centred(submsg), row, TextColor);

    std::string escMenu = TextPressEscForMenu;
    ++row;
    ZConsole::DrawString(escMenu.c_str(), centred(escMenu), row, TextColor);

    std::string fmodCredit = TextFmodCredit;
    ZConsole::DrawString(fmodCredit.c_str(), centred(fmodCredit), row + 3, FillColor);
}

// Needs a DJ, as dj is dereferenced without a check. An uptime of 3725 seconds gives m = 62 and h
// = 1 and prints as "1h 2m 5s"; hours are not folded into days.
void Lounge::DrawDebugInfo(double dt) {
    const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    const std::int64_t m = s / 60;
    const std::int64_t h = m / 60;

    const std::int64_t sleepMS = static_cast<std::int64_t>(config.DJPerLoopSleepMS);
    std::string delayText = sleepMS > 0 ? std::to_string(sleepMS) + "ms" : TextYield;

    const std::string lines[] = {
        "[ argv0: " + arguments.Get(0),
        "[ utime: " + std::to_string(h) + "h " + std::to_string(m % 60) + "m " + std::to_string(s % 60) + "s",
        "[ c/sec: " + std::to_string(AverageLoopRate(dt)) + " " + TextPerSecond + " (" + TextDelay + " " + delayText +
            "/c)",
        "[ vname: " + dj->GetVisualizerName(),
    };
    float row = 0.0f;
    for (const std::string& text : lines) {
        ZConsole::DrawString(text.c_str(), 0.0f, row, FillColor);
        row += 1.0f;
    }
}
