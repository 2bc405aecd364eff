// The public handles, each passed on to the engine object behind it.
#include "Engine.hpp"
#include "Spectrum.hpp"
#include "fmod_errors.h"
#include "fmod_testing.h"

#include <cstdio>
#include <cstring>

namespace fmodlayer {
// Zero stands for no override, and getVersion then answers FMOD_VERSION. The number is a lone
// atomic, while each string below is paired with a mutex that must be held to touch it.
extern std::atomic<unsigned> gReportedVersion;
extern std::mutex gAlsaDeviceMutex;
extern std::string gAlsaDevice;
extern std::mutex gOutputMutex;
extern std::string gOutput;
}  // namespace fmodlayer

using namespace fmodlayer;

namespace {

// These downcasts check nothing at run time, so a handle must be one the library itself gave out.
// They work because the object behind it was built as the derived type: System_Create makes an
// Engine and returns it as its System base.
Engine *EngineOf(FMOD::System *system) { return static_cast<Engine *>(system); }
SoundImpl *Impl(FMOD::Sound *sound) { return static_cast<SoundImpl *>(sound); }
DspImpl *Impl(FMOD::DSP *dsp) { return static_cast<DspImpl *>(dsp); }

// A null buffer or a room of zero or less writes nothing, so callers can hand on optional text
// arguments unchecked. Longer text is cut and still terminated: "2048" into a room of 4 becomes
// "204".
void CopyText(char *to, int room, const char *from) {
    if (!to || room <= 0) return;
    std::snprintf(to, static_cast<size_t>(room), "%s", from);
}

// Widened before multiplying: at 48000 Hz a 32-bit product would overflow past 89478 ms, about a
// minute and a half. 1500 ms gives 72000 frames.
constexpr uint64_t MsToFrames(unsigned ms) { return static_cast<uint64_t>(ms) * kRate / 1000; }
// Rounds down, so 100 frames read as 2 ms. Whole milliseconds survive the way there and back, as
// one is exactly 48 frames.
constexpr unsigned FramesToMs(uint64_t frames) { return static_cast<unsigned>(frames * 1000 / kRate); }

}  // namespace

FMOD_RESULT FMOD::System_Create(FMOD::System **system) {
    if (!system) return FMOD_ERR_INVALID_PARAM;
    *system = new (std::nothrow) Engine();
    // The non-throwing new leaves *system null when the object cannot be allocated, which becomes
    // an error code here instead of an exception.
    return *system ? FMOD_OK : FMOD_ERR_MEMORY;
}

FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM **system) { return FMOD::System_Create(system); }

namespace FMOD {

FMOD_RESULT System::getVersion(unsigned int *version) {
    if (!version) return FMOD_ERR_INVALID_PARAM;
    // Relaxed order is enough because no other data is published along with this number.
    unsigned faked = gReportedVersion.load(std::memory_order_relaxed);
    *version = faked ? faked : FMOD_VERSION;
    return FMOD_OK;
}

// The flags and the driver data are accepted and ignored; only the channel cap reaches the engine.
FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void *) { return EngineOf(this)->Init(maxchannels); }
FMOD_RESULT System::close() { return EngineOf(this)->Close(); }
FMOD_RESULT System::release() {
    // Matches the new in System_Create. The handle dangles afterwards, so nothing may be called on
    // it again, not even release.
    delete EngineOf(this);
    return FMOD_OK;
}
FMOD_RESULT System::update() { return EngineOf(this)->Update(); }

FMOD_RESULT System::createChannelGroup(const char *name, ChannelGroup **channelgroup) {
    return EngineOf(this)->CreateGroup(name, channelgroup);
}

FMOD_RESULT System::createDSP(const FMOD_DSP_DESCRIPTION *description, DSP **dsp) {
    return EngineOf(this)->CreateDsp(description, dsp);
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP **dsp) {
    // FFT is the one built-in type. The out pointer is nulled on refusal so that a caller who
    // ignores the result does not go on with a stale handle.
    if (type != FMOD_DSP_TYPE_FFT) {
        if (dsp) *dsp = nullptr;
        return FMOD_ERR_UNSUPPORTED;
    }
    return EngineOf(this)->CreateFft(dsp);
}

