#pragma once
// The player's one object over FMOD: system, "Master" group, volume, the two
// visualizer taps, and playback of each file.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "AudioFile.hpp"
#include "fmod.hpp"

// Throws ZTest::ZException for any result but FMOD_OK.
void FmodErrorCheck(const FMOD_RESULT& result);

class AudioSystem {
public:
    AudioSystem(int channelCount, float startVolume);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Clamps to 0..1 and returns what was applied; a NaN keeps the current volume.
    float SetVolume(float volume);
    float GetVolume();
    // FMOD's periodic work, then picks up the latest spectrum; always true.
    bool Update();

    // Style 1: latest mixed samples, interleaved; style 2: spectrum of channel 0.
    // Returns how many values were copied; others in destination keep their contents.
    unsigned GetWaveData(float* destination, unsigned count, int style);

    // True when the file has a sound on this system; a refused file can be tried again.
    bool PreloadFile(Murmurgraph::AudioFile* file);
    // A new channel from the beginning on "Master"; an earlier one is not stopped here.
    void Play(Murmurgraph::AudioFile* file, bool start);
    // Without a live channel, starts one in the state asked for.
    void SetPaused(Murmurgraph::AudioFile* file, bool pause);
    void Stop(Murmurgraph::AudioFile* file);
    // Milliseconds; a target at or past a stated end becomes length - 1.
    void SetPosition(Murmurgraph::AudioFile* file, unsigned positionMs);
    unsigned GetPosition(Murmurgraph::AudioFile* file);
    // 0 for a file without a sound here, or one whose file states no length.
    unsigned GetLength(Murmurgraph::AudioFile* file);
    // A paused channel still plays; an ended one does neither.
    bool IsPlaying(Murmurgraph::AudioFile* file);
    bool IsPaused(Murmurgraph::AudioFile* file);
    void ReleaseSound(Murmurgraph::AudioFile* file);
    // The new file is returned even when its stream did not open.
    Murmurgraph::AudioFile* CreateAudioFile(std::string path);

    // Both cut at the last '/' or '\'; with neither, the whole path.
    static std::string FileNameFromPath(std::string path);
    static std::string DirectoryFromPath(std::string path);

    FMOD::System* system = nullptr;
    FMOD::ChannelGroup* master = nullptr;
    uint32_t version = 0;
    std::unordered_map<uint64_t, FMOD::Channel*> channels;
    uint64_t id;

private:
    // Each system's own, so shutting one down leaves another's taps in place.
    FMOD::DSP* collectorDsp = nullptr;
    FMOD::DSP* fftDsp = nullptr;

    // The file's channel while it still plays or is paused; null once it ended.
    FMOD::Channel* LiveChannel(Murmurgraph::AudioFile* file);
};

// The wave data collector DSP's callbacks: FMOD calls them, the player never does.
FMOD_RESULT WaveCollectorCreateCallback(FMOD_DSP_STATE* dspState);
FMOD_RESULT WaveCollectorReleaseCallback(FMOD_DSP_STATE* dspState);
FMOD_RESULT WaveCollectorReadCallback(FMOD_DSP_STATE* dspState, float* inBuffer, float* outBuffer, unsigned int length,
                                      int inChannels, int* outChannels);
FMOD_RESULT WaveCollectorSetParameterFloatCallback(FMOD_DSP_STATE* dspState, int index, float value);
FMOD_RESULT WaveCollectorGetParameterFloatCallback(FMOD_DSP_STATE* dspState, int index, float* value, char* valueStr);
FMOD_RESULT WaveCollectorGetParameterDataCallback(FMOD_DSP_STATE* dspState, int index, void** data,
                                                  unsigned int* length, char* valueStr);

// The collector's plug-in data, one per DSP instance.
struct WaveCollectorState {
    float* buffer;      // lengthSamples * 8 samples
    float volume;       // stored and reported, never applied
    int lengthSamples;  // block size in frames at creation
    int channels;       // of the latest block
};
