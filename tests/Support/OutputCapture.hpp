#pragma once
// What the process writes to one of its descriptors goes into an in-memory file while a capture
// lives, so a test can read it back and a benchmark can count it without a terminal's cost.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace capture {

class OutputCapture {
public:
    explicit OutputCapture(int fd) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = dup(fd_);
        file_ = memfd_create("output-capture", 0);
        dup2(file_, fd_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    ~OutputCapture() { Stop(); }

    // Gives the descriptor back and returns what was written to it; later calls return the same.
    std::string Stop() {
        if (saved_ < 0) return text_;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        const off_t size = lseek(file_, 0, SEEK_END);
        text_.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (size > 0 && pread(file_, text_.data(), text_.size(), 0) != size) text_.clear();
        close(file_);
        return text_;
    }

    // Bytes written since the last call, without a read or a write: a frame's cost stays its own.
    // Past 64 MiB the file is emptied, so a long run stays small; Stop() returns only what came
    // after that.
    std::size_t TakeCount() {
        const off_t at = lseek(file_, 0, SEEK_CUR);
        const std::size_t bytes = static_cast<std::size_t>(at - mark_);
        mark_ = at;
        if (at > (64 << 20) && ftruncate(file_, 0) == 0) {
            lseek(file_, 0, SEEK_SET);
            mark_ = 0;
        }
        return bytes;
    }

private:
    int fd_;
    int saved_ = -1;
    int file_ = -1;
    off_t mark_ = 0;
    std::string text_;
};

struct StdoutCapture : OutputCapture {
    StdoutCapture() : OutputCapture(STDOUT_FILENO) {}
};

struct StderrCapture : OutputCapture {
    StderrCapture() : OutputCapture(STDERR_FILENO) {}
};

}  // namespace capture
