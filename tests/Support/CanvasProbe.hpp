#pragma once
// Sizes the canvas (with the faked console around it, where a test needs the window too) and
// reads back what this frame drew into it.
#include <string>

#include "ZConsole.hpp"
#include "console_testing.h"

namespace probe {

// A canvas of the given size with nothing drawn in it.
inline void FreshCanvas(unsigned width, unsigned height) {
    ZConsole::ReInit(width, height);
    ZConsole::currentCanvas.Clear();
    ZConsole::drawnMask.Clear();
}

// A faked console window of the given size and the canvas that fits it, one column narrower.
inline void Console(int columns, int rows) {
    ConsoleTestingSetWindowSize(columns, rows);
    ZConsole::ReInit(columns - 1, rows);
    ZConsole::currentCanvas.Clear();
}

inline void ClearCanvas() { ZConsole::currentCanvas.Clear(); }

inline const ZConsole::Cell& At(int x, int y) {
    return *ZConsole::currentCanvas.GetCells().At(x + y * static_cast<int>(ZConsole::GetCanvasWidth()));
}

inline unsigned char Glyph(int x, int y) { return static_cast<unsigned char>(At(x, y).glyph); }

inline bool Drawn(int x, int y) { return At(x, y).glyph != 0; }

// Columns from..to of a row, both included; cells nothing was drawn in read as '~'.
inline std::string Row(int y, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) out += Drawn(x, y) ? At(x, y).glyph : '~';
    return out;
}

inline std::string Row(int y) { return Row(y, 0, static_cast<int>(ZConsole::GetCanvasWidth()) - 1); }

inline int CountDrawn() {
    int n = 0;
    for (int y = 0; y < static_cast<int>(ZConsole::GetCanvasHeight()); ++y)
        for (int x = 0; x < static_cast<int>(ZConsole::GetCanvasWidth()); ++x) n += Drawn(x, y);
    return n;
}

}  // namespace probe
