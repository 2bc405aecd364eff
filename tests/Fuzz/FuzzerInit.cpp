// The console layer catches every signal that would end the process, so that it restores the
// terminal first; libFuzzer only arms its time-out alarm where nobody handles SIGALRM yet.
#include <csignal>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGALRM, SIG_DFL);
    return 0;
}
