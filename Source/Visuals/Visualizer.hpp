#pragma once

namespace Murmurgraph {

// What the DJ drives: it asks once for the size and kind of data, then per frame fills a buffer
// of that many floats and lets the visualizer draw it.
class Visualizer {
public:
    Visualizer(int dataSize, int dataStyle);
    virtual ~Visualizer();

    virtual bool Draw(const float* data, bool active) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void OnResize(int width, int height);
    virtual void Idle();
    virtual bool PostDraw();
    virtual int GetDataSize();
    virtual int GetDataStyle();

protected:
    int dataSize;
    int dataStyle;
};

// A visualizer whose drawing area is the console window.
class ASCIIVisualizer : public Visualizer {
public:
    ASCIIVisualizer(int dataSize, int dataStyle);

    int GetWidth() override;
    int GetHeight() override;

protected:
    // The console width as a data size: a console that cannot be queried asks for nothing
    // rather than for a negative count.
    static int ConsoleColumnsWanted();

    // Rebuilds the canvas at the new size, clears the screen and stores the size in the
    // visualizer's own fields.
    static void ResizeCanvas(int width, int height, int& storedWidth, int& storedHeight);
};

}  // namespace Murmurgraph
