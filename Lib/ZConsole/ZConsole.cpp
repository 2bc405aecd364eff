#include "ZConsole.hpp"

#include "Windows.h"
// Past the platform's interface: the C runtime's _putc_nolock, system and signal, as this
// platform offers them for a console.
#include "console_runtime.h"
// Past the platform's interface: the signal path leaves a line below the picture without
// the output stream's lock, which a terminal that takes nothing may hold for ever.
#include "terminal_state.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace ZConsole
{
    namespace
    {
        const Cell kWhiteBlank(' ', Color::White);

        HANDLE Output()
        {
            return GetStdHandle(STD_OUTPUT_HANDLE);
        }

        // A console that cannot be queried (standard output not a terminal)
        // gets a 1 x 1 canvas rather than -1 taken as unsigned.
        unsigned StartupWidth()
        {
            const int columns = GetConsoleWidth();
            return columns >= 1 ? static_cast<unsigned>(columns - 1) : 1u;
        }

        unsigned StartupHeight()
        {
            const int rows = GetConsoleHeight();
            return rows >= 1 ? static_cast<unsigned>(rows) : 1u;
        }
    }

    Canvas::Canvas(unsigned width, unsigned height) : width(width), height(height), cells(width, height, kWhiteBlank)
    {}

    Canvas& Canvas::operator=(const Canvas& other)
    {
        width = other.width;
        height = other.height;
        cells = other.cells;
        return *this;
    }

    bool Canvas::WriteChar(char glyph, float x, float y, Color color)
    {
        if (x > static_cast<float>(width) || y > static_cast<float>(height))
            return false;
        cells.SetCursor(static_cast<int>(x), static_cast<int>(y));
        cells.Set(Cell(glyph, color));
        return true;
    }

    bool Canvas::WriteString(const char* text, unsigned length, float x, float y, Color color)
    {
        cells.SetCursor(static_cast<int>(x), static_cast<int>(y));
        for (unsigned i = 0; i < length; ++i)
        {
            cells.Set(Cell(text[i], color));
            cells.Advance();
        }
        return true;
    }

    // Built in this order during static initialisation; leaked on purpose (see header).
    Canvas& currentCanvas = *new Canvas(StartupWidth(), StartupHeight());
    Canvas& previousCanvas = *new Canvas(StartupWidth(), StartupHeight());
    unsigned canvasWidth = StartupWidth();
    unsigned canvasHeight = StartupHeight();
    Grid<char>& drawnMask = *new Grid<char>(StartupWidth(), StartupHeight());
    std::atomic<bool> drawingEnabled{true};
    bool signalHandlersInstalled = false;

    void ReInit(unsigned width, unsigned height)
    {
        std::cout.flush();
        if (width == 0)
            width = 1;
        if (height == 0)
            height = 1;
        canvasWidth = width;
        canvasHeight = height;
        currentCanvas = Canvas(width, height);
        previousCanvas = Canvas(width, height);
        drawnMask = Grid<char>(width, height);
    }

    void DrawChar(char glyph, float x, float y, Color color)
    {
        if (!(x < static_cast<float>(canvasWidth) && y < static_cast<float>(canvasHeight) && x > 0 && y > 0))
            return;
        drawnMask.SetCursor(static_cast<int>(x), static_cast<int>(y));
        drawnMask.Set(1);
        currentCanvas.WriteChar(glyph, x, y, color);
    }

    void DrawChar(char glyph, int x, int y, Color color)
    {
        DrawChar(glyph, static_cast<float>(x), static_cast<float>(y), color);
    }

    void DrawString(const char* text, float x, float y, Color color)
    {
        const std::size_t length = std::strlen(text);
        if (length == 0)
            return;
        // Written as a negation so that a NaN position is refused too.
        if (!(x <= static_cast<float>(canvasWidth) && y <= static_cast<float>(canvasHeight) && x >= 0 && y >= 0))
            return;
        const std::size_t start = static_cast<std::size_t>(static_cast<unsigned>(x)) +
                                  static_cast<std::size_t>(static_cast<unsigned>(y)) * canvasWidth;
        // Never clipped, and never onto the last cell.
        if (start + length + 1 > static_cast<std::size_t>(canvasWidth) * canvasHeight)
            return;
        drawnMask.SetCursorIndex(static_cast<int>(start));
        std::memset(drawnMask.Current(), 1, length);
        currentCanvas.WriteString(text, static_cast<unsigned>(length), x, y, color);
    }

    void DrawString(const char* text, int x, int y, Color color)
    {
        DrawString(text, static_cast<float>(x), static_cast<float>(y), color);
    }

    unsigned GetCanvasWidth()
    {
        return canvasWidth;
    }

    unsigned GetCanvasHeight()
    {
        return canvasHeight;
    }

    bool Draw()
    {
        if (!drawingEnabled)
            return false;
        if (!signalHandlersInstalled)
        {
            InstallSignalHandlers();
            signalHandlersInstalled = true;
        }
        EraseStale();
        DrawCanvas(currentCanvas);
        std::memcpy(static_cast<void*>(previousCanvas.cells.Data()), currentCanvas.cells.Data(),
                    sizeof(Cell) * static_cast<std::size_t>(canvasWidth) * canvasHeight);
        currentCanvas.Clear();
        SetTextColor(Color::White);
        // The stream is fully buffered: the frame leaves in one write.
        FlushFileBuffers(Output());
        return true;
    }

    void EraseStale()
    {
        const unsigned n = canvasWidth * canvasHeight;
        Cell* current = currentCanvas.cells.Data();
        Cell* previous = previousCanvas.cells.Data();
        char* mask = drawnMask.Data();
        for (unsigned i = 0; i < n; ++i)
        {
            if (mask[i] == 0 && current[i] != previous[i])
            {
                SetCursorPosition(static_cast<short>(i % canvasWidth + 1), static_cast<short>(i / canvasWidth + 1));
                PutChar(' ', stdout);
            }
        }
        drawnMask.Clear();
    }

    bool DrawCanvas(Canvas& canvas)
    {
        const unsigned n = canvasWidth * canvasHeight;
        Cell* cells = canvas.cells.Data();
        Cell* previous = previousCanvas.cells.Data();
        for (unsigned i = 0; i < n; ++i)
        {
            const Cell& cell = cells[i];
            if (cell.glyph != 0 && cell != previous[i])
            {
                SetCursorPosition(static_cast<short>(i % canvasWidth + 1), static_cast<short>(i / canvasWidth + 1));
                ApplyColor(cell.color);
                PutChar(cell.glyph, stdout);
            }
        }
        return true;
    }

    int GetConsoleWidth()
    {
        CONSOLE_SCREEN_BUFFER_INFO csbi;
        if (!GetConsoleScreenBufferInfo(Output(), &csbi))
            return -1;
        return csbi.srWindow.Right - csbi.srWindow.Left + 1;
    }

    int GetConsoleHeight()
    {
        CONSOLE_SCREEN_BUFFER_INFO csbi;
        if (!GetConsoleScreenBufferInfo(Output(), &csbi))
            return -1;
        return csbi.srWindow.Bottom - csbi.srWindow.Top + 1;
    }

    void SetCursorPosition(short column, short row)
    {
        COORD coord;
        coord.X = static_cast<SHORT>(column - 1);
        coord.Y = static_cast<SHORT>(row - 1);
        SetConsoleCursorPosition(Output(), coord);
    }

    void SetTextColor(Color color)
    {
        SetConsoleTextAttribute(Output(), static_cast<WORD>(color));
    }

    void ApplyColor(const Color& color)
    {
        if (color != Color::None)
            SetTextColor(color);
    }

    int PutChar(int character, std::FILE* stream)
    {
        return _putc_nolock(character, stream);
    }

    void HideCursor()
    {
        CONSOLE_CURSOR_INFO structCursorInfo;
        GetConsoleCursorInfo(Output(), &structCursorInfo);
        structCursorInfo.bVisible = FALSE;
        SetConsoleCursorInfo(Output(), &structCursorInfo);
    }

    void ShowCursor()
    {
        CONSOLE_CURSOR_INFO structCursorInfo;
        GetConsoleCursorInfo(Output(), &structCursorInfo);
        structCursorInfo.bVisible = TRUE;
        SetConsoleCursorInfo(Output(), &structCursorInfo);
    }

    void SetCursorVisible(bool visible)
    {
        if (visible)
            ShowCursor();
        else
            HideCursor();
    }

    void ScreenClear()
    {
        ConsoleClear();
    }

    void ConsoleClear()
    {
        SystemClearScreen();
    }

    void SystemClearScreen()
    {
        if (GetConsoleHeight() == 0)
            return;
        if (GetConsoleWidth() == 0)
            return;
        ConsoleSystem("cls");
    }

    void InstallSignalHandlers()
    {
        ConsoleSignal(SIGTERM, OnSignal);
        ConsoleSignal(SIGINT, OnSignal);
    }

    void OnSignal(int signal)
    {
        DisableDrawing();
        // Lets a frame that is being written finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The cursor to the last row and a line end, around the stream: a frame the terminal
        // does not take holds the stream's lock for ever. Each frame ends in white already.
        EndPictureLine();
        // The main thread is still running: exit's static destructors would pull its state
        // (texts, menus, streams) from under it. quick_exit ends the process without them.
        std::quick_exit(signal);
    }

    void DisableDrawing()
    {
        drawingEnabled = false;
    }
}
