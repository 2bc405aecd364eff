#pragma once
// Helpers shared by the audio engine's suites.
#include <string>

#include "AudioSystem.hpp"
#include "fmod_testing.h"

namespace coretest {

// One mix block per update, so what a test sees does not depend on timing.
inline void UseNonRealTimeOutput() { FMODTesting::SetOutput("nrt"); }

// The engine's source file as the compiler names it, found from this file's own path.
inline std::string EngineSourcePath() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("tests/Core/")) + "Source/Core/AudioSystem.cpp";
}

}  // namespace coretest
