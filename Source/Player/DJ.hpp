#pragma once
// The player controller: plays the playlist through the audio system and draws each frame
// through the active visualizer and the overlay.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioSystem.hpp"
#include "Config.hpp"
#include "Overlay.hpp"
#include "Playlist.hpp"
#include "Visualizer.hpp"

namespace Murmurgraph {

class DefaultOverlay;

class DJ {
public:
    struct VisualizerInfo {
        std::string name;
        std::function<void(DJ&)> factory;
    };

    // Built paused with an empty playlist; throws the invalid-visualizer text for an
    // unknown DJVisualizerID.
    explicit DJ(Config config);
    ~DJ();
    DJ(const DJ&) = delete;
    DJ& operator=(const DJ&) = delete;

    // Drops the visualizer; every later Update returns false at once.
    void Shutdown();

    // Replaces the active visualizer and its zeroed data buffer; the caller names it.
    template <typename T>
    void InstallVisualizer() {
        visualizer.reset();
        dataBuffer.reset();
        visualizer = std::make_unique<T>();
        // A console that cannot be queried may ask for nothing, never for a negative count.
        const int size = visualizer->GetDataSize();
        dataSize = size > 0 ? static_cast<unsigned>(size) : 0u;
        dataStyle = visualizer->GetDataStyle();
        dataBuffer = std::make_unique<float[]>(dataSize);
    }
    // Throws the invalid-visualizer text for a name the registry lacks; the current one stays.
    void SetVisualizer(const std::string& name);
    void NextVisualizer();
    void PreviousVisualizer();
    std::vector<VisualizerInfo> GetVisualizers() const;
    std::string GetVisualizerName() const;

    // One frame; false once shut down or when a playlist without looping has run out.
    bool Update(double frameSeconds);
    void FillVisualizerData(float* buffer, unsigned count);
    unsigned GetSongCount() const;

    // A file that does not open is dropped silently; the first song plays even though the
    // DJ starts paused.
    void AddSong(AudioFile* file);
    void Play();
    void Pause();
    void TogglePaused();
    bool IsPaused() const;
    void NextSong();
    void PreviousSong();
    void JumpBack();
    void JumpForward();
    void VolumeUp();
    void VolumeDown();
    void SetVolume(float volume);
    void ToggleInfo();
    // The playlist's change notice: stops the old song, starts the new one unless paused.
    void OnSongChanged();
    void MarkVolumeChanged();
    int64_t GetLastVolumeChange() const;
    void Shuffle();

private:
    friend class DJInspector;  // tests only

    void StepVisualizer(int step);
    void ChangeSongKeepingPause(const std::function<void()>& move);

    Playlist playlist;
    AudioSystem audio;
    std::string visualizerName;
    std::unique_ptr<ASCIIVisualizer> visualizer;
    ASCIIOverlay* overlay;
    Config config;
    bool shutDown;
    bool paused;
    bool showInfo;
    bool jumped;
    AudioFile* current;
    unsigned dataSize;
    int dataStyle;
    std::unique_ptr<float[]> dataBuffer;
    int64_t lastVolumeChange;
    int lastWidth;
    int lastHeight;
    std::vector<VisualizerInfo> visualizers;
    // Owns what overlay points to, so the overlay goes with the DJ.
    std::unique_ptr<DefaultOverlay> defaultOverlay;
};

}  // namespace Murmurgraph
