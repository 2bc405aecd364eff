/*
 * Creates test files in one temporary folder per process by running shell commands, mostly ffmpeg.
 * The folder appears at the first call that needs a path and is deleted when static objects are
 * destroyed. Failures to create something are thrown as exceptions.
 */
#include "AudioFixtures.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

namespace {
struct Folder {
    std::string path;
    Folder() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/murmurgraph-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() { Run("rm -rf '" + path + "'"); }
};
}  // namespace

const std::string& TempDir() {
    static Folder folder;
    return folder.path;
}

std::string FreshDir() {
    static unsigned made = 0;
    const std::string path = TempDir() + "/run-" + std::to_string(++made);
    if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path);
    return path;
}

int Run(const std::string& command) {
    int status = std::system(command.c_str());
    // A shell ended by a signal has no exit status and gives -1, which MakeAudio treats as failure
    // like any nonzero value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeAudio(const std::string& name, const std::string& source, const std::string& args) {
    std::string path = TempDir() + "/" + name;
    // The quotes keep the shell from reading the filter's | and parentheses, so source and name
    // must not contain a single quote; args is unquoted so that it can hold several options.
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' " + args + " '" + path + "'";
    if (Run(command) != 0) throw std::runtime_error("ffmpeg failed: " + command);
    return path;
}

std::string MakeSine(const std::string& name, double frequencyHz, double seconds, double amplitude,
                     const std::string& codecArgs) {
    char source[256];
    std::snprintf(source, sizeof source, "aevalsrc=%.6f*sin(2*PI*%.6f*t)|%.6f*sin(2*PI*%.6f*t):s=48000:d=%.6f",
                  amplitude, frequencyHz, amplitude, frequencyHz, seconds);
    return MakeAudio(name, source, codecArgs);
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = TempDir() + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace fixtures
