// A whole configuration text: what the program writes for the settings read from it must read back
// as the same settings, or a user's file would change meaning on its next start.
#include "Config.hpp"
#include "FuzzCheck.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The file keeps six significant digits of a float.
bool closeFloat(float a, float b) {
    if (sameFloat(a, b)) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= 1e-5f * std::fmax(std::fabs(a), std::fabs(b)) + 1e-37f;
}

bool sameExceptFloats(const Config& a, const Config& b) {
    return a.DJLooping == b.DJLooping && a.DJOverlayAlwaysOn == b.DJOverlayAlwaysOn &&
           a.DJPerLoopSleepMS == b.DJPerLoopSleepMS && a.SkipForwardSeconds == b.SkipForwardSeconds &&
           a.SkipBackwardSeconds == b.SkipBackwardSeconds && a.DJChannelCount == b.DJChannelCount &&
           a.DJOverlayID == b.DJOverlayID && a.DJVisualizerID == b.DJVisualizerID;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Config read = ParseConfig(std::string(reinterpret_cast<const char*>(data), size));
    const Config reread = ParseConfig(read.ToString());
    FUZZ_CHECK(sameExceptFloats(read, reread), "the written settings read back differently");
    FUZZ_CHECK(closeFloat(read.VolumeDefault, reread.VolumeDefault), "VolumeDefault drifted through the file");
    FUZZ_CHECK(closeFloat(read.VolumeChangeAmount, reread.VolumeChangeAmount),
               "VolumeChangeAmount drifted through the file");
    // Once rounded to the file's digits a value must stay put.
    const Config third = ParseConfig(reread.ToString());
    FUZZ_CHECK(reread.ToString() == third.ToString(), "the written file is not stable");
    return 0;
}
