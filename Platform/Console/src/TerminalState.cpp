#include "terminal_state.h"

#include "ConsoleInternal.h"
#include "console_runtime.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    // A whole frame fits, so it leaves in one write.
    constexpr std::size_t kStdoutBufferSize = 1 << 20;
    char stdoutBuffer[kStdoutBufferSize];

    termios savedMode;
    termios keyMode;
    std::atomic<bool> haveSavedMode{false};
    std::atomic<bool> stdoutIsTerminal{false};

    // Signals from the terminal and the session. Their handlers only pass the
    // number on to the signal thread, which acts on it (as the Windows console
    // runs its control handler on a thread of its own).
    constexpr int kWaited[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
    constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    std::atomic<ConsoleSignalHandler> handlers[sizeof kWaited / sizeof kWaited[0]];
    int signalPipe[2] = {-1, -1};

    std::terminate_handler previousTerminate = nullptr;

    int Slot(int signal)
    {
        for (std::size_t i = 0; i < sizeof kWaited / sizeof kWaited[0]; ++i)
            if (kWaited[i] == signal)
                return static_cast<int>(i);
        return -1;
    }

    void OnWaitedSignal(int signal)
    {
        const int savedErrno = errno;
        const unsigned char number = static_cast<unsigned char>(signal);
        ssize_t ignored = write(signalPipe[1], &number, 1);
        (void)ignored;
        errno = savedErrno;
    }

    // A disposition of SIG_IGN found at start-up (nohup, background jobs) is kept.
    void CatchUnlessIgnored(int signal)
    {
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            return;
        struct sigaction action{};
        action.sa_handler = OnWaitedSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }

    // Sends the signal to this thread with its default action in force.
    void RaiseDefault(int signal)
    {
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
        pthread_sigmask(SIG_BLOCK, &one, nullptr);
    }

    [[noreturn]] void DieOfSignal(int signal)
    {
        RestoreTerminal();
        RaiseDefault(signal);
        _exit(128 + signal);
    }

    // Ctrl+Z: the shell gets its terminal back while we are stopped.
    void Suspend()
    {
        RestoreTerminal();
        RaiseDefault(SIGTSTP);
        // Continued.
        CatchUnlessIgnored(SIGTSTP);
        if (haveSavedMode)
            tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
        ConsoleOutputResumed();
    }

    void SignalThread()
    {
        // Signals meant for the process are taken by the other threads.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;)
        {
            unsigned char number = 0;
            const ssize_t n = read(signalPipe[0], &number, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n != 1)
                return;
            const int signal = number;
            const int slot = Slot(signal);
            ConsoleSignalHandler handler = slot >= 0 ? handlers[slot].load() : nullptr;
            if (handler == SIG_IGN)
                continue;
            if (handler != nullptr && handler != SIG_DFL)
                handler(signal);
            else if (signal == SIGTSTP)
                Suspend();
            else
                DieOfSignal(signal);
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

        if (pipe2(signalPipe, O_CLOEXEC) == 0)
        {
            std::thread(SignalThread).detach();
            for (int s : kWaited)
                CatchUnlessIgnored(s);
        }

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
        std::at_quick_exit(AtExit);
        previousTerminate = std::set_terminate(OnTerminate);
    }

    // Sets the layer up before main: the restore paths exist from the start.
    struct EarlyInit
    {
        EarlyInit() { ConsoleLayerInit(); }
    } earlyInit;
}

void ConsoleLayerInit()
{
    // Every console call passes here; after start-up this is one load.
    static std::atomic<bool> ready{false};
    if (ready.load(std::memory_order_acquire))
        return;
    static std::once_flag once;
    std::call_once(once, Init);
    ready.store(true, std::memory_order_release);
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
    keyMode = mode;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void LeaveKeyboardMode()
{
    if (haveSavedMode)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    haveSavedMode = false;
}

void RestoreTerminal()
{
    // Only async-signal-safe calls below.
    if (haveSavedMode)
    {
        // From a background job too, instead of being stopped on the way out.
        sigset_t ttou, previous;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, &previous);
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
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