FMOD_RESULT System::createStream(const char *name_or_data, FMOD_MODE, FMOD_CREATESOUNDEXINFO *exinfo, Sound **sound) {
    // The mode is ignored, but extra information is refused rather than dropped, since it could
    // change what the caller expects to be opened.
    if (exinfo) {
        if (sound) *sound = nullptr;
        return FMOD_ERR_INVALID_PARAM;
    }
    return EngineOf(this)->CreateStream(name_or_data, sound);
}

FMOD_RESULT System::playSound(Sound *sound, ChannelGroup *channelgroup, bool paused, Channel **channel) {
    // The cast keeps a null group null, so Play can still tell that no group was named.
    return EngineOf(this)->Play(Impl(sound), static_cast<GroupImpl *>(channelgroup), paused, channel);
}

FMOD_RESULT Sound::release() { return Impl(this)->engine->ReleaseSound(Impl(this)); }

FMOD_RESULT Sound::getLength(unsigned int *length, FMOD_TIMEUNIT lengthtype) {
    // lengthFrames counts frames at the mixer's rate, whatever rate the file has: 144000 frames
    // give 3000 ms.
    if (!length || lengthtype != FMOD_TIMEUNIT_MS) return FMOD_ERR_INVALID_PARAM;
    *length = FramesToMs(Impl(this)->lengthFrames);
    return FMOD_OK;
}

// ---- channels and groups ------------------------------------------------------------

namespace {

// Neither cast is checked. isGroup, fixed at construction, tells which of the two is right, so the
// shared methods test it before they call either.
GroupImpl *AsGroup(ChannelControl *control) { return static_cast<GroupImpl *>(static_cast<ChannelGroup *>(control)); }
ChannelImpl *AsChannel(ChannelControl *control) { return static_cast<ChannelImpl *>(static_cast<Channel *>(control)); }

// A channel's engine and the voice its handle still names; no voice once the channel has ended.
struct LiveChannel {
    Engine *engine;
    Voice *voice;
};
// Looks the voice up anew on each call, because a channel can end between two calls. Use the
// result within one method and do not keep it; a null voice is what the callers turn into
// FMOD_ERR_INVALID_HANDLE.
LiveChannel Live(ChannelControl *control) {
    ChannelImpl *channel = AsChannel(control);
    return {channel->engine, channel->engine->Live(channel)};
}

}  // namespace

