#pragma once
// The console calls the toolkit uses, over the terminal on standard output.
// Every console write goes into the one buffered stdout stream; within a
// frame the layer remembers the cursor position and attribute it last sent,
// skips sequences that would change nothing and takes the shortest move.

typedef void* HANDLE;
typedef unsigned long DWORD;
typedef unsigned short WORD;
typedef short SHORT;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define INVALID_HANDLE_VALUE ((HANDLE)(long)-1)

struct COORD
{
    SHORT X;
    SHORT Y;
};

struct SMALL_RECT
{
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO
{
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};

struct CONSOLE_CURSOR_INFO
{
    DWORD dwSize;
    BOOL bVisible;
};

// The standard output handle stands for the terminal on standard output.
HANDLE GetStdHandle(DWORD which);

// Window size from the terminal; FALSE when standard output is not one.
BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);

// 0-based position; FALSE for a negative one.
BOOL SetConsoleCursorPosition(HANDLE console, COORD position);

// Foreground colour 0-15 on the terminal's default background.
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);

BOOL GetConsoleCursorInfo(HANDLE console, CONSOLE_CURSOR_INFO* info);
BOOL SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* info);

// Sends what the stream holds in one write.
BOOL FlushFileBuffers(HANDLE file);
