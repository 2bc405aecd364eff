/*
 * Draws two mirrored particle fountains driven by the level of the audio data. For a frame, Draw
 * averages the first eight samples, sets both systems' horizontal position and spawn interval from
 * that mean, and then updates them. OnSpawn gives a particle its random velocity and glyph, and
 * OnPostUpdate accelerates, colours and draws the particles.
 */
#include "VisualizerParticle.hpp"

#include <cstdlib>

namespace Murmurgraph {

VisualSystem::VisualSystem(float x, float y) : ParticleSystem(30, 200, 10, true, {ZConsole::Color::Gray, 'p'}) {
    SetPosition(x, y);
}

// rand is never seeded, so every run shows the same sequence of particles.
void VisualSystem::OnSpawn(Particle<std::pair<ZConsole::Color, char>>& particle) {
    particle.vx = static_cast<float>(std::rand() % 20 - 10) / 160.0f;
    particle.vy = static_cast<float>(std::rand() % 20 - 10) / 160.0f;
    particle.data.second = static_cast<char>(std::rand() % 223 + 32);
}

void VisualSystem::OnPostUpdate() {
    for (auto& particle : particles) {
        // Gravity after the move, so it shows from the next frame on.
        particle.vy += 0.0008f;
        float r = static_cast<float>(particle.life) / static_cast<float>(particleLife);
        particle.data.first = r > 0.45f ? ZConsole::Color::Cyan : ZConsole::Color::DarkCyan;
        ZConsole::DrawChar(particle.data.second, particle.x, particle.y, particle.data.first);
    }
}

// Members initialise in declaration order, so width and height are ready when the two systems take
// their start position from them.
VisualizerParticle::VisualizerParticle()
    : ASCIIVisualizer(1024, 1), width(static_cast<int>(ZConsole::GetCanvasWidth())),
      height(static_cast<int>(ZConsole::GetCanvasHeight())), systemA(width / 2.0f, height / 4.0f),
      systemB(width / 2.0f, height / 4.0f) {
    ZConsole::SetCursorVisible(false);
}

VisualizerParticle::~VisualizerParticle() = default;

bool VisualizerParticle::Draw(const float* data, bool active) {
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += data[i];
    float mean = sum / 8.0f;

    // Width 230 and mean 0.5 give an offset of about 50: A sits near column 165, B near 65. A
    // negative mean swaps the sides.
    float offset = width / 2.3f * mean;
    systemA.SetX(width / 2.0f + offset);
    systemB.SetX(width / 2.0f - offset);

    // Silence gives 100; a mean of 0.125 gives 100 - 50 = 50.
    int interval = static_cast<int>(100.0f - mean * 8.0f * 50.0f);
    systemA.SetSpawnInterval(interval);
    systemB.SetSpawnInterval(interval);

    // B after A: where both land on one cell, B's glyph stays.
    systemA.Update();
    systemB.Update();
    return true;
}

void VisualizerParticle::OnResize(int width, int height) {
    // Must come first: it stores the new size in the fields that the positions below are computed
    // from.
    ResizeCanvas(width, height, this->width, this->height);
    systemA.SetPosition(this->width / 2.0f, this->height / 4.0f);
    systemB.SetPosition(this->width / 2.0f, this->height / 4.0f);
}

}  // namespace Murmurgraph
