#pragma once
// Keyboard polling without echo, over the terminal on standard input.
// Terminal key sequences arrive as the byte pairs the Windows console gives
// (0xE0 or 0 followed by the key's code). Standard input that is not a
// terminal reads as no key.

// Non-zero while a byte is waiting; never blocks.
int _kbhit();
// The next byte, without echo; waits for one when none is waiting.
int _getch();
