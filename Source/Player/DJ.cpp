#include "DJ.hpp"

#include "DefaultOverlay.hpp"
#include "UIText.hpp"
#include "VisualizerParticle.hpp"
#include "VisualizerSpectrum.hpp"
#include "VisualizerWaveform.hpp"
#include "ZTest.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace Murmurgraph {

namespace {

// The audio system starts at this volume; the configured one is set right after.
constexpr float StartVolume = 0.8f;
// Below this the samples are not rescaled, so the division never blows up near silence.
constexpr float QuietestVolume = 0.001f;

void SpectrumFactory(DJ& dj) { dj.InstallVisualizer<VisualizerSpectrum>(); }
void WaveformFactory(DJ& dj) { dj.InstallVisualizer<VisualizerWaveform>(); }
void WaveformLiteFactory(DJ& dj) { dj.InstallVisualizer<VisualizerWaveformLite>(); }
void ParticleFactory(DJ& dj) { dj.InstallVisualizer<VisualizerParticle>(); }

// A song whose channel cannot be had is passed over like a file that does not open: without a
// channel it reads as ended, so the next update moves on.
template <typename Start>
void startOrPassOver(Start start) {
    try {
        start();
    } catch (const ZTest::ZException&) {
    }
}

unsigned millisecondsOf(unsigned seconds) {
    return static_cast<unsigned>(std::min<uint64_t>(uint64_t{seconds} * 1000, UINT_MAX));
}

}  // namespace

DJ::DJ(Config config)
    : playlist(&DJ::OnSongChanged, this), audio(static_cast<int>(config.DJChannelCount), StartVolume), overlay(nullptr),
      config(config), shutDown(false), paused(true), showInfo(false), jumped(false), current(nullptr), dataSize(128),
      dataStyle(0), lastVolumeChange(0), lastWidth(0), lastHeight(0) {
    defaultOverlay = std::make_unique<DefaultOverlay>();
    overlay = defaultOverlay.get();
    visualizers.push_back({"spectrum", SpectrumFactory});
    visualizers.push_back({"waveform", WaveformFactory});
    visualizers.push_back({"waveform lite", WaveformLiteFactory});
    visualizers.push_back({"particle", ParticleFactory});
    SetVisualizer(this->config.DJVisualizerID);
    playlist.SetLooping(this->config.DJLooping);
    SetVolume(this->config.VolumeDefault);
    if (visualizer) {
        lastWidth = visualizer->GetWidth();
        lastHeight = visualizer->GetHeight();
    }
}

DJ::~DJ() {
    if (!shutDown) Shutdown();
}

void DJ::Shutdown() {
    visualizer.reset();
    shutDown = true;
}

void DJ::SetVisualizer(const std::string& name) {
    for (const VisualizerInfo& info : visualizers) {
        if (info.name == name) {
            info.factory(*this);
            visualizerName = name;
            return;
        }
    }
    // No fallback to install: the visualizer that is active stays, and the caller hears why.
    throw std::string(TextInvalidVisualizerConfig);
}

void DJ::NextVisualizer() { StepVisualizer(1); }

void DJ::PreviousVisualizer() { StepVisualizer(-1); }

void DJ::StepVisualizer(int step) {
    const std::size_t count = visualizers.size();
    if (count <= 1) return;
    for (std::size_t i = 0; i < count; ++i) {
        if (visualizers[i].name != visualizerName) continue;
        const VisualizerInfo& target = visualizers[step > 0 ? (i + 1) % count : (i + count - 1) % count];
        target.factory(*this);
        visualizerName = target.name;
        return;
    }
}

std::vector<DJ::VisualizerInfo> DJ::GetVisualizers() const { return visualizers; }

std::string DJ::GetVisualizerName() const { return visualizerName; }

