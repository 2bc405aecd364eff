/*
 * Plays audio files through FMOD and supplies the visualizers with wave and spectrum data. A
 * file's stream sits in its own entry under this system's id, while its current channel sits in
 * the channels map under the file's id; calls that act on a channel fetch it through LiveChannel,
 * which drops ended ones. Channels feed the master group, where a collector DSP copies the mix on
 * the mixer thread and an FFT DSP analyses it. Update fetches the spectrum on the main thread, and
 * GetWaveData copies out either kind. The wave and spectrum buffers are shared by the whole
 * process, not held per system.
 */
#include "AudioSystem.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "ZTest.hpp"
#include "fmod_errors.h"

namespace {

constexpr uint32_t HeaderVersion = 0x00011013;
// Every failure report names this one line, the check's place, not the failed call's.
constexpr int FmodErrorLine = 423;
// Counted in single values, with channels interleaved: a stereo block fills it after 512 sample
// frames.
constexpr unsigned WaveBufferSize = 1024;
constexpr int CollectorMaxChannels = 8;

// Ids are not reused, so an entry that a file still holds for a closed system is not mistaken for
// one of a newer system.
uint64_t nextAudioSystemId = 0;

// Written by the mixer thread, read by the main thread: each value whole, no lock.
std::atomic<uint32_t> waveBlockLength{0};
// Values are atomic one by one, not as a block, so a reader may see the start of a new block
// followed by the rest of the previous one.
std::atomic<float> waveBuffer[WaveBufferSize];

// FMOD's own memory, renewed once per frame on the main thread.
float* spectrumData = nullptr;
// Goes with spectrumData and is 0 whenever that is null; GetWaveData relies on this instead of
// testing the pointer.
int spectrumLength = 0;

// strncpy leaves no terminator when the text fills the field, so the last byte is set by hand: a
// field of 16 holds at most 15 characters. Size must be at least 1.
void CopyName(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

// Lives as long as the process, so every collector made from it outlives its description.
FMOD_DSP_DESCRIPTION* CollectorDescription() {
    static FMOD_DSP_PARAMETER_DESC wavedata_desc;
    static FMOD_DSP_PARAMETER_DESC volume_desc;
    // The order here fixes the parameter indexes that the callbacks test: 0 is the wave data, 1
    // the volume.
    static FMOD_DSP_PARAMETER_DESC* paramdesc[2] = {&wavedata_desc, &volume_desc};
    static FMOD_DSP_DESCRIPTION dspdesc;

    std::memset(&wavedata_desc, 0, sizeof(wavedata_desc));
    wavedata_desc.type = FMOD_DSP_PARAMETER_TYPE_DATA;
    CopyName(wavedata_desc.name, sizeof(wavedata_desc.name), "wave data");
    CopyName(wavedata_desc.label, sizeof(wavedata_desc.label), "");
    wavedata_desc.description = "wave data";
    wavedata_desc.datadesc.datatype = FMOD_DSP_PARAMETER_DATA_TYPE_USER;

    std::memset(&volume_desc, 0, sizeof(volume_desc));
    volume_desc.type = FMOD_DSP_PARAMETER_TYPE_FLOAT;
    CopyName(volume_desc.name, sizeof(volume_desc.name), "volume");
    CopyName(volume_desc.label, sizeof(volume_desc.label), "%");
    volume_desc.description = "linear volume in percent";
    volume_desc.floatdesc.min = 0.0f;
    volume_desc.floatdesc.max = 1.0f;
    volume_desc.floatdesc.defaultval = 1.0f;
    volume_desc.floatdesc.mapping.type = FMOD_DSP_PARAMETER_FLOAT_MAPPING_TYPE_AUTO;

    std::memset(&dspdesc, 0, sizeof(dspdesc));
    CopyName(dspdesc.name, sizeof(dspdesc.name), "wave data collector DSP");
    dspdesc.version = 0x00010000;
    dspdesc.numinputbuffers = 1;
    dspdesc.numoutputbuffers = 1;
    dspdesc.create = WaveCollectorCreateCallback;
    dspdesc.release = WaveCollectorReleaseCallback;
    dspdesc.read = WaveCollectorReadCallback;
    dspdesc.setparameterfloat = WaveCollectorSetParameterFloatCallback;
    dspdesc.getparameterfloat = WaveCollectorGetParameterFloatCallback;
    dspdesc.getparameterdata = WaveCollectorGetParameterDataCallback;
    dspdesc.numparameters = 2;
    dspdesc.paramdesc = paramdesc;
    return &dspdesc;
}

// A channel that has ended or was stopped answers this instead of acting.
bool IsGoneChannel(FMOD_RESULT result) { return result == FMOD_ERR_INVALID_HANDLE; }

}  // namespace

// Turns a failed FMOD call into an exception. Where a channel may have ended by itself, test the
// result with IsGoneChannel first, or the normal end of a song would be thrown as an error.
void FmodErrorCheck(const FMOD_RESULT& result) {
    if (result == FMOD_OK) return;
    throw ZTest::ZException(__FILE__, FmodErrorLine, std::string("FMOD Error: ") + FMOD_ErrorString(result));
}

AudioSystem::AudioSystem(int channelCount, float startVolume) : id(nextAudioSystemId++) {
    FmodErrorCheck(FMOD_System_Create(&system));
    FmodErrorCheck(system->getVersion(&version));
    // Only an older library is refused; an equal or newer one passes.
    if (version < HeaderVersion) {
        // Thrown as a plain text; static so the pointer outlives this frame.
        static char text[96];
        std::snprintf(text, sizeof(text), "FMOD lib version %08x doesn't match header version %08x",
                      static_cast<unsigned>(version), static_cast<unsigned>(HeaderVersion));
        throw static_cast<const char*>(text);
    }
    FmodErrorCheck(system->init(channelCount, FMOD_INIT_NORMAL, nullptr));
    FmodErrorCheck(system->createChannelGroup("Master", &master));
    // Needs the master group, so it comes after its creation. A start volume outside 0 to 1 is
    // clamped, and a NaN leaves the group at the volume it was created with.
    SetVolume(startVolume);

    FmodErrorCheck(system->createDSP(CollectorDescription(), &collectorDsp));
    // Index 0 is the head of the group's DSP chain, the end nearest the output. The FFT goes in at
    // index 1, directly behind the collector.
    FmodErrorCheck(master->addDSP(0, collectorDsp));

    FmodErrorCheck(system->createDSPByType(FMOD_DSP_TYPE_FFT, &fftDsp));
    FmodErrorCheck(fftDsp->setParameterInt(FMOD_DSP_FFT_WINDOWTYPE, FMOD_DSP_FFT_WINDOW_HAMMING));
    FmodErrorCheck(fftDsp->setParameterInt(FMOD_DSP_FFT_WINDOWSIZE, 2048));
    master->addDSP(1, fftDsp);
}

AudioSystem::~AudioSystem() {
    // A failure thrown from a destructor ends the process: each step goes on whatever the one
    // before it answered.
    master->removeDSP(collectorDsp);
    master->removeDSP(fftDsp);
    // The spectrum lives in the FFT DSP's memory, which closing frees.
    spectrumData = nullptr;
    spectrumLength = 0;
    system->close();
    system->release();
}

float AudioSystem::SetVolume(float volume) {
    // A NaN (a configuration value may be one) would make every mixed sample NaN: keep the volume.
    if (std::isnan(volume)) return GetVolume();
    // Clamps to 0 to 1 and returns the volume in effect: 1.3 gives 1.0 and -0.2 gives 0.0. A NaN
    // would fail both comparisons and slip through, so it is handled before this.
    if (volume > 1.0f) {
        volume = 1.0f;
    } else if (volume < 0.0f) {
        volume = 0.0f;
    }
    FmodErrorCheck(master->setVolume(volume));
    return volume;
}

float AudioSystem::GetVolume() {
    float volume = 0.0f;
    FmodErrorCheck(master->getVolume(&volume));
    return volume;
}

// Lets FMOD do its regular work, then renews the spectrum pointer. Call it once per frame, before
// GetWaveData with style 2, which otherwise reads the previous spectrum.
bool AudioSystem::Update() {
    FmodErrorCheck(system->update());

    FMOD_DSP_PARAMETER_FFT* data = nullptr;
    unsigned int dataLen = 0;
    char valueStr[1024];
    FMOD_RESULT result = fftDsp->getParameterData(FMOD_DSP_FFT_SPECTRUMDATA, reinterpret_cast<void**>(&data), &dataLen,
                                                  valueStr, sizeof(valueStr));
    // A refused query keeps the previous spectrum rather than one read from garbage.
    if (result == FMOD_OK && data != nullptr) {
        // Only the first channel's spectrum is used, even for stereo.
        if (data->numchannels > 0 && data->spectrum[0] != nullptr) {
            spectrumData = data->spectrum[0];
            spectrumLength = data->length;
        } else {
            // No channels means nothing to show: a length of 0 makes GetWaveData copy nothing and
            // keeps it off the old pointer.
            spectrumData = nullptr;
            spectrumLength = 0;
        }
    }
    // Failure of the update leaves as an exception, so the return value is always true.
    return true;
}

// Copies at most count values and returns how many were written; the rest of destination is left
// untouched. Style 1 gives the latest wave block, style 2 the spectrum.
unsigned AudioSystem::GetWaveData(float* destination, unsigned count, int style) {
    unsigned i = 0;
    if (style == 1) {
        // Read once, so the limit stays the same during the loop even if the mixer thread stores a
        // new length meanwhile.
        const uint32_t blockLength = waveBlockLength.load(std::memory_order_relaxed);
        for (; i < blockLength && i < count && i < WaveBufferSize; ++i)
            destination[i] = waveBuffer[i].load(std::memory_order_relaxed);
    } else if (style == 2) {
        for (; static_cast<int>(i) < spectrumLength && i < count && i < WaveBufferSize; ++i)
            destination[i] = spectrumData[i];
    } else {
        // Thrown as a plain text, not a ZException, so a handler has to catch const char*.
        throw "Unsupported Style";
    }
    return i;
}

// Sets up one collector's record and hangs it on plugindata, where the other callbacks find it.
// calloc zeroes the record, so only fields that need another start value are set.
FMOD_RESULT WaveCollectorCreateCallback(FMOD_DSP_STATE* dspState) {
    unsigned int blockSize = 0;
    FMOD_RESULT result = dspState->functions->getblocksize(dspState, &blockSize);
    if (result != FMOD_OK) return result;

    auto* state = static_cast<WaveCollectorState*>(std::calloc(1, sizeof(WaveCollectorState)));
    if (state == nullptr) return FMOD_ERR_MEMORY;
    dspState->plugindata = state;
    state->volume = 1.0f;
    state->lengthSamples = static_cast<int>(blockSize);
    // Room for eight interleaved channels: a block of 1024 samples takes 8192 floats. The read
    // callback derives its limit from the same two numbers, so change them together.
    state->buffer = static_cast<float*>(std::calloc(size_t(blockSize) * CollectorMaxChannels, sizeof(float)));
    if (state->buffer == nullptr) return FMOD_ERR_MEMORY;
    return FMOD_OK;
}

// Frees the buffer before the record that points to it. A null buffer, left when its allocation
// failed, is harmless to free.
FMOD_RESULT WaveCollectorReleaseCallback(FMOD_DSP_STATE* dspState) {
    auto* state = static_cast<WaveCollectorState*>(dspState->plugindata);
    if (state != nullptr) {
        std::free(state->buffer);
        std::free(state);
        dspState->plugindata = nullptr;
    }
    return FMOD_OK;
}

// Runs on the mixer thread for each block: passes the sound on to the output and captures it
// twice, in the collector's own buffer and in the shared waveBuffer. It takes no lock and
// allocates nothing, so it cannot hold up the mix.
FMOD_RESULT WaveCollectorReadCallback(FMOD_DSP_STATE* dspState, float* inBuffer, float* outBuffer, unsigned int length,
                                      int inChannels, int* outChannels) {
    auto* state = static_cast<WaveCollectorState*>(dspState->plugindata);
    // A block longer or wider than the one the buffer was sized for keeps only what fits.
    const size_t capacity = size_t(state->lengthSamples) * CollectorMaxChannels;
    const int channels = *outChannels;

    waveBlockLength.store(length, std::memory_order_relaxed);
    if (inChannels == channels) {
        // The usual shape: input, output and both captures share one layout, so whole copies do.
        const size_t samples = size_t(length) * size_t(channels);
        // memmove, because it still copies correctly if input and output overlap.
        std::memmove(outBuffer, inBuffer, samples * sizeof(float));
        std::memcpy(state->buffer, inBuffer, std::min(samples, capacity) * sizeof(float));
        // Only the front of the block is shown: 1024 stereo frames are 2048 values, of which the
        // first 1024 are stored.
        const size_t shown = std::min<size_t>(samples, WaveBufferSize);
        for (size_t k = 0; k < shown; ++k) waveBuffer[k].store(inBuffer[k], std::memory_order_relaxed);
    } else {
        for (unsigned int i = 0; i < length; ++i) {
            for (int j = 0; j < channels; ++j) {
                const size_t index = size_t(i) * size_t(inChannels) + size_t(j);
                const float v = inBuffer[index];
                outBuffer[index] = v;
                const size_t captured = size_t(i) * size_t(channels) + size_t(j);
                if (captured < capacity) state->buffer[captured] = v;
                if (captured < WaveBufferSize) waveBuffer[captured].store(v, std::memory_order_relaxed);
            }
        }
    }
    state->channels = inChannels;
    return FMOD_OK;
}

FMOD_RESULT WaveCollectorSetParameterFloatCallback(FMOD_DSP_STATE* dspState, int index, float value) {
    if (index != 1) return FMOD_ERR_INVALID_PARAM;
    static_cast<WaveCollectorState*>(dspState->plugindata)->volume = value;
    return FMOD_OK;
}

// Reports the volume as a number and, when a text buffer is given, as a whole percentage. The cast
// cuts off decimals, so 0.5 is added first: 0.756 becomes 76.1 and prints as "76".
FMOD_RESULT WaveCollectorGetParameterFloatCallback(FMOD_DSP_STATE* dspState, int index, float* value, char* valueStr) {
    if (index != 1) return FMOD_ERR_INVALID_PARAM;
    const float volume = static_cast<WaveCollectorState*>(dspState->plugindata)->volume;
    *value = volume;
    // FMOD's value texts are 32 characters long.
    if (valueStr != nullptr) std::snprintf(valueStr, 32, "%d", static_cast<int>(volume * 100 + 0.5f));
    return FMOD_OK;
}

// Hands out the live record, not a copy: the mixer thread goes on writing to it, and it ends with
// the DSP.
FMOD_RESULT WaveCollectorGetParameterDataCallback(FMOD_DSP_STATE* dspState, int index, void** data,
                                                  unsigned int* length, char* valueStr) {
    if (index != 0) return FMOD_ERR_INVALID_PARAM;
    unsigned int blockSize = 0;
    FMOD_RESULT result = dspState->functions->getblocksize(dspState, &blockSize);
    if (result != FMOD_OK) return result;
    *data = dspState->plugindata;
    // The size of the record handed out, not of a block, so a reader stays inside it.
    *length = sizeof(WaveCollectorState);
    return FMOD_OK;
}

// Opens the file's stream once per system. A failure is reported as false, not thrown, and leaves
// the entry empty, so a later call tries again.
bool AudioSystem::PreloadFile(Murmurgraph::AudioFile* file) {
    Murmurgraph::SoundEntry& entry = file->GetSoundEntry(id);
    if (entry.sound != nullptr) return true;
    FMOD::Sound* sound = nullptr;
    if (system->createStream(file->path.c_str(), FMOD_DEFAULT, nullptr, &sound) != FMOD_OK) return false;
    entry.sound = sound;
    return true;
}

// Starts the file on a new channel, held paused when start is false. A file that cannot be opened
// is passed over silently.
void AudioSystem::Play(Murmurgraph::AudioFile* file, bool start) {
    if (file->GetSoundEntry(id).sound == nullptr) PreloadFile(file);
    Murmurgraph::SoundEntry& entry = file->GetSoundEntry(id);
    if (entry.sound == nullptr) return;
    FMOD::Channel* channel = nullptr;
    // The layer reuses an ended channel's handle for a later one: a play that fails must not
    // leave this file pointing at it.
    channels[file->id] = nullptr;
    FmodErrorCheck(system->playSound(entry.sound, nullptr, !start, &channel));
    // Moves the channel into the master group, so that the volume and both DSPs apply to it.
    FmodErrorCheck(channel->setChannelGroup(master));
    // Recorded only once both calls have succeeded. hasChannel then stays true after the channel
    // ends; LiveChannel finds out whether it still plays.
    channels[file->id] = channel;
    entry.hasChannel = true;
}

// Returns the file's channel while it lasts, otherwise null. The channel variable is a reference
// into the map, so clearing it also clears the stored handle. The result of isPlaying is not
// checked, because playing stays false for a handle that is no longer valid.
FMOD::Channel* AudioSystem::LiveChannel(Murmurgraph::AudioFile* file) {
    if (!file->GetSoundEntry(id).hasChannel) return nullptr;
    FMOD::Channel*& channel = channels[file->id];
    bool playing = false;
    if (channel != nullptr) channel->isPlaying(&playing);
    // Seen ended, the handle is let go before the layer can give it to another file's channel.
    if (!playing) channel = nullptr;
    return channel;
}

// Also starts files: without a live channel it falls through to Play, so unpausing a finished song
// plays it from the beginning and pausing one that never ran prepares a paused channel.
void AudioSystem::SetPaused(Murmurgraph::AudioFile* file, bool pause) {
    if (file->GetSoundEntry(id).sound == nullptr) return;
    FMOD::Channel* channel = LiveChannel(file);
    if (channel != nullptr) {
        bool pausedStatus = false;
        FMOD_RESULT result = channel->getPaused(&pausedStatus);
        if (!IsGoneChannel(result)) {
            FmodErrorCheck(result);
            if (pausedStatus != pause) {
                // The two states differ here, so the opposite of the current one is the state
                // asked for. A channel that ends just before this call is not restarted.
                result = channel->setPaused(!pausedStatus);
                if (!IsGoneChannel(result)) FmodErrorCheck(result);
            }
            return;
        }
    }
    // Never started, stopped or played out: a new channel in the state asked for.
    Play(file, !pause);
}

// Only the channel ends; the stream stays open for another Play. The stored handle is cleared by
// the next LiveChannel call.
void AudioSystem::Stop(Murmurgraph::AudioFile* file) {
    FMOD::Channel* channel = LiveChannel(file);
    if (channel == nullptr) return;
    FMOD_RESULT result = channel->stop();
    if (!IsGoneChannel(result)) FmodErrorCheck(result);
}

void AudioSystem::SetPosition(Murmurgraph::AudioFile* file, unsigned positionMs) {
    if (file->GetSoundEntry(id).sound == nullptr) return;
    FMOD::Channel* channel = LiveChannel(file);
    if (channel == nullptr) return;
    const unsigned length = GetLength(file);
    // Length 0 is a length the file does not state: the layer stops the channel at the audio's end.
    if (length > 0 && positionMs >= length) positionMs = length - 1;
    FMOD_RESULT result = channel->setPosition(positionMs, FMOD_TIMEUNIT_MS);
    if (!IsGoneChannel(result)) FmodErrorCheck(result);
}

// Returns 0 for a file that is not open, not started or already over, just as for one at its very
// beginning.
unsigned AudioSystem::GetPosition(Murmurgraph::AudioFile* file) {
    if (file->GetSoundEntry(id).sound == nullptr) return 0;
    FMOD::Channel* channel = LiveChannel(file);
    if (channel == nullptr) return 0;
    unsigned int position = 0;
    FMOD_RESULT result = channel->getPosition(&position, FMOD_TIMEUNIT_MS);
    if (IsGoneChannel(result)) return 0;
    FmodErrorCheck(result);
    return position;
}

unsigned AudioSystem::GetLength(Murmurgraph::AudioFile* file) {
    FMOD::Sound* sound = file->GetSoundEntry(id).sound;
    if (sound == nullptr) return 0;
    unsigned int length = 0;
    FmodErrorCheck(sound->getLength(&length, FMOD_TIMEUNIT_MS));
    return length;
}

// A paused channel still counts as playing for FMOD, so this is true for a paused song as well;
// IsPaused tells the two apart.
bool AudioSystem::IsPlaying(Murmurgraph::AudioFile* file) { return LiveChannel(file) != nullptr; }

bool AudioSystem::IsPaused(Murmurgraph::AudioFile* file) {
    FMOD::Channel* channel = LiveChannel(file);
    bool paused = false;
    if (channel != nullptr) channel->getPaused(&paused);
    return paused;
}

// The entry is emptied only after a successful release; the next Play or PreloadFile then opens
// the stream again.
void AudioSystem::ReleaseSound(Murmurgraph::AudioFile* file) {
    Murmurgraph::SoundEntry& entry = file->GetSoundEntry(id);
    if (entry.sound == nullptr) return;
    FmodErrorCheck(entry.sound->release());
    entry.sound = nullptr;
}

// The caller owns the returned file. It is returned even when its stream could not be opened, and
// Play tries again.
Murmurgraph::AudioFile* AudioSystem::CreateAudioFile(std::string path) {
    auto* file = new Murmurgraph::AudioFile(std::move(path));
    PreloadFile(file);
    return file;
}

namespace {
// Accepts both kinds of slash, whichever comes last.
std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }
}  // namespace

// "music/a.ogg" gives "a.ogg"; a path ending in a separator gives an empty name, and one without a
// separator comes back unchanged.
std::string AudioSystem::FileNameFromPath(std::string path) {
    std::string name = std::move(path);
    const auto at = LastSeparator(name);
    if (at != std::string::npos) name = name.substr(at + 1);
    return name;
}

// Keeps the separator, so a file name can be appended directly: "music/a.ogg" gives "music/". A
// path without one comes back whole.
std::string AudioSystem::DirectoryFromPath(std::string path) {
    std::string name = std::move(path);
    const auto at = LastSeparator(name);
    if (at != std::string::npos) name = name.substr(0, at + 1);
    return name;
}
