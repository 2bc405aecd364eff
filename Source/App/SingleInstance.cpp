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
    // Without both views there is nothing to hand over: this start simply runs on its own.
    if (status && argumentsMemory->Get() && static_cast<signed char>(status[0]) == 1) {
        if (argc >= 2) {
            WriteHandOff(*argumentsMemory, HandOffPath(argv[1]));
            delete statusMemory;
            statusMemory = nullptr;
            delete argumentsMemory;
            argumentsMemory = nullptr;
        }
        std::printf("Murmurgraph is already running - Handing off your request to the running instance.");
        std::exit(0);
    }
    if (status) status[0] = 1;
}
