#pragma once
// Console drawing: a canvas of character cells, drawn into during a frame and
// written to the console as the difference to the previous frame.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Colour escapes kept for callers that write to a terminal themselves.
const std::string AnsiClearScreen = "\033[2J";
const std::string AnsiBlack = "\033[22;30m";
const std::string AnsiRed = "\033[22;31m";
const std::string AnsiGreen = "\033[22;32m";
const std::string AnsiBrown = "\033[22;33m";
const std::string AnsiBlue = "\033[22;34m";
const std::string AnsiMagenta = "\033[22;35m";
const std::string AnsiCyan = "\033[22;36m";
const std::string AnsiGray = "\033[22;37m";
const std::string AnsiDarkGray = "\033[01;30m";
const std::string AnsiLightRed = "\033[01;31m";
const std::string AnsiLightGreen = "\033[01;32m";
const std::string AnsiYellow = "\033[01;33m";
const std::string AnsiLightBlue = "\033[01;34m";
const std::string AnsiLightMagenta = "\033[01;35m";
const std::string AnsiLightCyan = "\033[01;36m";
const std::string AnsiWhite = "\033[01;37m";

namespace ZConsole
{
    // Windows console text attributes on black; None keeps the attribute in force.
    enum class Color : std::int32_t
    {
        Black = 0,
        DarkBlue = 1,
        DarkGreen = 2,
        DarkCyan = 3,
        DarkRed = 4,
        DarkMagenta = 5,
        DarkYellow = 6,
        Gray = 7,
        DarkGray = 8,
        Blue = 9,
        Green = 10,
        Cyan = 11,
        Red = 12,
        Magenta = 13,
        Yellow = 14,
        White = 15,
        None = 16,
    };

    struct Cell
    {
        char glyph;  // code page 437 byte; 0 = nothing drawn
        Color color;

        Cell() : glyph(0), color(Color::None) {}
        Cell(char glyph, Color color) : glyph(glyph), color(color) {}

        bool operator==(const Cell& other) const { return color == other.color && glyph == other.glyph; }
        bool operator!=(const Cell& other) const { return !(*this == other); }
    };

    // Fixed-size row-major array with a store cursor. Nothing checks bounds:
    // callers keep every index below width * height.
    template <typename T>
    class Grid
    {
    public:
        int cursor;
        unsigned width;
        unsigned height;
        T* data;

        Grid(unsigned width, unsigned height, const T& fill)
            : cursor(0), width(width), height(height), data(new T[Count(width, height)])
        {
            const unsigned n = Size();
            for (unsigned i = 0; i < n; ++i)
            {
                Set(fill);
                Advance();
            }
            cursor = 0;
        }

        Grid(unsigned width, unsigned height)
            : cursor(0), width(width), height(height), data(new T[Count(width, height)])
        {
            Clear();
        }

        Grid(const Grid& other)
            : cursor(other.cursor), width(other.width), height(other.height),
              data(new T[Count(other.width, other.height)])
        {
            std::memcpy(static_cast<void*>(data), other.data, sizeof(T) * Size());
        }

        Grid& operator=(const Grid& other)
        {
            if (this == &other)
                return *this;
            delete[] data;
            data = new T[Count(other.width, other.height)];
            width = other.width;
            height = other.height;
            cursor = other.cursor;
            std::memcpy(static_cast<void*>(data), other.data, sizeof(T) * Size());
            return *this;
        }

        ~Grid()
        {
            cursor = 0;
            delete[] data;
            data = nullptr;
        }

        T* Current() { return data + cursor; }
        T* Data() { return data; }
        int GetCursor() const { return cursor; }
        void SetCursor(int x, int y) { cursor = x + y * static_cast<int>(width); }
        void SetCursorIndex(int index) { cursor = index; }
        void Advance() { ++cursor; }
        unsigned Size() const { return width * height; }
        T* At(int index) { return data + index; }
        void Set(const T& value) { data[cursor] = value; }
        void Clear() { std::memset(static_cast<void*>(data), 0, sizeof(T) * Size()); }

    private:
        static std::size_t Count(unsigned width, unsigned height) { return static_cast<std::size_t>(width) * height; }
    };

    class Canvas
    {
    public:
        unsigned width;
        unsigned height;
        Grid<Cell> cells;

        Canvas(unsigned width, unsigned height);
        Canvas& operator=(const Canvas& other);

        Grid<Cell>& GetCells() { return cells; }
        void Clear() { cells.Clear(); }
        // Accepts x up to the width and y up to the height; DrawChar keeps the strict bounds.
        bool WriteChar(char glyph, float x, float y, Color color);
        // No bounds test: DrawString has made them.
        bool WriteString(const char* text, unsigned length, float x, float y, Color color);
    };

    // Process-wide drawing state. It is never freed, so a Ctrl+C that ends
    // the process while the main thread draws cannot pull it away.
    extern unsigned canvasWidth;
    extern unsigned canvasHeight;
    extern Canvas& currentCanvas;
    extern Canvas& previousCanvas;
    extern Grid<char>& drawnMask;
    // Cleared by the Ctrl+C handler on its own thread.
    extern std::atomic<bool> drawingEnabled;
    extern bool signalHandlersInstalled;

    // Rebuilds the state at a new size (0 becomes 1); the console is not touched.
    void ReInit(unsigned width, unsigned height);

    void DrawChar(char glyph, float x, float y, Color color);
    void DrawChar(char glyph, int x, int y, Color color);
    // Drawn whole or not at all; wraps at the right edge.
    void DrawString(const char* text, float x, float y, Color color);
    void DrawString(const char* text, int x, int y, Color color);
    unsigned GetCanvasWidth();
    unsigned GetCanvasHeight();

    // Writes the cells that changed since the last frame; false once drawing is off.
    bool Draw();
    void EraseStale();
    bool DrawCanvas(Canvas& canvas);

    // -1 when the console cannot be queried.
    int GetConsoleWidth();
    int GetConsoleHeight();
    // 1-based: (1, 1) is the top-left cell.
    void SetCursorPosition(short column, short row);
    void SetTextColor(Color color);
    void ApplyColor(const Color& color);
    int PutChar(int character, std::FILE* stream);
    void HideCursor();
    void ShowCursor();
    void SetCursorVisible(bool visible);
    void ScreenClear();
    void ConsoleClear();
    void SystemClearScreen();
    void InstallSignalHandlers();
    [[noreturn]] void OnSignal(int signal);
    void DisableDrawing();
}
