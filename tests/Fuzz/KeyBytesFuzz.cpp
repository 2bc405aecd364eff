// Terminal key bytes as the keyboard layer reads them: however the bytes are cut into reads, the
// keys are the same, and what waits for the rest of a sequence stays short.
#include "FuzzCheck.hpp"
#include "key_translation.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t longestHeldBack = 32;

std::string translateWhole(const std::string& bytes) {
    std::string keys;
    const std::size_t used =
        TranslateKeyBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, keys);
    FUZZ_CHECK(used == bytes.size(), "a final translation left bytes behind");
    return keys;
}

// As the keyboard layer does: each read is appended to what is still waiting, then translated.
std::string translateInReads(const std::string& bytes, std::size_t readSize) {
    std::string keys, raw;
    for (std::size_t at = 0; at < bytes.size(); at += readSize) {
        raw += bytes.substr(at, readSize);
        const std::size_t used =
            TranslateKeyBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), false, keys);
        FUZZ_CHECK(used <= raw.size(), "more bytes used than given");
        raw.erase(0, used);
        FUZZ_CHECK(raw.empty() || raw[0] == '\x1b', "a byte other than a sequence start was held back");
        FUZZ_CHECK(raw.size() <= longestHeldBack, "a held-back sequence grew without bound");
    }
    keys += translateWhole(raw);
    return keys;
}

// A CSI with more parameter bytes than any key sends is noise that may be cut where a read ends.
bool hasOverlongSequence(const std::string& bytes) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        std::size_t run = 0;
        while (at + 2 + run < bytes.size() && bytes[at + 2 + run] >= 0x20 && bytes[at + 2 + run] <= 0x3f) ++run;
        if (run + 2 >= longestHeldBack) return true;
    }
    return false;
}

}  // namespace

// The first byte chooses the read size, the rest is what the terminal sent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t readSize = 1 + data[0] % 16;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string whole = translateWhole(bytes);
    const std::string inReads = translateInReads(bytes, readSize);
    if (!hasOverlongSequence(bytes)) FUZZ_CHECK(whole == inReads, "the keys depend on where reads end");
    return 0;
}
