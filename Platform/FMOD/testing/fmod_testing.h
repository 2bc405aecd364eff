#pragma once
// Test hooks of the audio layer; nothing in the player calls them.
#include "fmod.hpp"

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

}  // namespace FMODTesting
