#include "Windows.h"
#include "console_runtime.h"
#include "console_testing.h"
#include "cp437.h"

#include "ConsoleInternal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
    char outputHandle;
    char inputHandle;

    // What the terminal was last told; -1 is unknown, so the next request is sent.
    int cursorColumn = -1;
    int cursorRow = -1;
    int attribute = -1;
    // The window when last asked; 0 is unknown. A glyph written in the last
    // column leaves the cursor in a pending wrap, not one cell on.
    int windowColumns = 0;
    int windowRows = 0;
    CONSOLE_CURSOR_INFO cursorInfo = {25, TRUE};
    // Set after a stop and continue, or when the terminal comes back to a job that kept running;
    // taken by the main thread.
    std::atomic<bool> stateLost{false};

    // What the window shows as far as this layer knows, row-major: the byte
    // last written to a cell and its attribute (-1: not known). Cells known to
    // hold what they are about to be moved over can be written again instead,
    // when that is shorter than the move.
    struct Shown
    {
        unsigned char glyph;
        signed char attribute;
        unsigned char bytes;  // of the glyph's UTF-8
    };
    // Plain storage: the toolkit asks for the window's size during static
    // initialisation, maybe before a vector here would be built.
    Shown* shown = nullptr;
    std::size_t shownCount = 0;

    void ForgetPosition()
    {
        cursorColumn = -1;
        cursorRow = -1;
    }

    // True while every cell of the shadow is unknown: glyphs written where the cursor is unknown
    // then cost no pass over the whole shadow each.
    bool screenForgotten = false;

    [[gnu::noinline]] void ForgetScreen()
    {
        if (screenForgotten)
            return;
        std::fill(shown, shown + shownCount, Shown{' ', -1, 1});
        screenForgotten = true;
    }

    void TakeLostState()
    {
        if (stateLost.load(std::memory_order_relaxed) && stateLost.exchange(false))
        {
            ForgetPosition();
            attribute = -1;
            ForgetScreen();
        }
    }

    void WindowSizeIs(int columns, int rows)
    {
        if (columns < 0 || rows < 0)
            columns = rows = 0;
        if (columns == windowColumns && rows == windowRows)
            return;
        // The terminal may have moved the cursor and what the cells hold.
        windowColumns = columns;
        windowRows = rows;
        ForgetPosition();
        delete[] shown;
        shownCount = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
        shown = new Shown[shownCount];
        screenForgotten = false;
        ForgetScreen();
    }

    bool sizeOverridden = false;
    int overrideColumns = 0;
    int overrideRows = 0;

    // Attribute 0-15 as an SGR foreground colour.
    constexpr int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    constexpr int kWhite = 15;

    bool IsOutput(HANDLE console)
    {
        return console == &outputHandle;
    }

    void PutNumber(unsigned value)
    {
        char digits[10];
        int n = 0;
        do
        {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            putc_unlocked(digits[--n], stdout);
    }

    void PutText(const char* text)
    {
        while (*text)
            putc_unlocked(*text++, stdout);
    }

    void PutRepeated(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            putc_unlocked(c, stdout);
    }

    int Digits(int value)
    {
        int n = 1;
        for (; value >= 10; value /= 10)
            ++n;
        return n;
    }

    // CSI n <final>, the count left out where it is the default of 1.
    int StepBytes(int n)
    {
        return n == 1 ? 3 : n < 10 ? 4 : 3 + Digits(n);
    }

    void PutStep(int n, char final)
    {
        putc_unlocked('\033', stdout);
        putc_unlocked('[', stdout);
        if (n != 1)
            PutNumber(static_cast<unsigned>(n));
        putc_unlocked(final, stdout);
    }

    int AbsoluteBytes(int column, int row)
    {
        return 4 + Digits(row + 1) + Digits(column + 1);
    }

    void PutAbsolute(int column, int row)
    {
        // CSI row ; column H, 1-based
        putc_unlocked('\033', stdout);
        putc_unlocked('[', stdout);
        PutNumber(static_cast<unsigned>(row) + 1);
        putc_unlocked(';', stdout);
        PutNumber(static_cast<unsigned>(column) + 1);
        putc_unlocked('H', stdout);
    }

    void PutGlyph(unsigned char glyph)
    {
        std::size_t n = 0;
        const char* bytes = Cp437ToUtf8(glyph, n);
        for (std::size_t i = 0; i < n; ++i)
            putc_unlocked(bytes[i], stdout);
    }

    // Bytes that write cells [from, to) of the row again as they are, or -1
    // when one of them is not known to show its glyph in the attribute in
    // force, or when that takes `limit` bytes or more.
    int RewriteBytes(int row, int from, int to, int limit)
    {
        // Every cell takes a byte at least.
        if (attribute < 0 || to - from >= limit)
            return -1;
        const Shown* cell = &shown[static_cast<std::size_t>(row) * windowColumns + from];
        int bytes = 0;
        for (int c = from; c < to; ++c, ++cell)
        {
            if (cell->attribute != attribute)
                return -1;
            bytes += cell->bytes;
            if (bytes >= limit)
                return -1;
        }
        return bytes;
    }

    void PutRewrite(int row, int from, int to)
    {
        const Shown* cell = &shown[static_cast<std::size_t>(row) * windowColumns + from];
        for (int c = from; c < to; ++c, ++cell)
            PutGlyph(cell->glyph);
    }

    // Ways along a row, from where the cursor is to the target column.
    enum class Along : unsigned char
    {
        Stay,
        Forward,        // CSI n C
        Rewrite,        // the cells in between again
        Backspace,      // BS, one a column
        Back,           // CSI n D
        Column,         // CSI n G
        Return,         // CR, to the first column
        ReturnRewrite,  // CR, then the cells before the target again
    };

    struct Leg
    {
        int bytes;
        Along way;
    };

    Leg Shortest(Leg best, int bytes, Along way)
    {
        return bytes >= 0 && bytes < best.bytes ? Leg{bytes, way} : best;
    }

    Leg AlongRow(int row, int from, int to)
    {
        if (to == from)
            return {0, Along::Stay};
        if (to > from)
        {
            const Leg forward{StepBytes(to - from), Along::Forward};
            return Shortest(forward, RewriteBytes(row, from, to, forward.bytes), Along::Rewrite);
        }
        Leg best{from - to, Along::Backspace};
        best = Shortest(best, StepBytes(from - to), Along::Back);
        best = Shortest(best, to == 0 ? 3 : 3 + Digits(to + 1), Along::Column);
        if (to == 0)
            return Shortest(best, 1, Along::Return);
        // (a carriage return and a move on is never shorter than the column's own move)
        const int rewrite = RewriteBytes(row, 0, to, best.bytes - 1);
        return Shortest(best, rewrite < 0 ? -1 : 1 + rewrite, Along::ReturnRewrite);
    }

    void PutAlong(const Leg& leg, int row, int from, int to)
    {
        switch (leg.way)
        {
        case Along::Stay: break;
        case Along::Forward: PutStep(to - from, 'C'); break;
        case Along::Rewrite: PutRewrite(row, from, to); break;
        case Along::Backspace: PutRepeated('\b', from - to); break;
        case Along::Back: PutStep(from - to, 'D'); break;
        case Along::Column: PutStep(to + 1, 'G'); break;
        case Along::Return: putc_unlocked('\r', stdout); break;
        case Along::ReturnRewrite:
            putc_unlocked('\r', stdout);
            PutRewrite(row, 0, to);
            break;
        }
    }

    // Bytes of a move down by `rows` from `column`: line feeds keep the first
    // column whether or not the terminal adds a carriage return to them.
    int DownBytes(int rows, int column)
    {
        return column == 0 && rows < StepBytes(rows) ? rows : StepBytes(rows);
    }

    void PutDown(int rows, int column)
    {
        if (column == 0 && rows < StepBytes(rows))
            PutRepeated('\n', rows);
        else
            PutStep(rows, 'B');
    }

    // The shortest of: the absolute move; up or down, then along the row;
    // carriage return and line feeds, then along the row. Kept out of line, so
    // that the call for a cell next to the last stays cheap.
    [[gnu::noinline]] void MoveTo(int column, int row)
    {
        const bool relative = cursorColumn >= 0 && cursorRow >= 0 && column < windowColumns && row < windowRows;
        if (!relative)
        {
            PutAbsolute(column, row);
            // Outside the window the terminal stops the cursor at its edge.
            const bool inside = windowColumns == 0 || (column < windowColumns && row < windowRows);
            cursorColumn = inside ? column : -1;
            cursorRow = inside ? row : -1;
            return;
        }
        const int rows = row - cursorRow;
        if (rows == 0 && column > cursorColumn)
        {
            // Never longer than the absolute move, which spells the column out and a row too.
            const int step = StepBytes(column - cursorColumn);
            if (RewriteBytes(row, cursorColumn, column, step) >= 0)
                PutRewrite(row, cursorColumn, column);
            else
                PutStep(column - cursorColumn, 'C');
            cursorColumn = column;
            return;
        }
        const int vertical = rows == 0 ? 0 : rows > 0 ? DownBytes(rows, cursorColumn) : StepBytes(-rows);
        const Leg along = AlongRow(row, cursorColumn, column);
        int best = AbsoluteBytes(column, row);
        enum
        {
            Absolute,
            Vertical,
            Lines
        } way = Absolute;
        if (vertical + along.bytes < best)
        {
            best = vertical + along.bytes;
            way = Vertical;
        }
        Leg fromStart{0, Along::Stay};
        if (rows > 0 && cursorColumn != 0 && 1 + rows < best)
        {
            fromStart = AlongRow(row, 0, column);
            if (1 + rows + fromStart.bytes < best)
                way = Lines;
        }
        switch (way)
        {
        case Absolute: PutAbsolute(column, row); break;
        case Vertical:
            if (rows > 0)
                PutDown(rows, cursorColumn);
            else if (rows < 0)
                PutStep(-rows, 'A');
            PutAlong(along, row, cursorColumn, column);
            break;
        case Lines:
            putc_unlocked('\r', stdout);
            PutRepeated('\n', rows);
            PutAlong(fromStart, row, 0, column);
            break;
        }
        cursorColumn = column;
        cursorRow = row;
    }
}

