#include <cstdio>
#include <cstdlib>

#include "Lounge.hpp"
#include "SharedMemory.hpp"

void Lounge::SingleInstanceCheck(int argc, char** argv) {
    statusMemory = new SharedMemory("Murmurgraph_status", 1);
    statusMemory->Create();
    argumentsMemory = new SharedMemory("Murmurgraph_arguments", 512);
    argumentsMemory->Create();

    char* status = statusMemory->Get();
    if (!status) {
        // Not marked as the running instance, so requests for that one are not ours to take.
        delete argumentsMemory;
        argumentsMemory = nullptr;
        return;
    }
    // Without the arguments block there is nothing to hand over: this start simply runs on its own.
    if (argumentsMemory->Get() && static_cast<signed char>(status[0]) == 1) {
        if (argc >= 2) {
            HandOff sent = WriteHandOff(*argumentsMemory, HandOffPath(argv[1]));
            delete statusMemory;
            statusMemory = nullptr;
            delete argumentsMemory;
            argumentsMemory = nullptr;
            if (sent == HandOff::TooLong) {
                std::fputs("Murmurgraph is already running, but the path is too long to hand off to it.\n", stderr);
                std::exit(1);
            }
            if (sent == HandOff::NotTaken) {
                std::fputs("Murmurgraph is already running, but it did not take your request.\n", stderr);
                std::exit(1);
            }
        }
        std::printf("Murmurgraph is already running - Handing off your request to the running instance.");
        std::exit(0);
    }
    status[0] = 1;
}
