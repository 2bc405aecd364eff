/*
 * Checks the steps that turn raw input into something the program can act on: command-line
 * arguments, single key bytes and pasted or dropped text, and also pins the sizes of the interface
 * texts. The tests share no state and need no console or audio. The larger ones walk a table of
 * inputs and expected results, and SCOPED_TRACE names the row that failed. What a recognised
 * command or path then does is not checked here, only how the input is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArgumentList.hpp"
#include "InputParser.hpp"
#include "UIText.hpp"

namespace {

TEST(ArgumentList, KeepsArgumentsAsGivenAndAnswersEmptyPastTheEnd) {
    char a0[] = "./build/murmurgraph", a1[] = "\"C:\\My Music\\a.mp3\"", a2[] = "rel/b.ogg";
    char* argv[] = {a0, a1, a2};
    ArgumentList args(3, argv);
    EXPECT_EQ(args.Get(0), "./build/murmurgraph");
    EXPECT_EQ(args.Get(1), "\"C:\\My Music\\a.mp3\"");  // no quote removal
    EXPECT_EQ(args.Get(2), "rel/b.ogg");
    EXPECT_EQ(args.Get(3), "");
    EXPECT_EQ(args.Get(5), "");
    EXPECT_EQ(args.GetAll(), (std::vector<std::string>{a0, a1, a2}));

    // A count of 0 comes with a null argv, so the constructor must not read through the pointer.
    ArgumentList none(0, nullptr);
    EXPECT_EQ(none.Get(0), "");
    EXPECT_TRUE(none.GetAll().empty());
}

// One key byte with the command it gives while the menu is closed and while it is open. The key is
// an int so that it can be compared with the 0 to 255 scan in the test.
struct KeyCase {
    int key;
    KeyCommand closed;
    KeyCommand open;
};

// Case matters in this table. The capitals H, P, K and M are also the second bytes of the up,
// down, left and right arrow codes, so 'P' moves down in an open menu while 'p' pauses.
TEST(KeyTable, EveryKeyActsAsTheTableSays) {
    using K = KeyCommand;
    const KeyCase cases[] = {
        {27, K::MenuOpen, K::MenuBack},
        {13, K::None, K::MenuSelect},
        {32, K::TogglePaused, K::MenuSelect},
        {'a', K::None, K::MenuLeftOrPrev},
        {'4', K::JumpBack, K::MenuLeftOrPrev},
        {'K', K::JumpBack, K::MenuLeftOrPrev},
        {'d', K::ToggleDebug, K::MenuRightOrNext},
        {'6', K::JumpForward, K::MenuRightOrNext},
        {'M', K::JumpForward, K::MenuRightOrNext},
        {'w', K::None, K::MenuPrev},
        {'H', K::None, K::MenuPrev},
        {'s', K::None, K::MenuNext},
        {'P', K::None, K::MenuNext},
        {9, K::NextSong, K::NextSong},
        {'.', K::NextSong, K::NextSong},
        {'>', K::NextSong, K::NextSong},
        {']', K::NextSong, K::NextSong},
        {'e', K::NextSong, K::NextSong},
        {'}', K::NextSong, K::NextSong},
        {8, K::PreviousSong, K::PreviousSong},
        {',', K::PreviousSong, K::PreviousSong},
        {'<', K::PreviousSong, K::PreviousSong},
        {'[', K::PreviousSong, K::PreviousSong},
        {'q', K::PreviousSong, K::PreviousSong},
        {'{', K::PreviousSong, K::PreviousSong},
        {'-', K::VolumeDown, K::VolumeDown},
        {'Q', K::VolumeDown, K::VolumeDown},
        {'+', K::VolumeUp, K::VolumeUp},
        {'=', K::VolumeUp, K::VolumeUp},
        {'I', K::VolumeUp, K::VolumeUp},
        {'p', K::TogglePaused, K::TogglePaused},
        {'i', K::ToggleInfo, K::ToggleInfo},
        {'u', K::ToggleInfo, K::ToggleInfo},
        {'U', K::ToggleInfo, K::ToggleInfo},
        {'0', K::NextVisualizer, K::NextVisualizer},
        {'v', K::NextVisualizer, K::NextVisualizer},
        {'V', K::NextVisualizer, K::NextVisualizer},
    };
    // Collects the bytes the table covers, so the second loop can test the rest: 37 rows leave 219
    // of the 256 values. A new key needs a row here, or that loop fails on it.
    std::vector<int> listed;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CommandForKey(static_cast<char>(c.key), false), c.closed);
        EXPECT_EQ(CommandForKey(static_cast<char>(c.key), true), c.open);
        listed.push_back(c.key);
    }
    // Every other byte does nothing: the capitals that are not arrows, digits, bytes above 127.
    for (int key = 0; key < 256; ++key) {
        if (std::find(listed.begin(), listed.end(), key) != listed.end()) continue;
        SCOPED_TRACE(key);
        // Where char is signed, values above 127 arrive negative, 200 as -56 for example. The
        // lookup has to cope with that and still answer None.
        EXPECT_EQ(CommandForKey(static_cast<char>(key), false), KeyCommand::None);
        EXPECT_EQ(CommandForKey(static_cast<char>(key), true), KeyCommand::None);
    }
}

// The rows fix the order of the steps: one line end comes off first, then one kind of quotes. Only
// one layer is removed, so a single-quoted word inside double quotes keeps its single quotes. In
// single quotes the shell's '\'' stands for one quote, which turns it'\''s into it's.
TEST(PathFromText, TakesOffTheQuotesOfADroppedPath) {
    const struct {
        std::string text;
        std::string path;
    } cases[] = {
        {"\"C:\\My Music\\a.mp3\"", "C:\\My Music\\a.mp3"},
        {"/music/plain.mp3", "/music/plain.mp3"},
        {"\\\"C:\\a b.mp3\\\"", "C:\\a b.mp3"},  // 14 bytes: \" path \"
        {"\"\"", ""},
        {"\"", ""},
        {"\\\"", ""},
        {"\\x\"", "\""},
        {"\"a", "\"a"},  // only one quote: unchanged
        // The form a Linux terminal types for a dropped file.
        {"'/home/me/My Music/a b.flac' ", "/home/me/My Music/a b.flac"},
        {"'/home/me/a.flac'", "/home/me/a.flac"},
        {"'/home/me/it'\\''s.flac' ", "/home/me/it's.flac"},
        {"''", ""},
        {"'a'b'", "'a'b'"},  // not one quoted word: unchanged
        {"'a", "'a"},
        {"\"'a'\"", "'a'"},  // the double-quote rule comes first
        {"\xE0H", "\xE0H"},
        // A path copied as a whole line: one line end comes off, then the quotes.
        {"/music/song.wav\n", "/music/song.wav"},
        {"/music/song.wav\r", "/music/song.wav"},
        {"/music/song.wav\r\n", "/music/song.wav"},
        {"/music/song.wav\n\n", "/music/song.wav\n"},
        {"/music/song.wav\n\r", "/music/song.wav\n"},  // LF CR is two line ends
        {"/music/song.wav\r\r\n", "/music/song.wav\r"},
        {"/music/song.wav \n", "/music/song.wav "},  // a trailing space stays part of the name
        {"/music/a\nb.wav", "/music/a\nb.wav"},
        {"\"C:\\My Music\\a.mp3\"\r\n", "C:\\My Music\\a.mp3"},
        {"'/home/me/a b.flac' \n", "/home/me/a b.flac"},
        {"'/home/me/a b.flac'\r", "/home/me/a b.flac"},
        {"\r\n", ""},
        {"d\r", "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PathFromText(c.text), c.path);
    }
}

TEST(UIText, TextsHaveTheirExactLengths) {
    const struct {
        // A reference, so the rows look at the program's own strings and not at copies.
        const std::string& text;
        std::size_t bytes;
    } cases[] = {
        {TextWaitingForSongs, 17}, {TextLoadingDots, 5},    {TextDragInFile, 23}, {TextPressEscForMenu, 23},
        {TextFmodCredit, 49},      {TextNoMenuMessage, 62}, {TextAbout, 205},     {TextConfigHelp, 216},
        {TextOpenFileHelp, 154},   {TextControlsHelp, 210}, {TextNoActiveDJ, 56}, {TextInvalidVisualizerConfig, 45},
        {TextPerSecond, 10},       {TextDelay, 5},          {TextYield, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text.size(), c.bytes);
        // A stray backslash, quote, tab or carriage return would point to an escape that went
        // wrong in the literal.
        EXPECT_EQ(c.text.find_first_of("\t\r\\\""), std::string::npos);
    }
    // Three single bytes 0xFA with two spaces between them make the 5 bytes counted above; encoded
    // as UTF-8 the dots would take two bytes each.
    EXPECT_EQ(TextLoadingDots, std::string("\xFA\x20\xFA\x20\xFA"));
    EXPECT_EQ(std::count(TextControlsHelp.begin(), TextControlsHelp.end(), '\n'), 10);
    EXPECT_NE(TextControlsHelp.find("\n\n(*navigates menu if open)"), std::string::npos);
    // The text after the last newline is 25 bytes long, so the help does not end in a newline.
    // With 10 newlines it has 11 lines.
    EXPECT_EQ(TextControlsHelp.substr(TextControlsHelp.rfind('\n') + 1).size(), 25u);
}

}  // namespace
