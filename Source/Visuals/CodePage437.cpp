#include "CodePage437.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Past the platform's interface: the console layer holds the code page's one table.
#include "cp437.h"

namespace Murmurgraph {

namespace {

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

struct Entry {
    int32_t codePoint;
    unsigned char byte;
    bool operator<(const Entry& other) const { return codePoint < other.codePoint; }
};

// Built from the console layer's own table, so the code page is written down once.
std::vector<Entry> BuildReverseTable() {
    std::vector<Entry> table;
    for (int byte = 1; byte < 256; ++byte) {
        size_t length = 0;
        const char* utf8 = Cp437ToUtf8(static_cast<unsigned char>(byte), length);
        int32_t codePoint = Decode(std::string(utf8, length), 0).first;
        if (codePoint >= 0x80) table.push_back({codePoint, static_cast<unsigned char>(byte)});
    }
    std::sort(table.begin(), table.end());
    return table;
}

char ToByte(int32_t codePoint) {
    if (codePoint < 0x80) return static_cast<char>(codePoint);
    static const std::vector<Entry> table = BuildReverseTable();
    auto it = std::lower_bound(table.begin(), table.end(), Entry{codePoint, 0});
    return it != table.end() && it->codePoint == codePoint ? static_cast<char>(it->byte) : '?';
}

}  // namespace

std::string Utf8ToCodePage437(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto [codePoint, used] = Decode(text, i);
        out.push_back(codePoint < 0 ? '?' : ToByte(codePoint));
        i += used;
    }
    return out;
}

}  // namespace Murmurgraph