FMOD_RESULT ChannelControl::stop() {
    if (isGroup) {
        GroupImpl *g = AsGroup(this);
        Engine *e = g->engine;
        // Stops the voices but leaves the group itself usable. A group without voices still
        // answers FMOD_OK, unlike a channel that has already ended.
        for (auto *v : e->VoicesOf(g->index)) e->StopVoice(*v);
        return FMOD_OK;
    }
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    live.engine->StopVoice(*live.voice);
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::setPaused(bool paused) {
    if (isGroup) {
        GroupImpl *g = AsGroup(this);
        // The group has a flag of its own and the voices' flags are not touched. A channel paused
        // by itself therefore stays paused when its group is resumed, and its getPaused does not
        // show the group's state.
        g->engine->GroupAt(g->index).paused.store(paused, std::memory_order_relaxed);
        return FMOD_OK;
    }
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    live.voice->paused.store(paused, std::memory_order_relaxed);
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::getPaused(bool *paused) {
    // The output is set to false before the handle is looked up, so an ended channel leaves a
    // defined value beside the error.
    if (!paused) return FMOD_ERR_INVALID_PARAM;
    *paused = false;
    if (isGroup) {
        GroupImpl *g = AsGroup(this);
        *paused = g->engine->GroupAt(g->index).paused.load(std::memory_order_relaxed);
        return FMOD_OK;
    }
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    *paused = live.voice->paused.load(std::memory_order_relaxed);
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::setVolume(float volume) {
    if (isGroup) {
        GroupImpl *g = AsGroup(this);
        // Kept apart from the voices' volumes: changing the group's leaves what getVolume gives
        // for each channel as it was.
        g->engine->GroupAt(g->index).volume.store(volume, std::memory_order_relaxed);
        return FMOD_OK;
    }
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    live.voice->volume.store(volume, std::memory_order_relaxed);
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::getVolume(float *volume) {
    if (!volume) return FMOD_ERR_INVALID_PARAM;
    if (isGroup) {
        GroupImpl *g = AsGroup(this);
        *volume = g->engine->GroupAt(g->index).volume.load(std::memory_order_relaxed);
        return FMOD_OK;
    }
    *volume = 0.0f;
    // An ended channel has already been given 0.0 by now, along with the error that follows.
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    *volume = live.voice->volume.load(std::memory_order_relaxed);
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::isPlaying(bool *isplaying) {
    if (!isplaying) return FMOD_ERR_INVALID_PARAM;
    *isplaying = false;
    if (isGroup) {
        GroupImpl *g = AsGroup(this);
        *isplaying = !g->engine->VoicesOf(g->index).empty();
        return FMOD_OK;
    }
    // A live voice is all that counts; the paused flag is not consulted.
    if (!Live(this).voice) return FMOD_ERR_INVALID_HANDLE;
    *isplaying = true;
    return FMOD_OK;
}

FMOD_RESULT ChannelControl::addDSP(int index, DSP *dsp) {
    // DSPs attach to groups only. To put one on a single channel, give that channel a group of its
    // own with setChannelGroup.
    if (!isGroup) return FMOD_ERR_UNSUPPORTED;
    GroupImpl *g = AsGroup(this);
    return g->engine->AddDsp(g->index, index, Impl(dsp));
}

FMOD_RESULT ChannelControl::removeDSP(DSP *dsp) {
    if (!isGroup) return FMOD_ERR_UNSUPPORTED;
    GroupImpl *g = AsGroup(this);
    return g->engine->RemoveDsp(g->index, Impl(dsp));
}

FMOD_RESULT Channel::setChannelGroup(ChannelGroup *channelgroup) {
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    GroupImpl *g = static_cast<GroupImpl *>(channelgroup);
    // A voice stores just the group's index, which has meaning only inside its own engine. Index 2
    // of another system would quietly pick an unrelated group here.
    if (g && g->engine != live.engine) return FMOD_ERR_INVALID_PARAM;
    // Null sends the channel to group 0.
    live.voice->group.store(g ? g->index : 0, std::memory_order_relaxed);
    return FMOD_OK;
}

FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype) {
    if (postype != FMOD_TIMEUNIT_MS) return FMOD_ERR_INVALID_PARAM;
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    // The position is not compared with the sound's length here, and FMOD_OK is returned whatever
    // it was. 250 ms asks for frame 12000.
    live.engine->Seek(*live.voice, MsToFrames(position));
    return FMOD_OK;
}

FMOD_RESULT Channel::getPosition(unsigned int *position, FMOD_TIMEUNIT postype) {
    if (!position || postype != FMOD_TIMEUNIT_MS) return FMOD_ERR_INVALID_PARAM;
    *position = 0;
    const LiveChannel live = Live(this);
    if (!live.voice) return FMOD_ERR_INVALID_HANDLE;
    *position = FramesToMs(live.engine->PositionFrames(*live.voice));
    return FMOD_OK;
}

// ---- DSPs ---------------------------------------------------------------------------

FMOD_RESULT DSP::release() { return Impl(this)->engine->ReleaseDsp(Impl(this)); }

namespace {

// A custom DSP's parameter index must exist and, where described, be of the asked type.
bool ParameterFits(const DspImpl *d, int index, FMOD_DSP_PARAMETER_TYPE type) {
    const FMOD_DSP_DESCRIPTION &desc = d->description;
    // Must come before paramdesc is indexed. With three parameters, 0 to 2 pass.
    if (index < 0 || index >= desc.numparameters) return false;
    // A missing table or entry lets the index through; the DSP's own callback then has to judge
    // the type.
    return !desc.paramdesc || !desc.paramdesc[index] || desc.paramdesc[index]->type == type;
}

// n & (n - 1) clears the lowest set bit, which leaves zero only for a power of two: 2048 & 2047 is
// 0, while 3000 & 2999 is 2992. The lower bound also keeps out 0, which would pass the bit test.
bool ValidWindowSize(int n) { return n >= 128 && n <= kMaxFftWindow && (n & (n - 1)) == 0; }

}  // namespace

FMOD_RESULT DSP::setParameterFloat(int index, float value) {
    DspImpl *d = Impl(this);
    if (d->fft || !ParameterFits(d, index, FMOD_DSP_PARAMETER_TYPE_FLOAT) || !d->description.setparameterfloat)
        return FMOD_ERR_INVALID_PARAM;
    // Runs at once on the caller's thread, while the mixer thread may be inside the same DSP's
    // read callback. Whatever the two callbacks share has to allow for that.
    return d->description.setparameterfloat(&d->state, index, value);
}

FMOD_RESULT DSP::setParameterInt(int index, int value) {
    DspImpl *d = Impl(this);
    if (d->fft) {
        // A refused size or type leaves the earlier setting in force.
        if (index == FMOD_DSP_FFT_WINDOWSIZE && ValidWindowSize(value)) {
            d->fft->windowSize.store(value, std::memory_order_relaxed);
            return FMOD_OK;
        }
        if (index == FMOD_DSP_FFT_WINDOWTYPE && value >= FMOD_DSP_FFT_WINDOW_RECT &&
            value <= FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS) {
            d->fft->windowType.store(value, std::memory_order_relaxed);
            return FMOD_OK;
        }
        return FMOD_ERR_INVALID_PARAM;
    }
    if (!ParameterFits(d, index, FMOD_DSP_PARAMETER_TYPE_INT) || !d->description.setparameterint)
        return FMOD_ERR_INVALID_PARAM;
    return d->description.setparameterint(&d->state, index, value);
}

FMOD_RESULT DSP::getParameterFloat(int index, float *value, char *valuestr, int valuestrlen) {
    DspImpl *d = Impl(this);
    if (!value || d->fft || !ParameterFits(d, index, FMOD_DSP_PARAMETER_TYPE_FLOAT) ||
        !d->description.getparameterfloat)
        return FMOD_ERR_INVALID_PARAM;
    // The callback is not told the caller's buffer size, so it writes into this local text instead
    // and must stay within 32 bytes, terminator included. Zero-filled, it reads as empty when the
    // callback writes nothing.
    char text[32] = {};
    FMOD_RESULT r = d->description.getparameterfloat(&d->state, index, value, valuestr ? text : nullptr);
    // The caller's text buffer changes only on success.
    if (r == FMOD_OK) CopyText(valuestr, valuestrlen, text);
    return r;
}

FMOD_RESULT DSP::getParameterInt(int index, int *value, char *valuestr, int valuestrlen) {
    DspImpl *d = Impl(this);
    if (!value) return FMOD_ERR_INVALID_PARAM;
    if (d->fft) {
        if (index == FMOD_DSP_FFT_WINDOWSIZE)
            *value = d->fft->windowSize.load(std::memory_order_relaxed);
        else if (index == FMOD_DSP_FFT_WINDOWTYPE)
            *value = d->fft->windowType.load(std::memory_order_relaxed);
        else
            return FMOD_ERR_INVALID_PARAM;
        char text[32];
        std::snprintf(text, sizeof text, "%d", *value);
        CopyText(valuestr, valuestrlen, text);
        return FMOD_OK;
    }
    if (!ParameterFits(d, index, FMOD_DSP_PARAMETER_TYPE_INT) || !d->description.getparameterint)
        return FMOD_ERR_INVALID_PARAM;
    char text[32] = {};
    FMOD_RESULT r = d->description.getparameterint(&d->state, index, value, valuestr ? text : nullptr);
    if (r == FMOD_OK) CopyText(valuestr, valuestrlen, text);
    return r;
}

FMOD_RESULT DSP::getParameterData(int index, void **data, unsigned int *length, char *valuestr, int valuestrlen) {
    DspImpl *d = Impl(this);
    if (!data) return FMOD_ERR_INVALID_PARAM;
    if (d->fft) {
        if (index != FMOD_DSP_FFT_SPECTRUMDATA) return FMOD_ERR_INVALID_PARAM;
        // The spectrum is worked out on demand, on the caller's thread. The record belongs to the
        // DSP and is reused, so a caller who wants to keep values must copy them before asking
        // again.
        ComputeSpectrum(*d->fft);
        *data = &d->fft->record;
        if (length) *length = sizeof(FMOD_DSP_PARAMETER_FFT);
        CopyText(valuestr, valuestrlen, "");
        return FMOD_OK;
    }
    if (!ParameterFits(d, index, FMOD_DSP_PARAMETER_TYPE_DATA) || !d->description.getparameterdata)
        return FMOD_ERR_INVALID_PARAM;
    char text[32] = {};
    // Gives the callback a valid place for the size even when the caller passed no length, and
    // keeps the caller's length unchanged on failure.
    unsigned int size = 0;
    FMOD_RESULT r = d->description.getparameterdata(&d->state, index, data, &size, valuestr ? text : nullptr);
    if (r == FMOD_OK) {
        if (length) *length = size;
        CopyText(valuestr, valuestrlen, text);
    }
    return r;
}

}  // namespace FMOD

// ---- texts and test hooks -----------------------------------------------------------

const char *FMOD_ErrorString(FMOD_RESULT errcode) {
    // There is no default case, so a compiler can warn about an enumerator without a text; values
    // outside the enumeration drop to the last return. The texts are literals that the caller must
    // not free.
    switch (errcode) {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel.";
    case FMOD_ERR_DSP_INUSE: return "DSP is already in use by a channel group.";
    case FMOD_ERR_DSP_NOTFOUND: return "DSP is not attached to this channel group.";
    case FMOD_ERR_FILE_BAD: return "The path is not a regular file.";
    case FMOD_ERR_FILE_NOTFOUND: return "File not found.";
    case FMOD_ERR_FORMAT: return "The file holds no audio that can be decoded.";
    case FMOD_ERR_INITIALIZED: return "The system is already initialized.";
    case FMOD_ERR_INTERNAL: return "An internal error occurred in the audio layer.";
    case FMOD_ERR_INVALID_HANDLE: return "The handle is invalid: its channel has stopped or played to its end.";
    case FMOD_ERR_INVALID_PARAM: return "An invalid parameter was passed to this function.";
    case FMOD_ERR_INVALID_POSITION: return "An invalid seek position was passed to this function.";
    case FMOD_ERR_MEMORY: return "Not enough memory or resources.";
    case FMOD_ERR_OUTPUT_INIT: return "Error initializing the audio output.";
    case FMOD_ERR_UNINITIALIZED: return "The system was not initialized.";
    case FMOD_ERR_UNSUPPORTED: return "This call is not supported by the audio layer.";
    }
    return "Unknown error.";
}

namespace FMODTesting {

// Zero brings the real version back.
void SetReportedVersion(unsigned int version) { gReportedVersion.store(version, std::memory_order_relaxed); }

void SetAlsaDevice(const char *device) {
    std::lock_guard<std::mutex> lock(gAlsaDeviceMutex);
    // The name is copied, so the caller's string need not outlive the call. Null selects ALSA's
    // standard device.
    gAlsaDevice = device ? device : "default";
}

void SetOutput(const char *name) {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    // Null withdraws the choice. Since init is what picks the output, call this before it.
    gOutput = name ? name : "";
}

void ForceDeviceLoss(FMOD::System *system) { EngineOf(system)->ForceDeviceLoss(); }

const char *OutputName(FMOD::System *system) { return EngineOf(system)->OutputName(); }

bool StallStream(FMOD::System *system, unsigned int milliseconds) {
    return EngineOf(system)->StallStream(milliseconds);
}

size_t ChannelRecords(FMOD::System *system) { return EngineOf(system)->ChannelRecords(); }

}  // namespace FMODTesting
