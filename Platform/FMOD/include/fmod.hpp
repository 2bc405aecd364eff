#pragma once
// The audio services the player's engine calls: systems, channel groups, channels, streamed
// sounds and DSPs, with one mixer of 1024-frame blocks at 48000 Hz, stereo, 32-bit float.
// Every call returns an FMOD_RESULT; FMOD_ErrorString (fmod_errors.h) gives its text.

#define F_CALL
#define F_CALLBACK

// The version getVersion reports.
#define FMOD_VERSION 0x00011013

typedef int FMOD_BOOL;

enum FMOD_RESULT {
    FMOD_OK = 0,
    FMOD_ERR_CHANNEL_ALLOC = 2,
    FMOD_ERR_DSP_INUSE = 8,
    FMOD_ERR_DSP_NOTFOUND = 9,
    FMOD_ERR_FILE_BAD = 13,
    FMOD_ERR_FILE_NOTFOUND = 18,
    FMOD_ERR_FORMAT = 19,
    FMOD_ERR_INITIALIZED = 27,
    FMOD_ERR_INTERNAL = 28,
    FMOD_ERR_INVALID_HANDLE = 30,
    FMOD_ERR_INVALID_PARAM = 31,
    FMOD_ERR_INVALID_POSITION = 32,
    FMOD_ERR_MEMORY = 38,
    FMOD_ERR_OUTPUT_INIT = 52,
    FMOD_ERR_UNINITIALIZED = 67,
    FMOD_ERR_UNSUPPORTED = 68,
};

typedef unsigned int FMOD_INITFLAGS;
#define FMOD_INIT_NORMAL 0x00000000

typedef unsigned int FMOD_MODE;
#define FMOD_DEFAULT 0x00000000

typedef unsigned int FMOD_TIMEUNIT;
#define FMOD_TIMEUNIT_MS 0x00000001

typedef unsigned int FMOD_MEMORY_TYPE;
#define FMOD_MEMORY_NORMAL 0x00000000

// Extra information for createStream; only a null pointer is accepted.
struct FMOD_CREATESOUNDEXINFO;

enum FMOD_DSP_TYPE {
    FMOD_DSP_TYPE_UNKNOWN = 0,
    FMOD_DSP_TYPE_FFT = 29,
};

// Parameters of the FFT DSP.
enum FMOD_DSP_FFT {
    FMOD_DSP_FFT_WINDOWSIZE = 0,    // int: 128 .. 16384, a power of two; 2048 at creation
    FMOD_DSP_FFT_WINDOWTYPE = 1,    // int: FMOD_DSP_FFT_WINDOW; Hamming at creation
    FMOD_DSP_FFT_SPECTRUMDATA = 2,  // data: FMOD_DSP_PARAMETER_FFT
};

enum FMOD_DSP_FFT_WINDOW {
    FMOD_DSP_FFT_WINDOW_RECT = 0,
    FMOD_DSP_FFT_WINDOW_TRIANGLE = 1,
    FMOD_DSP_FFT_WINDOW_HAMMING = 2,
    FMOD_DSP_FFT_WINDOW_HANNING = 3,
    FMOD_DSP_FFT_WINDOW_BLACKMAN = 4,
    FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS = 5,
};

// The spectrum: length bins per channel, bin k at k * 48000 / window size Hz, amplitudes
// scaled so that a full-scale sine reads about 1.0. Valid until the next query.
struct FMOD_DSP_PARAMETER_FFT {
    int length;
    int numchannels;
    float *spectrum[32];
};

struct FMOD_DSP_STATE;

typedef void *(F_CALL *FMOD_DSP_ALLOC_FUNC)(unsigned int size, FMOD_MEMORY_TYPE type, const char *sourcestr);
typedef void *(F_CALL *FMOD_DSP_REALLOC_FUNC)(void *ptr, unsigned int size, FMOD_MEMORY_TYPE type,
                                              const char *sourcestr);
