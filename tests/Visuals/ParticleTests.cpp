/*
 * Tests a generic particle emitter, the drawn particle system built on it, and the visualizer that
 * steers two such systems from audio samples. The generic part is observed by a subclass that
 * overrides the spawn and post-update hooks and logs births and survivors for each frame. Frames
 * are counted from 1, and one Update call is one frame. The later tests size the fake console
 * first, because they read drawn cells or depend on the canvas size.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "CanvasProbe.hpp"
#include "ParticleSystem.hpp"
#include "VisualizerParticle.hpp"

using namespace Murmurgraph;
using ZConsole::Color;

namespace {

// Records per frame how many particles were born and how many the post-update hook saw.
struct Recorder : ParticleSystem<int> {
    using ParticleSystem::ParticleSystem;
    int bornThisFrame = 0;
    // Starts above any life used here, so the first particle seen replaces it.
    int minLifeSeen = 1 << 30;
    std::vector<int> born, seen;

    void OnSpawn(Particle<int>& particle) override { ++bornThisFrame; }
    void OnPostUpdate() override {
        born.push_back(bornThisFrame);
        seen.push_back(static_cast<int>(particles.size()));
        for (auto& p : particles) {
            EXPECT_TRUE(p.alive);
            if (p.life < minLifeSeen) minLifeSeen = p.life;
        }
        // Births come before this hook within an update, so the count is stored above and cleared
        // here for the next frame.
        bornThisFrame = 0;
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) Update();
    }
};

// Turns log indexes into frame numbers: entry 0 is frame 1. A frame with several births is listed
// once.
std::vector<int> FramesWithBirths(const Recorder& r) {
    std::vector<int> frames;
    for (size_t i = 0; i < r.born.size(); ++i)
        if (r.born[i]) frames.push_back(static_cast<int>(i) + 1);
    return frames;
}

// A positive interval gives one birth each time that many frames have passed, a negative one gives
// one birth per frame, and zero fills up to maxParticles at once, which is nothing when that is 0.
TEST(ParticleSystem, EmissionSchedule) {
    struct Case {
        const char* name;
        int maxParticles, life, interval;
        bool emitting;
        int frames;
        std::vector<int> birthFrames;
    };
    const Case cases[] = {
        {"every 10th frame", 30, 200, 10, true, 35, {10, 20, 30}},
        {"negative interval: every frame", 30, 200, -3, true, 4, {1, 2, 3, 4}},
        {"not emitting", 30, 200, 1, false, 5, {}},
        {"no room with interval 0", 0, 200, 0, true, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r(c.maxParticles, c.life, c.interval, c.emitting, 7);
        r.Run(c.frames);
        EXPECT_EQ(FramesWithBirths(r), c.birthFrames);
        for (int b : r.born) EXPECT_LE(b, c.interval == 0 ? c.maxParticles : 1);
    }
}

// Life drops in the birth frame too, so particles born in frame 1 with life 200 stand at 0 in
// frame 200 and are still alive. In frame 201 spawning finds the system full before they are
// removed, which is why the refill waits until frame 202.
TEST(ParticleSystem, IntervalZeroTopsUpAndWholeGenerationsDieTogether) {
    Recorder r(30, 200, 0, true, 7);
    r.Run(203);
    EXPECT_EQ(r.born[0], 30);
    for (int frame = 2; frame <= 200; ++frame) EXPECT_EQ(r.born[frame - 1], 0) << frame;
    EXPECT_EQ(r.seen[199], 30);
    // Frame 201: the first 30 die before the hook sees them; frame 202 replaces them.
    EXPECT_EQ(r.born[200], 0);
    EXPECT_EQ(r.seen[200], 0);
    EXPECT_EQ(r.born[201], 30);
    EXPECT_EQ(r.seen[201], 30);
    EXPECT_EQ(r.minLifeSeen, 0);
}

// The peak is life divided by interval, rounded up: 200 / 7 = 28.6 gives 29. The maximum of 30
// passed below does not limit nonzero intervals, as an interval of 1 reaches 200.
TEST(ParticleSystem, PopulationStaysWithinLifeOverInterval) {
    struct Case {
        int interval;
        int most;  // a life of 200: each particle is seen in 200 frames
    };
    const Case cases[] = {{10, 20}, {1, 200}, {-1, 200}, {7, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        Recorder r(30, 200, c.interval, true, 7);
        r.Run(1000);
        EXPECT_EQ(*std::max_element(r.seen.begin(), r.seen.end()), c.most);
    }
}

// Such particles are gone before the hook runs, so every frame finds an empty system and spawns
// five again.
TEST(ParticleSystem, LifeZeroDiesInItsFirstUpdate) {
    Recorder r(5, 0, 0, true, 7);
    r.Run(3);
    EXPECT_EQ(r.born, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(r.seen, (std::vector<int>{0, 0, 0}));
}

// Seven frames are already counted when the interval drops to 5, so the next frame gives a birth
// at 8. The following one at 13 shows that the counter restarts from zero instead of carrying over
// the surplus of 3.
TEST(ParticleSystem, CounterIsKeptWhenTheIntervalDrops) {
    Recorder r(30, 200, 10, true, 7);
    r.Run(7);
    r.SetSpawnInterval(5);
    r.Run(1);  // 8 >= 5
    EXPECT_EQ(FramesWithBirths(r), (std::vector<int>{8}));
    r.Run(5);
    EXPECT_EQ(FramesWithBirths(r), (std::vector<int>{8, 13}));
}

TEST(ParticleSystem, ParticleFallsFromTheEmitterAndKeepsItsPayload) {
    Recorder r(30, 3, 1, true, 42);
    r.SetPosition(4.0f, 2.0f);
    r.Run(1);
    ASSERT_EQ(r.particles.size(), 1u);
    const Particle<int>& p = r.particles.front();
    EXPECT_EQ(p.data, 42);
    EXPECT_FLOAT_EQ(p.x, 4.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);  // moved in its own frame
    EXPECT_EQ(p.life, 2);

    r.SetPosition(10.0f, 10.0f);  // the born ones stay where they are
    r.Run(1);
    EXPECT_FLOAT_EQ(r.particles.front().y, 4.0f);
    EXPECT_FLOAT_EQ(r.particles.back().x, 10.0f);
    // A life of 3 is seen in 3 frames and removed in the 4th.
    r.Run(1);
    EXPECT_EQ(r.particles.front().life, 0);
    EXPECT_FLOAT_EQ(r.particles.front().y, 5.0f);
    // The particle from frame 1 is removed here, so the front is now the one born in frame 2 at x
    // = 10.
    r.Run(1);
    EXPECT_FLOAT_EQ(r.particles.front().x, 10.0f);
}

TEST(VisualSystem, SpawnRangesGravityAndFadeByAge) {
    probe::Console(80, 30);
    VisualSystem system(20.0f, 5.0f);
    // An interval this long keeps Update from spawning, so the one particle made by Emit can be
    // followed alone.
    system.SetSpawnInterval(1 << 30);
    system.Emit();
    ASSERT_EQ(system.particles.size(), 1u);
    // A copy, because Update changes the particle and the checks below need its birth values.
    Particle<std::pair<Color, char>> born = system.particles.front();
    EXPECT_GE(born.vx, -0.0625f);
    EXPECT_LE(born.vx, 0.05625f);
    EXPECT_GE(born.vy, -0.0625f);
    EXPECT_LE(born.vy, 0.05625f);
    EXPECT_GE(static_cast<unsigned char>(born.data.second), 32);
    EXPECT_LE(static_cast<unsigned char>(born.data.second), 254);
    EXPECT_EQ(born.life, 200);

    system.Update();
    const auto& p = system.particles.front();
    EXPECT_FLOAT_EQ(p.x, 20.0f + born.vx);
    EXPECT_FLOAT_EQ(p.y, 5.0f + born.vy);
    // Gravity is added after the move, so the first step above still uses the birth velocity.
    EXPECT_FLOAT_EQ(p.vy, born.vy + 0.0008f);
    EXPECT_EQ(probe::At(static_cast<int>(p.x), static_cast<int>(p.y)).glyph, born.data.second);

    // Cyan for the first 109 frames (life down to 91), dark cyan for the last 91.
    for (int frame = 1; frame <= 200; ++frame) {
        // Frame 1 was already run above. After frame n the life is 200 - n, so frame 109 leaves 91
        // and frame 110, with 90, is the first dark one.
        if (frame > 1) system.Update();
        ASSERT_EQ(system.particles.size(), 1u) << frame;
        EXPECT_EQ(system.particles.front().data.first, frame <= 109 ? Color::Cyan : Color::DarkCyan) << frame;
    }
    system.Update();
    EXPECT_TRUE(system.particles.empty());
}

// The using-declarations make the two emitters public, so that tests can read their position and
// interval.
struct ParticleProbe : VisualizerParticle {
    using VisualizerParticle::systemA;
    using VisualizerParticle::systemB;
};

TEST(VisualizerParticle, MeanOfTheFirstEightSamplesPlacesTheEmittersAndSetsTheInterval) {
    struct Case {
        float mean;
        float xA, xB;
        int interval;
    };
    // A 79-column canvas: the centre is 39.5 and the push is 79 / 2.3 per unit of mean.
    const Case cases[] = {
        {0.0f, 39.5f, 39.5f, 100},         {0.125f, 43.7935f, 35.2065f, 50},   {0.25f, 48.0870f, 30.9130f, 0},
        {0.375f, 52.3804f, 26.6196f, -50}, {-0.125f, 35.2065f, 43.7935f, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mean);
        probe::Console(80, 30);
        ParticleProbe v;
        std::vector<float> data(1024, 0.0f);
        for (int i = 0; i < 8; ++i) data[i] = c.mean;
        data[8] = 50.0f;  // only the first eight count
        data[999] = 50.0f;
        v.Draw(data.data(), true);
        EXPECT_NEAR(v.systemA.x, c.xA, 1e-3);
        EXPECT_NEAR(v.systemB.x, c.xB, 1e-3);
        EXPECT_FLOAT_EQ(v.systemA.y, 7.5f);
        EXPECT_EQ(v.systemA.spawnInterval, c.interval);
        EXPECT_EQ(v.systemB.spawnInterval, c.interval);
    }
}

TEST(VisualizerParticle, BurstIsDrawnNearBothEmittersInCyan) {
    probe::Console(80, 30);
    ParticleProbe v;
    std::vector<float> data(1024, 0.25f);  // interval 0: both systems top up to 30
    v.Draw(data.data(), true);
    EXPECT_EQ(v.systemA.particles.size(), 30u);
    EXPECT_EQ(v.systemB.particles.size(), 30u);
    int drawn = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 79; ++x) {
            if (!probe::Drawn(x, y)) continue;
            ++drawn;
            // Emitters at 30.91 and 48.09 on row 7.5, moved by less than a sixteenth.
            EXPECT_EQ(y, 7) << x;
            EXPECT_TRUE(x == 30 || x == 48) << x;
            EXPECT_EQ(probe::At(x, y).color, Color::Cyan);
        }
    // Keeps the test from passing on an empty canvas. The 60 particles share two cells, so their
    // number cannot be counted here.
    EXPECT_GT(drawn, 0);
}

// Only the visualizer is told the new size; the canvas stays at 79 columns. The push computed from
// 100 therefore shows that Draw uses the size given to OnResize.
TEST(VisualizerParticle, ResizeRecentresTheEmitters) {
    probe::Console(80, 30);
    ParticleProbe v;
    v.OnResize(100, 40);
    EXPECT_FLOAT_EQ(v.systemA.x, 50.0f);
    EXPECT_FLOAT_EQ(v.systemA.y, 10.0f);
    EXPECT_FLOAT_EQ(v.systemB.y, 10.0f);
    std::vector<float> data(1024, 0.125f);
    v.Draw(data.data(), true);
    EXPECT_NEAR(v.systemA.x, 50.0f + 100 / 2.3f * 0.125f, 1e-4);
    EXPECT_FLOAT_EQ(v.systemA.y, 10.0f);
}

}  // namespace
