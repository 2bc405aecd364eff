#pragma once
// Shared between the parts of the console layer.

// Sets up the layer once: the large stdout buffer, the signal thread and the
// restore paths. Safe to call from every entry point.
void ConsoleLayerInit();

// Switches standard input to key reading (saving the original mode first).
void EnterKeyboardMode();
// Puts the saved mode back and forgets it, so the next entry saves anew.
void LeaveKeyboardMode();

// After a stop and continue: what the terminal was last told is unknown, and
// a hidden cursor is hidden again. Async-signal-safe.
void ConsoleOutputResumed();