bool DJ::Update(double frameSeconds) {
    if (shutDown) return false;

    if (config.DJPerLoopSleepMS > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(config.DJPerLoopSleepMS));
    else
        std::this_thread::yield();

    bool songEnded = false;
    if (current && !audio.IsPlaying(current)) {
        playlist.Next();
        if (playlist.Index() == playlist.Size()) return false;
        songEnded = true;  // the new song draws from the next frame on
    }

    if (!songEnded) {
        if (visualizer && playlist.Size() > 0) {
            FillVisualizerData(dataBuffer.get(), dataSize);
            const int width = visualizer->GetWidth();
            const int height = visualizer->GetHeight();
            if (width != lastWidth || height != lastHeight) {
                lastWidth = width;
                lastHeight = height;
                visualizer->OnResize(width, height);
            }
            visualizer->Draw(dataBuffer.get(), !paused && playlist.Size() > 0);
            visualizer->PostDraw();
        }
        if (current && overlay) {
            OverlayInfo info(showInfo, !audio.IsPaused(current), jumped, audio.GetVolume(),
                             AudioSystem::FileNameFromPath(current->path), audio.GetPosition(current),
                             audio.GetLength(current));
            overlay->Draw(info);
            overlay->PostDraw();
        }
    }

    jumped = false;
    audio.Update();
    return true;
}

void DJ::FillVisualizerData(float* buffer, unsigned count) {
    const float volume = audio.GetVolume();
    // Paused or near silence: the buffer keeps the last sound.
    if (paused) return;
    if (volume < QuietestVolume) return;
    if (dataStyle == 0) throw "A style is required";
    audio.GetWaveData(buffer, count, dataStyle);
    for (unsigned i = 0; i < count; ++i) buffer[i] /= volume;
}

unsigned DJ::GetSongCount() const { return playlist.Size(); }

void DJ::AddSong(AudioFile* file) {
    const bool wasEmpty = playlist.Size() == 0;
    if (audio.PreloadFile(file)) playlist.Add(file);
    if (wasEmpty) Play();
    if (paused) {
        Play();
        Pause();
    }
}

void DJ::Play() {
    if (current && paused) {
        startOrPassOver([this] { audio.SetPaused(current, false); });
        paused = false;
    }
}

void DJ::Pause() {
    if (current && !paused) {
        startOrPassOver([this] { audio.SetPaused(current, true); });
        paused = true;
    }
}

void DJ::TogglePaused() {
    if (paused)
        Play();
    else
        Pause();
}

bool DJ::IsPaused() const { return paused; }

void DJ::NextSong() {
    ChangeSongKeepingPause([this] { playlist.Next(); });
}

void DJ::PreviousSong() {
    ChangeSongKeepingPause([this] { playlist.Previous(audio); });
}

void DJ::ChangeSongKeepingPause(const std::function<void()>& move) {
    // Playing while the playlist moves, so the new song gets a channel; then paused again if it was.
    const bool wasPaused = IsPaused();
    Play();
    move();
    Play();
    if (wasPaused) Pause();
}

void DJ::JumpBack() {
    if (!current) return;
    const unsigned position = audio.GetPosition(current);
    const unsigned back = millisecondsOf(config.SkipBackwardSeconds);
    audio.SetPosition(current, position > back ? position - back : 0);
    jumped = true;
}

void DJ::JumpForward() {
    if (!current) return;
    const uint64_t target = uint64_t{audio.GetPosition(current)} + millisecondsOf(config.SkipForwardSeconds);
    // A target past the end ends the song (clamped to a stated length, or where the audio ends when
    // none is stated); an overflow must not wrap to the start.
    audio.SetPosition(current, static_cast<unsigned>(std::min<uint64_t>(target, UINT_MAX)));
    jumped = true;
}

void DJ::VolumeUp() {
    audio.SetVolume(audio.GetVolume() + config.VolumeChangeAmount);
    MarkVolumeChanged();
}

void DJ::VolumeDown() {
    audio.SetVolume(audio.GetVolume() - config.VolumeChangeAmount);
    MarkVolumeChanged();
}

void DJ::SetVolume(float volume) {
    audio.SetVolume(volume);
    MarkVolumeChanged();
}

void DJ::ToggleInfo() { showInfo = !showInfo; }

void DJ::OnSongChanged() {
    if (current) audio.Stop(current);
    current = playlist.Current();
    if (!paused && current) startOrPassOver([this] { audio.Play(current, true); });
}

void DJ::MarkVolumeChanged() { lastVolumeChange = std::chrono::steady_clock::now().time_since_epoch().count(); }

int64_t DJ::GetLastVolumeChange() const { return lastVolumeChange; }

void DJ::Shuffle() { playlist.Shuffle(); }

}  // namespace Murmurgraph
