#pragma once
#include <string>

// Reads every byte the console has waiting, once per frame: one byte is a key, two or more a text
// (a dropped or pasted path arrives this way).
class InputParser {
public:
    int HasInput();
    int GetChar();

    template <typename Owner>
    void Update(Owner* owner, void (Owner::*keyHandler)(char), void (Owner::*textHandler)(std::string)) {
        while (HasInput()) {
            int c = GetChar();
            if (c != ignore) buffer += static_cast<char>(c);
        }
        if (buffer.empty()) return;
        if (buffer.size() == 1)
            (owner->*keyHandler)(buffer[0]);
        else
            (owner->*textHandler)(buffer);
        buffer.clear();
    }

private:
    int ignore = 0;  // function keys lead with NUL; dropping it lets their second byte act alone
    std::string buffer;
};

// What one key does; the key table lives in one place so the dispatch and its tests agree.
enum class KeyCommand {
    None,
    MenuOpen,
    MenuBack,
    MenuSelect,
    MenuLeftOrPrev,
    MenuRightOrNext,
    MenuPrev,
    MenuNext,
    ToggleDebug,
    TogglePaused,
    JumpBack,
    JumpForward,
    NextSong,
    PreviousSong,
    VolumeDown,
    VolumeUp,
    ToggleInfo,
    NextVisualizer,
};

KeyCommand CommandForKey(char key, bool menuOpen);

// The path a dropped or pasted text names: one trailing line end comes off (a path copied as a
// whole line), then surrounding double quotes (or the \"...\" form), or the single-quoted form that
// Linux terminals produce on a drop.
std::string PathFromText(const std::string& text);
