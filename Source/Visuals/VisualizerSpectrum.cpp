#include "VisualizerSpectrum.hpp"

#include <cmath>

#include "ZConsole.hpp"

namespace Murmurgraph {

VisualizerSpectrum::VisualizerSpectrum()
    : ASCIIVisualizer(ConsoleColumnsWanted(), 2), width(ZConsole::GetConsoleWidth() - 1),
      height(ZConsole::GetConsoleHeight()) {
    ZConsole::SetCursorVisible(false);
}

VisualizerSpectrum::~VisualizerSpectrum() = default;

bool VisualizerSpectrum::Draw(const float* data, bool active) {
    // Short windows are scaled as if they had 55 rows; the base row follows the real height.
    float hh = height < 55 ? 55.0f : static_cast<float>(height);
    float up = hh / 5.0f * 2.0f * 1.5f;
    float down = up / 3.0f * 1.5f;
    int base = static_cast<int>(static_cast<float>(height) / 5.0f * 3.0f * 1.1f);
    // Rows past the canvas are dropped by DrawChar anyway; stopping there keeps a loud value cheap.
    int rowsBelow = static_cast<int>(ZConsole::GetCanvasHeight()) - base;

    for (int i = 0; i < width && i < dataSize; ++i) {
        float v = data[i];
        // Kept as floats: rint's ties-to-even result, and no int overflow for a wild value.
        float m = std::rint(v * up);
        float n = std::rint(v * down);
        char glyph = static_cast<char>(i % 2 == 0 ? 0xAE : 0xAF);

        for (int j = 0; j < n && j < rowsBelow; ++j) ZConsole::DrawChar(glyph, i, base + j, ZConsole::Color::DarkGray);

        for (int k = 0; k < m && k <= base; ++k) {
            float r = static_cast<float>(k) / m;
            ZConsole::Color color = ZConsole::Color::DarkBlue;
            if (r > 0.4f) color = ZConsole::Color::Cyan;
            if (r > 0.7f) color = ZConsole::Color::Gray;
            ZConsole::DrawChar(glyph, i, base - k, color);
        }
    }
    return true;
}

void VisualizerSpectrum::OnResize(int width, int height) { ResizeCanvas(width, height, this->width, this->height); }

}  // namespace Murmurgraph
