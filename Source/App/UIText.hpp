#pragma once
// Fixed texts of the screens, the info boxes and the debug line, and the errors the shell and the
// DJ throw; menu labels stay with the menus, a second start's messages with the hand-off.
#include <string>

const std::string TextWaitingForSongs = "Waiting for songs";
// Middle dots of code page 437 between blanks.
const std::string TextLoadingDots = "\xFA \xFA \xFA";
const std::string TextDragInFile = "Drag in a music file or";
const std::string TextPressEscForMenu = "press ESC for the menu!";
const std::string TextFmodCredit = "Made with FMOD by Firelight Technologies Pty Ltd.";
const std::string TextNoMenuMessage = "Hmm, no message was set for this menu. You shouldn't see this!";
const std::string TextAbout =
    "Murmurgraph is a command-line program navigated exclusively by keyboard. If you want to play a song, "
    "you can drag it in to add it to the playlist, or select multiple and pass them as command line aguments!";
const std::string TextConfigHelp =
    "Not all configurations can be edited by the menu. Murmurgraph.conf is located next to the program "
    "executable, and can be opened with your default text editor via the menu 'EDIT' menu or by hand in the "
    "program folder.";
const std::string TextOpenFileHelp =
    "Opening files with a dialogue box is not currently supported, but you can drag and drop single files "
    "into Murmurgraph to add them to the current playlist!";
const std::string TextControlsHelp =
    "    + : Volume Up\n"
    "    - : Volume Down\n"
    "  > ] : Next Song\n"
    "  < [ : Previous Song\n"
    "  i u : Toggle Info\n"
    "    d : Toggle Debug*\n"
    "space : Toggle Paused*\n"
    " left : Jump Back*\n"
    "right : Jump Forward*\n"
    "\n"
    "(*navigates menu if open)";
const std::string TextNoActiveDJ = "You should have an active DJ to issue character commands";
const std::string TextInvalidVisualizerConfig = "Invalid/incorrect visualizer config provided!";
const std::string TextPerSecond = "per second";
const std::string TextDelay = "delay";
const std::string TextYield = "yield";
