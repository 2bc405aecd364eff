#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "Lounge.hpp"
#include "ZTest.hpp"
// Past the platform's interface: a Windows console keeps no mode to put back, a terminal
// does, before an error's text.
#include "terminal_state.h"

int RunProgram(int argc, char** argv) {
    Lounge lounge(argc, argv);
    lounge.Run();
    return 0;
}

namespace {
// What was drawn goes out first; the error's text then starts on a line below the picture.
void LeaveTerminal() {
    std::fflush(stdout);
    RestoreTerminal();
}

// An error ends the program with a usable terminal, its text on the error stream and a failure
// status, instead of an abort that leaves the terminal raw and dumps core.
[[noreturn]] void Fail(const std::string& text) {
    LeaveTerminal();
    std::cerr << text << std::endl;
    std::exit(EXIT_FAILURE);
}
}  // namespace

int main(int argc, char** argv) {
    try {
        return RunProgram(argc, argv);
    } catch (std::exception& e) {
        LeaveTerminal();
        std::cerr << e.what() << std::endl;
        std::cout << e.what() << std::endl;
        std::exit(EXIT_FAILURE);
    } catch (const ZTest::ZException& e) {
        LeaveTerminal();
        std::cerr << e << std::endl;
        std::exit(EXIT_FAILURE);
    } catch (const std::string& text) {
        Fail(text);
    } catch (const char* text) {
        Fail(text ? text : "");
    } catch (...) {
        Fail("Unknown error");
    }
}
