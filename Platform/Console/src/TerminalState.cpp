#include "terminal_state.h"

#include "ConsoleInternal.h"
#include "console_runtime.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    // A whole frame fits, so it leaves in one write.
    constexpr std::size_t kStdoutBufferSize = 1 << 20;
    char stdoutBuffer[kStdoutBufferSize];

    termios savedMode;
    std::atomic<bool> haveSavedMode{false};
    std::atomic<bool> stdoutIsTerminal{false};

    // Signals that end the process from the terminal; they wait for the signal thread.
    constexpr int kWaited[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    std::atomic<ConsoleSignalHandler> handlers[sizeof kWaited / sizeof kWaited[0]];

    std::terminate_handler previousTerminate = nullptr;

    int Slot(int signal)
    {
        for (std::size_t i = 0; i < sizeof kWaited / sizeof kWaited[0]; ++i)
            if (kWaited[i] == signal)
                return static_cast<int>(i);
        return -1;
    }

    sigset_t WaitedSet()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kWaited)
            sigaddset(&set, s);
        return set;
    }

    [[noreturn]] void DieOfSignal(int signal)
    {
        RestoreTerminal();
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
        _exit(128 + signal);
    }

    void SignalThread()
    {
        const sigset_t set = WaitedSet();
        for (;;)
        {
            int signal = 0;
            if (sigwait(&set, &signal) != 0)
                continue;
            const int slot = Slot(signal);
            ConsoleSignalHandler handler = slot >= 0 ? handlers[slot].load() : nullptr;
            if (handler == SIG_IGN)
                continue;
            if (handler == nullptr || handler == SIG_DFL)
                DieOfSignal(signal);
            handler(signal);
        }
    }

    void OnFatalSignal(int signal)
    {
        RestoreTerminal();
        raise(signal);  // the handler was reset: this one ends the process
    }

    void AtExit()
    {
        std::fflush(stdout);
        RestoreTerminal();
    }

    void OnTerminate()
    {
        std::fflush(stdout);
        RestoreTerminal();
        if (previousTerminate)
            previousTerminate();
        std::abort();
    }

    void Init()
    {
        std::setvbuf(stdout, stdoutBuffer, _IOFBF, kStdoutBufferSize);
        stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;

        // Blocked before any other thread exists, so every later thread
        // inherits the mask and only the signal thread receives them.
        const sigset_t set = WaitedSet();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(SignalThread).detach();

        for (int s : kFatal)
        {
            struct sigaction current{};
            // Leave handlers of sanitizers and debuggers alone.
            if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
                !(current.sa_flags & SA_SIGINFO))
            {
                struct sigaction action{};
                action.sa_handler = OnFatalSignal;
                action.sa_flags = SA_RESETHAND | SA_NODEFER;
                sigemptyset(&action.sa_mask);
                sigaction(s, &action, nullptr);
            }
        }
        std::atexit(AtExit);
        previousTerminate = std::set_terminate(OnTerminate);
    }

    // Sets the layer up before main, so the signal mask precedes every thread.
    struct EarlyInit
    {
        EarlyInit() { ConsoleLayerInit(); }
    } earlyInit;
}

void ConsoleLayerInit()
{
    static std::once_flag once;
    std::call_once(once, Init);
}

void EnterKeyboardMode()
{
    ConsoleLayerInit();
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    if (!haveSavedMode)
    {
        savedMode = mode;
        haveSavedMode = true;
    }
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_lflag |= ISIG;  // Ctrl+C must still raise SIGINT
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void RestoreTerminal()
{
    // Only async-signal-safe calls below.
    if (haveSavedMode)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    if (stdoutIsTerminal)
    {
        static const char kRestore[] = "\033[0m"  // attributes off
                                       "\033[?25h"; // show cursor
        ssize_t ignored = write(STDOUT_FILENO, kRestore, sizeof kRestore - 1);
        (void)ignored;
    }
}

ConsoleSignalHandler ConsoleSignal(int signal, ConsoleSignalHandler handler)
{
    ConsoleLayerInit();
    const int slot = Slot(signal);
    if (slot < 0)
        return std::signal(signal, handler);
    ConsoleSignalHandler previous = handlers[slot].exchange(handler);
    return previous ? previous : SIG_DFL;
}
