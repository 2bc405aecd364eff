#pragma once
#include "Visualizer.hpp"

namespace Murmurgraph {

// One vertical stroke of full blocks per sample and column, symmetric about the middle row.
class VisualizerWaveform : public ASCIIVisualizer {
public:
    VisualizerWaveform();
    ~VisualizerWaveform() override;

    bool Draw(const float* data, bool active) override;
    void OnResize(int width, int height) override;

protected:
    int dataColumns;
    int width;
    int height;
};

// 128 dots, each the last sample of a group of eight, in a band centred in the window.
class VisualizerWaveformLite : public ASCIIVisualizer {
public:
    VisualizerWaveformLite();
    ~VisualizerWaveformLite() override;

    void AllocateBuffer();
    bool Draw(const float* data, bool active) override;
    void OnResize(int width, int height) override;

protected:
    int width;
    int height;
    float* buffer;
    int bufferCount;
};

}  // namespace Murmurgraph
