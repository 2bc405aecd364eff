/*
 * Holds the defaults a visualizer may override and the console measurements it draws by. The data
 * size and style fixed at construction are what DJ::InstallVisualizer reads to allocate the
 * buffer.
 */
#include "Visualizer.hpp"

#include "ZConsole.hpp"

namespace Murmurgraph {

Visualizer::Visualizer(int dataSize, int dataStyle) : dataSize(dataSize), dataStyle(dataStyle) {}

Visualizer::~Visualizer() = default;

void Visualizer::OnResize(int width, int height) {}

void Visualizer::Idle() {}

bool Visualizer::PostDraw() { return true; }

int Visualizer::GetDataSize() { return dataSize; }

int Visualizer::GetDataStyle() { return dataStyle; }

ASCIIVisualizer::ASCIIVisualizer(int dataSize, int dataStyle) : Visualizer(dataSize, dataStyle) {}

int ASCIIVisualizer::GetWidth() { return ConsoleColumnsWanted(); }

int ASCIIVisualizer::GetHeight() {
    int height = ZConsole::GetConsoleHeight();
    return height < 0 ? 0 : height;
}

// One column fewer than the console has: 80 gives 79, and a width of 0 gives 0 rather than -1.
int ASCIIVisualizer::ConsoleColumnsWanted() {
    int columns = ZConsole::GetConsoleWidth() - 1;
    return columns < 0 ? 0 : columns;
}

// The stored size is the requested one, not read back from the console.
void ASCIIVisualizer::ResizeCanvas(int width, int height, int& storedWidth, int& storedHeight) {
    ZConsole::ReInit(width, height);
    ZConsole::ScreenClear();
    storedWidth = width;
    storedHeight = height;
    ZConsole::SetCursorVisible(false);
}

}  // namespace Murmurgraph
