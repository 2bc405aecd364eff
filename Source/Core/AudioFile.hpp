#pragma once
// One playable file and the sound each audio system opened for it.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace FMOD {
class Sound;
}

namespace Murmurgraph {

// A file's state in one audio system.
struct SoundEntry {
    FMOD::Sound* sound = nullptr;  // empty until the stream is opened
    bool hasChannel = false;       // true once the file was started on that system
};

class AudioFile {
public:
    explicit AudioFile(std::string path);
    ~AudioFile();

    // Identity, not path: two files of one path are different songs.
    bool operator==(const AudioFile& other) const;

    // The entry for that system, added empty when it has none yet.
    SoundEntry& GetSoundEntry(uint64_t systemId);

    std::string path;
    uint64_t id;
    std::unordered_map<uint64_t, SoundEntry> sounds;
};

}  // namespace Murmurgraph
