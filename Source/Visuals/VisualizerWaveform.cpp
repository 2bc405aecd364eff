#include "VisualizerWaveform.hpp"

#include "ZConsole.hpp"

namespace Murmurgraph {

VisualizerWaveform::VisualizerWaveform()
    : ASCIIVisualizer(ConsoleColumnsWanted(), 1), dataColumns(dataSize), width(dataColumns),
      height(ZConsole::GetConsoleHeight()) {
    ZConsole::SetCursorVisible(false);
}

VisualizerWaveform::~VisualizerWaveform() = default;

bool VisualizerWaveform::Draw(const float* data, bool active) {
    int mid = height / 2;
    // A window grown wider than at creation gets its strokes centred.
    int offset = (width - dataColumns) / 2;
    if (offset < 0) offset = 0;
    int canvasHeight = static_cast<int>(ZConsole::GetCanvasHeight());

    for (int i = 0; i < width && i < dataColumns; ++i) {
        float a = data[i] * 5.4f + 2.0f;
        int x = i + offset;
        // Once both ends have left the canvas nothing more of the stroke can land.
        for (int j = 0; static_cast<float>(j) < a && (mid - j > 0 || mid + j < canvasHeight); ++j) {
            ZConsole::DrawChar(static_cast<char>(0xDB), x, mid + j, ZConsole::Color::DarkBlue);
            ZConsole::DrawChar(static_cast<char>(0xDB), x, mid - j, ZConsole::Color::Blue);
        }
    }
    return true;
}

void VisualizerWaveform::OnResize(int width, int height) { ResizeCanvas(width, height, this->width, this->height); }

VisualizerWaveformLite::VisualizerWaveformLite()
    : ASCIIVisualizer(1024, 1), width(0), height(0), buffer(nullptr), bufferCount(0) {
    width = ASCIIVisualizer::GetWidth();
    height = ASCIIVisualizer::GetHeight();
    ZConsole::SetCursorVisible(false);
    AllocateBuffer();
}

VisualizerWaveformLite::~VisualizerWaveformLite() { delete[] buffer; }

void VisualizerWaveformLite::AllocateBuffer() {
    delete[] buffer;
    bufferCount = 128;
    buffer = new float[bufferCount]();
}

bool VisualizerWaveformLite::Draw(const float* data, bool active) {
    int mid = height / 2;
    int left = width / 2 - 64;

    // Each sample overwrites its dot, so a dot ends with the last sample of its group of eight.
    for (int i = 0; i < dataSize; ++i) buffer[i / 8] = data[i] * 40.0f / 8.0f;

    for (int b = 0; b < bufferCount; ++b) {
        int x = left + b;
        int y = static_cast<int>(static_cast<float>(mid) - buffer[b]);
        if (x > 0 && x < width) ZConsole::DrawChar('o', x, y, ZConsole::Color::Blue);
    }
    return true;
}

void VisualizerWaveformLite::OnResize(int width, int height) { ResizeCanvas(width, height, this->width, this->height); }

}  // namespace Murmurgraph
