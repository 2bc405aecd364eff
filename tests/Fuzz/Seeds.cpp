// Writes a harness's seed corpus into a folder, and the kept crash inputs (hex text) beside them,
// so the repository holds no binary input.
#include "AudioFixtures.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keyed by harness name: main refuses a name that is not a key here, and each string of the chosen
// list becomes one seed file. A new harness therefore needs an entry here before this program will
// write a corpus for it.
const std::map<std::string, std::vector<std::string>> textSeeds = {
    {"config_line",
     {"VolumeDefault=0.5",
      "VolumeDefault =0.5",
      "VolumeDefault= 0.5",
      "volumedefault=0.5",
      "VolumeDefault=0.5xyz",
      "VolumeDefault=",
      "VolumeChangeAmount=1e-3",
      "VolumeDefault=nan",
      "VolumeDefault=-inf",
      "VolumeDefault=1e39",
      "DJChannelCount=abc",
      "DJChannelCount=-1",
      "DJChannelCount=4294967296",
      "DJLooping=true",
      "DJLooping=2",
      "DJLooping=0.9",
      "DJOverlayAlwaysOn=+1",
      "SkipForwardSeconds=7.9",
      "SkipBackwardSeconds=+7",
      "DJPerLoopSleepMS: 5",
      "DJVisualizerID=  spectrum\t",
      "DJOverlayID=a=b",
      "DJOverlayID:\r"}},
    {"config_text",
     {"VolumeDefault: 0.9\r\nVolumeChangeAmount: 0.1\r\nDJLooping: 1\r\nDJOverlayAlwaysOn: 0\r\n"
      "DJPerLoopSleepMS: 0\r\nSkipForwardSeconds: 15\r\nSkipBackwardSeconds: 15\r\nDJChannelCount: 10\r\n"
      "DJVisualizerID: waveform lite\r\nDJOverlayID: default\r\n\r\n",
      "VolumeDefault=0.25\nDJLooping=0\nDJVisualizerID= spectrum \nDJVisualizerID=particle\n",
      "VolumeDefault=1.17549e-38\nVolumeChangeAmount=3.40282e+38\nDJChannelCount=2147483647\n", "\n", ""}},
    // First byte: flags in the low four bits (1 overwrite, 2 append, 4 text, 8 binary), delimiter above.
    {"file_lines",
     {std::string("\x05") + "a\r\nb\r\n\r\n", "\x05", "\x05\n", std::string("\x15") + "a\rb\nc",
      std::string("\x2a") + "bin\r\nary\n", std::string("\x36") + "xaabyab\r\n", std::string("\x06") + "\r\r\n\n\r"}},
    // First byte: the size of each read, less one (modulo 16).
    {"key_bytes",
     {"\x00\x1b[A", "\x01\x1b[B\x1b[C\x1b[D", "\x02\x1bOA", "\x00\x1bOP", "\x03\x1b[H\x1b[F",
      "\x04\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "\x02\x1b[15~\x1b[17~\x1b[24~", "\x01\x1b[[A\x1b[[E", "\x03\x1b[1;5C",
      "\x00\x1b", "\x01\x1b\x1b[A", "\x00q\x7f", "\x00\x1bx", "\x0f/tmp/a b.mp3", "\x00\xe0H"}},
    {"dropped_path",
     {"\"C:\\My Music\\a.mp3\"", "\\\"C:\\a b.mp3\\\"", "\"\"", "\"", "\\\"", "\xe0H", "'/home/u/a b.mp3' ",
      "/tmp/a.mp3", "'it'\\''s.mp3'", "file:///tmp/x%20y.mp3", "/tmp/a.mp3\n", "'/home/u/a b.mp3' \r\n",
      "\"C:\\a.mp3\"\r", "/tmp/a.mp3\n\r\n"}},
    {"stream_open", {"", "RIFF", "ID3\x03", "fLaC", "OggS", std::string(64, '\0')}},
};

// Tiny files of each container the player is likely to meet, so the fuzzer starts inside the decoders.
void writeAudioSeeds(const fs::path& folder) {
    // Each pair is the file name, used both for the fixture and for its copy in the folder, and
    // the encoder arguments handed to MakeSine. None of these names has the form seed-NUMBER, so
    // they cannot collide with the text seeds main writes first.
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"seed.wav", "-ac 1 -ar 8000 -c:a pcm_s16le"},
        {"seed-float.wav", "-ac 2 -ar 8000 -c:a pcm_f32le"},
        {"seed.mp3", "-ac 1 -ar 8000 -b:a 8k"},
        {"seed.flac", "-ac 1 -ar 8000"},
        {"seed.ogg", "-ac 1 -ar 8000 -c:a libvorbis -q:a 0"},
        {"seed.opus", "-ac 1 -ar 8000 -b:a 6k"},
        {"seed.m4a", "-ac 1 -ar 8000 -c:a aac -b:a 8k"},
    };
    for (const auto& [name, args] : formats) {
        // Some Debian builds lack an encoder; the other formats still make a corpus.
        try {
            // Both making the fixture and copying it can throw, so one try covers the two and a
            // format is either copied or skipped.
            fs::copy_file(fixtures::MakeSine(name, 440, 0.05, 0.5, args), folder / name,
                          fs::copy_options::overwrite_existing);
        } catch (const std::exception& e) {
            // A skipped format is only reported: the loop goes on and the program can still end
            // with 0.
            std::fprintf(stderr, "skipped %s: %s\n", name.c_str(), e.what());
        }
    }
}

// Turns hex text into bytes, appended to what the caller passes in. Blanks are ignored and #
// starts a comment up to the line end, so "# note" followed by a line "52 49" gives the two bytes
// "RI". On false nothing has been appended.
bool decodeHex(const std::string& text, std::string& bytes) {
    // Digits are gathered first and paired afterwards, so a blank or line break may fall between
    // the two digits of one byte.
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The inner loop stops on the newline and the outer step passes it. A comment that ends
        // the text without a newline ends both loops.
        if (text[i] == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (std::isxdigit(static_cast<unsigned char>(text[i]))) {
            digits += text[i];
        } else if (!std::isspace(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    // An odd count leaves half a byte over, which means a digit was lost or added somewhere.
    if (digits.size() % 2) return false;
    // Only hex digits got this far, so stoi cannot throw here and each pair lies between 0 and
    // 255.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return true;
}

}  // namespace

// fuzz_seeds NAME FOLDER [HEXFOLDER]
int main(int argc, char** argv) {
    // argc is tested first, so argv[1] is read only when it is there; the lookup here also means
    // that at(name) below cannot throw.
    if (argc < 3 || !textSeeds.count(argv[1])) {
        std::fprintf(stderr, "usage: %s NAME FOLDER [HEXFOLDER]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const fs::path folder = argv[2];
    // Everything already in the folder is deleted, including inputs a fuzzer run may have added,
    // so the corpus holds just what this run writes. Never point it at a folder with other
    // contents.
    fs::remove_all(folder);
    fs::create_directories(folder);
    int count = 0;
    for (const std::string& seed : textSeeds.at(name))
        std::ofstream(folder / ("seed-" + std::to_string(count++)), std::ios::binary) << seed;
    if (name == "stream_open") writeAudioSeeds(folder);

    // The hex folder is optional: one that is not given or does not exist is passed over without
    // an error.
    if (argc > 3 && fs::is_directory(argv[3])) {
        for (const auto& entry : fs::directory_iterator(argv[3])) {
            if (entry.path().extension() != ".hex") continue;
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::string bytes;
            // One malformed file ends the run with 1, so a kept crash input cannot drop out of the
            // corpus unnoticed.
            if (!decodeHex(text, bytes)) {
                std::fprintf(stderr, "%s is not hex text\n", entry.path().c_str());
                return 1;
            }
            // The stem drops the extension: a file named overflow.hex becomes regression-overflow,
            // and the prefix keeps it apart from the seeds.
            std::ofstream(folder / ("regression-" + entry.path().stem().string()), std::ios::binary) << bytes;
        }
    }
    return 0;
}
