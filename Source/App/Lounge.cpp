#include "Lounge.hpp"

#include "AudioFile.hpp"
#include "DJ.hpp"
#include "SharedMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Longer lists of command-line files go on in the loop, a little each frame, so that the first
// frame and the keys wait at most about this long for them.
constexpr auto StartUpSongBudget = std::chrono::milliseconds(100);
constexpr auto FrameSongBudget = std::chrono::milliseconds(8);
// A trim costs a few milliseconds; this many songs leave some ten megabytes to give back.
constexpr std::size_t SongsPerTrim = 256;

// Each added song opens and starts its file; what a burst of them freed lies between the
// songs' small lasting records, where malloc alone never gives it back.
void ReleaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

Lounge::Lounge(int argc, char** argv, FieldsOnly)
    : input(), arguments(argc, argv), dj(nullptr), config(), menus(""), running(true), menuOpen(false),
      waitingPhase(0.0), ringPos(0), ringCount(0), frameTimes{}, showDebugInfo(false), now(), last(), frameEnd(),
      start(), hideMenusRequested(false), infoBoxVisible(false), infoBoxKind(0), statusMemory(nullptr),
      argumentsMemory(nullptr), nextPendingSong(0) {
    start = Clock::now();
    now = start;
    last = start;
}

Lounge::Lounge(int argc, char** argv) : Lounge(argc, argv, FieldsOnly{}) {
    SingleInstanceCheck(argc, argv);
    config = LoadConfig(arguments.Get(0));
    Murmurgraph::DJ* newDJ = new Murmurgraph::DJ(config);
    dj = newDJ;
    pendingSongs = arguments.GetAll();
    nextPendingSong = 1;  // argument 0 is the program
    AddPendingSongs(StartUpSongBudget);
    BuildMenus();
}

void Lounge::AddPendingSongs(Clock::duration budget) {
    if (nextPendingSong >= pendingSongs.size()) return;
    const auto until = Clock::now() + budget;
    do {
        AddSongFile(pendingSongs[nextPendingSong++]);
        if (nextPendingSong % SongsPerTrim == 0) ReleaseFreedMemory();
    } while (nextPendingSong < pendingSongs.size() && Clock::now() < until);
    if (nextPendingSong < pendingSongs.size()) return;
    pendingSongs = std::vector<std::string>();
    nextPendingSong = 0;
    ReleaseFreedMemory();
}

void Lounge::AddSongFile(const std::string& path) {
    // A file that does not open is freed here, or every arrow key pressed in a menu would leave
    // one behind.
    const unsigned songsBefore = dj->GetSongCount();
    Murmurgraph::AudioFile* file = new Murmurgraph::AudioFile(path);
    dj->AddSong(file);
    if (dj->GetSongCount() == songsBefore) delete file;
}

void Lounge::OfferSongFile(const std::string& path) {
    if (nextPendingSong < pendingSongs.size())
        pendingSongs.push_back(path);
    else
        AddSongFile(path);
}

Lounge::~Lounge() {
    // Runs while an exception unwinds; one more thrown from here would end the process.
    try {
        SetDJ(nullptr);  // paused, shut down and deleted
    } catch (...) {
        delete dj;
        dj = nullptr;
    }
    delete statusMemory;
    delete argumentsMemory;
}

void Lounge::SetDJ(Murmurgraph::DJ* newDJ) {
    if (dj) {
        dj->Pause();
        dj->Shutdown();
        delete dj;
    }
    dj = newDJ;
}

void Lounge::Resume() { dj->Play(); }

void Lounge::Pause() { dj->Pause(); }

void Lounge::PickUpHandOff() {
    if (!argumentsMemory || !argumentsMemory->Get()) return;
    std::string text = TakeHandOff(*argumentsMemory);
    if (!text.empty()) HandleString(text);
}

void Lounge::Run() {
    ZConsole::ScreenClear();
    if (dj->GetSongCount() > 0) dj->Play();

    while (running) {
        last = now;
        now = Clock::now();
        auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        const double frameTime = static_cast<float>(micros) / 1000000.0f;

        AddPendingSongs(FrameSongBudget);
        PickUpHandOff();

        if (hideMenusRequested) {
            while (menus.Back()) {
            }
            hideMenusRequested = false;
            menuOpen = menus.IsOpen();
        }

        if (dj->GetSongCount() == 0) DrawWaitingScreen(frameTime);
        if (dj) dj->Update(frameTime);

        input.Update(this, &Lounge::HandleKey, &Lounge::HandleString);

        if (showDebugInfo) DrawDebugInfo(frameTime);
        DrawInfoBox();
        menus.Draw(0, 0, true);
        ZConsole::Draw();
        frameEnd = Clock::now();
    }
}

int Lounge::AverageLoopRate(double frameTime) {
    frameTimes[ringPos] = frameTime;
    ringPos = (ringPos + 1) % 128;
    if (ringCount < 128) ++ringCount;
    double sum = 0.0;
    for (int i = 0; i < ringCount; ++i) sum += frameTimes[i];
    // Frames shorter than the clock's step have no finite rate.
    if (sum <= 0.0) return 0;
    return static_cast<int>(1.0 / (sum / ringCount));
}
