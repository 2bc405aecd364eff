#pragma once
// Single-producer single-consumer ring of fixed mix-sized blocks between the stream thread
// and the mixer. Whole blocks keep a seek simple: the mixer drops blocks of an old epoch.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fmodlayer {

constexpr unsigned kBlockFrames = 1024;
constexpr unsigned kRate = 48000;
constexpr unsigned kOutChannels = 2;
constexpr unsigned kBlockSamples = kBlockFrames * kOutChannels;

struct Block {
    uint32_t epoch;
    uint32_t frames;
    uint64_t startFrame;
    bool eof;
    float samples[kBlockSamples];
};

class BlockRing {
public:
    // Main thread, while neither other thread uses the ring.
    void Prepare(size_t capacity) {
        if (!blocks) {
            blocks.reset(new Block[capacity]);
            size = capacity;
        }
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
    }

    // Producer side.
    Block *WriteSlot() {
        size_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= size) return nullptr;
        return &blocks[h % size];
    }
    void Publish() { head.store(head.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Consumer side.
    Block *Front() {
        size_t t = tail.load(std::memory_order_relaxed);
        if (t == head.load(std::memory_order_acquire)) return nullptr;
        return &blocks[t % size];
    }
    void Pop() { tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Consumer side: blocks waiting.
    size_t Filled() const { return head.load(std::memory_order_acquire) - tail.load(std::memory_order_relaxed); }
    size_t Capacity() const { return size; }

private:
    std::unique_ptr<Block[]> blocks;
    size_t size = 0;
    alignas(64) std::atomic<size_t> head{0};
    alignas(64) std::atomic<size_t> tail{0};
};

}  // namespace fmodlayer
