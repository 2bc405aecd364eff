// The child-process helper's contract: how a child ended, the time bound on one that hangs, what
// it wrote and what it cost.
#include "ChildProcess.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A child that exits has signal 0 and one ended by a signal has exitCode -1, so each row pins both
// fields. The 125 for a throw is what Process's child branch keeps when body does not return.
TEST(ChildProcess, AFunctionsEndIsItsStatusOrTheSignalThatEndedIt) {
    const struct {
        const char* what;
        std::function<int(int)> body;
        int exitCode, signal;
    } cases[] = {
        {"returns 0", [](int) { return 0; }, 0, 0},
        {"returns 3", [](int) { return 3; }, 3, 0},
        {"throws", [](int) -> int { throw std::runtime_error("no"); }, 125, 0},
        {"leaves by _exit", [](int) -> int { _exit(7); }, 7, 0},
        {"is killed", [](int) { return raise(SIGTERM); }, -1, SIGTERM},
        {"aborts",
         [](int) -> int {
             // Set in the child only, so the abort leaves no core file and the parent's own limit
             // is untouched.
             const rlimit noCore{0, 0};
             setrlimit(RLIMIT_CORE, &noCore);
             std::abort();
         },
         -1, SIGABRT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const child::Outcome outcome = child::Run(c.body, 60s);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.Describe();
        EXPECT_EQ(outcome.signal, c.signal) << outcome.Describe();
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.Succeeded(), c.exitCode == 0);
    }
}

TEST(ChildProcess, OneThatHangsIsKilledAtItsBoundAndNotBefore) {
    const auto bound = 300ms;
    const struct {
        const char* what;
        std::function<child::Outcome()> run;
    } cases[] = {
        {"a function that pauses",
         [&] {
             return child::Run(
                 [](int) -> int {
                     // pause returns once a signal handler has run, so the loop is what makes the
                     // hang last.
                     for (;;) pause();
                 },
                 bound);
         }},
        {"a function that closed its pipe",
         [&] {
             return child::Run(
                 [](int out) -> int {
                     // The parent then reads the pipe's end, closes its own side and goes on
                     // waiting without a descriptor. The bound has to hold on that path too.
                     close(out);
                     for (;;) pause();
                 },
                 bound);
         }},
        {"a program",
         [&] {
             // sleep writes nothing but keeps the captured pipe open, so neither output nor end of
             // file wakes the wait before the bound.
             return child::RunCommand({"sleep", "60"}, true, bound);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const child::Outcome outcome = c.run();
        // start is taken before the child exists and Wait counts its bound from later, so a
        // shorter time could only mean an early kill.
        EXPECT_GE(std::chrono::steady_clock::now() - start, bound);
        EXPECT_TRUE(outcome.timedOut) << outcome.Describe();
        EXPECT_EQ(outcome.signal, SIGKILL);
        EXPECT_FALSE(outcome.Succeeded());
    }
}

// More than a pipe holds, so a parent that read only after the end would leave the child blocked.
TEST(ChildProcess, WhatAFunctionWritesComesBackWhole) {
    std::string sent;
    // Counting numbers make each stretch differ from its neighbours, so a lost, repeated or
    // swapped piece shows. The text ends with "158729," at exactly 1000000 bytes.
    for (int i = 0; sent.size() < 1000000; ++i) sent += std::to_string(i) + ",";
    const child::Outcome outcome = child::Run(
        [&](int out) {
            for (std::size_t at = 0; at < sent.size();) {
                // write may take less than it is offered, so at moves by what was taken. With full
                // writes that is 244 pieces of 4096 bytes and a last one of 576.
                const ssize_t put = write(out, sent.data() + at, std::min<std::size_t>(4096, sent.size() - at));
                if (put <= 0) return 1;
                at += static_cast<std::size_t>(put);
            }
            return 0;
        },
        60s);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
    EXPECT_EQ(outcome.output.size(), sent.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte
    // each.
    EXPECT_TRUE(outcome.output == sent);
}

// Stdio the child buffers is flushed on its way out, and what the parent buffered before the fork
// is not written a second time by the child.
TEST(ChildProcess, BufferedStdioIsWrittenOnce) {
    FILE* parents = std::tmpfile();
    ASSERT_NE(parents, nullptr);
    // Still in the stdio buffer here, which fork copies. If Process did not flush before forking,
    // both processes would write it and the file would hold 24 bytes instead of 12.
    std::fputs("the parent's", parents);
    const child::Outcome outcome = child::Run(
        [](int out) {
            // Never closed or flushed here: the text reaches the pipe only through the fflush the
            // child does before _exit, which itself flushes nothing.
            FILE* stream = fdopen(out, "w");
            if (!stream) return 1;
            std::fputs("from the child", stream);
            return 0;
        },
        60s);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.Describe();
    EXPECT_EQ(outcome.output, "from the child");
    std::rewind(parents);
    // Larger than the text, so a second copy would be read as well, and zeroed with one byte held
    // back, so it stays terminated.
    char text[64] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, parents), std::strlen("the parent's"));
    EXPECT_STREQ(text, "the parent's");
    std::fclose(parents);
}

// Processor time of the calling process, which stands still while the process is not scheduled,
// unlike a wall clock.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The idle child gives the baseline: a forked child's peak includes pages it shares with the test
// process, so only the difference between the two is the block's.
TEST(ChildProcess, ItsPeakMemoryAndCpuTimeAreItsOwn) {
    const child::Outcome idle = child::Run([](int) { return 0; }, 60s);
    const child::Outcome busy = child::Run(
        [](int) {
            std::vector<char> block(96 << 20);
            // Touches the block at steps of 4096 bytes so that its pages are resident and count
            // towards the peak.
            for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
            for (const double start = CpuSeconds(); CpuSeconds() - start < 0.3;) {
            }
            // Reading a touched byte back gives the writes a use, so they cannot be dropped as
            // dead stores.
            return block[4096] == 1 ? 0 : 1;
        },
        60s);
    ASSERT_TRUE(idle.Succeeded()) << idle.Describe();
    ASSERT_TRUE(busy.Succeeded()) << busy.Describe();
    EXPECT_GT(idle.peakKiB, 0);
    // The block is 96 MiB, or 98304 KiB, and 92160 KiB is asked for, which leaves 6144 KiB for
    // differences between the two children.
    EXPECT_GE(busy.peakKiB - idle.peakKiB, 90 << 10);
    // The child spins for 0.3 s of its own processor time, so 0.25 leaves some room for coarser
    // accounting.
    EXPECT_GE(busy.cpuSeconds, 0.25);
}

// In the printf row a shell would split or expand the words, while here "a b" stays one argument
// and the quotes, $HOME and * arrive as typed. cat ends at once because its input is /dev/null.
TEST(ChildProcess, AProgramRunsFromItsArgumentsWithoutAShell) {
    const struct {
        const char* what;
        std::vector<std::string> argv;
        // Without capture there is no pipe, so output stays empty whatever the program prints.
        bool capture;
        int exitCode, signal;
        std::string output;
    } cases[] = {
        {"its words as they are", {"printf", "%s|%s", "a b", "'$HOME' *"}, true, 0, 0, "a b|'$HOME' *"},
        {"its status", {"sh", "-c", "exit 4"}, true, 4, 0, ""},
        {"the signal that ended it", {"sh", "-c", "kill -TERM $$"}, true, -1, SIGTERM, ""},
        {"input at its end at once", {"cat"}, true, 0, 0, ""},
        {"output left to the caller", {"true"}, false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const child::Outcome outcome = child::RunCommand(c.argv, c.capture, 60s);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.Describe();
        EXPECT_EQ(outcome.signal, c.signal) << outcome.Describe();
        EXPECT_EQ(outcome.output, c.output);
    }
}

// The first two fail in posix_spawnp, the empty vector before it is reached. The exit code must
// stay -1: a start that failed is told by error, not by a status such as 127.
TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"/nonexistent/program"}, {"no-such-program-anywhere-on-the-path"}, {}}) {
        const child::Outcome outcome = child::RunCommand(argv, true, 60s);
        EXPECT_NE(outcome.error, "") << outcome.Describe();
        EXPECT_EQ(outcome.exitCode, -1);
        EXPECT_FALSE(outcome.Succeeded());
    }
}

