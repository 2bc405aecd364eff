#pragma once
// Sizes the faked console and the canvas alike, and reads drawn cells back.
#include <string>

#include "ZConsole.hpp"
#include "console_testing.h"

namespace probe {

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

// The glyphs of a row from x on, as text; cells not drawn read as '.'.
inline std::string Row(int y, int x, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += Drawn(x + i, y) ? At(x + i, y).glyph : '.';
    return text;
}

inline int CountDrawn() {
    int n = 0;
    for (int y = 0; y < static_cast<int>(ZConsole::GetCanvasHeight()); ++y)
        for (int x = 0; x < static_cast<int>(ZConsole::GetCanvasWidth()); ++x) n += Drawn(x, y);
    return n;
}

}  // namespace probe
