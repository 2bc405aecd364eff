#pragma once
#include <string>

// Everything the overlay may show, built by the DJ each frame and handed over by value.
struct OverlayInfo {
    bool showInfo = false;
    float volume = 0.0f;
    bool playing = false;
    bool jumped = false;
    std::string songName;
    unsigned positionMs = 0;
    unsigned lengthMs = 0;

    OverlayInfo() = default;
    OverlayInfo(bool showInfo, bool playing, bool jumped, float volume, std::string songName, unsigned positionMs,
                unsigned lengthMs);

    // The position is left out, so a song that merely plays on is the same record.
    bool operator==(const OverlayInfo& other) const;
    bool operator!=(const OverlayInfo& other) const;
};

namespace Murmurgraph {

class ASCIIOverlay {
public:
    virtual bool Draw(OverlayInfo info) = 0;
    virtual bool PostDraw();

protected:
    // Never deleted through this interface: the owner holds the concrete overlay.
    ~ASCIIOverlay() = default;
};

}  // namespace Murmurgraph
