/*
 * Drives a whole Lounge with key bytes and text and checks what follows in the menus, the playlist
 * and the drawn canvas. Each test gets a fresh lounge with a real DJ on the nrt output. Input goes
 * in through HandleKey or HandleString, which pass it on to the menus, the DJ or the list of
 * pending songs. Results are read from the lounge's opened fields, from containers looked up by
 * name, from the canvas cells and from the DJ's current song. The steps within a test build on
 * each other: menu depth and selected entries carry over from one key to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "AudioFixtures.hpp"
#include "fmod_testing.h"
#include "CanvasProbe.hpp"
#include "DJ.hpp"
#include "LoungeProbe.hpp"
#include "PrivateRuntimeDir.hpp"
#include "SharedMemory.hpp"
#include "UIText.hpp"

namespace Murmurgraph {
// The DJ's own record of what plays, which only the tests may read.
class DJInspector {
public:
    // Keeps only a reference, so the inspector must not outlive the DJ.
    explicit DJInspector(DJ& dj) : dj(dj) {}
    // Reads the pointer anew on each call, so one inspector made early in a test follows every
    // change of song.
    AudioFile* current() { return dj.current; }

private:
    DJ& dj;
};
}  // namespace Murmurgraph

namespace {

using probe::At;
using probe::Row;
using ZConsole::Color;

// The hand-off block a test makes lies in a folder of the test's own.
class WithDJ : public PrivateRuntimeDir {
protected:
    // Runs once before the first test, so the output is chosen before any DJ exists.
    static void SetUpTestSuite() { FMODTesting::SetOutput("nrt"); }
    void SetUp() override {
        // The base class goes first, since it provides the private folder. The lounge member is
        // already constructed by then, which works because the probe's constructor leaves the
        // hand-off blocks out.
        PrivateRuntimeDir::SetUp();
        // The size matters to the tests: the expected position of the visualizer list and the
        // width of an empty row both assume 119 columns.
        probe::FreshCanvas(119, 30);
        lounge.SetDJ(new Murmurgraph::DJ(Config()));
        lounge.BuildMenus();
    }
    // Sends each character as a key press of its own. A two-byte arrow code has to go through
    // HandleString instead, which sees both bytes together.
    void Keys(const std::string& keys) {
        for (char key : keys) lounge.HandleKey(key);
    }
    std::string AddedSong() {
        // Static, so the tone is made on the first call and later calls in the same process get
        // the same path.
        static const std::string path = fixtures::MakeSine("lounge-song.wav", 440.0, 2.0);
        return path;
    }

    LoungeProbe lounge;
};

TEST_F(WithDJ, MenuTreeHasEveryContainerAndEntryInOrder) {
    const struct {
        const char* container;
        int orientation, x, y;
    } containers[] = {
        {"menuDefualt", 0, 0, 0}, {"menuFile", 1, 2, 1},        {"menuEdit", 1, 9, 1},
        {"menuHelp", 1, 16, 1},   {"menuHelpInfoBox", 0, 0, 0}, {"menuVisualizerSelection", 1, 0, 0},
    };
    for (const auto& c : containers) {
        SCOPED_TRACE(c.container);
        Container* found = Container::Find(c.container);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetOrientation(), c.orientation);
        EXPECT_EQ(found->GetXOffset(), c.x);
        EXPECT_EQ(found->GetYOffset(), c.y);
    }

    const MenuCallback none = nullptr;
    // The rows describe how an entry acts. Kind 0 uses the plain callback, which is null for
    // entries that only open a container; kind 1 passes argument to the int callback. target names
    // the container to open, "back" closes a level and an empty one opens nothing. "Open" thus
    // shows box 4 and opens "menuHelpInfoBox" over it.
    const struct {
        const char* container;
        const char* label;
        const char* target;
        int kind;
        MenuCallback callback;
        int argument;  // kind 1: ShowInfoBox or SelectVisualizer with this
    } entries[] = {
        {"menuDefualt", " File  ", "menuFile", 0, none, 0},
        {"menuDefualt", " Edit  ", "menuEdit", 0, none, 0},
        {"menuDefualt", " Help  ", "menuHelp", 0, none, 0},
        {"menuFile", "Open", "menuHelpInfoBox", 1, none, 4},
        {"menuFile", "Hide", "", 0, &Lounge::HideMenus, 0},
        {"menuFile", "Quit", "", 0, &Lounge::Quit, 0},
        {"menuEdit", "Edit Config", "", 1, none, 5},
        {"menuEdit", "Reset Config", "", 0, &Lounge::ResetConfig, 0},
        {"menuEdit", "Set Visualizer", "menuVisualizerSelection", 1, none, 6},
        {"menuEdit", "Next Visualizer", "", 0, &Lounge::NextVisualizer, 0},
        {"menuEdit", "Prev Visualizer", "", 0, &Lounge::PrevVisualizer, 0},
        {"menuEdit", "Force Clearscreen", "", 0, &Lounge::ForceClearScreen, 0},
        {"menuHelp", "About", "menuHelpInfoBox", 1, none, 1},
        {"menuHelp", "Keyboard Commands", "menuHelpInfoBox", 1, none, 2},
        {"menuHelp", "Config Info", "menuHelpInfoBox", 1, none, 3},
        {"menuHelpInfoBox", "[ Ok ]", "back", 0, &Lounge::CloseInfoBox, 0},
        {"menuVisualizerSelection", "spectrum", "", 1, none, 0},
        {"menuVisualizerSelection", "waveform", "", 1, none, 1},
        {"menuVisualizerSelection", "waveform lite", "", 1, none, 2},
        {"menuVisualizerSelection", "particle", "", 1, none, 3},
    };
    // Counts the rows seen so far for each container, which is also the index of the item the next
    // row describes. Rows of one container must therefore stand in menu order.
    std::map<std::string, std::size_t> next;
    for (const auto& e : entries) {
        SCOPED_TRACE(std::string(e.container) + " / " + e.label);
        auto& items = Container::Find(e.container)->GetItems();
        std::size_t index = next[e.container]++;
        // Stops the test before a missing item is read past the end of the list.
        ASSERT_LT(index, items.size());
        const Selectable& item = items[index];
        EXPECT_EQ(item.label, e.label);
        EXPECT_EQ(item.target, e.target);
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.owner, &lounge);
        if (e.kind == 0) {
            EXPECT_EQ(item.callback, e.callback);
        } else {
            // The container decides which handler is expected: entries of the visualizer list
            // select by index, the other kind 1 entries show a box.
            const MenuIntCallback expected = std::string(e.container) == "menuVisualizerSelection"
                                                 ? &Lounge::SelectVisualizer
                                                 : &Lounge::ShowInfoBox;
            EXPECT_EQ(item.intCallback, expected);
            EXPECT_EQ(item.argument, e.argument);
        }
    }
    // By now the counters hold the rows per container, 3 for "menuFile" and 6 for "menuEdit", so
    // an entry that the table does not list fails here.
    for (const auto& counted : next) EXPECT_EQ(Container::Find(counted.first)->GetItems().size(), counted.second);
}

TEST_F(WithDJ, EscOpensTheBarInCyanAndArrowsWrapAlongIt) {
    Keys("\x1b");
    EXPECT_TRUE(lounge.menuOpen);
    EXPECT_EQ(lounge.menus.Depth(), 1u);
    lounge.menus.Draw(0, 0, true);
    // Three labels of 7 characters fill columns 0 to 20, and the '~' in column 21 shows that
    // nothing is drawn after them. Columns 1, 8 and 15, checked next, hold the first letter of
    // each label.
    EXPECT_EQ(Row(0, 0, 21), " File   Edit   Help  ~");
    EXPECT_EQ(At(1, 0).color, Color::Cyan);
    EXPECT_EQ(At(8, 0).color, Color::Gray);
    EXPECT_EQ(At(15, 0).color, Color::Gray);

    Container* bar = Container::Find("menuDefualt");
    lounge.HandleString("\xE0M");  // right arrow, the bar alone: moves along it
    EXPECT_EQ(bar->GetSelectedIndex(), 1);
    Keys("M");
    EXPECT_EQ(bar->GetSelectedIndex(), 2);
    Keys("d");
    EXPECT_EQ(bar->GetSelectedIndex(), 0);  // wraps from " Help  " to " File  "
    Keys("a");
    EXPECT_EQ(bar->GetSelectedIndex(), 2);
    EXPECT_FALSE(lounge.showDebugInfo);  // 'd' navigated instead
    // While only the bar is open, moving right does not open a drop-down, so the depth stays at 1.
    Keys("d");
    EXPECT_EQ(lounge.menus.Depth(), 1u);
}

TEST_F(WithDJ, EnterAndSpaceChooseAndEscClosesOneLevel) {
    Keys("\x1b ");  // Space with the menu open chooses " File  "
    EXPECT_EQ(lounge.menus.Depth(), 2u);
    // The drop-down starts on "Open", so one step down reaches "Hide".
    Keys("s\r");  // "Hide"
    EXPECT_TRUE(lounge.hideMenusRequested);
    // Choosing "Hide" only raises this request; the menus are still open. Clearing it lets the
    // test go on in the same drop-down.
    lounge.hideMenusRequested = false;

    Keys("w\r");  // "Open": box of kind 4 and "[ Ok ]" over the drop-down
    EXPECT_EQ(lounge.menus.Depth(), 3u);
    EXPECT_TRUE(lounge.infoBoxVisible);
    EXPECT_EQ(lounge.infoBoxKind, 4);
    EXPECT_FALSE(lounge.MenuLeft());  // three open: no neighbours
    EXPECT_FALSE(lounge.MenuRight());
    // The entry's callback hides the box and its target "back" closes one level, so both change
    // with one key.
    Keys(" ");  // "[ Ok ]"
    EXPECT_EQ(lounge.menus.Depth(), 2u);
    EXPECT_FALSE(lounge.infoBoxVisible);

    // The drop-down still has "Open" selected, so Enter alone brings the box back.
    Keys("\r");  // "Open" again, then Esc: closes "[ Ok ]" and hides the box
    Keys("\x1b");
    EXPECT_EQ(lounge.menus.Depth(), 2u);
    EXPECT_FALSE(lounge.infoBoxVisible);
    EXPECT_TRUE(lounge.menuOpen);
    Keys("\x1b");
    EXPECT_EQ(lounge.menus.Depth(), 1u);
    Keys("\x1b");
    EXPECT_FALSE(lounge.menuOpen);
    EXPECT_FALSE(lounge.menus.IsOpen());

    lounge.SetInfoBox(2);
    Keys("\x1b");  // Esc always hides a box, also when it opens the bar
    EXPECT_FALSE(lounge.infoBoxVisible);
}

TEST_F(WithDJ, LeftAndRightStepBetweenDropDowns) {
    Keys("\x1b\r");  // bar and "menuFile"
    ASSERT_EQ(lounge.menus.Depth(), 2u);
    Container* bar = Container::Find("menuDefualt");
    // The drop-down is exchanged for its neighbour's, not added to it: the bar goes from index 0
    // to 2 while the depth stays at 2.
    EXPECT_TRUE(lounge.MenuLeft());  // from the first entry to the last
    EXPECT_EQ(bar->GetSelectedIndex(), 2);
    EXPECT_EQ(lounge.menus.Depth(), 2u);
    // "Keyboard Commands" is the second entry of "menuHelp", one step below "About", and shows box
    // 2. The same keys in another drop-down would not give that kind.
    Keys("s\r");  // "Keyboard Commands" proves "menuHelp" is the open drop-down
    EXPECT_EQ(lounge.infoBoxKind, 2);
    Keys("\x1b");
    lounge.HandleString("\xE0M");  // right arrow
    EXPECT_EQ(bar->GetSelectedIndex(), 0);
    // The first Esc closes the drop-down, the second the bar.
    Keys("\x1b\x1b");
    EXPECT_FALSE(lounge.MenuRight());  // nothing open
    EXPECT_EQ(bar->GetSelectedIndex(), 0);
}

TEST_F(WithDJ, VisualizerListStandsInItsBoxAndSwitchesThePicture) {
    // The literal is split because 'd' is a hexadecimal digit: written together, "\x1bd" would be
    // read as one escape and not as Esc followed by 'd'.
    Keys(
        "\x1b"
        "d\r");    // " Edit  "
    // Two steps down from "Edit Config" reach "Set Visualizer", which opens the list and shows box
    // 6.
    Keys("ss\r");  // "Set Visualizer"
    EXPECT_EQ(lounge.menus.Depth(), 3u);
    EXPECT_TRUE(lounge.infoBoxVisible);
    EXPECT_EQ(lounge.infoBoxKind, 6);

    // The box is drawn first so that the list lands on top of it.
    lounge.DrawInfoBox();
    lounge.menus.Draw(0, 0, true);
    // The container is built with offsets 0, 0, so its place at column 53 and row 8 is given to it
    // only when the box is used.
    EXPECT_EQ(Row(8, 53, 60), "spectrum");
    EXPECT_EQ(Row(9, 53, 60), "waveform");
    EXPECT_EQ(Row(10, 53, 65), "waveform lite");
    EXPECT_EQ(Row(11, 53, 60), "particle");
    EXPECT_EQ(Row(0, 0, 21), " File   Edit   Help  ~");  // the bar stays uncovered

    Keys("\r");  // "spectrum"
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "spectrum");
    EXPECT_EQ(lounge.menus.Depth(), 3u);  // the list stays open
    // The selection was on index 0, so two steps lead to index 2, "waveform lite".
    Keys("ss\r");
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "waveform lite");
    EXPECT_EQ(Container::Find("menuVisualizerSelection")->GetSelectedIndex(), 2);
    Keys("\x1b");
    EXPECT_EQ(lounge.menus.Depth(), 2u);
    EXPECT_FALSE(lounge.infoBoxVisible);
}

TEST_F(WithDJ, VisualizerCommandsStepWithWrapAround) {
    // The order is spectrum, waveform, waveform lite, particle, and a default configuration starts
    // at index 2. Two steps forward go through 3 and wrap to 0; one step back from there wraps to
    // 3.
    ASSERT_EQ(lounge.dj->GetVisualizerName(), "waveform lite");
    lounge.NextVisualizer();
    lounge.NextVisualizer();
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "spectrum");
    lounge.PrevVisualizer();
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "particle");
    lounge.SelectVisualizer(1);
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "waveform");
    Keys("0");
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "waveform lite");
    Keys("\x1bV");  // also with the menu open
    EXPECT_EQ(lounge.dj->GetVisualizerName(), "particle");
}

TEST_F(WithDJ, PauseKeysAndDebugToggle) {
    lounge.HandleString("\"" + AddedSong() + "\"");
    ASSERT_EQ(lounge.dj->GetSongCount(), 1u);
    // The state after adding a song is remembered, and the checks below look only for changes
    // against it.
    const bool paused = lounge.dj->IsPaused();
    Keys(" ");
    EXPECT_NE(lounge.dj->IsPaused(), paused);
    Keys("p");
    EXPECT_EQ(lounge.dj->IsPaused(), paused);
    Keys("\x1b ");  // Space with the menu open chooses, it does not pause
    EXPECT_EQ(lounge.dj->IsPaused(), paused);
    Keys("p");  // 'p' pauses whatever is open
    EXPECT_NE(lounge.dj->IsPaused(), paused);

    // Space opened the "File" drop-down above, so two levels have to be closed before 'd' means
    // the debug rows again.
    Keys("\x1b\x1b");
    ASSERT_FALSE(lounge.menuOpen);
    Keys("d");
    EXPECT_TRUE(lounge.showDebugInfo);
    Keys("d");
    EXPECT_FALSE(lounge.showDebugInfo);
}

TEST_F(WithDJ, PendingCommandLineSongsGoInInOrderAWhileAtATime) {
    const std::string a = fixtures::MakeSine("pending-a.wav", 440.0, 1.0);
    const std::string b = fixtures::MakeSine("pending-b.wav", 550.0, 1.0);
    const std::string c = fixtures::MakeSine("pending-c.wav", 660.0, 1.0);
    const std::vector<std::string> opening = {a, b, a, c};
    // Entry 0 is the program's name, so loading starts at index 1. The list holds a file that does
    // not exist and the same song twice.
    lounge.pendingSongs = {"murmurgraph", a, fixtures::TempDir() + "/pending-absent.wav", b, a, c};
    lounge.nextPendingSong = 1;

    // A spent budget still adds one file a call, so a long list always moves on.
    lounge.AddPendingSongs(std::chrono::steady_clock::duration::zero());
    EXPECT_EQ(lounge.dj->GetSongCount(), 1u);
    int calls = 1;
    // The limit of 10 calls ends the loop even if the list never empties.
    while (!lounge.pendingSongs.empty() && calls < 10) {
        lounge.AddPendingSongs(std::chrono::steady_clock::duration::zero());
        ++calls;
    }
    // Five names follow the program's name and five calls clear the list, although only four of
    // the names can be opened.
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(lounge.pendingSongs.empty());
    lounge.AddPendingSongs(std::chrono::seconds(1));  // nothing left: nothing happens
    // The missing file takes no place in the playlist, while the repeated one takes two.
    ASSERT_EQ(lounge.dj->GetSongCount(), opening.size());

    // The last file that opened plays; the playlist then comes round in command-line order.
    Murmurgraph::DJInspector inspect(*lounge.dj);
    ASSERT_NE(inspect.current(), nullptr);
    EXPECT_EQ(inspect.current()->path, c);
    EXPECT_FALSE(lounge.dj->IsPaused());
    // The current song is the last one, so the first NextSong wraps to the start and the loop
    // passes a, b, a, c.
    for (const std::string& expected : opening) {
        lounge.dj->NextSong();
        EXPECT_EQ(inspect.current()->path, expected);
    }
}

TEST_F(WithDJ, ALongBudgetAddsEveryPendingSongAtOnce) {
    const std::string a = fixtures::MakeSine("pending-long-a.wav", 440.0, 1.0);
    lounge.pendingSongs = {"murmurgraph", a, a, a};
    lounge.nextPendingSong = 1;
    // With time left in the budget one call goes through the whole list, where a budget of zero
    // would have needed several.
    lounge.AddPendingSongs(std::chrono::seconds(10));
    EXPECT_EQ(lounge.dj->GetSongCount(), 3u);
    EXPECT_TRUE(lounge.pendingSongs.empty());
}

TEST_F(WithDJ, WhatArrivesDuringALongStartJoinsAfterTheCommandLineAndPlays) {
    const std::string a = fixtures::MakeSine("long-a.wav", 440.0, 1.0);
    const std::string b = fixtures::MakeSine("long-b.wav", 550.0, 1.0);
    const std::string c = fixtures::MakeSine("long-c.wav", 660.0, 1.0);
    const std::string handed = fixtures::MakeSine("long-handed.wav", 770.0, 1.0);
    const std::string dropped = fixtures::MakeSine("long-dropped.wav", 880.0, 1.0);
    const std::string late = fixtures::MakeSine("long-late.wav", 990.0, 1.0);
    lounge.argumentsMemory = new SharedMemory("Murmurgraph_arguments", 512);
    ASSERT_EQ(lounge.argumentsMemory->Create(), 0);
    // A second object with the same name and size plays the part of another start of the program:
    // what it writes is seen through the lounge's own object.
    SharedMemory secondStart("Murmurgraph_arguments", 512);
    ASSERT_EQ(secondStart.Create(), 0);

    lounge.pendingSongs = {"murmurgraph", a, b, c};
    lounge.nextPendingSong = 1;
    const auto spent = std::chrono::steady_clock::duration::zero();
    lounge.AddPendingSongs(spent);  // a is in, b and c are still to come
    Murmurgraph::DJInspector inspect(*lounge.dj);

    ASSERT_EQ(WriteHandOff(secondStart, handed), HandOff::Sent);
    // Three songs came from the command line and only the first is in, so the handed path has to
    // wait behind b and c.
    lounge.PickUpHandOff();
    // A first byte of 0, read through the other object, shows that the lounge has taken the text
    // out of the shared block.
    EXPECT_EQ(secondStart.Get()[0], 0) << "the hand-off was left in the block";
    Keys("\x1b");
    lounge.HandleString("\xE0M");  // an arrow still acts at once
    EXPECT_EQ(Container::Find("menuDefualt")->GetSelectedIndex(), 1);
    Keys("\x1b");
    // The list of pending songs is not empty yet, so this drop is queued after the handed file and
    // does not open at once.
    lounge.HandleString("'" + dropped + "' ");

    // Each file that goes in becomes the current song, the late ones too.
    std::vector<std::string> currents = {inspect.current()->path};
    for (int calls = 0; !lounge.pendingSongs.empty() && calls < 10; ++calls) {
        lounge.AddPendingSongs(spent);
        // Only a change of current song is recorded. The five paths all differ, so none of them
        // can be lost by this.
        if (inspect.current()->path != currents.back()) currents.push_back(inspect.current()->path);
    }
    EXPECT_EQ(currents, (std::vector<std::string>{a, b, c, handed, dropped}));
    EXPECT_TRUE(lounge.pendingSongs.empty());
    ASSERT_EQ(lounge.dj->GetSongCount(), 5u);
    EXPECT_EQ(inspect.current()->path, dropped);
    EXPECT_FALSE(lounge.dj->IsPaused());
    // The song dropped last is playing, so the first step wraps round to a and the five steps end
    // on it again.
    for (const std::string& expected : {a, b, c, handed, dropped}) {
        lounge.dj->NextSong();
        EXPECT_EQ(inspect.current()->path, expected);
    }

    // Once the command line is in, a drop goes in at once.
    lounge.HandleString(late);
    // The count rises to 6 with no further AddPendingSongs call.
    EXPECT_EQ(lounge.dj->GetSongCount(), 6u);
    EXPECT_EQ(inspect.current()->path, late);
}

TEST_F(WithDJ, APastedPathLosesOneLineEndAndPlays) {
    const std::string song = AddedSong();
    // Enter arrives as CR; a second line end, or a space before the line end, is part of the name.
    const struct {
        std::string end;
        bool opens;
    } cases[] = {{"\n", true}, {"\r", true}, {"\r\n", true}, {"\n\n", false}, {" \n", false}};
    Murmurgraph::DJInspector inspect(*lounge.dj);
    unsigned songs = 0;
    for (const auto& c : cases) {
        // Prints the line ends as escapes, so the rows can be told apart in a failure message.
        SCOPED_TRACE(testing::PrintToString(c.end));
        lounge.HandleString(song + c.end);
        // Adds 1 for a row that opens and 0 for one that does not, so the expected counts run 1,
        // 2, 3, 3, 3.
        songs += c.opens;
        ASSERT_EQ(lounge.dj->GetSongCount(), songs);
        // A row that opens nothing ends here; the unchanged count was its check.
        if (!c.opens) continue;
        EXPECT_EQ(inspect.current()->path, song);
        EXPECT_FALSE(lounge.dj->IsPaused());
    }
}

TEST_F(WithDJ, TextsBecomeSongsAndCursorKeys) {
    lounge.HandleString("\"\"");  // an empty path opens nothing
    lounge.HandleString("/no/such/file.mp3");
    EXPECT_EQ(lounge.dj->GetSongCount(), 0u);

    lounge.HandleString("'" + AddedSong() + "' ");  // as a Linux terminal types a drop
    EXPECT_EQ(lounge.dj->GetSongCount(), 1u);
    lounge.HandleString(AddedSong());
    EXPECT_EQ(lounge.dj->GetSongCount(), 2u);

    Keys("\x1b\r");  // "menuFile" open, "Open" selected
    Container* file = Container::Find("menuFile");
    // The drop-down has three entries, so up from index 0 wraps to index 2.
    lounge.HandleString("\xE0H");  // up arrow: wraps to "Quit"
    EXPECT_EQ(file->GetSelectedIndex(), 2);
    lounge.HandleString("\xE0P");
    EXPECT_EQ(file->GetSelectedIndex(), 0);
    EXPECT_EQ(lounge.dj->GetSongCount(), 2u);  // the two bytes named no file
    lounge.HandleString("\xE0");               // one byte: the key handler gets 0 and ignores it
    EXPECT_EQ(file->GetSelectedIndex(), 0);
}

TEST_F(WithDJ, DebugRows) {
    const struct {
        long long uptime;
        unsigned sleepMS;
        double dt;
        std::string utime, rate;
    } cases[] = {
        {3725, 0, 1.0 / 512, "[ utime: 1h 2m 5s", "[ c/sec: 512 per second (delay yield/c)"},
        {59, 10, 0.0104, "[ utime: 0h 0m 59s", "[ c/sec: 96 per second (delay 10ms/c)"},
        {3600, 0, 0.5, "[ utime: 1h 0m 0s", "[ c/sec: 2 per second (delay yield/c)"},
        {90000, 0, 0.25, "[ utime: 25h 0m 0s", "[ c/sec: 4 per second (delay yield/c)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uptime);
        probe::FreshCanvas(119, 30);
        // With the history cleared, the rate shown comes from the one dt passed in: 1/512 s gives
        // 512, and 0.0104 s gives 96 with the fraction left off. Otherwise loops of the rows
        // before would be mixed in.
        lounge.ringPos = 0;  // an empty loop-rate history
        lounge.ringCount = 0;
        // A sleep of 0 is shown as "yield", other values as milliseconds.
        lounge.config.DJPerLoopSleepMS = c.sleepMS;
        // Moves the clock forward instead of waiting. The extra 999 ms must not round the second
        // up: 3725 s still reads 1h 2m 5s. Hours do not turn into days, so 90000 s reads 25h.
        lounge.now = lounge.start + std::chrono::seconds(c.uptime) + std::chrono::milliseconds(999);
        lounge.DrawDebugInfo(c.dt);
        const std::string rows[] = {"[ argv0: /opt/murmurgraph/murmurgraph", c.utime, c.rate, "[ vname: waveform lite"};
        for (int y = 0; y < 4; ++y) {
            // Reads one cell more than the text has, and the '~' there proves that the row ends
            // where expected.
            EXPECT_EQ(Row(y, 0, static_cast<int>(rows[y].size())), rows[y] + "~") << y;
            EXPECT_EQ(At(0, y).color, Color::DarkGray);
        }
        // The debug display has four rows; the fifth must be untouched over the full width of the
        // canvas.
        EXPECT_EQ(Row(4), std::string(119, '~'));
    }
}

}  // namespace
