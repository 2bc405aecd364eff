#pragma once

#include <cstddef>

// The UTF-8 bytes of a code page 437 byte's character, controls included
// (their pictures), never a byte below 0x20 or DEL. Sets `length` (1 to 3).
const char* Cp437ToUtf8(unsigned char glyph, std::size_t& length);
