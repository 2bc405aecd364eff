#include "ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace child {

namespace {

std::string Failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Reads all that is there now. False once the pipe is at its end (or broken).
bool Drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0 && errno == EAGAIN;
        }
    }
}

// The read end stays out of every later child and never blocks the wait.
bool OpenPipe(int ends[2], std::string& error) {
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = Failed("pipe", errno);
        return false;
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return true;
}

}  // namespace

std::string Outcome::Describe() const {
    if (!error.empty()) return error;
    if (timedOut) return "killed at its time bound";
    if (signal != 0) return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "exit status " + std::to_string(exitCode);
}

Process::Process(const std::function<int(int out)>& body) {
    int ends[2];
    if (!OpenPipe(ends, error_)) return;
    // Whatever the parent has buffered would otherwise be written twice.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(ends[0]);
        int code = 125;
        try {
            code = body(ends[1]);
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(code);
    }
    close(ends[1]);
    if (pid_ < 0) {
        error_ = Failed("fork", errno);
        close(ends[0]);
        return;
    }
    out_ = ends[0];
}

Process::Process(const std::vector<std::string>& argv, bool captureOutput) {
    if (argv.empty()) {
        error_ = "no program named";
        return;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (captureOutput && !OpenPipe(ends, error_)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input must not wait on the terminal the tests were started from.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput) posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    // Keeps what the caller printed before what the child prints on a shared output.
    std::fflush(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) close(ends[1]);
    if (error != 0) {
        error_ = Failed(argv[0], error);
        if (captureOutput) close(ends[0]);
        return;
    }
    pid_ = pid;
    out_ = ends[0];
}

Process::~Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0) close(out_);
}

bool Process::Running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves it a zombie: Wait still finds its status and what it cost.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

Outcome Process::Wait(std::chrono::milliseconds bound) {
    Outcome outcome;
    if (pid_ <= 0) {
        outcome.error = error_.empty() ? "already waited for" : error_;
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    rusage usage{};
    // The pipe wakes the wait at once; the slices only bound how late an end without one is seen.
    std::chrono::milliseconds slice(1);
    for (;;) {
        const pid_t ended = wait4(pid_, &status, WNOHANG, &usage);
        if (ended == pid_) break;
        if (ended < 0 && errno != EINTR) {
            outcome.error = Failed("wait4", errno);
            pid_ = -1;
            return outcome;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            kill(pid_, SIGKILL);
            while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            // Unless it ended on its own in the meantime.
            outcome.timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            break;
        }
        // Rounded up, so the bound is never cut short.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        const int waitMs = static_cast<int>(std::min(slice, left).count());
        slice = std::min(slice * 2, std::chrono::milliseconds(20));
        if (out_ >= 0) {
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, waitMs) > 0 && !Drain(out_, outcome.output)) {
                close(out_);
                out_ = -1;
                slice = std::chrono::milliseconds(1);  // its end is near
            }
        } else {
            poll(nullptr, 0, waitMs);
        }
    }
    pid_ = -1;
    if (out_ >= 0) {
        // What it wrote before it ended; a grandchild that still holds the pipe is not waited for.
        Drain(out_, outcome.output);
        close(out_);
        out_ = -1;
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.peakKiB = usage.ru_maxrss;
    outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return outcome;
}

Outcome Run(const std::function<int(int out)>& body, std::chrono::milliseconds bound) {
    return Process(body).Wait(bound);
}

Outcome RunCommand(const std::vector<std::string>& argv, bool captureOutput, std::chrono::milliseconds bound) {
    return Process(argv, captureOutput).Wait(bound);
}

}  // namespace child
