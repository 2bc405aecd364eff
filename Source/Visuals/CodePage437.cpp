#include "CodePage437.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace Murmurgraph {

namespace {

// The code points of bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The pictures that the code page shows for bytes 0x01 to 0x1F; byte 0x7F shows U+2302.
constexpr std::array<char16_t, 31> kLowPictures = {
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
    0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

struct Entry {
    char16_t codePoint;
    unsigned char byte;
    bool operator<(const Entry& other) const { return codePoint < other.codePoint; }
};

using ReverseTable = std::array<Entry, kHighHalf.size() + kLowPictures.size() + 1>;

ReverseTable BuildReverseTable() {
    ReverseTable table{};
    size_t n = 0;
    for (size_t i = 0; i < kHighHalf.size(); ++i) table[n++] = {kHighHalf[i], static_cast<unsigned char>(0x80 + i)};
    for (size_t i = 0; i < kLowPictures.size(); ++i)
        table[n++] = {kLowPictures[i], static_cast<unsigned char>(0x01 + i)};
    table[n++] = {0x2302, 0x7F};
    std::sort(table.begin(), table.end());
    return table;
}

char ToByte(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<char>(codePoint);
    static const ReverseTable table = BuildReverseTable();
    if (codePoint > 0xFFFF) return '?';
    Entry key{static_cast<char16_t>(codePoint), 0};
    auto it = std::lower_bound(table.begin(), table.end(), key);
    return it != table.end() && it->codePoint == codePoint ? static_cast<char>(it->byte) : '?';
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one character at text[i]. Returns the code point and the bytes it used; a malformed
// sequence gives -1 and the length of its longest valid start (at least 1), so that one '?'
// stands for it and decoding resumes at the first byte that broke it.
std::pair<int32_t, size_t> Decode(const std::string& text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t codePoint;
    char32_t lowest;
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, lowest = 0x10000;
    } else {
        return {-1, 1};
    }
    size_t used = 1;
    for (; used < length; ++used) {
        if (i + used >= text.size()) return {-1, used};
        unsigned char next = static_cast<unsigned char>(text[i + used]);
        if (!IsContinuation(next)) return {-1, used};
        codePoint = (codePoint << 6) | (next & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF are refused at their second byte.
        if (used == 1) {
            char32_t shift = 6 * static_cast<char32_t>(length - 2);
            char32_t atLeast = lowest >> shift;
            char32_t atMost = (length == 3 && lead == 0xED) ? (0xD7FF >> shift) : (0x10FFFF >> shift);
            if (codePoint < atLeast || codePoint > atMost) return {-1, 1};
        }
    }
    return {static_cast<int32_t>(codePoint), length};
}

}  // namespace

std::string Utf8ToCodePage437(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto [codePoint, used] = Decode(text, i);
        out.push_back(codePoint < 0 ? '?' : ToByte(static_cast<char32_t>(codePoint)));
        i += used;
    }
    return out;
}

}  // namespace Murmurgraph
