#pragma once
#include "Visualizer.hpp"

namespace Murmurgraph {

// One bar per spectrum value, rising from a base row two thirds down, with a dark reflection.
class VisualizerSpectrum : public ASCIIVisualizer {
public:
    VisualizerSpectrum();
    ~VisualizerSpectrum() override;

    bool Draw(const float* data, bool active) override;
    void OnResize(int width, int height) override;

protected:
    int width;
    int height;
};

}  // namespace Murmurgraph