typedef void(F_CALL *FMOD_DSP_FREE_FUNC)(void *ptr, FMOD_MEMORY_TYPE type, const char *sourcestr);
typedef FMOD_RESULT(F_CALL *FMOD_DSP_GETSAMPLERATE_FUNC)(FMOD_DSP_STATE *dsp_state, int *rate);
typedef FMOD_RESULT(F_CALL *FMOD_DSP_GETBLOCKSIZE_FUNC)(FMOD_DSP_STATE *dsp_state, unsigned int *blocksize);

// Services a DSP's callbacks may call through their state.
struct FMOD_DSP_STATE_FUNCTIONS {
    FMOD_DSP_ALLOC_FUNC alloc;
    FMOD_DSP_REALLOC_FUNC realloc;
    FMOD_DSP_FREE_FUNC free;
    FMOD_DSP_GETSAMPLERATE_FUNC getsamplerate;
    FMOD_DSP_GETBLOCKSIZE_FUNC getblocksize;
};

// What every callback of a DSP receives.
struct FMOD_DSP_STATE {
    void *instance;    // the FMOD::DSP
    void *plugindata;  // the DSP's own data, set by its create callback
    FMOD_DSP_STATE_FUNCTIONS *functions;
    int systemobject;
};

#define FMOD_DSP_ALLOC(_state, _size) (_state)->functions->alloc(_size, FMOD_MEMORY_NORMAL, __FILE__)
#define FMOD_DSP_FREE(_state, _ptr) (_state)->functions->free(_ptr, FMOD_MEMORY_NORMAL, __FILE__)
#define FMOD_DSP_GETSAMPLERATE(_state, _rate) (_state)->functions->getsamplerate(_state, _rate)
#define FMOD_DSP_GETBLOCKSIZE(_state, _blocksize) (_state)->functions->getblocksize(_state, _blocksize)

typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_CREATE_CALLBACK)(FMOD_DSP_STATE *dsp_state);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_RELEASE_CALLBACK)(FMOD_DSP_STATE *dsp_state);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_RESET_CALLBACK)(FMOD_DSP_STATE *dsp_state);
// Runs on the mixer thread once per block: length frames of inchannels interleaved floats in,
// the same shape out. Must not block or allocate.
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_READ_CALLBACK)(FMOD_DSP_STATE *dsp_state, float *inbuffer, float *outbuffer,
                                                        unsigned int length, int inchannels, int *outchannels);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_SETPARAM_FLOAT_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, float value);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_SETPARAM_INT_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, int value);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_SETPARAM_BOOL_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, FMOD_BOOL value);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_SETPARAM_DATA_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, void *data,
                                                                 unsigned int length);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_GETPARAM_FLOAT_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, float *value,
                                                                  char *valuestr);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_GETPARAM_INT_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, int *value,
                                                                char *valuestr);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_GETPARAM_BOOL_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, FMOD_BOOL *value,
                                                                 char *valuestr);
typedef FMOD_RESULT(F_CALLBACK *FMOD_DSP_GETPARAM_DATA_CALLBACK)(FMOD_DSP_STATE *dsp_state, int index, void **data,
                                                                 unsigned int *length, char *valuestr);

enum FMOD_DSP_PARAMETER_TYPE {
    FMOD_DSP_PARAMETER_TYPE_FLOAT = 0,
    FMOD_DSP_PARAMETER_TYPE_INT = 1,
    FMOD_DSP_PARAMETER_TYPE_BOOL = 2,
    FMOD_DSP_PARAMETER_TYPE_DATA = 3,
};

enum FMOD_DSP_PARAMETER_FLOAT_MAPPING_TYPE {
    FMOD_DSP_PARAMETER_FLOAT_MAPPING_TYPE_LINEAR = 0,
    FMOD_DSP_PARAMETER_FLOAT_MAPPING_TYPE_AUTO = 1,
    FMOD_DSP_PARAMETER_FLOAT_MAPPING_TYPE_PIECEWISE_LINEAR = 2,
};

