/*
 * Turns the bytes a terminal sends into the key codes that _getch hands out: ordinary bytes pass
 * through, and escape sequences become a prefix byte and a key code. TranslateKeyBytes walks the
 * input and gives each ESC to ParseEscape, which settles the short forms itself and leaves the CSI
 * form to ParseCsi. No state is kept between calls: a sequence cut off by the end of the input
 * stays with the caller, who passes it in again with more bytes or with final set.
 */
#include "key_translation.h"

namespace
{
    constexpr unsigned char kEsc = 0x1B;
    constexpr unsigned char kExtended = 0xE0;
    // Longer than any key sequence a terminal sends; past this it is noise.
    constexpr std::size_t kLongestSequence = 32;

    // Only Done sets the used count. The other two results leave the output untouched, so the same
    // ESC can be parsed again without producing a key twice.
    enum class Parse
    {
        Done,         // sequence consumed (and translated when known)
        Incomplete,   // the input ends inside it
        NotSequence,  // ESC followed by a byte that starts no sequence
    };

    void Pair(std::string& out, unsigned char first, unsigned char second)
    {
        out += static_cast<char>(first);
        out += static_cast<char>(second);
    }

    // F1 to F10 give 0 and 59 to 68, F11 and F12 give 0xE0 and 133 or 134. Other numbers add
    // nothing.
    void FunctionKey(std::string& out, int number)
    {
        if (number >= 1 && number <= 10)
            Pair(out, 0, static_cast<unsigned char>(58 + number));
        else if (number == 11 || number == 12)
            Pair(out, kExtended, static_cast<unsigned char>(122 + number));
    }

    // Final bytes shared by CSI and SS3: arrows, Home, End, F1-F4.
    bool LetterKey(std::string& out, unsigned char final)
    {
        switch (final)
        {
        case 'A': Pair(out, kExtended, 'H'); return true;
        case 'B': Pair(out, kExtended, 'P'); return true;
        case 'C': Pair(out, kExtended, 'M'); return true;
        case 'D': Pair(out, kExtended, 'K'); return true;
        case 'H': Pair(out, kExtended, 'G'); return true;
        case 'F': Pair(out, kExtended, 'O'); return true;
        case 'P': FunctionKey(out, 1); return true;
        case 'Q': FunctionKey(out, 2); return true;
        case 'R': FunctionKey(out, 3); return true;
        case 'S': FunctionKey(out, 4); return true;
        default: return false;
        }
    }

    // CSI <number> [;modifiers] ~ keys of the editing block and F5-F12.
    void TildeKey(std::string& out, int number)
    {
        // The numbers skip 16 and 22, hence the three offsets: 15 - 10 is F5, 17 - 11 is F6, 23 -
        // 12 is F11.
        switch (number)
        {
        case 1:
        case 7: Pair(out, kExtended, 'G'); break;
        case 2: Pair(out, kExtended, 'R'); break;
        case 3: Pair(out, kExtended, 'S'); break;
        case 4:
        case 8: Pair(out, kExtended, 'O'); break;
        case 5: Pair(out, kExtended, 'I'); break;
        case 6: Pair(out, kExtended, 'Q'); break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: FunctionKey(out, number - 10); break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: FunctionKey(out, number - 11); break;
        case 23:
        case 24: FunctionKey(out, number - 12); break;
        default: break;
        }
    }

    Parse ParseCsi(const unsigned char* p, std::size_t length, std::string& out, std::size_t& used)
    {
        // The Linux console's F1-F5: ESC [ [ A..E
        if (length >= 3 && p[2] == '[')
        {
            if (length < 4)
                return Parse::Incomplete;
            // Another letter here is consumed without a key.
            if (p[3] >= 'A' && p[3] <= 'E')
                FunctionKey(out, p[3] - 'A' + 1);
            used = 4;
            return Parse::Done;
        }
        std::size_t j = 2;
        int first = 0;
        bool inFirst = true;
        while (j < length && p[j] >= 0x30 && p[j] <= 0x3F)
        {
            // Only the leading number counts: ESC [ 3 ; 5 ~ stops at the semicolon with 3, so
            // modifiers are dropped. The test before multiplying keeps the value at 9999 or less,
            // however many digits arrive.
            if (p[j] >= '0' && p[j] <= '9' && inFirst && first < 1000)
                first = first * 10 + (p[j] - '0');
            else
                inFirst = false;
            ++j;
        }
        while (j < length && p[j] >= 0x20 && p[j] <= 0x2F)
            ++j;
        if (j >= length)
        {
            // Without this limit an endless run of parameter bytes would be held back and parsed
            // anew on each read.
            if (length > kLongestSequence)
            {
                used = length;
                return Parse::Done;
            }
            return Parse::Incomplete;
        }
        const unsigned char final = p[j];
        if (final < 0x40 || final > 0x7E)
        {
            // Broken sequence: drop what came before the stray byte.
            used = j;
            return Parse::Done;
        }
        used = j + 1;
        if (final == '~')
            TildeKey(out, first);
        else
            LetterKey(out, final);
        return Parse::Done;
    }

    Parse ParseEscape(const unsigned char* p, std::size_t length, std::string& out, std::size_t& used)
    {
        if (length < 2)
            return Parse::Incomplete;
        if (p[1] == '[')
            return ParseCsi(p, length, out, used);
        if (p[1] == 'O')
        {
            if (length < 3)
                return Parse::Incomplete;
            LetterKey(out, p[2]);
            used = 3;
            return Parse::Done;
        }
        return Parse::NotSequence;
    }
}

std::size_t TranslateKeyBytes(const unsigned char* in, std::size_t length, bool final, std::string& out)
{
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char b = in[i];
        if (b != kEsc)
        {
            // DEL is what the terminal sends for Backspace.
            out += static_cast<char>(b == 127 ? 8 : b);
            ++i;
            continue;
        }
        std::size_t used = 0;
        const Parse result = ParseEscape(in + i, length - i, out, used);
        if (result == Parse::Done)
        {
            i += used;
            continue;
        }
        // The return value points at the ESC, so the caller erases only what lies before it. With
        // final set, ESC [ 3 comes out as three separate keys.
        if (result == Parse::Incomplete && !final)
            return i;
        // A lone ESC, or ESC before an ordinary byte (Alt+key): the key itself.
        out += static_cast<char>(kEsc);
        ++i;
    }
    return length;
}

// Must accept the same second bytes as ParseEscape: the keyboard reader asks this about a held
// ESC, and on false turns it into a key before adding the new bytes.
bool ContinuesEscape(unsigned char next)
{
    return next == '[' || next == 'O';
}
