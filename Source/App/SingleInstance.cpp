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
    // Starts at the same moment must see one status, so the mark is taken in the same step as it is
    // read; a byte other than 1 means nobody runs, whatever it holds.
    bool running = false;
    for (char seen = __atomic_load_n(status, __ATOMIC_ACQUIRE);;) {
        if (static_cast<signed char>(seen) == 1) {
            running = true;
            break;
        }
        if (__atomic_compare_exchange_n(status, &seen, char(1), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) break;
    }
    // Without the arguments block there is nothing to hand over: this start simply runs on its own.
    if (argumentsMemory->Get() && running) {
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
}
