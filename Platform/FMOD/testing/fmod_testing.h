#pragma once
// Test hooks of the audio layer; nothing in the player calls them.
#include "fmod.hpp"

#include <cstddef>

namespace FMODTesting {

// getVersion reports this value from now on (0 restores FMOD_VERSION).
void SetReportedVersion(unsigned int version);

// The ALSA device that init opens on the alsa output (null restores "default").
void SetAlsaDevice(const char *device);

// The output that init starts from now on, named as MURMURGRAPH_AUDIO_OUTPUT names them ("alsa",
// "null" or "nrt"); null or "" leaves the choice to that variable again.
void SetOutput(const char *name);

// Makes the system's output behave as if its device vanished: the next block goes to the
// silent output. Works on alsa and null outputs.
void ForceDeviceLoss(FMOD::System *system);

// The output in use: "alsa", "null" or "nrt".
const char *OutputName(FMOD::System *system);

// The stream thread's next visit to a playing channel takes this long, as a slow file makes it.
// Returns once the stall has begun; false when no channel took it within a second.
bool StallStream(FMOD::System *system, unsigned int milliseconds);

// How many channel records the system holds, live and retired.
size_t ChannelRecords(FMOD::System *system);

}  // namespace FMODTesting
