/*
 * Turns what the frame loop reads into actions: a lone byte reaches HandleKey, a longer text or a
 * path from another start HandleString. CommandForKey chooses by key and menuOpen, so menuOpen is
 * read back from the menu stack after each open, back or select.
 */
#include "AudioFile.hpp"
#include "DJ.hpp"
#include "Lounge.hpp"
#include "UIText.hpp"

void Lounge::HandleKey(char key) {
    // Caught in main, which prints the text and exits with a failure status.
    if (!dj) throw std::string(TextNoActiveDJ);
    switch (CommandForKey(key, menuOpen)) {
    case KeyCommand::None: break;
    case KeyCommand::MenuOpen:
        menus.Open("menuDefualt");
        menuOpen = menus.IsOpen();
        infoBoxVisible = false;
        break;
    case KeyCommand::MenuBack:
        menus.Back();
        menuOpen = menus.IsOpen();
        infoBoxVisible = false;
        break;
    case KeyCommand::MenuSelect:
        // The item's command runs on this object and may itself show an info box, so
        // infoBoxVisible stays untouched here.
        menus.Select();
        menuOpen = menus.IsOpen();
        break;
    case KeyCommand::MenuLeftOrPrev:
        if (!MenuLeft()) menus.Prev();
        break;
    case KeyCommand::MenuRightOrNext:
        if (!MenuRight()) menus.Next();
        break;
    case KeyCommand::MenuPrev: menus.Prev(); break;
    case KeyCommand::MenuNext: menus.Next(); break;
    case KeyCommand::ToggleDebug: showDebugInfo = !showDebugInfo; break;
    case KeyCommand::TogglePaused: dj->TogglePaused(); break;
    case KeyCommand::JumpBack: dj->JumpBack(); break;
    case KeyCommand::JumpForward: dj->JumpForward(); break;
    case KeyCommand::NextSong: dj->NextSong(); break;
    case KeyCommand::PreviousSong: dj->PreviousSong(); break;
    case KeyCommand::VolumeDown: dj->VolumeDown(); break;
    case KeyCommand::VolumeUp: dj->VolumeUp(); break;
    case KeyCommand::ToggleInfo: dj->ToggleInfo(); break;
    case KeyCommand::NextVisualizer: dj->NextVisualizer(); break;
    }
}

// The first byte is compared as unsigned: where char is signed, 0xE0 reads as -32 and would never
// equal 224.
void Lounge::HandleString(std::string text) {
    const std::string path = PathFromText(text);
    // An arrow or another key of the cursor block: its second byte acts as a key.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xE0) HandleKey(text.size() > 1 ? text[1] : 0);
    // The text still goes to the DJ, which drops it when it names no file that opens.
    OfferSongFile(path);
}
