#pragma once
#include <list>

template <typename T>
struct Particle {
    T data;
    float x;
    float y;
    float vx;
    float vy;
    int life;
    bool alive;

    Particle(const T& data, float x, float y, float vx, float vy, int life)
        : data(data), x(x), y(y), vx(vx), vy(vy), life(life), alive(true) {}
};

// An emitter whose time is counted in calls of Update, not in clock time. Held by value, so
// the destructor is not virtual. Its state is open to the visualizer that places it.
template <typename T>
class ParticleSystem {
public:
    ParticleSystem(int maxParticles, int particleLife, int spawnInterval, bool emitting, const T& data)
        : maxParticles(maxParticles), particleLife(particleLife), spawnInterval(spawnInterval), emitting(emitting),
          data(data) {}
    ~ParticleSystem() = default;

    void Emit() {
        Particle<T> particle(data, x, y, 0.0f, 1.0f, particleLife);
        OnSpawn(particle);
        particles.push_back(particle);
    }

    void Update() {
        OnPreUpdate();
        if (emitting) {
            if (spawnInterval == 0) {
                while (static_cast<long long>(particles.size()) < maxParticles) Emit();
            } else if (++frameCounter >= spawnInterval) {
                Emit();
                frameCounter = 0;
            }
        }
        // A particle that has just died still moves; it is removed before anyone sees it.
        for (Particle<T>& particle : particles) {
            if (--particle.life < 0) particle.alive = false;
            particle.x += particle.vx;
            particle.y += particle.vy;
        }
        particles.remove_if([](const Particle<T>& particle) { return !particle.alive; });
        OnPostUpdate();
    }

    void SetPosition(float x, float y) {
        this->x = x;
        this->y = y;
    }
    void SetX(float x) { this->x = x; }
    void SetSpawnInterval(int frames) { spawnInterval = frames; }

    virtual void OnSpawn(Particle<T>& particle) {}
    virtual void OnPreUpdate() {}
    virtual void OnPostUpdate() {}

    float x = 0.0f;
    float y = 0.0f;
    int maxParticles;
    int particleLife;
    int spawnInterval;
    int frameCounter = 0;
    bool emitting;
    T data;
    std::list<Particle<T>> particles;
};
