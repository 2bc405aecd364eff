/*
 * Paces the mixer by blocking in Write until a block is accepted: the ALSA output waits for room
 * in the device's buffer, the silent one sleeps against a running deadline. A false from Write
 * reports a device that could not be recovered; the silent output has no such case.
 */
#include "Output.hpp"

#include "Ring.hpp"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <thread>

namespace fmodlayer {

namespace {

class SilentOutput final : public Output {
public:
    bool Write(const float *, unsigned frames) override {
        auto now = std::chrono::steady_clock::now();
        // After a stall (or at the start) restart the clock rather than rushing to catch up.
        if (next < now - std::chrono::milliseconds(100)) next = now;
        // The deadline advances from the previous one, not from now, so time spent mixing is
        // absorbed: 1024 frames at 48000 Hz add 21333 microseconds.
        next += std::chrono::microseconds(static_cast<long long>(frames) * 1000000 / kRate);
        std::this_thread::sleep_until(next);
        return true;
    }
    const char *Name() const override { return "null"; }

private:
    std::chrono::steady_clock::time_point next{};
};

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

class AlsaOutput final : public Output {
public:
    // Takes ownership of an open, configured handle; the destructor drops queued frames instead of
    // waiting for them to play.
    explicit AlsaOutput(snd_pcm_t *pcm) : pcm(pcm) {}
    ~AlsaOutput() override {
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }
    bool Write(const float *samples, unsigned frames) override {
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, frames);
            if (n == -EAGAIN) continue;
            if (n < 0) {
                // Underruns and suspends recover; anything else means the device is gone.
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
                continue;
            }
            // A write may be partial: 600 of 1024 frames moves the pointer 1200 floats and leaves
            // 424 frames.
            samples += static_cast<size_t>(n) * kOutChannels;
            frames -= static_cast<unsigned>(n);
        }
        return true;
    }
    const char *Name() const override { return "alsa"; }

private:
    snd_pcm_t *pcm;
};

}  // namespace

std::unique_ptr<Output> MakeSilentOutput() { return std::make_unique<SilentOutput>(); }

std::unique_ptr<Output> MakeAlsaOutput(const char *device) {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
    snd_pcm_t *pcm = nullptr;
    // Opened non-blocking so a busy device cannot hang the start; writes block afterwards.
    if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    // Allows ALSA to resample and asks for 100000 microseconds of latency.
    if (snd_pcm_nonblock(pcm, 0) < 0 || snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                                           kOutChannels, kRate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaOutput>(pcm);
}

}  // namespace fmodlayer
