#pragma once

#include <cstddef>
#include <string>

// Turns terminal input bytes into the bytes of the Windows console keyboard
// and appends them to `out`. Returns how many input bytes it consumed: an
// escape sequence cut off at the end is left for the next call, unless
// `final` says no more bytes are coming, in which case it is taken as the
// keys it spells (a lone ESC is 27). Pure: no state outside the arguments.
std::size_t TranslateKeyBytes(const unsigned char* in, std::size_t length, bool final, std::string& out);

// Whether a byte read after a lone ESC can carry on an escape sequence
// (CSI or SS3); any other byte, ESC included, leaves the ESC a key of its own.
bool ContinuesEscape(unsigned char next);
