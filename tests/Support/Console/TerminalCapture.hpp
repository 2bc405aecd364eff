#pragma once
// Reads what the process wrote to standard output (capture::StdoutCapture)
// back as the cells a terminal would show, in the order they were written.

#include "OutputCapture.hpp"
#include "cp437.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace capture
{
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

    // What a cell of the model's screen shows.
    struct Shown
    {
        unsigned char glyph;  // 0: nothing was ever written there
        int attribute;        // -1: the terminal's own

        bool operator==(const Shown& o) const { return glyph == o.glyph && attribute == o.attribute; }
    };

    // Follows cursor moves and colours as a terminal would; its state carries
    // over from one Feed to the next. Given a size, it also keeps the screen:
    // the cursor stops at its edges, a glyph in the last column leaves a
    // pending wrap, and a line feed keeps the column (no carriage return is
    // added to it).
    class TerminalModel
    {
    public:
        TerminalModel() = default;
        TerminalModel(int columns, int rows) { Resize(columns, rows); }

        // The glyphs written, with where and in which attribute.
        std::vector<Write> Feed(const std::string& bytes);

        // As a terminal window is resized: what fits stays where it was.
        void Resize(int columns, int rows);

        Shown At(int column, int row) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }

        // Sequences and bytes the model does not know, and scrolls: none is ever wanted.
        std::vector<std::string> faults;

    private:
        void Clamp();
        void Glyph(unsigned char glyph, std::vector<Write>& writes);
        void Sequence(char final, const std::string& params);

        int column = 0, row = 0, attribute = -1;
        bool wrapPending = false;
        int columns_ = 0, rows_ = 0;  // 0: no screen, nothing stops the cursor
        std::vector<Shown> cells_;
    };

    inline void TerminalModel::Resize(int columns, int rows)
    {
        std::vector<Shown> cells(static_cast<std::size_t>(columns * rows), Shown{0, -1});
        for (int r = 0; r < rows && r < rows_; ++r)
            for (int c = 0; c < columns && c < columns_; ++c)
                cells[static_cast<std::size_t>(r * columns + c)] = At(c, r);
        cells_ = std::move(cells);
        columns_ = columns;
        rows_ = rows;
        Clamp();
    }

    inline void TerminalModel::Clamp()
    {
        wrapPending = false;
        column = std::max(column, 0);
        row = std::max(row, 0);
        if (columns_ > 0)
        {
            column = std::min(column, columns_ - 1);
            row = std::min(row, rows_ - 1);
        }
    }

    inline void TerminalModel::Glyph(unsigned char glyph, std::vector<Write>& writes)
    {
        if (wrapPending)
        {
            wrapPending = false;
            column = 0;
            if (++row == rows_)
            {
                faults.push_back("scrolled by a wrap");
                cells_.erase(cells_.begin(), cells_.begin() + columns_);
                cells_.resize(static_cast<std::size_t>(columns_ * rows_), Shown{' ', -1});
                --row;
            }
        }
        writes.push_back({column, row, glyph, attribute});
        if (columns_ == 0)
        {
            ++column;
            return;
        }
        cells_[static_cast<std::size_t>(row * columns_ + column)] = {glyph, attribute};
        if (column == columns_ - 1)
            wrapPending = true;
        else
            ++column;
    }

    inline void TerminalModel::Sequence(char final, const std::string& params)
    {
        static const std::map<int, int> colours = {{30, 0},  {34, 1},  {32, 2},  {36, 3}, {31, 4},  {35, 5},
                                                   {33, 6},  {37, 7},  {90, 8},  {94, 9}, {92, 10}, {96, 11},
                                                   {91, 12}, {95, 13}, {93, 14}, {97, 15}};
        // Parameters as a terminal takes them: empty or 0 is the default of 1.
        std::vector<int> p;
        std::size_t at = 0;
        for (;;)
        {
            const std::size_t semicolon = params.find(';', at);
            const std::string one =
                params.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
            p.push_back(one.empty() ? 0 : std::atoi(one.c_str()));
            if (semicolon == std::string::npos)
                break;
            at = semicolon + 1;
        }
        const auto n = [&](std::size_t i) { return i < p.size() && p[i] > 0 ? p[i] : 1; };
        switch (final)
        {
        case 'H':
            row = n(0) - 1;
            column = n(1) - 1;
            break;
        case 'A': row -= n(0); break;
        case 'B': row += n(0); break;
        case 'C': column += n(0); break;
        case 'D': column -= n(0); break;
        case 'G': column = n(0) - 1; break;
        case 'J':
            if (params == "2")
                std::fill(cells_.begin(), cells_.end(), Shown{' ', -1});
            else
                faults.push_back("CSI " + params + "J");
            return;
        case 'm':
        {
            const auto found = colours.find(std::atoi(params.c_str()));
            attribute = found == colours.end() ? -1 : found->second;
            return;
        }
        case 'l':
        case 'h':
            if (params != "?25")
                faults.push_back("CSI " + params + final);
            return;
        default: faults.push_back("CSI " + params + final); return;
        }
        Clamp();
    }

    inline std::vector<Write> TerminalModel::Feed(const std::string& bytes)
    {
        static const std::map<std::string, unsigned char> glyphs = [] {
            std::map<std::string, unsigned char> m;
            for (int b = 255; b >= 1; --b)
            {
                std::size_t n = 0;
                const char* s = Cp437ToUtf8(static_cast<unsigned char>(b), n);
                m[std::string(s, n)] = static_cast<unsigned char>(b);
            }
            return m;
        }();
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
                Sequence(j < bytes.size() ? bytes[j] : 0, params);
                i = j + 1;
                continue;
            }
            if (b == '\r' || b == '\n' || b == '\b')
            {
                if (b == '\r')
                    column = 0;
                else if (b == '\b')
                    --column;
                else if (++row == rows_)
                    faults.push_back("scrolled by a line feed");
                Clamp();
                ++i;
                continue;
            }
            if (b < 0x20 || b == 0x7F)
                faults.push_back("control byte " + std::to_string(b));
            const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
            const auto found = glyphs.find(bytes.substr(i, n));
            Glyph(found == glyphs.end() ? static_cast<unsigned char>(0) : found->second, writes);
            i += n;
        }
        return writes;
    }

    inline std::vector<Write> Decode(const std::string& bytes)
    {
        return TerminalModel().Feed(bytes);
    }
}
