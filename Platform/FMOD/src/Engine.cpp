/*
 * Plays audio files by decoding them on one thread, mixing them on another and handing fixed-size
 * blocks to an output. The stream thread fills one ring per voice; the mixer drains the rings into
 * group buffers, runs each group's DSP chain, adds the groups into group 0 and writes the result
 * out. With the nrt output there is no mixer thread, and Update mixes one block per call. A
 * voice's phase says who may touch it: Free, Playing, StopRequested, MixerDone, Idle, then Free
 * again. The caller's own lists have no lock here, so calls on one engine must not overlap. Init
 * comes before playback, and Close joins both threads before it frees anything.
 */
#include "Engine.hpp"

#include "fmod_testing.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace fmodlayer {

namespace {

using Clock = std::chrono::steady_clock;

// How long a call waits for the mixer at most before it leaves the work for later (or, for
// a channel, gives up).
constexpr auto kHandOverWait = std::chrono::milliseconds(500);
// Longest that an nrt Update waits for decoded audio; after that the block is mixed with whatever
// is there.
constexpr auto kNrtDataWait = std::chrono::seconds(2);
// How often the stream thread looks at its rings while voices play and nobody wakes it;
// a ring holds half a second.
constexpr auto kStreamPoll = std::chrono::milliseconds(10);

// The audio threads must never take the process's signals (Ctrl+C has its own thread);
// threads made inside the call (ALSA's sound-server plug-ins start their own) inherit the mask.
template <typename F>
auto WithoutSignals(F &&call) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    auto result = call();
    // Only the calling thread gets its old mask back; a thread started inside the call keeps the
    // full mask it copied at birth.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

template <typename F>
std::thread StartThreadWithoutSignals(F &&body) {
    return WithoutSignals([&] { return std::thread(std::forward<F>(body)); });
}

// A short last block is zero-padded, so every block mixes whole; the fixed length and the
// restrict parameters let the compiler vectorize.
void MixInto(float *__restrict out, const float *__restrict in, float volume) {
    // Adds to what is already there and does not limit the sum: 0.8 in out plus 0.6 at volume 0.5
    // gives 1.1, which is kept.
    for (unsigned s = 0; s < kBlockSamples; ++s) out[s] += in[s] * volume;
}

}  // namespace

std::atomic<unsigned> gReportedVersion{0};
std::mutex gAlsaDeviceMutex;
// Init copies the name under the mutex, so a change reaches only an engine initialized afterwards.
std::string gAlsaDevice = "default";
std::mutex gOutputMutex;
std::string gOutput;  // chosen by the testing hook; empty leaves it to the environment

namespace {

// The testing hook wins over the environment variable. The match is exact, so an unset, empty or
// unknown name, even "NULL" in capitals, ends up as ALSA.
OutputKind ChosenOutput() {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(gOutputMutex);
        name = gOutput;
    }
    if (name.empty()) {
        const char *variable = std::getenv("MURMURGRAPH_AUDIO_OUTPUT");
        if (variable) name = variable;
    }
    if (name == "nrt") return OutputKind::Nrt;
    if (name == "null") return OutputKind::Null;
    return OutputKind::Alsa;
}

}  // namespace

Engine::Engine() { ConfigureFfmpeg(); }

// Close returns at once if the engine is not initialized. Without it a running std::thread member
// would be destroyed while joinable, which terminates the process.
Engine::~Engine() { Close(); }

// Everything the two threads walk through (voices, groups, outputs) is set up before they start,
// because they read it without a lock.
FMOD_RESULT Engine::Init(int maxChannelCount) {
    if (initialized) return FMOD_ERR_INITIALIZED;
    if (maxChannelCount < 1 || maxChannelCount > 4095) return FMOD_ERR_INVALID_PARAM;
    maxChannels = maxChannelCount;
    // Room for stopped voices still winding down, so a stop followed by a play never waits.
    voiceCount = maxChannels * 2 + 2;
    // For 32 channels this makes 66 voices, for the largest allowed 4095 it makes 8192.
    voices.reset(new Voice[static_cast<size_t>(voiceCount)]);
    // Group 0 is the master that the others are mixed into. It is in use from the start, and
    // CreateGroup never hands it out.
    groups[0].used.store(true, std::memory_order_relaxed);
    outBlock.reset(new float[kBlockSamples]());

    kind = ChosenOutput();
    if (kind == OutputKind::Alsa) {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(gAlsaDeviceMutex);
            name = gAlsaDevice;
        }
        device = WithoutSignals([&] { return MakeAlsaOutput(name.c_str()); });
    }
    if (kind != OutputKind::Nrt) {
        // Made even when the device opened, so the mixer thread can fall back to it later without
        // having to create anything.
        silent = MakeSilentOutput();
        active = device ? device.get() : silent.get();
        usingSilent.store(active == silent.get(), std::memory_order_relaxed);
    }
    // Must be true before the threads start: both loops test it first and would end at once.
    running.store(true, std::memory_order_release);
    streamThread = StartThreadWithoutSignals([this] { StreamLoop(); });
    if (kind != OutputKind::Nrt) mixerThread = StartThreadWithoutSignals([this] { MixerLoop(); });
    initialized = true;
    return FMOD_OK;
}

