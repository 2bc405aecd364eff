/*
 * Numbers files from a process-wide counter and keeps one sound entry per audio system.
 */
#include "AudioFile.hpp"

#include <utility>

namespace Murmurgraph {

namespace {
uint64_t nextAudioFileId = 0;
}

AudioFile::AudioFile(std::string path) : path(std::move(path)), id(nextAudioFileId++) {}

// Does not release the sounds; AudioSystem::ReleaseSound does that.
AudioFile::~AudioFile() = default;

bool AudioFile::operator==(const AudioFile& other) const { return id == other.id; }

SoundEntry& AudioFile::GetSoundEntry(uint64_t systemId) { return sounds[systemId]; }

}  // namespace Murmurgraph
