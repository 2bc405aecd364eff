/*
 * Checks how terminal input bytes become the bytes a Windows console program reads for its keys.
 * TranslateKeyBytes appends the keys to its output and returns how many input bytes it used.
 * Unless the call is marked final, it leaves a sequence that is cut off at the end unused, and the
 * caller must pass those bytes again in front of the next ones.
 */
#include "key_translation.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    struct Case
    {
        std::string in;
        // True means that no more input is coming, so a lone ESC or a cut sequence is given out as
        // it stands.
        bool final;
        std::string out;
        std::size_t consumed;
    };

    std::string Ext(char c)
    {
        return std::string("\xE0") + c;
    }
    std::string Fn(int code)
    {
        // Built by count because a literal "\0" would end at once and give an empty string.
        return std::string(1, '\0') + static_cast<char>(code);
    }

    template <std::size_t N>
    void ExpectTranslations(const Case (&cases)[N])
    {
        for (const Case& c : cases)
        {
            // Fresh for every case, since the translation appends.
            std::string out;
            const auto consumed =
                TranslateKeyBytes(reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(), c.final, out);
            const std::string where = testing::PrintToString(c.in) + (c.final ? " final" : "");
            EXPECT_EQ(out, c.out) << where;
            EXPECT_EQ(consumed, c.consumed) << where;
        }
    }
}

// The function keys run without a gap from 59 while the terminal's numbers jump: 15~ gives 63, but
// 64 belongs to 17~.
TEST(KeyTranslation, SequencesBecomeConsoleBytePairs)
{
    // clang-format off
    const Case cases[] = {
        {"\x1b[A", false, Ext('H'), 3},
        {"\x1b[B", false, Ext('P'), 3},
        {"\x1b[C", false, Ext('M'), 3},
        {"\x1b[D", false, Ext('K'), 3},
        {"\x1bOA", false, Ext('H'), 3},
        {"\x1bOD", false, Ext('K'), 3},
        {"\x1b[1;5A", false, Ext('H'), 6},  // modifiers are dropped
        {"\x1b[H", false, Ext('G'), 3},
        {"\x1b[F", false, Ext('O'), 3},
        {"\x1b[1~", false, Ext('G'), 4},
        {"\x1b[4~", false, Ext('O'), 4},
        {"\x1b[5~", false, Ext('I'), 4},
        {"\x1b[6~", false, Ext('Q'), 4},
        {"\x1b[2~", false, Ext('R'), 4},
        {"\x1b[3~", false, Ext('S'), 4},
        {"\x1bOP", false, Fn(59), 3},
        {"\x1bOS", false, Fn(62), 3},
        {"\x1b[11~", false, Fn(59), 5},
        {"\x1b[15~", false, Fn(63), 5},
        {"\x1b[17~", false, Fn(64), 5},
        {"\x1b[21~", false, Fn(68), 5},
        {"\x1b[[A", false, Fn(59), 4},  // Linux console F1
        {"\x1b[23~", false, Ext('\x85'), 5},
        {"\x1b[24~", false, Ext('\x86'), 5},
    };
    // clang-format on
    ExpectTranslations(cases);
}

TEST(KeyTranslation, PlainBytesLoneEscapeAndCutSequences)
{
    // clang-format off
    const Case cases[] = {
        {"a", false, "a", 1},
        {"\x7f", false, "\b", 1},  // DEL is Backspace
        {"\r", false, "\r", 1},
        {"\t", false, "\t", 1},
        {"\xE0H", false, "\xE0H", 2},       // other bytes pass unchanged
        {"/tmp/a b.mp3", false, "/tmp/a b.mp3", 12},
        {"\x1b", false, "", 0},             // may be the start of a sequence
        {"\x1b", true, "\x1b", 1},          // a lone ESC
        {"x\x1b[", false, "x", 1},          // the cut sequence waits for the rest
        {"\x1b[1;", false, "", 0},
        {"\x1bO", true, "\x1bO", 2},
        {"\x1b\x1b", true, "\x1b\x1b", 2},
        {"\x1bx", false, "\x1bx", 2},       // Alt+x: ESC, then the key
        {"\x1b[A\x1b[B", false, Ext('H') + Ext('P'), 6},
        {"\x1b[Z", false, "", 3},           // known shape, no console key: dropped whole
        {"\x1b[99~", false, "", 5},
        {"\x1b[1\x01", false, "\x01", 4},   // broken sequence: the stray byte survives
        {std::string("\x1b[") + std::string(40, '1'), false, "", 42},  // endless parameters are noise
    };
    // clang-format on
    ExpectTranslations(cases);
}

TEST(KeyTranslation, SplitReadsGiveTheSameKeysAsOneRead)
{
    // Mixes plain bytes, sequences of three, four and six bytes, and a DEL, so that the cuts fall
    // inside and between all of them.
    const std::string input = "a\x1b[5~b\x1bOQ\x1b[1;2Dc\x7f";
    std::string whole;
    TranslateKeyBytes(reinterpret_cast<const unsigned char*>(input.data()), input.size(), true, whole);
    for (std::size_t cut = 0; cut <= input.size(); ++cut)
    {
        std::string pending = input.substr(0, cut);
        std::string out;
        const auto used =
            TranslateKeyBytes(reinterpret_cast<const unsigned char*>(pending.data()), pending.size(), false, out);
        // What the first call left unused goes in front of the rest. With the cut at 3, "a" is
        // used and ESC [ waits, to be completed by "5~". Dropping it would turn the "5~" into
        // typed text.
        pending = pending.substr(used) + input.substr(cut);
        TranslateKeyBytes(reinterpret_cast<const unsigned char*>(pending.data()), pending.size(), true, out);
        EXPECT_EQ(out, whole) << "cut at " << cut;
    }
}