HANDLE GetStdHandle(DWORD which)
{
    ConsoleLayerInit();
    if (which == STD_OUTPUT_HANDLE)
        return &outputHandle;
    if (which == STD_INPUT_HANDLE)
        return &inputHandle;
    return INVALID_HANDLE_VALUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info)
{
    if (!IsOutput(console) || info == nullptr)
        return FALSE;
    int columns = 0;
    int rows = 0;
    if (sizeOverridden)
    {
        if (overrideColumns < 0 || overrideRows < 0)
            return FALSE;
        columns = overrideColumns;
        rows = overrideRows;
    }
    else
    {
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
            return FALSE;
        columns = size.ws_col;
        rows = size.ws_row;
    }
    WindowSizeIs(columns, rows);
    std::memset(info, 0, sizeof *info);
    info->dwSize = {static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    info->dwCursorPosition = {static_cast<SHORT>(cursorColumn < 0 ? 0 : cursorColumn),
                              static_cast<SHORT>(cursorRow < 0 ? 0 : cursorRow)};
    info->wAttributes = static_cast<WORD>(attribute < 0 ? 7 : attribute);
    info->srWindow = {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    info->dwMaximumWindowSize = info->dwSize;
    return TRUE;
}

BOOL SetConsoleCursorPosition(HANDLE console, COORD position)
{
    if (!IsOutput(console) || position.X < 0 || position.Y < 0)
        return FALSE;
    TakeLostState();
    if (position.X == cursorColumn && position.Y == cursorRow)
        return TRUE;
    MoveTo(position.X, position.Y);
    return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes)
{
    if (!IsOutput(console))
        return FALSE;
    TakeLostState();
    const int foreground = attributes & 0x0F;
    if (foreground == attribute)
        return TRUE;
    // CSI n m, foreground colour only
    putc_unlocked('\033', stdout);
    putc_unlocked('[', stdout);
    PutNumber(static_cast<unsigned>(kForeground[foreground]));
    putc_unlocked('m', stdout);
    attribute = foreground;
    return TRUE;
}

BOOL GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO* info)
{
    if (!IsOutput(console) || info == nullptr)
        return FALSE;
    *info = cursorInfo;
    return TRUE;
}

BOOL SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* info)
{
    if (!IsOutput(console) || info == nullptr)
        return FALSE;
    cursorInfo = *info;
    PutText(info->bVisible ? "\033[?25h"    // show cursor
                           : "\033[?25l");  // hide cursor
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    if (!IsOutput(file))
        return FALSE;
    const bool ok = std::fflush(stdout) == 0;
    // Others may write to the terminal between frames; the next frame moves afresh.
    ForgetPosition();
    return ok ? TRUE : FALSE;
}

