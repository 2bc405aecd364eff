// One line of the configuration file: whatever it holds, it changes at most one setting.
#include "Config.hpp"
#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int changedFields(const Config& a, const Config& b) {
    int changed = 0;
    for (const ConfigSetting& setting : ConfigSettings) changed += !setting.Same(a, b);
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const Config before;
    Config after;
    after.ParseLine(line);
    FUZZ_CHECK(changedFields(before, after) <= 1, "a line changed more than one setting");
    // Counts are unsigned only in type; a negative number must not wrap into a huge count.
    for (const ConfigSetting& setting : ConfigSettings)
        if (auto count = std::get_if<unsigned Config::*>(&setting.member))
            FUZZ_CHECK(after.**count <= 2147483647u, "a count outside the signed 32-bit range");
    return 0;
}
