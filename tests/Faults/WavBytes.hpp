#pragma once
// WAV files written byte by byte, so a test can put into the header and samples what no encoder
// would write.
#include "AudioFixtures.hpp"

#include <cstdint>
#include <string>

namespace wav {

inline std::string u16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
inline std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// format 1: integer PCM, 3: IEEE float; samples as raw bytes, interleaved; no channel mask;
// chunks as raw bytes after the samples. Returns the path.
inline std::string Write(const std::string& name, uint16_t format, uint32_t rate, uint16_t bits,
                         const std::string& samples, uint16_t channels = 1, const std::string& chunks = "") {
    const uint16_t frameBytes = static_cast<uint16_t>(bits / 8 * channels);
    const std::string fmt =
        u16(format) + u16(channels) + u32(rate) + u32(rate * frameBytes) + u16(frameBytes) + u16(bits);
    const std::string body = "WAVEfmt " + u32(fmt.size()) + fmt + "data" + u32(samples.size()) + samples + chunks;
    return fixtures::WriteFile(name, "RIFF" + u32(body.size()) + body);
}

}  // namespace wav
