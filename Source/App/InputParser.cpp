#include "InputParser.hpp"

#include "conio.h"

int InputParser::HasInput() { return _kbhit(); }

int InputParser::GetChar() { return _getch(); }

KeyCommand CommandForKey(char key, bool menuOpen) {
    // Compared as signed char: bytes 128 to 255 are negative and match nothing.
    switch (static_cast<signed char>(key)) {
    case 27: return menuOpen ? KeyCommand::MenuBack : KeyCommand::MenuOpen;
    case 13: return menuOpen ? KeyCommand::MenuSelect : KeyCommand::None;
    case 32: return menuOpen ? KeyCommand::MenuSelect : KeyCommand::TogglePaused;
    case 'a': return menuOpen ? KeyCommand::MenuLeftOrPrev : KeyCommand::None;
    case '4':
    // K, M, H and P are also the second bytes of the left, right, up and down arrows, so the typed
    // capitals act as arrows too.
    case 'K': return menuOpen ? KeyCommand::MenuLeftOrPrev : KeyCommand::JumpBack;
    case 'd': return menuOpen ? KeyCommand::MenuRightOrNext : KeyCommand::ToggleDebug;
    case '6':
    case 'M': return menuOpen ? KeyCommand::MenuRightOrNext : KeyCommand::JumpForward;
    case 'w':
    case 'H': return menuOpen ? KeyCommand::MenuPrev : KeyCommand::None;
    case 's':
    case 'P': return menuOpen ? KeyCommand::MenuNext : KeyCommand::None;
    // From here down the menu state is ignored: Tab or q changes the song even while a menu is
    // open.
    case 9:
    case '.':
    case '>':
    case ']':
    case 'e':
    case '}': return KeyCommand::NextSong;
    case 8:
    case ',':
    case '<':
    case '[':
    case 'q':
    case '{': return KeyCommand::PreviousSong;
    case '-':
    case 'Q': return KeyCommand::VolumeDown;
    case '+':
    case '=':
    case 'I': return KeyCommand::VolumeUp;
    case 'p': return KeyCommand::TogglePaused;
    case 'i':
    case 'u':
    case 'U': return KeyCommand::ToggleInfo;
    case '0':
    case 'v':
    case 'V': return KeyCommand::NextVisualizer;
    default: return KeyCommand::None;
    }
}

namespace {

// 'it'\''s a.mp3' -> it's a.mp3, the shell quoting a terminal types for a dropped file.
bool UnquoteSingle(const std::string& text, std::string& path) {
    std::string s = text;
    if (s.size() >= 3 && s.back() == ' ') s.pop_back();
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
    std::string out;
    const std::string escapedQuote = "'\\''";
    for (std::size_t i = 1; i + 1 < s.size();) {
        // The escape must end before the closing quote. In 'a'\'' it starts at index 2 and would
        // end at 6, the full size, so the text is refused.
        if (s.compare(i, escapedQuote.size(), escapedQuote) == 0 && i + escapedQuote.size() < s.size()) {
            out += '\'';
            i += escapedQuote.size();
        } else if (s[i] == '\'') {
            return false;  // a bare quote inside: not one quoted word
        } else {
            out += s[i++];
        }
    }
    path = out;
    return true;
}

// Takes off one line end (LF, CR or CR LF); a second one, or a trailing space, is part of the name.
std::string WithoutLineEnd(const std::string& text) {
    std::size_t size = text.size();
    if (size > 0 && text[size - 1] == '\n') --size;
    if (size > 0 && text[size - 1] == '\r') --size;
    return text.substr(0, size);
}

}  // namespace

std::string PathFromText(const std::string& whole) {
    // A path copied as a whole line brings its line end along.
    const std::string text = WithoutLineEnd(whole);
    if (text.empty()) return text;
    const std::size_t size = text.size();
    if (text.front() == '"' && text.back() == '"') return size >= 2 ? text.substr(1, size - 2) : "";
    if (text.front() == '\\' && text.back() == '"') return size >= 4 ? text.substr(2, size - 4) : text.substr(2);
    std::string path;
    if (UnquoteSingle(text, path)) return path;
    return text;
}
