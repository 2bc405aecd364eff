#include "conio.h"
#include "console_testing.h"
#include "key_translation.h"

#include "ConsoleInternal.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace
{
    // How long an escape sequence cut off by a read waits for its rest
    // before it counts as the keys it spells (a lone ESC).
    constexpr auto kSequenceWait = std::chrono::milliseconds(25);

    enum class Input
    {
        Unknown,
        Terminal,
        None,  // not a terminal, or closed: no keys, ever
    };
    Input input = Input::Unknown;

    std::string raw;   // bytes read but not yet translated
    std::string keys;  // translated bytes not yet taken
    std::size_t taken = 0;
    // Where _kbhit reports nothing once, so the poller sees the keys before it
    // in a poll of their own.
    constexpr std::size_t kNoPollEnd = std::string::npos;
    std::size_t pollEnd = kNoPollEnd;
    std::chrono::steady_clock::time_point rawSince;
    // A read in the background failed: the terminal cannot stop the job (SIGTTIN ignored,
    // or an orphaned group), so no keys are read until it is ours again.
    bool away = false;
    // How long a wait for a key sleeps at a time while away.
    constexpr int kAwayWaitMs = 50;

    bool Usable()
    {
        if (input == Input::Unknown)
        {
            ConsoleLayerInit();
            input = isatty(STDIN_FILENO) == 1 ? Input::Terminal : Input::None;
            if (input == Input::Terminal)
                EnterKeyboardMode();
        }
        return input == Input::Terminal;
    }

    bool Waiting()
    {
        return taken < keys.size();
    }

    void Translate(bool final)
    {
        if (taken == keys.size())
        {
            keys.clear();
            taken = 0;
            pollEnd = kNoPollEnd;
        }
        const std::size_t used =
            TranslateKeyBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), final, keys);
        raw.erase(0, used);
    }

    // Reads what the terminal has, waiting up to `timeoutMs` (-1: for ever).
    void Read(int timeoutMs)
    {
        // Key mode back first, should `fg` have brought us back.
        if (ConsoleInForeground())
            away = false;
        else if (away)
        {
            if (timeoutMs != 0)
                poll(nullptr, 0, timeoutMs < 0 ? kAwayWaitMs : timeoutMs);
            return;
        }
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            input = Input::None;
        if (ready <= 0)
            return;
        // Asked again: `fg` may have come during the wait.
        ConsoleInForeground();
        char buffer[4096];
        const ssize_t n = ReadTerminalInput(buffer, sizeof buffer, away);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || away))
            return;
        if (n <= 0)
        {
            // The terminal is gone: stop reading rather than spin on it.
            input = Input::None;
            return;
        }
        bool hadRaw = !raw.empty();
        // An ESC held from an earlier read that the new bytes cannot continue was a key
        // pressed on its own: joined with what follows it would read as a typed text.
        if (raw.size() == 1 && raw[0] == '\x1b' && !ContinuesEscape(static_cast<unsigned char>(buffer[0])))
        {
            Translate(true);
            pollEnd = keys.size();
            hadRaw = false;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
        Translate(false);
        if (!raw.empty() && !hadRaw)
            rawSince = std::chrono::steady_clock::now();
    }

    void ExpireCutSequence()
    {
        if (!raw.empty() && std::chrono::steady_clock::now() - rawSince >= kSequenceWait)
            Translate(true);
    }
}

int _kbhit()
{
    if (!Usable())
        return 0;
    if (taken == pollEnd)
    {
        pollEnd = kNoPollEnd;
        return 0;
    }
    if (Waiting())
        return 1;
    Read(0);
    ExpireCutSequence();
    return Waiting() ? 1 : 0;
}

int _getch()
{
    if (!Usable())
        return 0;
    while (!Waiting())
    {
        if (input != Input::Terminal)
            return 0;
        Read(raw.empty() ? -1 : static_cast<int>(kSequenceWait.count()));
        ExpireCutSequence();
    }
    if (taken == pollEnd)
        pollEnd = kNoPollEnd;
    return static_cast<unsigned char>(keys[taken++]);
}

void ConsoleTestingResetKeyboard()
{
    if (input == Input::Terminal)
        LeaveKeyboardMode();
    input = Input::Unknown;
    away = false;
    raw.clear();
    keys.clear();
    taken = 0;
}
