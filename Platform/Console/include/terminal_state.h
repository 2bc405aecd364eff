#pragma once

// Puts the terminal back as it was found: the original termios mode of
// standard input, the cursor shown, attributes reset. Idempotent and
// async-signal-safe; the layer calls it on exit, on fatal signals and from
// its terminate handler.
void RestoreTerminal();