// May be called again after closing, and then does nothing. Sound, group and channel pointers
// handed out earlier are dead afterwards.
FMOD_RESULT Engine::Close() {
    if (!initialized) return FMOD_OK;
    running.store(false, std::memory_order_release);
    // With no voice in use the stream thread sleeps without a timeout, so the join below would
    // hang without this wake.
    WakeStream();
    if (mixerThread.joinable()) mixerThread.join();
    if (streamThread.joinable()) streamThread.join();
    active = nullptr;
    device.reset();
    silent.reset();
    // Both threads have ended, so release callbacks can run directly, without waiting for a block
    // to finish.
    for (auto &dsp : dsps) ReleaseDspNow(dsp.get());
    dsps.clear();
    // A DSP whose hand-over wait ran out is still parked here and needs its release callback too.
    for (auto &r : retired)
        if (r.dsp) ReleaseDspNow(r.dsp.get());
    retired.clear();
    for (int g = 0; g < kMaxGroups; ++g) {
        groups[g].chain.store(nullptr, std::memory_order_relaxed);
        groups[g].owned.reset();
        groups[g].handle.reset();
        groups[g].used.store(false, std::memory_order_relaxed);
    }
    sounds.clear();
    retiredChannels.clear();
    channels.clear();
    voices.reset();
    voiceCount = 0;
    initialized = false;
    return FMOD_OK;
}

// Reports "null" both when it was chosen and when the engine fell back to silence because the
// device failed.
const char *Engine::OutputName() const {
    if (kind == OutputKind::Nrt) return "nrt";
    return usingSilent.load(std::memory_order_relaxed) ? "null" : "alsa";
}

// The flag is set under the mutex, so a wake that comes while the stream thread is still scanning
// voices is not lost: its next wait sees the flag and returns.
void Engine::WakeStream() {
    {
        std::lock_guard<std::mutex> lock(streamMutex);
        streamPoked = true;
    }
    streamWake.notify_one();
}

// Leaves a delay for the stream thread, which takes it by swapping in 0 when it next visits a
// playing voice, and waits up to a second for that.
bool Engine::StallStream(unsigned ms) {
    if (!initialized || ms == 0) return false;
    streamStallMs.store(ms, std::memory_order_relaxed);
    WakeStream();
    auto deadline = Clock::now() + std::chrono::seconds(1);
    while (streamStallMs.load(std::memory_order_relaxed) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    unsigned expected = ms;
    // Withdraws a delay nobody took. With ms 300, a value still at 300 is swapped to 0 and the
    // result is false; a value already at 0 fails the swap and the result is true.
    return !streamStallMs.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
}

// ---- the caller's side -------------------------------------------------------------

FMOD_RESULT Engine::CreateGroup(const char *name, FMOD::ChannelGroup **out) {
    if (!out) return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!initialized) return FMOD_ERR_UNINITIALIZED;
    // Starts at 1 because index 0 is the master. When every slot is taken the call ends in
    // FMOD_ERR_MEMORY.
    for (int g = 1; g < kMaxGroups; ++g) {
        if (groups[g].used.load(std::memory_order_relaxed)) continue;
        auto handle = std::make_unique<GroupImpl>();
        handle->engine = this;
        handle->index = g;
        handle->name = name ? name : "";
        groups[g].volume.store(1.0f, std::memory_order_relaxed);
        groups[g].paused.store(false, std::memory_order_relaxed);
        *out = handle.get();
        groups[g].handle = std::move(handle);
        // Stored last with release order: a mixer that sees the group in use also sees its volume
        // and pause flag reset.
        groups[g].used.store(true, std::memory_order_release);
        return FMOD_OK;
    }
    return FMOD_ERR_MEMORY;
}

// Opens the decoder right away, so an unplayable file fails here and not in Play. The open decoder
// is kept as the spare for the first Play.
FMOD_RESULT Engine::CreateStream(const char *path, FMOD::Sound **out) {
    if (!out) return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!initialized) return FMOD_ERR_UNINITIALIZED;
    if (!path) return FMOD_ERR_INVALID_PARAM;
    std::unique_ptr<Decoder> decoder;
    FMOD_RESULT r = Decoder::Open(path, decoder);
    if (r != FMOD_OK) return r;
    auto sound = std::make_unique<SoundImpl>();
    sound->engine = this;
    sound->path = path;
    sound->lengthFrames = decoder->LengthFrames();
    sound->spare = std::move(decoder);
    *out = sound.get();
    sounds.push_back(std::move(sound));
    return FMOD_OK;
}

