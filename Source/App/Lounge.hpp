#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "ArgumentList.hpp"
#include "Config.hpp"
#include "InputParser.hpp"
#include "MenuManager.hpp"
#include "ZConsole.hpp"

namespace Murmurgraph {
class DJ;
}
class SharedMemory;

// Bounds of a framed box, inner area inclusive.
struct BoxRect {
    int innerLeft;
    int innerRight;
    int innerTop;
    int innerBottom;
    int frameLeft;
    int frameRight;
    int frameTop;
    int frameBottom;
};

// The application object: start-up, the frame loop, keys, menus and the screens of its own.
class Lounge {
public:
    Lounge(int argc, char** argv);
    ~Lounge();
    Lounge(const Lounge&) = delete;
    Lounge& operator=(const Lounge&) = delete;

    void SetDJ(Murmurgraph::DJ* dj);
    void Resume();
    void Pause();

    void Run();
    int AverageLoopRate(double frameTime);

    void HandleKey(char key);
    void HandleString(std::string text);

    void SingleInstanceCheck(int argc, char** argv);

    bool MenuLeft();
    bool MenuRight();

    void BuildMenus();
    void Quit();
    void ForceClearScreen();
    void HideMenus();
    void CloseInfoBox();
    void ResetConfig();
    void ShowInfoBox(int kind);
    void NextVisualizer();
    void PrevVisualizer();
    void SelectVisualizer(int index);

    void SetInfoBox(int kind);
    void DrawInfoBox();
    void DrawTextBox(int maxWidth, std::string containerName, std::string text);
    void DrawVisualizerBox();
    BoxRect DrawCenteredBox(unsigned width, unsigned height, int padY, int padX, ZConsole::Color color);

    void DrawDebugInfo(double dt);
    void DrawWaitingScreen(double dt);

protected:
    struct FieldsOnly {};
    // The fields only: no hand-off check, configuration, DJ or menus.
    Lounge(int argc, char** argv, FieldsOnly);

    // Takes at most one path that a second start left in the arguments block.
    void PickUpHandOff();
    // The DJ drops a file that does not open; its object goes with it.
    void AddSongFile(const std::string& path);
    // A typed, dropped or handed-over path: added now, or queued behind the command-line files
    // while they are still going in, so that it comes after them and plays.
    void OfferSongFile(const std::string& path);

    using Clock = std::chrono::steady_clock;

    // Adds the files still waiting (the command line's, then what arrived meanwhile), in order,
    // until the budget is spent (at least one); the end of the list gives back the memory the burst
    // freed.
    void AddPendingSongs(Clock::duration budget);

    InputParser input;
    ArgumentList arguments;
    Murmurgraph::DJ* dj;
    Config config;
    MenuManager menus;
    bool running;
    bool menuOpen;
    double waitingPhase;
    int ringPos;
    int ringCount;
    double frameTimes[128];
    bool showDebugInfo;
    Clock::time_point now;
    Clock::time_point last;
    Clock::time_point frameEnd;
    Clock::time_point start;
    bool hideMenusRequested;
    bool infoBoxVisible;
    int infoBoxKind;
    SharedMemory* statusMemory;
    SharedMemory* argumentsMemory;
    std::vector<std::string> pendingSongs;
    std::size_t nextPendingSong;
};