enum FMOD_DSP_PARAMETER_DATA_TYPE {
    FMOD_DSP_PARAMETER_DATA_TYPE_USER = 0,
};

struct FMOD_DSP_PARAMETER_FLOAT_MAPPING_PIECEWISE_LINEAR {
    int numpoints;
    float *pointparamvalues;
    float *pointpositions;
};

struct FMOD_DSP_PARAMETER_FLOAT_MAPPING {
    FMOD_DSP_PARAMETER_FLOAT_MAPPING_TYPE type;
    FMOD_DSP_PARAMETER_FLOAT_MAPPING_PIECEWISE_LINEAR piecewiselinearmapping;
};

struct FMOD_DSP_PARAMETER_DESC_FLOAT {
    float min;
    float max;
    float defaultval;
    FMOD_DSP_PARAMETER_FLOAT_MAPPING mapping;
};

struct FMOD_DSP_PARAMETER_DESC_INT {
    int min;
    int max;
    int defaultval;
    bool goestoinf;
    const char *const *valuenames;
};

struct FMOD_DSP_PARAMETER_DESC_BOOL {
    FMOD_BOOL defaultval;
    const char *const *valuenames;
};

struct FMOD_DSP_PARAMETER_DESC_DATA {
    int datatype;
};

// One parameter of a DSP as its description announces it.
struct FMOD_DSP_PARAMETER_DESC {
    FMOD_DSP_PARAMETER_TYPE type;
    char name[16];
    char label[16];
    const char *description;
    union {
        FMOD_DSP_PARAMETER_DESC_FLOAT floatdesc;
        FMOD_DSP_PARAMETER_DESC_INT intdesc;
        FMOD_DSP_PARAMETER_DESC_BOOL booldesc;
        FMOD_DSP_PARAMETER_DESC_DATA datadesc;
    };
};

// A DSP of the caller's own. Zero-fill it and set what is needed; a missing read callback
// passes the audio through. The description must outlive the DSP.
struct FMOD_DSP_DESCRIPTION {
    unsigned int pluginsdkversion;
    char name[32];
    unsigned int version;
    int numinputbuffers;
    int numoutputbuffers;
    FMOD_DSP_CREATE_CALLBACK create;
    FMOD_DSP_RELEASE_CALLBACK release;
    FMOD_DSP_RESET_CALLBACK reset;
    FMOD_DSP_READ_CALLBACK read;
    int numparameters;
    FMOD_DSP_PARAMETER_DESC **paramdesc;
    FMOD_DSP_SETPARAM_FLOAT_CALLBACK setparameterfloat;
    FMOD_DSP_SETPARAM_INT_CALLBACK setparameterint;
    FMOD_DSP_SETPARAM_BOOL_CALLBACK setparameterbool;
    FMOD_DSP_SETPARAM_DATA_CALLBACK setparameterdata;
    FMOD_DSP_GETPARAM_FLOAT_CALLBACK getparameterfloat;
    FMOD_DSP_GETPARAM_INT_CALLBACK getparameterint;
    FMOD_DSP_GETPARAM_BOOL_CALLBACK getparameterbool;
    FMOD_DSP_GETPARAM_DATA_CALLBACK getparameterdata;
    void *userdata;
};

namespace FMOD {

class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;

// Creates a system; call init before anything else on it.
FMOD_RESULT System_Create(System **system);

// Objects are made and freed by the library; the pointers are handles. Every call runs on
// the caller's thread and never waits for the mixer.
class System {
public:
    FMOD_RESULT getVersion(unsigned int *version);
    // Starts the output FMODTesting::SetOutput chose, else the one MURMURGRAPH_AUDIO_OUTPUT names
    // (alsa, null or nrt; unset is alsa, which falls back to null when no device opens).
    // maxchannels caps the playing channels.
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void *extradriverdata);
    // Stops the output and frees every sound, channel, group and DSP of the system.
    FMOD_RESULT close();
    // close, then frees the system itself.
    FMOD_RESULT release();
    // Main-thread housekeeping; on the nrt output it also mixes one block.
    FMOD_RESULT update();

