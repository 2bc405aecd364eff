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
constexpr size_t kChannelQuarantine = 256;

// A voice's life: the caller makes it Playing; a stop or the stream's end hands it to the
// mixer (MixerDone once the mixer lets go), the stream thread closes its decoder (Idle) and
// the caller makes it Free again with a new generation, which stales old handles. When the
// stream thread is held up elsewhere, the caller closes the decoder itself.
enum Phase : int { Free, Playing, StopRequested, MixerDone, Idle };

struct ChannelImpl;

struct Voice {
    std::atomic<int> phase{Free};
    // Set by whichever of the stream thread and the caller works on the stream thread's
    // fields below; the caller takes a stopped voice over when the stream thread is elsewhere.
    std::atomic<bool> held{false};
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
    ChannelImpl *handle = nullptr;
    uint64_t lengthFrames = 0;

    // Stream thread while the voice is not Free and it holds the voice; handed over through
    // phase and held.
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

// A chain the mixer may still run, or a released DSP it may still call: kept until the mixer
// is seen past the moment it was retired.
struct Retired {
    uint64_t blocksAt = 0;  // blocks the mixer had finished then
    bool inBlock = false;   // whether the mixer was inside one then
    std::unique_ptr<Chain> chain;
    std::unique_ptr<DspImpl> dsp;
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
    bool StallStream(unsigned ms);
    size_t ChannelRecords() const { return channels.size(); }
    const char *OutputName() const;
    bool Initialized() const { return initialized; }
    void WakeStream();

private:
    void MixBlock(float *out);
    void RunDsp(DspImpl *dsp, float *in, float *out);
    void MixerLoop();
    void StreamLoop();
    bool StreamVoice(Voice &voice);
    bool FillVoice(Voice &voice);
    // Frees the voices both other threads are done with, and with takeOver the ones only the
    // mixer is done with; true when one became free.
    bool Reclaim(bool takeOver);
    void FreeVoice(Voice &voice);
    void PublishChain(int group, std::unique_ptr<Chain> chain);
    void Retire(Retired retired);
    bool MixerPast(const Retired &retired) const;
    // Frees what the mixer is past; waits for it a while first when asked.
    void FreeRetired(bool wait);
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
    // Every channel record made; a record is retired when its channel ends and reused only
    // after kChannelQuarantine others, so a handle stays stale long after its channel ended.
    std::vector<std::unique_ptr<ChannelImpl>> channels;
    std::deque<ChannelImpl *> retiredChannels;
    std::deque<Retired> retired;

    // The device's output and the silent one, made at init so a lost device costs the mixer
    // no allocation; active is the mixer's.
    std::unique_ptr<Output> device, silent;
    Output *active = nullptr;
    std::atomic<bool> usingSilent{false};
    std::atomic<bool> deviceLost{false};
    std::atomic<unsigned> streamStallMs{0};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> blocksDone{0};
    std::atomic<bool> mixing{false};  // the mixer thread is inside a block
    std::thread mixerThread, streamThread;
    std::unique_ptr<float[]> outBlock;

    std::mutex streamMutex;
    std::condition_variable streamWake;  // caller -> stream thread
    std::condition_variable dataReady;   // stream thread -> caller on nrt
    bool streamPoked = false;
};

}  // namespace fmodlayer