int _putc_nolock(int character, std::FILE* stream)
{
    const unsigned char byte = static_cast<unsigned char>(character);
    if (stream != stdout)
        return putc_unlocked(byte, stream);
    std::size_t length = 0;
    const char* bytes = Cp437ToUtf8(byte, length);
    // Followed before the bytes go out: the stream's buffer could alias the state.
    const int column = cursorColumn;
    const int row = cursorRow;
    if (column < 0 || row < 0)
        ForgetScreen();  // lands where this layer cannot tell
    else
    {
        const int columns = windowColumns;
        if (column < columns && row < windowRows)
        {
            Shown& cell = shown[static_cast<std::size_t>(row) * columns + column];
            cell.glyph = byte;
            cell.attribute = static_cast<signed char>(attribute);
            cell.bytes = static_cast<unsigned char>(length);
            screenForgotten = false;
        }
        if (column + 1 < columns)
            cursorColumn = column + 1;
        else
            ForgetPosition();
    }
    for (std::size_t i = 0; i < length; ++i)
        if (putc_unlocked(bytes[i], stdout) == EOF)
        {
            ForgetPosition();
            ForgetScreen();
            return EOF;
        }
    return byte;
}

int ConsoleSystem(const char* command)
{
    if (command == nullptr || std::strcmp(command, "cls") != 0)
        return -1;
    ConsoleLayerInit();
    TakeLostState();
    PutText("\033[H"     // cursor home
            "\033[2J");  // erase screen
    ConsolePictureShown();
    cursorColumn = 0;
    cursorRow = 0;
    // Blanks, as the canvas takes a cleared screen to hold.
    std::fill(shown, shown + shownCount, Shown{' ', kWhite, 1});
    screenForgotten = false;
    return 0;
}

void ConsoleOutputResumed()
{
    stateLost = true;
    if (!cursorInfo.bVisible)
    {
        static const char kHide[] = "\033[?25l";  // hide cursor
        WriteWithinBound(kHide, sizeof kHide - 1);
    }
}

void ConsoleTestingSetWindowSize(int columns, int rows)
{
    sizeOverridden = true;
    overrideColumns = columns;
    overrideRows = rows;
    WindowSizeIs(columns, rows);
}

void ConsoleTestingClearWindowSize()
{
    sizeOverridden = false;
}

void ConsoleTestingResetOutputState()
{
    ForgetPosition();
    attribute = -1;
    ForgetScreen();
    cursorInfo = {25, TRUE};
}
