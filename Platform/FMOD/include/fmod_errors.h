#pragma once
#include "fmod.hpp"

// A sentence describing the result; never null.
const char *FMOD_ErrorString(FMOD_RESULT errcode);
