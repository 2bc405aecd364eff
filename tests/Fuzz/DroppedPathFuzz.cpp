// A dropped or pasted text: the path taken from it comes from inside the quotes and never from
// beyond the text, and a text that is not quoted is taken as it is, bar one line end at its end.
#include "FuzzCheck.hpp"
#include "InputParser.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string shellQuoted(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string path = PathFromText(whole);
    FUZZ_CHECK(path.size() <= whole.size(), "the path is longer than the text");
    // The quote rules see the text without its line end: LF, CR or CR LF, once.
    std::string text = whole;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || (text[0] != '"' && text[0] != '\\' && text[0] != '\'')) {
        FUZZ_CHECK(path == text, "a text without a leading quote was changed");
    } else if (text[0] == '\'' && path != text) {
        // Shell quoting: quoting the path again gives the text back (a trailing blank aside).
        const std::string quoted = shellQuoted(path);
        FUZZ_CHECK(quoted == text || quoted + " " == text, "single quotes were taken off wrongly");
    } else if (path != text) {
        FUZZ_CHECK(text.find(path) != std::string::npos, "the path is not a piece of the text");
    }
    return 0;
}
