/*
 * Converts the settings record to text and back, and locates, loads and replaces the file that
 * holds it. The ConfigSettings table drives parsing, writing and comparison: visiting an entry's
 * member pointer picks the conversion by field type, so a field left out of the table would be
 * neither read, written nor compared. Loading starts from the defaults and applies the file's
 * lines in order, so a later duplicate key wins if its value converts.
 */
#include "Config.hpp"

#include "FileIO.hpp"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <locale>
#include <ostream>
#include <sstream>
#include <system_error>

namespace {

const std::string FileName = ".murmurgraph";

// One visitor from several lambdas.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
// Lets overloaded{...} deduce its base types from the lambdas, whose types cannot be named.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

// The beginning of value that from_chars may convert: C white space and a plus sign skipped
// (from_chars takes neither), or null when nothing can start a number there.
const char* numberStart(const std::string& value) {
    std::string::size_type at = value.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos) return nullptr;
    if (value[at] == '+') {
        // from_chars takes a minus itself, so without this check "+-5" would read as -5.
        ++at;
        if (at == value.size() || value[at] == '-' || value[at] == '+') return nullptr;
    }
    // Points into value's own buffer, so it is valid only while that string lives unchanged.
    return value.c_str() + at;
}

// Locale-independent, so a user's locale cannot turn "0.5" into 0.
bool toFloat(const std::string& value, float& out) {
    const char* start = numberStart(value);
    if (!start) return false;
    const char* end = value.c_str() + value.size();
    float parsed = 0;
    const auto [ptr, ec] = std::from_chars(start, end, parsed, std::chars_format::general);
    // ptr is not examined, so text after the number is ignored: "0.5 loud" gives 0.5.
    if (ec != std::errc()) return false;
    out = parsed;
    return true;
}

bool toInt(const std::string& value, int& out) {
    const char* start = numberStart(value);
    if (!start) return false;
    const char* end = value.c_str() + value.size();
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(start, end, parsed, 10);
    // Out-of-range digits fail here too, leaving out untouched; "3.7" stops at the dot and gives
    // 3.
    if (ec != std::errc()) return false;
    out = parsed;
    return true;
}

bool toCount(const std::string& value, unsigned& out) {
    int parsed = 0;
    // Read as signed so that a minus is seen and refused; a count above INT_MAX fails as well.
    if (!toInt(value, parsed) || parsed < 0) return false;
    out = static_cast<unsigned>(parsed);
    return true;
}

std::string executableFolder() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    // readlink adds no terminating null, so the length must be passed.
    const std::string exe(buffer, static_cast<std::size_t>(length));
    const auto at = exe.find_last_of('/');
    return at == std::string::npos ? "." : exe.substr(0, at);
}

}  // namespace

bool ConfigSetting::Parse(Config& config, const std::string& value) const {
    return std::visit(overloaded{
                          [&](float Config::*field) { return toFloat(value, config.*field); },
                          [&](bool Config::*field) {
                              int flag = 0;
                              if (!toInt(value, flag)) return false;
                              // 2 counts as true and -1 as false, while "true" has already failed
                              // to convert and keeps the old flag.
                              config.*field = flag >= 1;
                              return true;
                          },
                          [&](unsigned Config::*field) { return toCount(value, config.*field); },
                          [&](std::string Config::*field) {
                              config.*field = Trim(value);
                              return true;
                          },
                      },
                      member);
}

void ConfigSetting::Write(std::ostream& out, const Config& config) const {
    std::visit(overloaded{
                   [&](bool Config::*field) { out << (config.*field ? 1 : 0); },
                   [&](auto field) { out << config.*field; },
               },
               member);
}

std::string ConfigSetting::Text(const Config& config) const {
    std::ostringstream out;
    // A locale that groups digits could write 1500 as "1,500", which toInt would read back as 1.
    out.imbue(std::locale::classic());
    Write(out, config);
    return out.str();
}

bool ConfigSetting::Same(const Config& a, const Config& b) const {
    return std::visit(overloaded{
                          [&](float Config::*field) {
                              // NaN differs from itself, and toFloat accepts "nan"; without the
                              // second test such a record would not equal its own copy.
                              return a.*field == b.*field || (std::isnan(a.*field) && std::isnan(b.*field));
                          },
                          [&](auto field) { return a.*field == b.*field; },
                      },
                      member);
}

bool operator==(const Config& a, const Config& b) {
    for (const ConfigSetting& setting : ConfigSettings)
        if (!setting.Same(a, b)) return false;
    return true;
}

bool operator!=(const Config& a, const Config& b) { return !(a == b); }

void Config::ParseLine(std::string line) {
    // The first separator splits, so "DJOverlayID: a=b" keeps "a=b" as its value. The key is
    // matched untrimmed: "DJLooping =1" sets nothing.
    const auto at = line.find_first_of("=:");
    if (at == std::string::npos) return;
    const std::string name = line.substr(0, at);
    for (const ConfigSetting& setting : ConfigSettings) {
        if (name == setting.key) {
            setting.Parse(*this, line.substr(at + 1));
            return;
        }
    }
}

std::string Config::ToString() const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (const ConfigSetting& setting : ConfigSettings) {
        out << setting.key << ": ";
        setting.Write(out, *this);
        out << '\n';
    }
    return out.str();
}

std::string ConfigFilePath(std::string argument0) {
    const auto at = argument0.find_last_of("/\\");
    // A bare name was found through PATH: the file lies next to the executable instead.
    const std::string folder = at == std::string::npos ? executableFolder() : argument0.substr(0, at);
    // "/opt/app/player" gives "/opt/app/.murmurgraph".
    return folder + "/" + FileName;
}

Config LoadConfig(std::string argument0) {
    FileIO file(ConfigFilePath(std::move(argument0)), FileIO::Text | FileIO::Overwrite);
    Config config;
    // Something the user put there that could not be read is theirs: left as it is.
    if (file.Unreadable()) return config;
    // A file holding just a line break counts one line, so it is parsed rather than filled.
    if (file.GetLineCount() == 0) {
        file.Write(config.ToString(), -1, "\n");
        // Into what the read found, so that nothing put at the name since is blocked on or written.
        file.Fill();
        return config;
    }
    for (unsigned i = 0; i < file.GetLineCount(); ++i) config.ParseLine(file[i]);
    return config;
}

Config ParseConfig(std::string text) {
    Config config;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) config.ParseLine(line);
    return config;
}

void WriteConfig(Config config, std::string argument0) {
    FileIO file(ConfigFilePath(std::move(argument0)), FileIO::Text | FileIO::Overwrite);
    // The constructor has already read the old file; without this, old lines beyond the new text
    // would be saved again.
    file.Clear();
    file.Write(config.ToString(), -1, "\n");
    file.Save();
}

std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t");
    // For "  ab " first is 2 and last is 3, so two characters are kept.
    return text.substr(first, last - first + 1);
}
