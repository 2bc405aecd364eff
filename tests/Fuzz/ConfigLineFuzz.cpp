// One line of the configuration file: whatever it holds, it changes at most one setting.
#include "Config.hpp"
#include "FuzzCheck.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

int changedFields(const Config& a, const Config& b) {
    return !sameFloat(a.VolumeDefault, b.VolumeDefault) + !sameFloat(a.VolumeChangeAmount, b.VolumeChangeAmount) +
           (a.DJLooping != b.DJLooping) + (a.DJOverlayAlwaysOn != b.DJOverlayAlwaysOn) +
           (a.DJPerLoopSleepMS != b.DJPerLoopSleepMS) + (a.SkipForwardSeconds != b.SkipForwardSeconds) +
           (a.SkipBackwardSeconds != b.SkipBackwardSeconds) + (a.DJChannelCount != b.DJChannelCount) +
           (a.DJOverlayID != b.DJOverlayID) + (a.DJVisualizerID != b.DJVisualizerID);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const Config before;
    Config after;
    after.ParseLine(line);
    FUZZ_CHECK(changedFields(before, after) <= 1, "a line changed more than one setting");
    // Counts are unsigned only in type; a negative number must not wrap into a huge count.
    for (unsigned count : {after.DJPerLoopSleepMS, after.SkipForwardSeconds, after.SkipBackwardSeconds,
                           after.DJChannelCount})
        FUZZ_CHECK(count <= 2147483647u, "a count outside the signed 32-bit range");
    return 0;
}
