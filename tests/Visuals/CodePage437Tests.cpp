/*
 * Checks the conversion of UTF-8 text to code page 437 bytes in three ways: a table of valid text,
 * a table of malformed bytes, and random valid text from a local encoder. Characters the code page
 * lacks and broken sequences both turn into question marks.
 */
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "CodePage437.hpp"

using Murmurgraph::Utf8ToCodePage437;

namespace {

TEST(CodePage437, ConvertsWhatTheCodePageHas) {
    struct Case {
        const char* name;
        std::string utf8, expected;
    };
    // Literals are split before a "b" because a hex escape would otherwise take that letter as
    // another digit.
    const Case cases[] = {
        {"ascii", "Track 01 - Intro.mp3", "Track 01 - Intro.mp3"},
        {"latin", "Bj\xC3\xB6rk \xC3\x89t\xC3\xA9 \xC3\x91", "Bj\x94rk \x90t\x82 \xA5"},
        {"greek and maths", "\xCF\x80 \xE2\x88\x9E \xC2\xB1 \xC3\x9F", "\xE3 \xEC \xF1 \xE1"},
        {"box drawing", "\xE2\x95\x90\xE2\x96\x88\xE2\x96\xA0", "\xCD\xDB\xFE"},
        {"pictures of the low bytes", "\xE2\x99\xAA\xE2\x98\xBA\xE2\x8C\x82", "\x0D\x01\x7F"},
        {"no-break space",
         "a\xC2\xA0"
         "b",
         "a\xFF"
         "b"},
        {"not in the code page", "\xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xC3\xB8", "? ?? ?"},
        {"four-byte character", "x\xF0\x9F\x8E\xB5y", "x?y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCodePage437(c.utf8), c.expected);
    }
}

TEST(CodePage437, EachMalformedSequenceBecomesQuestionMarks) {
    struct Case {
        const char* name;
        std::string bytes, expected;
    };
    const Case cases[] = {
        {"latin-1 byte", "Bj\xF6rk", "Bj?rk"},
        {"stray continuation",
         "a\x80"
         "b",
         "a?b"},
        {"truncated at the end", "ab\xE2\x99", "ab?"},
        {"broken by a plain byte", "\xC3(", "?("},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", "?????"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"invalid lead", "\xF8\xFF", "??"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCodePage437(c.bytes), c.expected);
    }
}

// Builds the shortest UTF-8 form: U+20AC takes the three-byte branch and gives E2 82 AC. Callers
// must leave out surrogates, which it would encode without complaint.
std::string Encode(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(CodePage437, OneByteForEveryCharacterOfValidText) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<uint32_t> anyCodePoint(1, 0x10FFFF);
    for (int round = 0; round < 200; ++round) {
        std::string text, ascii;
        int count = 0;
        for (int i = 0; i < 20; ++i) {
            // A shift of 0 to 20 bits spreads the values over all four encoded lengths; unshifted
            // values would nearly all need three or four bytes.
            char32_t cp = anyCodePoint(random) >> (random() % 21);  // favour small code points
            // Zero is possible after the shift, and surrogates have no valid UTF-8 form. Skipped
            // values are not counted, so a round may hold fewer than 20 characters.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
            text += Encode(cp);
            ++count;
        }
        std::string out = Utf8ToCodePage437(text);
        ASSERT_EQ(static_cast<int>(out.size()), count) << round;
    }
}

}  // namespace
