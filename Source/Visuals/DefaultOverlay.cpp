/*
 * Draws the status block and times its fade. Each Draw compares the record it is given with the
 * one stored; a difference restarts the timer, and the age of that change picks a color from a
 * table until the table runs out and nothing more is drawn. The clock is injected, so the timing
 * can be driven without waiting.
 */
#include "DefaultOverlay.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "CodePage437.hpp"
#include "ZConsole.hpp"

namespace Murmurgraph {

namespace {

constexpr int64_t kFadeStepMs = 105;

// One entry per 105 ms step: 16 white steps hold the block for 1680 ms, gray and dark gray take
// one step each, and from 1890 ms on Draw returns false.
constexpr ZConsole::Color colors[] = {
    ZConsole::Color::White, ZConsole::Color::White,    ZConsole::Color::White, ZConsole::Color::White,
    ZConsole::Color::White, ZConsole::Color::White,    ZConsole::Color::White, ZConsole::Color::White,
    ZConsole::Color::White, ZConsole::Color::White,    ZConsole::Color::White, ZConsole::Color::White,
    ZConsole::Color::White, ZConsole::Color::White,    ZConsole::Color::White, ZConsole::Color::White,
    ZConsole::Color::Gray,  ZConsole::Color::DarkGray,
};
constexpr int64_t kFadeSteps = sizeof colors / sizeof colors[0];

const char pausedLine[] = "\xDB\xDB  \xDB\xDB";

int64_t SystemTimeMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void DrawLabel(const char* label, int x, int y, ZConsole::Color color) {
    for (; *label; ++label, ++x) ZConsole::DrawChar(*label, x, y, color);
}

// A row of small squares from column 9 while the column is below 9 + length.
void DrawBar(float length, int y, ZConsole::Color color) {
    for (int x = 9; static_cast<float>(x) < 9.0f + length; ++x)
        ZConsole::DrawChar(static_cast<char>(0xFE), x, y, color);
}

}  // namespace

DefaultOverlay::DefaultOverlay() : DefaultOverlay(SystemTimeMs) {}

DefaultOverlay::DefaultOverlay(Clock clock) : clock(std::move(clock)) {}

int64_t DefaultOverlay::GetTimeMs() { return clock(); }

bool DefaultOverlay::Draw(OverlayInfo info) {
    int w = ZConsole::GetConsoleWidth() - 1;
    int h = ZConsole::GetConsoleHeight();

    // While showInfo is off, lastInfo is replaced only on a difference, so volume drift too small
    // for one comparison still adds up until it counts.
    if (info.showInfo || info != lastInfo) {
        shownSinceMs = GetTimeMs();
        lastInfo = info;
    }
    curFrameMs = GetTimeMs();
    // While not playing the age stays zero, so the block never fades.
    if (!info.playing) shownSinceMs = curFrameMs;

    int64_t step = (curFrameMs - shownSinceMs) / kFadeStepMs;
    // The clock was set back: show the change afresh rather than index before the table.
    if (step < 0) {
        shownSinceMs = curFrameMs;
        step = 0;
    }
    if (step >= kFadeSteps) return false;
    ZConsole::Color c = colors[step];

    DrawLabel(" Vol: <", 2, h - 4, c);
    ZConsole::DrawChar('>', 29, h - 4, c);
    // Volume 0.5 gives length 10, columns 9 to 18; the full 20 ends at column 28, just before the
    // '>'.
    DrawBar(info.volume > 0.99f ? 20.0f : info.volume * 20.0f, h - 4, c);

    DrawLabel("Song: ", 2, h - 3, c);
    ZConsole::DrawString(Utf8ToCodePage437(info.songName).c_str(), 8, h - 3, c);

    DrawLabel(" Pos: <", 2, h - 2, c);
    ZConsole::DrawChar('>', 29, h - 2, c);
    // The last 80th of a song shows a full bar.
    bool nearEnd = info.positionMs > info.lengthMs - info.lengthMs / 80;
    DrawBar(nearEnd ? 20.0f : static_cast<float>(info.positionMs) / static_cast<float>(info.lengthMs) * 20.0f, h - 2,
            c);

    unsigned p = info.positionMs, l = info.lengthMs;
    char timeText[64];
    // For example, 3725000 ms prints as 01:02:05.
    std::snprintf(timeText, sizeof timeText, "%02u:%02u:%02u / %02u:%02u:%02u", p / 3600000, p / 60000 % 60,
                  p / 1000 % 60, l / 3600000, l / 60000 % 60, l / 1000 % 60);
    ZConsole::DrawString(timeText, 31, h - 2, c);

    // Drawn last, so the sign covers whatever a long song name put in its columns.
    if (!info.playing)
        for (int y = h - 6; y <= h - 3; ++y) ZConsole::DrawString(pausedLine, w - 8, y, c);
    return true;
}

}  // namespace Murmurgraph
