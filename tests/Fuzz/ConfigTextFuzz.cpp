// A whole configuration text: what the program writes for the settings read from it must read back
// as the same settings, or a user's file would change meaning on its next start.
#include "Config.hpp"
#include "FuzzCheck.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The file keeps six significant digits of a float.
bool closeFloat(float a, float b) {
    if (a == b || (std::isnan(a) && std::isnan(b))) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::fabs(a - b) <= 1e-5f * std::fmax(std::fabs(a), std::fabs(b)) + 1e-37f;
}

// A float may move to the nearest value of six digits; every other setting stays exact.
bool readsBackAlike(const ConfigSetting& setting, const Config& a, const Config& b) {
    if (auto field = std::get_if<float Config::*>(&setting.member)) return closeFloat(a.**field, b.**field);
    return setting.Same(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Config read = ParseConfig(std::string(reinterpret_cast<const char*>(data), size));
    const Config reread = ParseConfig(read.ToString());
    for (const ConfigSetting& setting : ConfigSettings) {
        if (!readsBackAlike(setting, read, reread)) {
            std::fprintf(stderr, "%s: %s read back as %s\n", setting.key, setting.Text(read).c_str(),
                         setting.Text(reread).c_str());
            FUZZ_CHECK(false, "the written settings read back differently");
        }
    }
    // Once rounded to the file's digits a value must stay put.
    const Config third = ParseConfig(reread.ToString());
    FUZZ_CHECK(reread.ToString() == third.ToString(), "the written file is not stable");
    return 0;
}
