/*
 * Makes a test's input files in one temporary folder that lives as long as the process. A sine is
 * first written out as an aevalsrc string, which joins the caller's codec words in one ffmpeg
 * argument list and runs as a child process. The caller gets the path back, or an exception when
 * ffmpeg fails. A second file of the same name replaces the first.
 */
#include "AudioFixtures.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

namespace {
struct Folder {
    std::string path;
    Folder() {
        char pattern[] = "/tmp/murmurgraph-test-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    // Runs with the static destructors, which a forked child leaving by _exit skips, so the folder
    // stays for the parent.
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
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

child::Outcome Ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return child::RunCommand(argv);
}

std::string MakeAudio(const std::string& name, const std::string& source, const std::string& args) {
    const std::string path = TempDir() + "/" + name;
    // ffmpeg applies options before -i to the input and later ones to the output, so args must
    // stand between source and path.
    std::vector<std::string> words = {"-f", "lavfi", "-i", source};
    std::istringstream split(args);
    for (std::string word; split >> word;) words.push_back(word);
    words.push_back(path);
    const child::Outcome made = Ffmpeg(words);
    if (!made.Succeeded())
        throw std::runtime_error("ffmpeg (" + made.Describe() + ") did not make " + name + " from " + source);
    return path;
}

std::string MakeSine(const std::string& name, double frequencyHz, double seconds, double amplitude,
                     const std::string& codecArgs) {
    char source[256];
    // The bar separates the channels: 440 Hz at 0.5 gives 0.500000*sin(2*PI*440.000000*t) twice.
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
