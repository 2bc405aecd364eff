#include "Windows.h"
#include "console_runtime.h"
#include "console_testing.h"
#include "cp437.h"

#include "ConsoleInternal.h"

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
    // Columns of the window when last asked: a glyph written in the last
    // column leaves the cursor in a pending wrap, not one cell on.
    int windowColumns = -1;
    CONSOLE_CURSOR_INFO cursorInfo = {25, TRUE};
    // Set from the signal thread after a suspension; taken by the main thread.
    std::atomic<bool> stateLost{false};

    void TakeLostState()
    {
        if (stateLost.load(std::memory_order_relaxed) && stateLost.exchange(false))
        {
            cursorColumn = -1;
            cursorRow = -1;
            attribute = -1;
        }
    }

    bool sizeOverridden = false;
    int overrideColumns = 0;
    int overrideRows = 0;

    // Attribute 0-15 as an SGR foreground colour.
    constexpr int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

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
    windowColumns = columns;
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
    // CSI row ; column H, 1-based
    putc_unlocked('\033', stdout);
    putc_unlocked('[', stdout);
    PutNumber(static_cast<unsigned>(position.Y) + 1);
    putc_unlocked(';', stdout);
    PutNumber(static_cast<unsigned>(position.X) + 1);
    putc_unlocked('H', stdout);
    cursorColumn = position.X;
    cursorRow = position.Y;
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
    cursorColumn = -1;
    cursorRow = -1;
    return ok ? TRUE : FALSE;
}

int _putc_nolock(int character, std::FILE* stream)
{
    const unsigned char byte = static_cast<unsigned char>(character);
    if (stream != stdout)
        return putc_unlocked(byte, stream);
    std::size_t length = 0;
    const char* bytes = Cp437ToUtf8(byte, length);
    for (std::size_t i = 0; i < length; ++i)
        if (putc_unlocked(bytes[i], stdout) == EOF)
            return EOF;
    if (cursorColumn >= 0)
    {
        ++cursorColumn;
        if (windowColumns <= 0 || cursorColumn >= windowColumns)
            cursorColumn = -1;
    }
    return byte;
}

int ConsoleSystem(const char* command)
{
    if (command == nullptr || std::strcmp(command, "cls") != 0)
        return -1;
    ConsoleLayerInit();
    PutText("\033[H"    // cursor home
            "\033[2J");  // erase screen
    ConsolePictureShown();
    cursorColumn = 0;
    cursorRow = 0;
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
    windowColumns = columns;
}

void ConsoleTestingClearWindowSize()
{
    sizeOverridden = false;
}

void ConsoleTestingResetOutputState()
{
    cursorColumn = -1;
    cursorRow = -1;
    attribute = -1;
    cursorInfo = {25, TRUE};
}
