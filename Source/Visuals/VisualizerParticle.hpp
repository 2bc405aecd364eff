#pragma once
#include <utility>

#include "ParticleSystem.hpp"
#include "Visualizer.hpp"
#include "ZConsole.hpp"

namespace Murmurgraph {

// A fountain of random glyphs that sink under gravity and darken as they age.
class VisualSystem : public ParticleSystem<std::pair<ZConsole::Color, char>> {
public:
    VisualSystem(float x, float y);

    void OnSpawn(Particle<std::pair<ZConsole::Color, char>>& particle) override;
    void OnPostUpdate() override;
};

// Two mirrored fountains pushed apart, and made to emit faster, by the mean of the first samples.
class VisualizerParticle : public ASCIIVisualizer {
public:
    VisualizerParticle();
    ~VisualizerParticle() override;

    bool Draw(const float* data, bool active) override;
    void OnResize(int width, int height) override;

protected:
    int width;
    int height;
    VisualSystem systemA;
    VisualSystem systemB;
};

}  // namespace Murmurgraph