    FMOD_RESULT createChannelGroup(const char *name, ChannelGroup **channelgroup);
    // Runs the description's create callback before it returns.
    FMOD_RESULT createDSP(const FMOD_DSP_DESCRIPTION *description, DSP **dsp);
    FMOD_RESULT createDSPByType(FMOD_DSP_TYPE type, DSP **dsp);
    // Opens a local regular file with a decodable audio stream; exinfo must be null.
    FMOD_RESULT createStream(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo, Sound **sound);
    // A new channel of the sound in channelgroup (null: the system's own master). A sound
    // plays on one channel at a time: playing it again ends its earlier channel.
    FMOD_RESULT playSound(Sound *sound, ChannelGroup *channelgroup, bool paused, Channel **channel);

protected:
    System() = default;
    ~System() = default;
    System(const System &) = delete;
    System &operator=(const System &) = delete;
};

class Sound {
public:
    FMOD_RESULT release();
    // Length as the file's container gives it; 0 when it gives none.
    FMOD_RESULT getLength(unsigned int *length, FMOD_TIMEUNIT lengthtype);

protected:
    Sound() = default;
    ~Sound() = default;
    Sound(const Sound &) = delete;
    Sound &operator=(const Sound &) = delete;
};

// Calls shared by channels and channel groups. A channel that was stopped or has played to
// its end answers FMOD_ERR_INVALID_HANDLE (isPlaying then also gives false), until 256 more
// channels have ended: then the handle may name a new channel.
class ChannelControl {
public:
    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool *paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float *volume);
    FMOD_RESULT isPlaying(bool *isplaying);
    // index 0 is nearest the output; the audio passes the volume, then the DSPs from the
    // highest index down to 0.
    FMOD_RESULT addDSP(int index, DSP *dsp);
    FMOD_RESULT removeDSP(DSP *dsp);

protected:
    explicit ChannelControl(bool group) : isGroup(group) {}
    ~ChannelControl() = default;
    ChannelControl(const ChannelControl &) = delete;
    ChannelControl &operator=(const ChannelControl &) = delete;
    const bool isGroup;
};

class Channel : public ChannelControl {
public:
    FMOD_RESULT setChannelGroup(ChannelGroup *channelgroup);
    // Position of what the mixer has played; a seek shows at once.
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
    FMOD_RESULT getPosition(unsigned int *position, FMOD_TIMEUNIT postype);

protected:
    Channel() : ChannelControl(false) {}
    ~Channel() = default;
};

class ChannelGroup : public ChannelControl {
protected:
    ChannelGroup() : ChannelControl(true) {}
    ~ChannelGroup() = default;
};

class DSP {
public:
    // Detaches the DSP from its group and frees it; its release callback runs, later where a
    // mixer held up inside a block may still be running the DSP.
    FMOD_RESULT release();
    FMOD_RESULT setParameterFloat(int index, float value);
    FMOD_RESULT setParameterInt(int index, int value);
    FMOD_RESULT getParameterFloat(int index, float *value, char *valuestr, int valuestrlen);
    FMOD_RESULT getParameterInt(int index, int *value, char *valuestr, int valuestrlen);
    // data points into the DSP's memory and stays valid until the next call on the DSP.
    FMOD_RESULT getParameterData(int index, void **data, unsigned int *length, char *valuestr, int valuestrlen);

protected:
    DSP() = default;
    ~DSP() = default;
    DSP(const DSP &) = delete;
    DSP &operator=(const DSP &) = delete;
};

}  // namespace FMOD

typedef FMOD::System FMOD_SYSTEM;

// The same as FMOD::System_Create.
FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM **system);