// Looks the pointer up by address before using it, so one that is not in the list is refused
// without being read.
FMOD_RESULT Engine::ReleaseSound(SoundImpl *sound) {
    auto it = std::find_if(sounds.begin(), sounds.end(), [sound](const auto &s) { return s.get() == sound; });
    if (it == sounds.end()) return FMOD_ERR_INVALID_HANDLE;
    // Its channel ends with it.
    for (int i = 0; i < voiceCount; ++i) {
        if (voices[i].sound != sound) continue;
        StopVoice(voices[i]);
        // The voice can outlive the sound while the threads let go of it. They work from the
        // voice's own decoder and path, and this clears the pointer that would dangle.
        voices[i].sound = nullptr;
    }
    sounds.erase(it);
    return FMOD_OK;
}

// Returns finished voices to Free and tells whether it freed one. Idle voices are finished with by
// both threads; with takeOver the caller also takes MixerDone voices and closes their decoders
// itself.
bool Engine::Reclaim(bool takeOver) {
    bool freed = false;
    for (int i = 0; i < voiceCount; ++i) {
        Voice &v = voices[i];
        int phase = v.phase.load(std::memory_order_acquire);
        if (phase == Idle) {
            FreeVoice(v);
            freed = true;
            continue;
        }
        if (!takeOver || phase != MixerDone) continue;
        // The mixer has let go; the stream thread may be held up by another song for seconds.
        bool expected = false;
        // The held flag guards the decoder against the stream thread. If it is taken, that thread
        // is inside this voice right now, so the voice is left alone; once released, the thread
        // reads the phase again, finds Free and moves on.
        if (!v.held.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        v.decoder.reset();
        FreeVoice(v);
        v.held.store(false, std::memory_order_release);
        freed = true;
    }
    return freed;
}

// Raising the generation kills old handles: a channel made at generation 7 no longer matches a
// voice at 8, so Live returns null. The handle object is parked, not deleted, so a stale pointer
// can still be checked.
void Engine::FreeVoice(Voice &v) {
    ++v.generation;
    v.sound = nullptr;
    if (v.handle) retiredChannels.push_back(v.handle);
    v.handle = nullptr;
    v.phase.store(Free, std::memory_order_relaxed);
}

FMOD_RESULT Engine::Play(SoundImpl *sound, GroupImpl *group, bool paused, FMOD::Channel **out) {
    if (!out) return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!initialized) return FMOD_ERR_UNINITIALIZED;
    if (!sound || sound->engine != this) return FMOD_ERR_INVALID_PARAM;
    if (group && group->engine != this) return FMOD_ERR_INVALID_PARAM;

    // A stream plays on one channel at a time.
    if (sound->voice >= 0) {
        Voice &previous = voices[sound->voice];
        // The voice may have gone to another sound since, so the index alone proves nothing;
        // generation and sound must both match.
        if (previous.generation == sound->voiceGeneration && previous.sound == sound) StopVoice(previous);
    }
    int playing = 0;
    Voice *oldest = nullptr;
    for (int i = 0; i < voiceCount; ++i) {
        if (voices[i].phase.load(std::memory_order_acquire) != Playing) continue;
        ++playing;
        if (!oldest || voices[i].startOrder < oldest->startOrder) oldest = &voices[i];
    }
    // At the limit the voice started earliest gives way: with 32 of 32 playing, one stops and the
    // new one becomes the 32nd. The stopped voice is not free yet, which is what the extra voices
    // are for.
    if (playing >= maxChannels && oldest) StopVoice(*oldest);

    Reclaim(false);
    int slot = -1;
    auto deadline = Clock::now() + kHandOverWait;
    for (;;) {
        for (int i = 0; i < voiceCount && slot < 0; ++i) {
            if (voices[i].phase.load(std::memory_order_acquire) == Free) slot = i;
        }
        // Tested after the scan, so a slot freed during the last sleep is still taken.
        if (slot >= 0 || Clock::now() > deadline) break;
        // Only a mixer that has not let go of a stopped voice yet is worth waiting for.
        if (Reclaim(true)) continue;
        WakeStream();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (slot < 0) return FMOD_ERR_CHANNEL_ALLOC;

    // While the phase is Free neither thread touches these fields, so they can be written plainly.
    // The release store of Playing publishes them together and must stay last.
    Voice &v = voices[slot];
    v.ring.Prepare(kRingBlocks);
    v.paused.store(paused, std::memory_order_relaxed);
    v.volume.store(1.0f, std::memory_order_relaxed);
    v.group.store(group ? group->index : 0, std::memory_order_relaxed);
    v.seekEpoch.store(0, std::memory_order_relaxed);
    v.seekFrame.store(0, std::memory_order_relaxed);
    v.playedEpoch.store(0, std::memory_order_relaxed);
    v.playedFrame.store(0, std::memory_order_relaxed);
    v.startOrder = ++playCount;
    v.sound = sound;
    v.lengthFrames = sound->lengthFrames;
    // Only the first Play finds a spare. Later ones move a null pointer, opened becomes false, and
    // the stream thread opens the file from the path, so the caller does not wait for it.
    v.decoder = std::move(sound->spare);
    v.path = sound->path;
    v.opened = v.decoder != nullptr;
    v.eofSent = false;
    // Equal to the seek epoch set above, so the first fill reads from the start without a seek.
    v.streamEpoch = 0;
    v.cursor = 0;
    v.phase.store(Playing, std::memory_order_release);
    WakeStream();

    sound->voice = slot;
    sound->voiceGeneration = v.generation;
    ChannelImpl *channel = nullptr;
    // Parked handles are reused oldest first, and only once more than the quarantine size have
    // gathered. Reuse gives the object a new voice and generation, so a stale pointer held that
    // long would reach the new channel.
    if (retiredChannels.size() > kChannelQuarantine) {
        channel = retiredChannels.front();
        retiredChannels.pop_front();
    } else {
        channels.push_back(std::make_unique<ChannelImpl>());
        channel = channels.back().get();
    }
    channel->engine = this;
    channel->voice = slot;
    channel->generation = v.generation;
    v.handle = channel;
    *out = channel;
    return FMOD_OK;
}

// Resolves a handle to its voice, or to null if it is foreign, outdated or no longer Playing. A
// handle therefore dies at the stop request, before the voice is recycled.
Voice *Engine::Live(const ChannelImpl *channel) {
    if (!channel || channel->engine != this || !voices || channel->voice >= voiceCount) return nullptr;
    Voice &v = voices[channel->voice];
    if (v.generation != channel->generation) return nullptr;
    return v.phase.load(std::memory_order_acquire) == Playing ? &v : nullptr;
}

void Engine::StopVoice(Voice &voice) {
    int expected = Playing;
    // On nrt the caller is the mixer, so the voice can leave the mix at once.
    int next = kind == OutputKind::Nrt ? MixerDone : StopRequested;
    // Changes the phase only from Playing, so a stop that meets the end of the stream leaves
    // MixerDone as it is, and a second stop does nothing. The wake lets the stream thread close
    // the decoder soon.
    if (voice.phase.compare_exchange_strong(expected, next, std::memory_order_acq_rel)) WakeStream();
}

// Clamps only when the length is known: in a file of 480000 frames a seek to 500000 goes to
// 480000.
void Engine::Seek(Voice &voice, uint64_t frame) {
    if (voice.lengthFrames > 0 && frame > voice.lengthFrames) frame = voice.lengthFrames;
    voice.seekFrame.store(frame, std::memory_order_relaxed);
    // The frame is stored before the epoch, so a thread that sees the new epoch also sees its
    // target. The new epoch makes blocks already in the ring stale. A plain load and store is
    // enough since only the caller's side writes it.
    voice.seekEpoch.store(voice.seekEpoch.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    WakeStream();
}

// Reports the seek target until the mixer has played a block of the newest epoch; otherwise the
// position would jump back to the old place just after a seek.
uint64_t Engine::PositionFrames(const Voice &voice) const {
    uint32_t wanted = voice.seekEpoch.load(std::memory_order_relaxed);
    if (voice.playedEpoch.load(std::memory_order_acquire) != wanted)
        return voice.seekFrame.load(std::memory_order_relaxed);
    return voice.playedFrame.load(std::memory_order_relaxed);
}

// Group 0 stands for the master, so it matches every playing voice and not just those put directly
// into it.
std::vector<Voice *> Engine::VoicesOf(int group) {
    std::vector<Voice *> found;
    for (int i = 0; i < voiceCount; ++i) {
        Voice &v = voices[i];
        if (v.phase.load(std::memory_order_acquire) != Playing) continue;
        if (group == 0 || v.group.load(std::memory_order_relaxed) == group) found.push_back(&v);
    }
    return found;
}

// On nrt each call produces one block, so the caller sets the pace. On the other outputs it only
// recycles voices and frees what the mixer has got past.
FMOD_RESULT Engine::Update() {
    if (!initialized) return FMOD_ERR_UNINITIALIZED;
    if (kind == OutputKind::Nrt) {
        WaitForNrtData();
        MixBlock(outBlock.get());
        blocksDone.fetch_add(1, std::memory_order_release);
        // Waking the stream thread for every block would cost more than the decoding.
        bool low = false;
        for (int i = 0; i < voiceCount && !low; ++i)
            low = voices[i].phase.load(std::memory_order_acquire) == Playing &&
                  voices[i].ring.Filled() < voices[i].ring.Capacity() / 2;
        // Wakes only when some playing voice is under half full: with a ring of 24 blocks, at 11
        // or fewer.
        if (low) WakeStream();
    }
    Reclaim(false);
    FreeRetired(false);
    return FMOD_OK;
}

// Blocks until every playing, unpaused voice has a block of its current epoch. A finished stream
// cannot hold this up, because the mixer takes the voice out of Playing in the same pass that
// consumes its last block.
void Engine::WaitForNrtData() {
    auto ready = [this] {
        for (int i = 0; i < voiceCount; ++i) {
            Voice &v = voices[i];
            if (v.phase.load(std::memory_order_acquire) != Playing) continue;
            if (v.paused.load(std::memory_order_relaxed)) continue;
            uint32_t epoch = v.seekEpoch.load(std::memory_order_relaxed);
            // Stale blocks are the mixer's to drop, and on nrt that is this thread.
            Block *b;
            while ((b = v.ring.Front()) && b->epoch != epoch) v.ring.Pop();
            if (!b) return false;
        }
        return true;
    };
    auto deadline = Clock::now() + kNrtDataWait;
    // The stream thread notifies while holding this mutex, so its signal cannot fall between the
    // check and the wait.
    std::unique_lock<std::mutex> lock(streamMutex);
    while (!ready()) {
        // Set by hand because WakeStream would lock the mutex already held here.
        streamPoked = true;
        streamWake.notify_one();
        if (dataReady.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
}

// ---- DSPs ---------------------------------------------------------------------------

namespace {

// These three must stay on one allocator, since a plug-in may resize or free what DspAlloc gave
// it.
void *DspAlloc(unsigned int size, FMOD_MEMORY_TYPE, const char *) { return std::malloc(size); }
void *DspRealloc(void *ptr, unsigned int size, FMOD_MEMORY_TYPE, const char *) { return std::realloc(ptr, size); }
void DspFree(void *ptr, FMOD_MEMORY_TYPE, const char *) { std::free(ptr); }
FMOD_RESULT DspSampleRate(FMOD_DSP_STATE *, int *rate) {
    if (!rate) return FMOD_ERR_INVALID_PARAM;
    *rate = static_cast<int>(kRate);
    return FMOD_OK;
}
FMOD_RESULT DspBlockSize(FMOD_DSP_STATE *, unsigned int *blocksize) {
    if (!blocksize) return FMOD_ERR_INVALID_PARAM;
    *blocksize = kBlockFrames;
    return FMOD_OK;
}
// Shared by all DSPs and never freed, so each state can keep a plain pointer to it.
FMOD_DSP_STATE_FUNCTIONS gStateFunctions = {DspAlloc, DspRealloc, DspFree, DspSampleRate, DspBlockSize};

}  // namespace

// The description struct is copied, so later calls use the copy and not the caller's.
FMOD_RESULT Engine::CreateDsp(const FMOD_DSP_DESCRIPTION *description, FMOD::DSP **out) {
    if (!out) return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!description) return FMOD_ERR_INVALID_PARAM;
    auto dsp = std::make_unique<DspImpl>();
    dsp->engine = this;
    dsp->description = *description;
    // Instance and functions are filled in before the create callback runs, because it may already
    // use them.
    dsp->state.instance = static_cast<FMOD::DSP *>(dsp.get());
    dsp->state.functions = &gStateFunctions;
    if (dsp->description.create) {
        FMOD_RESULT r = dsp->description.create(&dsp->state);
        if (r != FMOD_OK) {
            // What the create callback attached is its release callback's to free.
            if (dsp->description.release) dsp->description.release(&dsp->state);
            return r;
        }
    }
    *out = dsp.get();
    dsps.push_back(std::move(dsp));
    return FMOD_OK;
}

// Makes a tap that RunDsp recognizes by its fft state: audio passes through unchanged while its
// samples go into a history.
FMOD_RESULT Engine::CreateFft(FMOD::DSP **out) {
    if (!out) return FMOD_ERR_INVALID_PARAM;
    *out = nullptr;
    auto dsp = std::make_unique<DspImpl>();
    dsp->engine = this;
    dsp->state.instance = static_cast<FMOD::DSP *>(dsp.get());
    dsp->state.functions = &gStateFunctions;
    std::strcpy(dsp->description.name, "FMOD FFT");
    dsp->fft = std::make_unique<FftState>();
    dsp->fft->history.reset(new std::atomic<float>[kMaxFftWindow * kOutChannels]);
    // Before C++20 a default-constructed atomic array holds no defined values, so each element
    // gets a zero.
    for (int i = 0; i < kMaxFftWindow * static_cast<int>(kOutChannels); ++i)
        dsp->fft->history[i].store(0.0f, std::memory_order_relaxed);
    *out = dsp.get();
    dsps.push_back(std::move(dsp));
    return FMOD_OK;
}

void Engine::ReleaseDspNow(DspImpl *dsp) {
    if (dsp->description.release) dsp->description.release(&dsp->state);
    // Cleared after the call, so releasing the same DSP twice runs the callback once.
    dsp->description.release = nullptr;
}

// Detaches the DSP first, so no block started after that can reach it, then keeps the object alive
// until the mixer is past any block that might.
FMOD_RESULT Engine::ReleaseDsp(DspImpl *dsp) {
    if (dsp->attachedGroup >= 0) RemoveDsp(dsp->attachedGroup, dsp);
    auto it = std::find_if(dsps.begin(), dsps.end(), [dsp](const auto &d) { return d.get() == dsp; });
    if (it == dsps.end()) return FMOD_ERR_INVALID_HANDLE;
    Retired gone;
    gone.dsp = std::move(*it);
    dsps.erase(it);
    FreeRetired(false);
    // Only a chain that the mixer may still run can hold it.
    if (retired.empty()) {
        // Nothing is waiting for the mixer, so the callback can run now; the object itself goes
        // with the local owner on return.
        ReleaseDspNow(dsp);
        return FMOD_OK;
    }
    Retire(std::move(gone));
    // If the wait runs out the DSP stays parked, and a later Update releases it.
    FreeRetired(true);
    return FMOD_OK;
}

void Engine::Retire(Retired r) {
    // Sequentially consistent with the mixer's flag: a mixer not inside a block now loads the
    // chain published before this call when it starts its next one.
    r.blocksAt = blocksDone.load(std::memory_order_seq_cst);
    // Without a mixer thread no block can be running during this call, so on nrt the item counts
    // as passed at once.
    r.inBlock = mixerThread.joinable() && mixing.load(std::memory_order_seq_cst);
    retired.push_back(std::move(r));
}

// An item is passed if no block was running when it was retired, or once the count has moved:
// retired inside a block at count 41, it is free when the count reads 42.
bool Engine::MixerPast(const Retired &r) const {
    return !r.inBlock || blocksDone.load(std::memory_order_acquire) != r.blocksAt;
}

void Engine::FreeRetired(bool wait) {
    // The newest is the last the mixer gets past; once it has, so has it the older ones.
    auto deadline = Clock::now() + kHandOverWait;
    while (wait && !retired.empty() && !MixerPast(retired.back()) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    while (!retired.empty() && MixerPast(retired.front())) {
        // The callback must run before the pop destroys the DSP. A retired chain needs no callback
        // and simply goes with the pop.
        if (retired.front().dsp) ReleaseDspNow(retired.front().dsp.get());
        retired.pop_front();
    }
}

// A published chain is never edited: callers change a copy and swap it in here, so the mixer sees
// the old order or the new one, never a half-shifted array. The swap comes before Retire, whose
// check relies on it.
void Engine::PublishChain(int group, std::unique_ptr<Chain> chain) {
    Group &g = groups[group];
    g.chain.store(chain.get(), std::memory_order_seq_cst);
    Retired old;
    old.chain = std::move(g.owned);
    g.owned = std::move(chain);
    // The old chain stays in the mixer's hands until its block ends, however long that takes.
    if (old.chain) Retire(std::move(old));
    FreeRetired(true);
}

// Inserts at index, from 0 up to the current count. A DSP sits in one chain at a time, since
// attachedGroup holds a single group.
FMOD_RESULT Engine::AddDsp(int group, int index, DspImpl *dsp) {
    if (!dsp || dsp->engine != this) return FMOD_ERR_INVALID_PARAM;
    if (dsp->attachedGroup >= 0) return FMOD_ERR_DSP_INUSE;
    Group &g = groups[group];
    auto chain = std::make_unique<Chain>(g.owned ? *g.owned : Chain{});
    if (index < 0 || index > chain->count || chain->count >= kMaxChain) return FMOD_ERR_INVALID_PARAM;
    // Shifts from the end so nothing is overwritten: C put at 1 into A, B gives A, C, B, and the
    // audio then passes B, C, A.
    for (int i = chain->count; i > index; --i) chain->dsps[i] = chain->dsps[i - 1];
    chain->dsps[index] = dsp;
    ++chain->count;
    dsp->attachedGroup = group;
    PublishChain(group, std::move(chain));
    return FMOD_OK;
}

FMOD_RESULT Engine::RemoveDsp(int group, DspImpl *dsp) {
    if (!dsp || dsp->engine != this) return FMOD_ERR_INVALID_PARAM;
    Group &g = groups[group];
    if (dsp->attachedGroup != group || !g.owned) return FMOD_ERR_DSP_NOTFOUND;
    auto chain = std::make_unique<Chain>(*g.owned);
    int at = -1;
    for (int i = 0; i < chain->count; ++i)
        if (chain->dsps[i] == dsp) at = i;
    if (at < 0) return FMOD_ERR_DSP_NOTFOUND;
    // Closes the gap: taking C out of A, C, B moves B to 1, and the last slot is cleared below.
    for (int i = at; i + 1 < chain->count; ++i) chain->dsps[i] = chain->dsps[i + 1];
    chain->dsps[--chain->count] = nullptr;
    dsp->attachedGroup = -1;
    PublishChain(group, std::move(chain));
    return FMOD_OK;
}

// ---- the mixer ----------------------------------------------------------------------

void Engine::RunDsp(DspImpl *dsp, float *in, float *out) {
    if (dsp->fft) {
        FftState &f = *dsp->fft;
        uint64_t at = f.written.load(std::memory_order_relaxed);
        for (unsigned i = 0; i < kBlockFrames; ++i) {
            // The history is circular and each channel has its own stretch of it. With a window of
            // 8 and 6 frames written, the next go to slots 6, 7, 0 and on.
            size_t slot = static_cast<size_t>((at + i) % kMaxFftWindow);
            for (unsigned c = 0; c < kOutChannels; ++c)
                f.history[c * kMaxFftWindow + slot].store(in[i * kOutChannels + c], std::memory_order_relaxed);
        }
        // Raised with release order after the samples, so a reader that acquires the count finds
        // them stored.
        f.written.store(at + kBlockFrames, std::memory_order_release);
        std::memcpy(out, in, kBlockSamples * sizeof(float));
        return;
    }
    if (dsp->description.read) {
        int outChannels = static_cast<int>(kOutChannels);
        if (dsp->description.read(&dsp->state, in, out, kBlockFrames, static_cast<int>(kOutChannels), &outChannels) ==
            FMOD_OK)
            return;
    }
    // A DSP without a read callback, or one that reports an error, passes its input on; otherwise
    // the next stage would get whatever the buffer held.
    std::memcpy(out, in, kBlockSamples * sizeof(float));
}

// Builds one block in three steps: voices into their group's buffer, each group through its volume
// and chain into the master, then the master through its own. Runs on the mixer thread, or inside
// Update on nrt.
void Engine::MixBlock(float *out) {
    for (int g = 0; g < kMaxGroups; ++g)
        if (groups[g].used.load(std::memory_order_acquire)) std::memset(groups[g].mix, 0, sizeof groups[g].mix);
    bool masterPaused = groups[0].paused.load(std::memory_order_relaxed);

    for (int i = 0; i < voiceCount; ++i) {
        Voice &v = voices[i];
        int phase = v.phase.load(std::memory_order_acquire);
        if (phase == StopRequested) {
            // Confirms the stop. From here on the mixer leaves the voice's ring alone, and the
            // stream thread may close the decoder.
            v.phase.compare_exchange_strong(phase, MixerDone, std::memory_order_acq_rel);
            continue;
        }
        if (phase != Playing) continue;
        int gi = v.group.load(std::memory_order_relaxed);
        Group &g = groups[gi];
        // A paused voice keeps its blocks in the ring, so it resumes at the frame where it
        // stopped.
        if (masterPaused || g.paused.load(std::memory_order_relaxed) || v.paused.load(std::memory_order_relaxed))
            continue;
        // Read once per block: blocks decoded before the latest seek carry an older epoch and are
        // dropped without being heard.
        uint32_t epoch = v.seekEpoch.load(std::memory_order_acquire);
        Block *b;
        while ((b = v.ring.Front()) && b->epoch != epoch) v.ring.Pop();
        if (!b) continue;  // the stream thread is behind: this voice is silent for a block
        float volume = v.volume.load(std::memory_order_relaxed);
        MixInto(g.mix, b->samples, volume);
        // Counts real frames and not the zero padding: a last block starting at 1000 with 300
        // frames gives 1300. The epoch follows with release order, so PositionFrames never pairs
        // it with an older frame.
        v.playedFrame.store(b->startFrame + b->frames, std::memory_order_relaxed);
        v.playedEpoch.store(epoch, std::memory_order_release);
        // Copied before the pop, which gives the slot back to the stream thread for overwriting.
        bool eof = b->eof;
        v.ring.Pop();
        if (eof) {
            int expected = Playing;
            // If the caller has just asked for a stop, the swap fails and the next block confirms
            // that stop instead.
            v.phase.compare_exchange_strong(expected, MixerDone, std::memory_order_acq_rel);
        }
    }

    auto process = [this](Group &g) {
        float volume = g.volume.load(std::memory_order_relaxed);
        // Volume comes before the chain, so effects and FFT taps work on the signal after the
        // group's fader.
        for (float &s : g.mix) s *= volume;
        Chain *chain = g.chain.load(std::memory_order_seq_cst);
        if (!chain) return;
        float *in = g.mix, *tmp = g.scratch;
        // Index 0 is nearest the output, so the audio meets the highest index first.
        for (int d = chain->count - 1; d >= 0; --d) {
            RunDsp(chain->dsps[d], in, tmp);
            std::swap(in, tmp);
        }
        // Input and output swap after each DSP, so an odd number leaves the result in scratch:
        // after three it is copied back, after two it is already in mix.
        if (in != g.mix) std::memcpy(g.mix, in, sizeof g.mix);
    };
    // The master must come last, since its chain needs the sum of the others. A paused group still
    // runs its chain, on silence, so an effect's tail can ring out.
    for (int gi = 1; gi < kMaxGroups; ++gi) {
        Group &g = groups[gi];
        if (!g.used.load(std::memory_order_acquire)) continue;
        process(g);
        for (unsigned s = 0; s < kBlockSamples; ++s) groups[0].mix[s] += g.mix[s];
    }
    process(groups[0]);
    std::memcpy(out, groups[0].mix, sizeof groups[0].mix);
}

void Engine::MixerLoop() {
    while (running.load(std::memory_order_acquire)) {
        // Raised before MixBlock loads any chain; otherwise Retire could find no block running
        // while the mixer still holds an old chain.
        mixing.store(true, std::memory_order_seq_cst);
        MixBlock(outBlock.get());
        blocksDone.fetch_add(1, std::memory_order_seq_cst);
        mixing.store(false, std::memory_order_seq_cst);
        // Writing lies outside the flagged stretch, so a chain swapped meanwhile need not wait for
        // the output. A reported loss skips the device's Write altogether, and that block is
        // dropped.
        bool ok = !deviceLost.load(std::memory_order_relaxed) && active->Write(outBlock.get(), kBlockFrames);
        if (!ok) {
            // The device is gone: the music goes on, silently, at the same pace.
            active = silent.get();
            usingSilent.store(true, std::memory_order_relaxed);
            deviceLost.store(false, std::memory_order_relaxed);
        }
    }
}

// ---- the stream thread --------------------------------------------------------------

bool Engine::StreamVoice(Voice &v) {
    bool expected = false;
    // Failure means the caller is taking this voice over, so the thread goes on to the next one.
    if (!v.held.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
    bool worked = FillVoice(v);
    v.held.store(false, std::memory_order_release);
    return worked;
}

// Must run with held taken. It either closes a voice the mixer has left or decodes ahead for a
// playing one, and returns whether it did something.
bool Engine::FillVoice(Voice &v) {
    int phase = v.phase.load(std::memory_order_acquire);
    if (phase == MixerDone) {
        v.decoder.reset();
        v.phase.store(Idle, std::memory_order_release);
        return true;
    }
    // A voice in StopRequested is left alone until the mixer confirms, since it may still be
    // reading the ring.
    if (phase != Playing) return false;
    if (unsigned stall = streamStallMs.exchange(0, std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    bool worked = false;
    if (!v.opened) {
        v.opened = true;
        worked = true;
        // A failed open is not retried. With no decoder the loop below writes one empty end block,
        // and the mixer then ends the voice as usual.
        if (Decoder::Open(v.path.c_str(), v.decoder) != FMOD_OK) v.decoder.reset();
    }
    // A few blocks per visit, so one voice cannot starve another.
    for (int n = 0; n < 4; ++n) {
        uint32_t epoch = v.seekEpoch.load(std::memory_order_acquire);
        if (epoch != v.streamEpoch) {
            v.streamEpoch = epoch;
            v.cursor = v.seekFrame.load(std::memory_order_relaxed);
            if (v.decoder) v.decoder->Seek(v.cursor);
            // A seek after the end block was queued makes that block stale, so decoding has to
            // start again.
            v.eofSent = false;
        }
        if (v.eofSent) break;
        Block *b = v.ring.WriteSlot();
        if (!b) break;
        size_t frames = v.decoder ? v.decoder->Read(b->samples, kBlockFrames) : 0;
        if (frames < kBlockFrames)
            std::memset(b->samples + frames * kOutChannels, 0, (kBlockFrames - frames) * kOutChannels * sizeof(float));
        // Tagged with the epoch read before decoding, so a seek that arrives meanwhile makes this
        // block stale instead of passing old audio off as new.
        b->epoch = epoch;
        b->frames = static_cast<uint32_t>(frames);
        b->startFrame = v.cursor;
        // With 1024-frame blocks, 2500 frames give 1024, 1024 and an end block of 452; exactly
        // 2048 frames give two full blocks and an empty end block.
        b->eof = frames < kBlockFrames;
        // The mixer may read the slot from here on, so each field has to be filled in before.
        v.ring.Publish();
        v.cursor += frames;
        v.eofSent = b->eof;
        worked = true;
    }
    return worked;
}

// Keeps going round the voices while any of them had work and sleeps only after a round with none.
void Engine::StreamLoop() {
    while (running.load(std::memory_order_acquire)) {
        bool worked = false, active = false;
        for (int i = 0; i < voiceCount; ++i) {
            worked |= StreamVoice(voices[i]);
            active |= voices[i].phase.load(std::memory_order_relaxed) != Free;
        }
        std::unique_lock<std::mutex> lock(streamMutex);
        if (worked) {
            // Sent under the mutex, which WaitForNrtData holds while it checks. The poke flag
            // stays set on this path, so the next idle round returns from its wait at once.
            dataReady.notify_all();
            continue;
        }
        // With nothing playing only the caller has news, and it always wakes this thread.
        if (active) {
            streamWake.wait_for(lock, kStreamPoll, [this] { return streamPoked; });
        } else {
            streamWake.wait(lock, [this] { return streamPoked || !running.load(std::memory_order_relaxed); });
        }
        // Cleared under the mutex and followed by a full scan, so the news behind the poke is
        // picked up.
        streamPoked = false;
    }
    for (int i = 0; i < voiceCount; ++i) voices[i].decoder.reset();
}

}  // namespace fmodlayer
