// Draws frames in a loop until Ctrl+C: fixed text and glyphs at known cells,
// a frame counter, and the bytes of the last key read. With the argument
// "throw" it ends by an uncaught exception after a few frames; with
// "nodraw" it reads keys but never writes a frame.
#include "ZConsole.hpp"
#include "conio.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

using namespace ZConsole;

int main(int argc, char** argv)
{
    const bool throwLater = argc > 1 && std::strcmp(argv[1], "throw") == 0;
    const bool noDraw = argc > 1 && std::strcmp(argv[1], "nodraw") == 0;
    ZConsole::SetCursorVisible(false);
    ZConsole::ScreenClear();
    std::string lastKeys = "none";
    for (unsigned frame = 0;; ++frame)
    {
        if (_kbhit())
        {
            lastKeys.clear();
            while (_kbhit())
            {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", _getch());
                lastKeys += hex;
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "size %ux%u frame %u", GetCanvasWidth(), GetCanvasHeight(), frame);
        DrawString(line, 2, 1, Color::White);
        DrawString("glyphs:", 2, 3, Color::Gray);
        DrawString("\xDB\xB0\xC9\xCD\xBB\x01\x1B\x07\x0A\xFA\xE0", 10, 3, Color::Cyan);
        DrawString(("keys: " + lastKeys).c_str(), 2, 5, Color::Yellow);
        // Columns 1 and the last canvas column of the last row but one.
        DrawChar('L', 1, static_cast<int>(GetCanvasHeight()) - 2, Color::Red);
        DrawChar('R', static_cast<int>(GetCanvasWidth()) - 1, static_cast<int>(GetCanvasHeight()) - 2, Color::Red);
        if (!noDraw)
            Draw();
        if (throwLater && frame == 10)
            throw std::runtime_error("demo ends by an exception");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
