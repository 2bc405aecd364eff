#pragma once
// The player's settings and the configuration file ".murmurgraph" that holds them.
#include <iosfwd>
#include <string>
#include <variant>

struct Config {
    float VolumeDefault = 0.9f;
    float VolumeChangeAmount = 0.1f;
    bool DJLooping = true;
    bool DJOverlayAlwaysOn = false;
    unsigned DJPerLoopSleepMS = 0;
    unsigned SkipForwardSeconds = 15;
    unsigned SkipBackwardSeconds = 15;
    unsigned DJChannelCount = 10;
    std::string DJOverlayID = "default";
    std::string DJVisualizerID = "waveform lite";

    // Sets at most one field from a "Key=value" or "Key: value" line; a value that
    // does not convert (or a negative count) leaves the field as it was.
    void ParseLine(std::string line);
    // The file text: one "Key: value" line per setting.
    std::string ToString() const;
};

// One setting of the file: its key and the field it fills, whose type says how its value is
// read and written (a float, a flag written 1 or 0, an unsigned count, a trimmed name).
struct ConfigSetting {
    const char* key;
    std::variant<float Config::*, bool Config::*, unsigned Config::*, std::string Config::*> member;

    // False when the value does not convert; the field is then as it was.
    bool Parse(Config& config, const std::string& value) const;
    // The value as the file holds it.
    void Write(std::ostream& out, const Config& config) const;
    std::string Text(const Config& config) const;
    // Equal values; a NaN float counts as the same as a NaN.
    bool Same(const Config& a, const Config& b) const;
};

// The settings in the order the file is written in; their count is the table's.
inline constexpr ConfigSetting ConfigSettings[] = {
    {"VolumeDefault", &Config::VolumeDefault},
    {"VolumeChangeAmount", &Config::VolumeChangeAmount},
    {"DJLooping", &Config::DJLooping},
    {"DJOverlayAlwaysOn", &Config::DJOverlayAlwaysOn},
    {"DJPerLoopSleepMS", &Config::DJPerLoopSleepMS},
    {"SkipForwardSeconds", &Config::SkipForwardSeconds},
    {"SkipBackwardSeconds", &Config::SkipBackwardSeconds},
    {"DJChannelCount", &Config::DJChannelCount},
    {"DJVisualizerID", &Config::DJVisualizerID},
    {"DJOverlayID", &Config::DJOverlayID},
};

// Every setting the same (see ConfigSetting::Same).
bool operator==(const Config& a, const Config& b);
bool operator!=(const Config& a, const Config& b);

// The configuration file's path for the program's argument 0.
std::string ConfigFilePath(std::string argument0);
// Reads the file of argument 0; a missing or empty file is written with the defaults (only what
// the read found, see FileIO::Fill), and one that is there but cannot be read (see
// FileIO::Unreadable) gives the defaults and stays as it is.
Config LoadConfig(std::string argument0);
// The defaults with every line of the text applied.
Config ParseConfig(std::string text);
// Replaces the file of argument 0 with the record's text.
void WriteConfig(Config config, std::string argument0);
// Without leading and trailing spaces and tabs.
std::string Trim(std::string text);
