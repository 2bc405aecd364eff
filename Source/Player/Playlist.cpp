#include "Playlist.hpp"

#include "AudioSystem.hpp"

#include <cstdlib>
#include <utility>

namespace {
// A song further in than this restarts on "previous" instead of going back.
constexpr unsigned RestartThresholdMs = 3000;
}  // namespace

Playlist::Playlist(ChangeNotice onChange, Murmurgraph::DJ* owner)
    : index(0), looping(true), onChange(onChange), owner(owner) {}

Playlist::~Playlist() = default;

void Playlist::Add(Murmurgraph::AudioFile* file) {
    items.push_back(file);
    index = items.size() - 1;
    NotifyChanged();
}

void Playlist::Next() {
    if (items.empty()) return;
    if (index + 1 < items.size()) {
        ++index;
        NotifyChanged();
    } else if (looping) {
        index = 0;
        NotifyChanged();
    } else {
        index = items.size();
    }
}

void Playlist::Previous(AudioSystem& audio) {
    if (items.empty()) return;
    if (index == items.size()) {
        // Run out without looping: there is no position to ask for, so go back to the song that ended.
        index = items.size() - 1;
        NotifyChanged();
        return;
    }
    if (audio.GetPosition(items[index]) > RestartThresholdMs) {
        audio.SetPosition(items[index], 0);
        return;
    }
    if (index > 0) {
        --index;
        NotifyChanged();
    } else if (looping) {
        index = items.size() - 1;
        NotifyChanged();
    }
}

Murmurgraph::AudioFile* Playlist::Current() const { return index < items.size() ? items[index] : nullptr; }

unsigned Playlist::Size() const { return static_cast<unsigned>(items.size()); }

unsigned Playlist::Index() const { return static_cast<unsigned>(index); }

void Playlist::Shuffle() {
    if (items.size() < 3 || index == items.size()) return;
    if (index != 0) {
        std::swap(items[0], items[index]);
        index = 0;
    }
    // Fisher-Yates over positions 1..end, from the process-wide rand.
    const std::size_t count = items.size() - 1;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t j = static_cast<std::size_t>(std::rand()) % (i + 1);
        std::swap(items[1 + i], items[1 + j]);
    }
}

void Playlist::SetLooping(bool looping) { this->looping = looping; }

void Playlist::NotifyChanged() {
    if (owner && onChange) (owner->*onChange)();
}
