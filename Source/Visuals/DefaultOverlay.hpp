#pragma once
#include <cstdint>
#include <functional>

#include "Overlay.hpp"

namespace Murmurgraph {

// Volume, song name and position near the bottom, and a pause sign; after every change the
// block shows in white, then fades out.
class DefaultOverlay final : public ASCIIOverlay {
public:
    using Clock = std::function<int64_t()>;

    DefaultOverlay();
    // For tests: a clock of milliseconds in place of the system clock.
    explicit DefaultOverlay(Clock clock);

    int64_t GetTimeMs();
    bool Draw(OverlayInfo info) override;

protected:
    OverlayInfo lastInfo;
    int64_t shownSinceMs = 0;
    int64_t curFrameMs = 0;
    Clock clock;
};

}  // namespace Murmurgraph
