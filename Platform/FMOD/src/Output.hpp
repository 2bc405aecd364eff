#pragma once
// Where mixed blocks go: the ALSA device or nowhere at the pace of the steady clock.
#include <memory>

namespace fmodlayer {

class Output {
public:
    virtual ~Output() = default;
    // Plays one block of interleaved stereo frames; false when the device is gone.
    virtual bool Write(const float *samples, unsigned frames) = 0;
    virtual const char *Name() const = 0;
};

// The silent output: waits until the block's time has passed on the steady clock.
std::unique_ptr<Output> MakeSilentOutput();
// The ALSA device, or null when it does not open.
std::unique_ptr<Output> MakeAlsaOutput(const char *device);

}  // namespace fmodlayer
