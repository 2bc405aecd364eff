#pragma once
// Audio files made on demand with ffmpeg from generated signals, so no binary fixture is kept.
#include <string>
#include <vector>

#include "ChildProcess.hpp"

namespace fixtures {

// A folder of this test process's own, removed at exit.
const std::string& TempDir();

// A new empty folder inside TempDir() at every call: the files of one run of a test, which a
// repeated run in the same process does not find again.
std::string FreshDir();

// Runs ffmpeg -nostdin -v error -y with args, no shell between; what it reports goes to the test's
// error output.
child::Outcome Ffmpeg(const std::vector<std::string>& args);

// Runs ffmpeg with a lavfi source (a filter graph such as "sine=frequency=440:duration=2" or
// "aevalsrc=0.5|0.5:s=48000:d=5"), writing TempDir()/name; the container and codec follow the name's
// extension unless args (words split at spaces, quoted by nothing) says otherwise. Returns the
// path; throws on failure.
std::string MakeAudio(const std::string& name, const std::string& source, const std::string& args = "");

// MakeAudio with a sine of the given frequency, length and amplitude (0..1) on both channels at
// 48 kHz; codecArgs are MakeAudio's args (e.g. "-c:a pcm_f32le").
std::string MakeSine(const std::string& name, double frequencyHz, double seconds, double amplitude = 0.5,
                     const std::string& codecArgs = "");

// Writes the bytes to TempDir()/name and returns the path.
std::string WriteFile(const std::string& name, const std::string& bytes);

}  // namespace fixtures
