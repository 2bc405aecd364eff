#pragma once
// A Lounge with its fields open to the tests, built without the start-up steps that need a
// terminal, the hand-off blocks or a configuration file.
#include "Lounge.hpp"

struct LoungeProbe : Lounge {
    static char** Argv() {
        static char arg0[] = "/opt/murmurgraph/murmurgraph";
        static char* argv[] = {arg0, nullptr};
        return argv;
    }
    LoungeProbe() : Lounge(1, Argv(), FieldsOnly{}) {}

    using Lounge::AddPendingSongs;
    using Lounge::argumentsMemory;
    using Lounge::config;
    using Lounge::dj;
    using Lounge::hideMenusRequested;
    using Lounge::infoBoxKind;
    using Lounge::infoBoxVisible;
    using Lounge::menuOpen;
    using Lounge::menus;
    using Lounge::nextPendingSong;
    using Lounge::now;
    using Lounge::pendingSongs;
    using Lounge::PickUpHandOff;
    using Lounge::ringCount;
    using Lounge::ringPos;
    using Lounge::showDebugInfo;
    using Lounge::start;
    using Lounge::waitingPhase;
};
