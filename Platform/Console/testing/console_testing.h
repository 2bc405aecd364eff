#pragma once
// Test hooks of the console layer.

// What GetConsoleScreenBufferInfo reports from now on; -1 for either makes
// the query fail, as when standard output is not a terminal.
void ConsoleTestingSetWindowSize(int columns, int rows);
// Back to the terminal's real size.
void ConsoleTestingClearWindowSize();
// Forgets the cursor position and attribute last sent, as at start-up.
void ConsoleTestingResetOutputState();
// Gives standard input back the mode saved when key reading began and forgets it, with every
// key not yet taken: the next keyboard call looks at standard input anew, as at start-up.
void ConsoleTestingResetKeyboard();
