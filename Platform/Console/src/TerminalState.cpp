#include "terminal_state.h"

#include "ConsoleInternal.h"
#include "console_runtime.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
    std::atomic<bool> pictureShown{false};
    std::atomic<bool> pictureLineEnded{false};
    std::atomic<bool> inBackground{false};
    // From before a stop's restore until the job is continued: the shell's terminal.
    std::atomic<bool> stopping{false};
    // From the way out's restore on, for good.
    std::atomic<bool> leaving{false};
    // Held by whoever sets the terminal's mode, so that a stop or the way out that hands the
    // terminal back cannot be undone by key mode set in between. A spin, not a mutex: the
    // fatal-signal path takes it in a thread that may hold it already.
    std::atomic<bool> modeBusy{false};

    // Standard output again, as a description of our own that never blocks,
    // so that the way out need not wait for the stream or the terminal.
    int terminalOut = STDOUT_FILENO;
    // Standard input so too: a read restarted after a stop for terminal input
    // must not wait should the shell have taken the typed bytes meanwhile.
    int terminalIn = STDIN_FILENO;

    // Signals from the terminal and the session. Their handlers only pass the
    // number on to the signal thread, which acts on it (as the Windows console
    // runs its control handler on a thread of its own).
    constexpr int kWaited[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
    // Every other signal that ends the process by default and is not a fault,
    // and the continue after a stop; the real-time signals join them.
    constexpr int kPassedOn[] = {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF,
                                 SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT, SIGPWR,    SIGCONT};
    // Faults, restored from in the handler itself.
    constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
    std::atomic<ConsoleSignalHandler> handlers[sizeof kWaited / sizeof kWaited[0]];
    int signalPipe[2] = {-1, -1};

    // Started with a standard descriptor closed, the first file opened would
    // take its number: frames would go into the signal pipe. So before any
    // constructor of the program opens one, /dev/null takes its place.
    __attribute__((constructor(101))) void OpenClosedStandardDescriptors()
    {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
            if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
                open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);  // the lowest free number is fd
    }

    void OpenTerminalOut()
    {
        struct stat status
        {};
        if (fstat(STDOUT_FILENO, &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)))
            return;  // a file takes its bytes at once
        // A flag set on descriptor 1 would be the shell's too.
        const int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            terminalOut = fd;
    }

    // Anew each time key reading starts: standard input may have been replaced since.
    void OpenTerminalIn()
    {
        if (terminalIn != STDIN_FILENO)
            close(terminalIn);
        terminalIn = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (terminalIn < 0)
            terminalIn = STDIN_FILENO;
    }

    long NanosecondsSince(const timespec& start)
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
    }

    // Bounded: a thread that faulted while holding it never lets go. Whether it was taken.
    bool LockMode()
    {
        constexpr long kWait = 200000000L;  // ns
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const timespec pause{0, 100000};
        while (modeBusy.exchange(true, std::memory_order_acquire))
        {
            if (NanosecondsSince(start) >= kWait)
                return false;
            nanosleep(&pause, nullptr);
        }
        return true;
    }

    void UnlockMode(bool locked)
    {
        if (locked)
            modeBusy.store(false, std::memory_order_release);
    }

    // Terminal control appended to a small buffer without the C library's
    // formatting, which is not async-signal-safe.
    struct Bytes
    {
        char text[64];
        std::size_t length = 0;

        void Add(const char* more)
        {
            while (*more && length < sizeof text)
                text[length++] = *more++;
        }

        void Add(unsigned value)
        {
            char digits[10];
            int n = 0;
            do
                digits[n++] = static_cast<char>('0' + value % 10);
            while ((value /= 10) != 0);
            while (n > 0 && length < sizeof text)
                text[length++] = digits[--n];
        }
    };

    // Job control: the terminal's mode is ours to change only while our group
    // is in its foreground (or it is no controlling terminal of ours).
    bool InForeground()
    {
        const pid_t foreground = tcgetpgrp(STDIN_FILENO);
        return foreground < 0 || foreground == getpgrp();
    }

    // The cursor to the start of the window's last row and a line end, once.
    // A job in the background does not move the shell's cursor.
    void AddPictureLine(Bytes& bytes)
    {
        if (stdoutIsTerminal && !InForeground())
            return;
        if (pictureLineEnded.exchange(true))
            return;
        winsize size{};
        if (stdoutIsTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        {
            bytes.Add("\033[");  // CSI row ; 1 H
            bytes.Add(size.ws_row);
            bytes.Add(";1H");
        }
        bytes.Add("\n");
    }

    void AddShowTerminal(Bytes& bytes)
    {
        if (stdoutIsTerminal)
            bytes.Add("\033[0m"      // attributes off
                      "\033[?25h");  // show cursor
    }

    void RestoreMode()
    {
        if (!haveSavedMode || !InForeground())
            return;
        // Not stopped on the way out should the group lose the terminal meanwhile.
        sigset_t ttou, previous;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, &previous);
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    // The shell's mode back; key mode stays off while `state` is set.
    void HandBack(std::atomic<bool>& state)
    {
        const bool locked = LockMode();
        state = true;
        RestoreMode();
        UnlockMode(locked);
    }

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
        struct sigaction current
        {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            return;
        struct sigaction action
        {};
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

    // The main thread writes frames back to back, and a terminal that reads
    // slowly leaves no gap for the way out's write. Holding the stream from
    // the end of one frame on keeps the next one back. Bounded: a frame the
    // terminal does not take keeps the stream for ever.
    bool HoldStream()
    {
        constexpr long kWait = 200000000L;  // ns
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const timespec pause{0, 1000000};
        while (ftrylockfile(stdout) != 0)
        {
            if (NanosecondsSince(start) >= kWait)
                return false;
            nanosleep(&pause, nullptr);
        }
        return true;
    }

    [[noreturn]] void DieOfSignal(int signal)
    {
        HoldStream();
        RestoreTerminal();
        RaiseDefault(signal);
        _exit(128 + signal);
    }

    // Ctrl+Z: the shell gets its terminal back while we are stopped, and no
    // frame follows the restore: the stream is held until we are continued.
    void Suspend()
    {
        const bool held = HoldStream();
        HandBack(stopping);
        Bytes bytes;
        AddShowTerminal(bytes);
        WriteWithinBound(bytes.text, bytes.length);
        RaiseDefault(SIGTSTP);
        // Continued (also where SIGCONT is ignored, and so never reaches us).
        CatchUnlessIgnored(SIGTSTP);
        inBackground = true;
        stopping = false;
        ConsoleInForeground();
        if (held)
            funlockfile(stdout);
    }

    // Continued after a stop. In the background the terminal stays the
    // shell's until the keyboard finds it ours again.
    void Resumed()
    {
        inBackground = true;
        ConsoleInForeground();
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
            else if (signal == SIGCONT)
                Resumed();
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

    // The signal path ends through quick_exit while the main thread may be
    // stuck in a write holding the stream: the stream is left alone.
    void AtQuickExit()
    {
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
        OpenTerminalOut();

        if (pipe2(signalPipe, O_CLOEXEC) == 0)
        {
            std::thread(SignalThread).detach();
            for (int s : kWaited)
                CatchUnlessIgnored(s);
            for (int s : kPassedOn)
                CatchUnlessIgnored(s);
            for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
                CatchUnlessIgnored(s);
        }

        for (int s : kFatal)
        {
            struct sigaction current
            {};
            // Leave handlers of sanitizers and debuggers alone.
            if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
                !(current.sa_flags & SA_SIGINFO))
            {
                struct sigaction action
                {};
                action.sa_handler = OnFatalSignal;
                action.sa_flags = SA_RESETHAND | SA_NODEFER;
                sigemptyset(&action.sa_mask);
                sigaction(s, &action, nullptr);
            }
        }
        std::atexit(AtExit);
        std::at_quick_exit(AtQuickExit);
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
    OpenTerminalIn();
    const termios found = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_lflag |= ISIG;  // Ctrl+C must still raise SIGINT
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    const bool locked = LockMode();
    keyMode = mode;
    // Published last: the signal thread reads both modes once it is set.
    if (!haveSavedMode)
    {
        savedMode = found;
        haveSavedMode = true;
    }
    // During a stop key mode comes back with the continue.
    if (!leaving && !stopping)
        tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    UnlockMode(locked);
}

void LeaveKeyboardMode()
{
    const bool locked = LockMode();
    if (haveSavedMode)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    haveSavedMode = false;
    UnlockMode(locked);
}

void RestoreTerminal()
{
    // Only async-signal-safe calls below.
    HandBack(leaving);
    Bytes bytes;
    if (stdoutIsTerminal && pictureShown)
        AddPictureLine(bytes);
    AddShowTerminal(bytes);
    WriteWithinBound(bytes.text, bytes.length);
}

void EndPictureLine()
{
    Bytes bytes;
    AddPictureLine(bytes);
    WriteWithinBound(bytes.text, bytes.length);
}

bool ConsoleInForeground()
{
    if (!inBackground.load(std::memory_order_relaxed) && !stopping.load(std::memory_order_relaxed))
        return true;
    if (stopping || !InForeground())
        return false;
    // Asked again under the lock: a stop or the way out that hands the terminal back meanwhile wins.
    const bool locked = LockMode();
    const bool ours = !stopping && !leaving;
    // Back: after SIGCONT, or from `fg` on a job that ran on, which sends none.
    if (ours && inBackground.exchange(false))
    {
        if (haveSavedMode)
            tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
        // The terminal came back: what it was last told is unknown.
        ConsoleOutputResumed();
    }
    UnlockMode(locked);
    return ours;
}

ssize_t ReadTerminalInput(char* buffer, std::size_t size, bool& away)
{
    away = false;
    if (stopping)
    {
        errno = EAGAIN;
        return -1;
    }
    const ssize_t n = read(terminalIn, buffer, size);
    // A hung-up terminal fails so too, but has no foreground group.
    if (n < 0 && errno == EIO && !InForeground())
    {
        inBackground = true;
        away = true;
    }
    return n;
}

void ConsolePictureShown()
{
    pictureShown = true;
}

void WriteWithinBound(const char* bytes, std::size_t length)
{
    // Long enough for a terminal that is merely slow; a frame stuck in a
    // write to a terminal nobody reads holds it for ever.
    constexpr long kBound = 100000000L;  // ns
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (length > 0)
    {
        const long left = kBound - NanosecondsSince(start);
        if (left <= 0)
            return;
        pollfd fd{terminalOut, POLLOUT, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left / 1000000) + 1);
        if (ready == 0)
            return;
        const ssize_t n = ready > 0 ? write(terminalOut, bytes, length) : -1;
        if (n > 0)
        {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        }
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return;
        else if (ready > 0)
        {
            // Room, but another write holds the terminal.
            const timespec pause{0, 2000000};
            nanosleep(&pause, nullptr);
        }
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
