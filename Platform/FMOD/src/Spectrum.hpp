#pragma once
#include "Engine.hpp"

namespace fmodlayer {

// Fills the FFT DSP's record from the last window of mixed frames. Caller's thread.
void ComputeSpectrum(FftState &fft);

}  // namespace fmodlayer
