#pragma once
#include <string>

namespace Murmurgraph {

// The console shows code page 437 while file names here are UTF-8: each character that the
// code page has becomes its byte, every other character and every malformed sequence one '?'.
// ASCII passes unchanged.
std::string Utf8ToCodePage437(const std::string& text);

}  // namespace Murmurgraph
