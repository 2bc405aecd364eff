/*
 * Builds and compares the record handed to an overlay each frame; DefaultOverlay restarts its fade
 * when two records differ.
 */
#include "Overlay.hpp"

#include <utility>

OverlayInfo::OverlayInfo(bool showInfo, bool playing, bool jumped, float volume, std::string songName,
                         unsigned positionMs, unsigned lengthMs)
    : showInfo(showInfo), volume(volume), playing(playing), jumped(jumped), songName(std::move(songName)),
      positionMs(positionMs), lengthMs(lengthMs) {}

// With a volume of 0.5 stored, 0.5003 counts as equal and 0.5005 as changed. The length is
// compared too, so two songs of the same name but different lengths still differ.
bool OverlayInfo::operator==(const OverlayInfo& other) const {
    if (this == &other) return true;
    // Volume steps below the tolerance are float noise, not a change worth showing.
    if (other.volume >= volume + 0.0004f || volume - 0.0004f >= other.volume) return false;
    return playing == other.playing && lengthMs == other.lengthMs && jumped == other.jumped &&
           showInfo == other.showInfo && songName == other.songName;
}

bool OverlayInfo::operator!=(const OverlayInfo& other) const { return !(*this == other); }

namespace Murmurgraph {

bool ASCIIOverlay::PostDraw() { return true; }

}  // namespace Murmurgraph
