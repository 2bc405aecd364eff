/*
 * Swaps the descriptor behind standard output, so buffered stdio and direct writes both land in
 * memory, then reads the bytes back with a small escape-sequence parser. Stop() hands over the raw
 * bytes, and Decode() or a TerminalModel turns them into Write records. Cursor positioning and
 * colour sequences change the model's state; other sequences that begin with ESC and a bracket are
 * skipped. Glyphs are matched to their bytes by inverting Cp437ToUtf8.
 */
#pragma once
// Captures what the process writes to standard output and reads it back as
// the cells a terminal would show, in the order they were written.

#include "cp437.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace capture
{
    // Standard output goes into an in-memory file until Stop().
    class StdoutCapture
    {
    public:
        StdoutCapture()
        {
            // Text buffered so far belongs to the real output; left unflushed, it would come out
            // after the switch and be captured.
            std::fflush(stdout);
            saved_ = dup(STDOUT_FILENO);
            file_ = memfd_create("stdout-capture", 0);
            dup2(file_, STDOUT_FILENO);
        }

        ~StdoutCapture() { Stop(); }

        std::string Stop()
        {
            // saved_ doubles as the flag of a running capture: a second Stop(), or the destructor
            // after one, touches no descriptor, and the text stays the same.
            if (saved_ >= 0)
            {
                // Must come before the switch back, or the last buffered output would go to the
                // real output and be missing from the text.
                std::fflush(stdout);
                dup2(saved_, STDOUT_FILENO);
                close(saved_);
                saved_ = -1;
                const off_t size = lseek(file_, 0, SEEK_END);
                text_.resize(static_cast<std::size_t>(size));
                if (size > 0)
                    pread(file_, text_.data(), text_.size(), 0);
                close(file_);
            }
            return text_;
        }

    private:
        int saved_ = -1;
        int file_ = -1;
        std::string text_;
    };

    struct Write
    {
        int column;  // 0-based
        int row;
        unsigned char glyph;  // code page 437 byte
        int attribute;        // 0-15, -1 before any colour was sent

        bool operator==(const Write& o) const
        {
            return column == o.column && row == o.row && glyph == o.glyph && attribute == o.attribute;
        }
    };

    inline std::ostream& operator<<(std::ostream& s, const Write& w)
    {
        return s << "{" << w.column << "," << w.row << ",0x" << std::hex << int(w.glyph) << std::dec << ","
                 << w.attribute << "}";
    }

    // Follows cursor moves and colours as a terminal would; its state carries
    // over from one Feed to the next.
    class TerminalModel
    {
    public:
        // The glyphs written, with where and in which attribute.
        std::vector<Write> Feed(const std::string& bytes);

    private:
        int column = 0, row = 0, attribute = -1;
    };

    inline std::vector<Write> TerminalModel::Feed(const std::string& bytes)
    {
        static const std::map<std::string, unsigned char> glyphs = [] {
            std::map<std::string, unsigned char> m;
            // Counting down lets the lower byte win where two share one UTF-8 form. Byte 0 stays
            // out, so glyph 0 can mark an unknown character.
            for (int b = 255; b >= 1; --b)
            {
                std::size_t n = 0;
                const char* s = Cp437ToUtf8(static_cast<unsigned char>(b), n);
                m[std::string(s, n)] = static_cast<unsigned char>(b);
            }
            return m;
        }();
        // The two numberings swap the red and blue bits: 31 becomes 4 and 34 becomes 1.
        static const std::map<int, int> colours = {
            {30, 0}, {34, 1}, {32, 2}, {36, 3}, {31, 4}, {35, 5}, {33, 6}, {37, 7},
            {90, 8}, {94, 9}, {92, 10}, {96, 11}, {91, 12}, {95, 13}, {93, 14}, {97, 15}};
        std::vector<Write> writes;
        std::size_t i = 0;
        while (i < bytes.size())
        {
            const unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[')
            {
                std::size_t j = i + 2;
                std::string params;
                while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E))
                    params += bytes[j++];
                const char final = j < bytes.size() ? bytes[j] : 0;
                if (final == 'H')
                {
                    // Positions are 1-based and default to 1: "5;10H" gives row 4, column 9, and a
                    // bare "H" gives 0, 0.
                    int r = 1, c = 1;
                    if (!params.empty())
                        std::sscanf(params.c_str(), "%d;%d", &r, &c);
                    row = r - 1;
                    column = c - 1;
                }
                else if (final == 'm')
                {
                    // Just the first number counts; 0 or a code outside the table sets -1.
                    const auto found = colours.find(std::atoi(params.c_str()));
                    attribute = found == colours.end() ? -1 : found->second;
                }
                // An unfinished sequence ends the loop here, and nothing of it is kept for the
                // next Feed.
                i = j + 1;
                continue;
            }
            // The lead byte gives the length: 0xE2 takes three bytes yet fills one column.
            const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            const auto found = glyphs.find(bytes.substr(i, n));
            writes.push_back({column, row, found == glyphs.end() ? static_cast<unsigned char>(0) : found->second,
                              attribute});
            ++column;
            i += n;
        }
        return writes;
    }

    inline std::vector<Write> Decode(const std::string& bytes)
    {
        return TerminalModel().Feed(bytes);
    }
}
