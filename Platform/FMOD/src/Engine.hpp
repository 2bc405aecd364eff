#pragma once
// The objects behind the public handles. Three threads meet here: the caller's (main)
// thread, the stream thread that decodes ahead, and the mixer (its own thread, or the
// caller's inside update on the nrt output). The mixer only reads atomics and rings.
#include "fmod.hpp"

#include "Decoder.hpp"
#include "Output.hpp"
#include "Ring.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fmodlayer {

class Engine;
struct SoundImpl;

constexpr size_t kRingBlocks = 24;  // about half a second
constexpr int kMaxGroups = 8;       // group 0 is the system's own master
constexpr int kMaxChain = 16;
constexpr int kMaxFftWindow = 16384;

// A voice's life: the caller makes it Playing; a stop or the stream's end hands it to the
// mixer (MixerDone once the mixer lets go), the stream thread closes its decoder (Idle) and
// the caller makes it Free again with a new generation, which stales old handles.
enum Phase : int { Free, Playing, StopRequested, MixerDone, Idle };

struct Voice {
    std::atomic<int> phase{Free};
    std::atomic<bool> paused{false};
    std::atomic<float> volume{1.0f};
    std::atomic<int> group{0};
    // Seek requests (caller writes) and what the mixer played (mixer writes).
    std::atomic<uint32_t> seekEpoch{0};
    std::atomic<uint64_t> seekFrame{0};
    std::atomic<uint32_t> playedEpoch{0};
    std::atomic<uint64_t> playedFrame{0};
    BlockRing ring;

    // Caller's thread only.
    uint32_t generation = 1;
    uint64_t startOrder = 0;
    SoundImpl *sound = nullptr;
    uint64_t lengthFrames = 0;

    // Stream thread while the voice is not Free; handed over through phase.
    std::unique_ptr<Decoder> decoder;
    std::string path;
    bool opened = false;
    bool eofSent = false;
    uint32_t streamEpoch = 0;
    uint64_t cursor = 0;
};

struct FftState {
    std::atomic<int> windowSize{2048};
    std::atomic<int> windowType{FMOD_DSP_FFT_WINDOW_HAMMING};
    // The last frames the mixer saw, per channel, circular.
    std::unique_ptr<std::atomic<float>[]> history;
    std::atomic<uint64_t> written{0};

    // Caller's thread only.
    std::vector<float> spectrum[kOutChannels];
    std::vector<float> window, re, im, twiddleRe, twiddleIm;
    int windowFor = 0, typeFor = -1;
    uint64_t computedAt = ~uint64_t{0};  // `written` when the spectrum was last computed
    float scale = 0.0f;
    FMOD_DSP_PARAMETER_FFT record{};
};

struct DspImpl final : FMOD::DSP {
    Engine *engine = nullptr;
    FMOD_DSP_DESCRIPTION description{};
    FMOD_DSP_STATE state{};
    std::unique_ptr<FftState> fft;
    int attachedGroup = -1;  // caller's thread only
};

struct Chain {
    int count = 0;
    DspImpl *dsps[kMaxChain] = {};
};

struct GroupImpl final : FMOD::ChannelGroup {
    Engine *engine = nullptr;
    int index = 0;
    std::string name;
};

struct Group {
    std::atomic<bool> used{false};
    std::atomic<bool> paused{false};
    std::atomic<float> volume{1.0f};
    std::atomic<Chain *> chain{nullptr};
    std::unique_ptr<Chain> owned;  // caller's thread: the chain published above
    std::unique_ptr<GroupImpl> handle;
    // Mixer only.
    float mix[kBlockSamples] = {};
    float scratch[kBlockSamples] = {};
};

struct SoundImpl final : FMOD::Sound {
    Engine *engine = nullptr;
    std::string path;
    uint64_t lengthFrames = 0;
    std::unique_ptr<Decoder> spare;  // opened by createStream, taken by the first play
    int voice = -1;                  // the voice it last played on
    uint32_t voiceGeneration = 0;
};

struct ChannelImpl final : FMOD::Channel {
    Engine *engine = nullptr;
    int voice = 0;
    uint32_t generation = 0;
};

enum class OutputKind { Alsa, Null, Nrt };

class Engine final : public FMOD::System {
public:
    Engine();
    ~Engine();

    FMOD_RESULT Init(int maxChannels);
    FMOD_RESULT Close();
    FMOD_RESULT Update();
    FMOD_RESULT CreateGroup(const char *name, FMOD::ChannelGroup **out);
    FMOD_RESULT CreateDsp(const FMOD_DSP_DESCRIPTION *description, FMOD::DSP **out);
    FMOD_RESULT CreateFft(FMOD::DSP **out);
    FMOD_RESULT CreateStream(const char *path, FMOD::Sound **out);
    FMOD_RESULT Play(SoundImpl *sound, GroupImpl *group, bool paused, FMOD::Channel **out);
    FMOD_RESULT ReleaseSound(SoundImpl *sound);
    FMOD_RESULT ReleaseDsp(DspImpl *dsp);

    // The live voice behind a handle, or null once it stopped or ended.
    Voice *Live(const ChannelImpl *channel);
    void StopVoice(Voice &voice);
    void Seek(Voice &voice, uint64_t frame);
    uint64_t PositionFrames(const Voice &voice) const;

    Group &GroupAt(int index) { return groups[index]; }
    // The live voices that play in the group (0: every voice).
    std::vector<Voice *> VoicesOf(int group);
    FMOD_RESULT AddDsp(int group, int index, DspImpl *dsp);
    FMOD_RESULT RemoveDsp(int group, DspImpl *dsp);

    void ForceDeviceLoss() { deviceLost.store(true, std::memory_order_relaxed); }
    const char *OutputName() const;
    bool Initialized() const { return initialized; }
    void WakeStream();

private:
    void MixBlock(float *out);
    void RunDsp(DspImpl *dsp, float *in, float *out);
    void MixerLoop();
    void StreamLoop();
    bool StreamVoice(Voice &voice);
    void Reclaim();
    void PublishChain(int group, std::unique_ptr<Chain> chain);
    // Returns once the mixer cannot be inside a block that began before the call.
    void WaitMixerPass();
    void WaitForNrtData();
    void ReleaseDspNow(DspImpl *dsp);

    bool initialized = false;
    int maxChannels = 0;
    uint64_t playCount = 0;
    OutputKind kind = OutputKind::Nrt;
    std::unique_ptr<Voice[]> voices;
    int voiceCount = 0;
    Group groups[kMaxGroups];
    std::deque<std::unique_ptr<SoundImpl>> sounds;
    std::deque<std::unique_ptr<DspImpl>> dsps;
    std::deque<std::unique_ptr<ChannelImpl>> channels;

    // The device's output and the silent one, made at init so a lost device costs the mixer
    // no allocation; active is the mixer's.
    std::unique_ptr<Output> device, silent;
    Output *active = nullptr;
    std::atomic<bool> usingSilent{false};
    std::atomic<bool> deviceLost{false};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> blocksDone{0};
    std::atomic<bool> mixing{false};  // the mixer thread is inside a block
    std::thread mixerThread, streamThread;
    std::unique_ptr<float[]> outBlock;

    std::mutex streamMutex;
    std::condition_variable streamWake;   // caller -> stream thread
    std::condition_variable dataReady;    // stream thread -> caller on nrt
    bool streamPoked = false;
};

}  // namespace fmodlayer
