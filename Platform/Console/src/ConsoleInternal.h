#pragma once
// Shared between the parts of the console layer.

#include <cstddef>

#include <sys/types.h>

// Sets up the layer once: the large stdout buffer, the signal thread and the
// restore paths. Safe to call from every entry point.
void ConsoleLayerInit();

// Switches standard input to key reading (saving the original mode first).
void EnterKeyboardMode();
// Puts the saved mode back and forgets it, so the next entry saves anew.
void LeaveKeyboardMode();

// After a stop and continue, or when the terminal comes back to a job that
// kept running: what the terminal was last told is unknown, and a hidden
// cursor is hidden again. Async-signal-safe.
void ConsoleOutputResumed();

// Writes to standard output without waiting on the stream, and gives up on a
// terminal that takes nothing for a short while. Async-signal-safe.
void WriteWithinBound(const char* bytes, std::size_t length);

// The screen was cleared for a picture: the way out leaves a line below it.
void ConsolePictureShown();

// Whether the terminal's keys and mode are ours: not while the job runs in
// the background or a stop hands the terminal back, nor once the way out has
// begun. Found ours again, it puts key mode back. Async-signal-safe.
bool ConsoleInForeground();

// Reads what standard input holds, without waiting. In the background the
// kernel judges the read: it stops the job (SIGTTIN), or where it cannot, it
// fails the read; then `away` is set, and the terminal is not ours until
// ConsoleInForeground finds it so.
ssize_t ReadTerminalInput(char* buffer, std::size_t size, bool& away);