// A child the caller talks to while it runs: it tells it is ready, the caller ends it.
TEST(ChildProcess, AProcessCanBeReadAndEndedWhileItRuns) {
    child::Process process([](int out) -> int {
        if (write(out, "r", 1) != 1) return 1;
        for (;;) pause();
    });
    // Asserted because kill with -1, the pid of a child that did not start, would signal every
    // process the user may signal.
    ASSERT_GT(process.Pid(), 0);
    // The read end is non-blocking, so reading before the child has written would fail with
    // EAGAIN.
    pollfd ready{process.Output(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1);
    char byte = 0;
    ASSERT_EQ(read(process.Output(), &byte, 1), 1);
    EXPECT_EQ(byte, 'r');
    ASSERT_EQ(kill(process.Pid(), SIGKILL), 0);
    const child::Outcome outcome = process.Wait(60s);
    // The signal is the same SIGKILL a passed bound would give; timedOut is set only when Wait
    // itself reached its deadline.
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.signal, SIGKILL);
    EXPECT_EQ(outcome.output, "") << "what the caller read is not read twice";
    EXPECT_NE(process.Wait(60s).error, "") << "a second wait";
}

// Many children watched at once: each is seen to end without a wait that blocks, and its status
// is still there for Wait afterwards.
TEST(ChildProcess, RunningTellsAnEndWithoutTakingItsOutcome) {
    // Holds the child back: its read returns only when no write end of this pipe is left open.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    child::Process process([&](int out) -> int {
        // The child's inherited copy of the write end would otherwise keep its own read from ever
        // seeing the end.
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 0) return 1;
        return write(out, "done", 4) == 4 ? 7 : 2;
    });
    close(go[0]);
    ASSERT_GT(process.Pid(), 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(process.Running()) << "waiting on its pipe";
        usleep(1000);
    }
    // Closes the last write end, so the child reads 0 bytes, writes "done" and exits with 7.
    close(go[1]);
    // A child that never ends then fails the check below instead of looping for ever.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (process.Running() && std::chrono::steady_clock::now() < giveUp) usleep(1000);
    EXPECT_FALSE(process.Running());
    const child::Outcome outcome = process.Wait(1s);
    EXPECT_EQ(outcome.exitCode, 7) << outcome.Describe();
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.output, "done");
    EXPECT_FALSE(process.Running()) << "once waited for";
}

TEST(ChildProcess, OneLeftRunningIsReapedWithItsProcess) {
    pid_t pid = -1;
    {
        child::Process process([](int) -> int {
            for (;;) pause();
        });
        pid = process.Pid();
        ASSERT_GT(pid, 0);
        // Signal 0 only asks whether the pid exists. It succeeds for a zombie too, so ESRCH after
        // the block shows that the destructor reaped the child as well as killing it.
        ASSERT_EQ(kill(pid, 0), 0);
    }
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1) << "neither running nor a zombie";
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
