#pragma once
// Reads back what this frame drew into the canvas.
#include <string>

#include "ZConsole.hpp"

namespace probe {

inline void FreshCanvas(unsigned width, unsigned height) {
    ZConsole::ReInit(width, height);
    ZConsole::currentCanvas.Clear();
    ZConsole::drawnMask.Clear();
}

inline ZConsole::Cell CellAt(int x, int y) {
    return *ZConsole::currentCanvas.GetCells().At(x + y * static_cast<int>(ZConsole::GetCanvasWidth()));
}

// Columns from..to of a row; cells nothing was drawn in read as '~'.
inline std::string Row(int y, int from, int to) {
    std::string out;
    for (int x = from; x <= to; ++x) {
        char glyph = CellAt(x, y).glyph;
        out += glyph == 0 ? '~' : glyph;
    }
    return out;
}

inline std::string Row(int y) { return Row(y, 0, static_cast<int>(ZConsole::GetCanvasWidth()) - 1); }

}  // namespace probe
