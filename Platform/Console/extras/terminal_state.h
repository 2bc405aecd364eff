#pragma once

// Puts the terminal back as it was found: the original termios mode of
// standard input (while in the foreground), the cursor at the start of a line
// below the picture, the cursor shown, attributes reset. Idempotent and
// async-signal-safe, and never waits long on a terminal that takes nothing;
// the layer calls it on exit, on the signals that end the process and from
// its terminate handler.
void RestoreTerminal();

// Leaves the cursor at the start of a line below the picture: the window's
// last row, then a line end (only the line end when standard output is no
// terminal). Once: later calls, RestoreTerminal's too, add no line.
// Async-signal-safe; it does not wait for the output stream.
void EndPictureLine();
