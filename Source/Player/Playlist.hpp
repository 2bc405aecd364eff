#pragma once
// The ordered songs with a current position, optional wrap-around and a change notice to the DJ.
#include <cstddef>
#include <vector>

class AudioSystem;
namespace Murmurgraph {
class AudioFile;
class DJ;
}  // namespace Murmurgraph

class Playlist {
public:
    using ChangeNotice = void (Murmurgraph::DJ::*)();

    Playlist(ChangeNotice onChange, Murmurgraph::DJ* owner);
    ~Playlist();

    // The new song becomes current at once.
    void Add(Murmurgraph::AudioFile* file);
    // Without looping, past the last song the list runs out: no current song, no notice.
    void Next();
    // A song more than 3 s in restarts instead; past the end, the last song becomes current.
    void Previous(AudioSystem& audio);
    // Null for an empty list and past the end.
    Murmurgraph::AudioFile* Current() const;
    unsigned Size() const;
    unsigned Index() const;
    // The current song goes first, the others in random order; no notice.
    void Shuffle();
    void SetLooping(bool looping);
    void NotifyChanged();

private:
    std::vector<Murmurgraph::AudioFile*> items;
    std::vector<Murmurgraph::AudioFile*>::size_type index;
    bool looping;
    ChangeNotice onChange;
    Murmurgraph::DJ* owner;
};
