#pragma once
// The C runtime's console services as the toolkit needs them here.

#include <cstdio>

// On the console (stdout) the byte is written as its code page 437 character
// in UTF-8, so no drawn byte reaches the terminal as a control code; any
// other stream gets the byte itself. Returns the byte, or EOF.
int _putc_nolock(int character, std::FILE* stream);

// Stands for system() on the console: "cls" clears the screen through the
// output stream. No shell is ever started; any other command returns -1.
int ConsoleSystem(const char* command);

// Stands for signal() as the Windows console has it: for SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGTSTP the handler runs on a thread of its own, not
// inside the interrupted thread. Returns the handler registered before (or SIG_DFL).
using ConsoleSignalHandler = void (*)(int);
ConsoleSignalHandler ConsoleSignal(int signal, ConsoleSignalHandler handler);
