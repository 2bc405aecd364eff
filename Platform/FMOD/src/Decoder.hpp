#pragma once
// One open audio file decoded to the mixer's format. Used by one thread at a time.
#include "fmod.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fmodlayer {

class Decoder {
public:
    // Opens a local regular file that holds a decodable audio stream and decodes its first
    // frame, so a success means the file really plays.
    static FMOD_RESULT Open(const char *path, std::unique_ptr<Decoder> &out);
    ~Decoder();

    // Length in output frames as the container states it (0 when it states none).
    uint64_t LengthFrames() const;
    // Fills up to frames stereo frames; fewer only at the end of the stream.
    size_t Read(float *out, size_t frames);
    // Continues at the output frame (clamped by the stream's end).
    void Seek(uint64_t frame);

private:
    static FMOD_RESULT OpenOrThrow(const char *path, std::unique_ptr<Decoder> &out);
    void ReadInto(float *out, size_t frames, size_t &done);
    struct State;
    explicit Decoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

// Silences FFmpeg's log and bounds what it may allocate at once; idempotent.
void ConfigureFfmpeg();

}  // namespace fmodlayer
