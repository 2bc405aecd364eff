#pragma once
// The one way the tests and benchmarks start child processes: a function run in a forked child, or
// a program run from an argument vector without a shell. Each is given a time bound, past which it
// is taken to hang and killed, so a fault shows as a failure instead of a suite that never ends.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace child {

// Far longer than any fixture takes on a busy machine, and shorter than CTest's bound.
constexpr std::chrono::milliseconds kDefaultBound = std::chrono::minutes(4);

// How a child ended, what it cost and what it wrote.
struct Outcome {
    std::string error;      // what kept it from running or from being waited for; empty when it ran and ended
    int exitCode = -1;      // its status when it exited, else -1
    int signal = 0;         // the signal that ended it, else 0
    bool timedOut = false;  // it outlived its bound and was killed with SIGKILL
    long peakKiB = 0;       // its peak resident size
    double cpuSeconds = 0;  // user plus system time
    std::string output;     // what it wrote to its pipe

    bool Succeeded() const { return exitCode == 0; }
    // "exit status 3", "signal 11 (Segmentation fault)", "killed at its time bound": for a
    // failure message.
    std::string Describe() const;
};

// A child the caller can deal with while it runs; one still running at destruction is killed and
// reaped.
class Process {
public:
    // Forks. The child runs body with the write end of its pipe and leaves by _exit with what body
    // returns (125 when it throws), with stdio flushed but no exit handlers run. Report through the
    // pipe or the status: the child's test assertions are not the parent's.
    explicit Process(const std::function<int(int out)>& body);
    // Starts argv[0] (looked up in PATH) with argv, its standard input /dev/null, its standard
    // output the pipe when captureOutput is set and the caller's otherwise, its standard error the
    // caller's.
    Process(const std::vector<std::string>& argv, bool captureOutput);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // -1 when it did not start.
    pid_t Pid() const { return pid_; }
    // Whether it has not ended yet, without waiting and without reaping it, so that a caller
    // watching many children at once can Wait for each as it ends.
    bool Running() const;
    // The pipe's read end (-1 without one), for a caller that reads as the child goes; what is read
    // here is not in Wait's output.
    int Output() const { return out_; }
    // Collects what the child writes until it ends, for at most bound from this call; a child still
    // running then is killed. Call once.
    Outcome Wait(std::chrono::milliseconds bound = kDefaultBound);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string error_;
};

// Process(body).Wait(bound).
Outcome Run(const std::function<int(int out)>& body, std::chrono::milliseconds bound = kDefaultBound);

// Process(argv, captureOutput).Wait(bound).
Outcome RunCommand(const std::vector<std::string>& argv, bool captureOutput = false,
                   std::chrono::milliseconds bound = kDefaultBound);

}  // namespace child
