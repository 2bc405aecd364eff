#include "Config.hpp"

#include "AudioFixtures.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, with argument 0 of a program inside it.
std::string programIn(const std::string& folder) {
    const std::string dir = fixtures::TempDir() + "/" + folder;
    mkdir(dir.c_str(), 0700);
    return dir + "/murmurgraph";
}

void expectSameConfig(const Config& expected, const Config& actual) {
    EXPECT_EQ(expected.VolumeDefault, actual.VolumeDefault);
    EXPECT_EQ(expected.VolumeChangeAmount, actual.VolumeChangeAmount);
    EXPECT_EQ(expected.DJLooping, actual.DJLooping);
    EXPECT_EQ(expected.DJOverlayAlwaysOn, actual.DJOverlayAlwaysOn);
    EXPECT_EQ(expected.DJPerLoopSleepMS, actual.DJPerLoopSleepMS);
    EXPECT_EQ(expected.SkipForwardSeconds, actual.SkipForwardSeconds);
    EXPECT_EQ(expected.SkipBackwardSeconds, actual.SkipBackwardSeconds);
    EXPECT_EQ(expected.DJChannelCount, actual.DJChannelCount);
    EXPECT_EQ(expected.DJOverlayID, actual.DJOverlayID);
    EXPECT_EQ(expected.DJVisualizerID, actual.DJVisualizerID);
}

const std::string DefaultFile =
    "VolumeDefault: 0.9\r\n"
    "VolumeChangeAmount: 0.1\r\n"
    "DJLooping: 1\r\n"
    "DJOverlayAlwaysOn: 0\r\n"
    "DJPerLoopSleepMS: 0\r\n"
    "SkipForwardSeconds: 15\r\n"
    "SkipBackwardSeconds: 15\r\n"
    "DJChannelCount: 10\r\n"
    "DJVisualizerID: waveform lite\r\n"
    "DJOverlayID: default\r\n"
    "\r\n";

TEST(ConfigParseLine, ConvertsOrKeepsTheField) {
    using Change = std::function<void(Config&)>;
    const Change unchanged = [](Config&) {};
    const struct {
        std::string line;
        Change expected;
    } cases[] = {
        {"VolumeDefault=0.5", [](Config& c) { c.VolumeDefault = 0.5f; }},
        {"VolumeDefault: 0.5", [](Config& c) { c.VolumeDefault = 0.5f; }},
        {"VolumeDefault =0.5", unchanged},
        {"VolumeDefault= 0.5", [](Config& c) { c.VolumeDefault = 0.5f; }},
        {"volumedefault=0.5", unchanged},
        {"VolumeDefault=0.5xyz", [](Config& c) { c.VolumeDefault = 0.5f; }},
        {"VolumeDefault=+0.25", [](Config& c) { c.VolumeDefault = 0.25f; }},
        {"VolumeDefault=", unchanged},
        {"VolumeDefault=1e39", unchanged},
        {"VolumeDefault 0.5", unchanged},
        {"VolumeChangeAmount=5e-2", [](Config& c) { c.VolumeChangeAmount = 0.05f; }},
        {"DJChannelCount=abc", unchanged},
        {"DJChannelCount=4294967296", unchanged},
        {"DJLooping=true", unchanged},
        {"DJLooping=0", [](Config& c) { c.DJLooping = false; }},
        {"DJLooping=0\nDJLooping=2", unchanged},
        {"DJLooping=0\nDJLooping=true", [](Config& c) { c.DJLooping = false; }},
        {"DJLooping=0.9", [](Config& c) { c.DJLooping = false; }},
        {"DJOverlayAlwaysOn: 1", [](Config& c) { c.DJOverlayAlwaysOn = true; }},
        {"SkipForwardSeconds=7.9", [](Config& c) { c.SkipForwardSeconds = 7; }},
        {"SkipBackwardSeconds=\t30 s", [](Config& c) { c.SkipBackwardSeconds = 30; }},
        {"DJPerLoopSleepMS=5", [](Config& c) { c.DJPerLoopSleepMS = 5; }},
        {"DJPerLoopSleepMS=-5", unchanged},
        {"SkipForwardSeconds=-1", unchanged},
        {"SkipBackwardSeconds=-15", unchanged},
        {"DJChannelCount=-3", unchanged},
        {"DJVisualizerID=  spectrum\t", [](Config& c) { c.DJVisualizerID = "spectrum"; }},
        {"DJVisualizerID=", [](Config& c) { c.DJVisualizerID = ""; }},
        {"DJVisualizerID= \t ", [](Config& c) { c.DJVisualizerID = ""; }},
        {"DJOverlayID=a=b", [](Config& c) { c.DJOverlayID = "a=b"; }},
        {"DJOverlayID: a:b", [](Config& c) { c.DJOverlayID = "a:b"; }},
        {"DJOverlayID=x: y", [](Config& c) { c.DJOverlayID = "x: y"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Config expected;
        c.expected(expected);
        expectSameConfig(expected, ParseConfig(c.line));
    }
}

TEST(ParseConfig, LaterLinesWinAndBadOnesKeepTheEarlierValue) {
    Config expected;
    expected.DJChannelCount = 6;
    expected.SkipForwardSeconds = 20;
    expectSameConfig(expected, ParseConfig("DJChannelCount=4\nDJChannelCount=6\n"
                                           "SkipForwardSeconds=20\nSkipForwardSeconds=-2\n"
                                           "SkipForwardSeconds=never\n"));
}

TEST(ConfigToString, WritesTheDefaultsInFileOrder) {
    const std::string text = Config().ToString();
    EXPECT_EQ(214u, text.size());
    std::string withLf = DefaultFile;
    for (auto at = withLf.find("\r\n"); at != std::string::npos; at = withLf.find("\r\n", at + 1)) withLf.erase(at, 1);
    withLf.pop_back();  // the file's empty last line is not part of the text
    EXPECT_EQ(withLf, text);
}

TEST(ConfigToString, ReadsBackThroughParseConfig) {
    Config c;
    c.VolumeDefault = 0.25f;
    c.VolumeChangeAmount = 1.5e-5f;
    c.DJLooping = false;
    c.DJOverlayAlwaysOn = true;
    c.DJPerLoopSleepMS = 16;
    c.SkipForwardSeconds = 30;
    c.SkipBackwardSeconds = 5;
    c.DJChannelCount = 32;
    c.DJOverlayID = "mine";
    c.DJVisualizerID = "particle";
    EXPECT_NE(std::string::npos, c.ToString().find("VolumeChangeAmount: 1.5e-05\n"));
    expectSameConfig(c, ParseConfig(c.ToString()));
}

TEST(Trim, RemovesOnlyOuterSpacesAndTabs) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""}, {" \t \t", ""}, {"\t a b \t", "a b"}, {"x", "x"}, {"\nx\r", "\nx\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Trim(c.in)) << '"' << c.in << '"';
}

TEST(ConfigFilePath, UsesTheFolderOfArgumentZero) {
    const struct {
        std::string argument0, path;
    } cases[] = {
        {"/opt/mg/murmurgraph", "/opt/mg/.murmurgraph"},
        {"./murmurgraph", "./.murmurgraph"},
        {"C:\\Tools\\player.exe", "C:\\Tools/.murmurgraph"},
        {"a/b\\c", "a/b/.murmurgraph"},
        {"/murmurgraph", "/.murmurgraph"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.path, ConfigFilePath(c.argument0)) << c.argument0;
}

TEST(ConfigFilePath, BareNameMeansTheExecutablesFolder) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string folder(exe, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/'));
    EXPECT_EQ(folder + "/.murmurgraph", ConfigFilePath("murmurgraph"));
}

TEST(LoadConfig, WritesTheDefaultFileWhenMissingOrEmpty) {
    const std::string missing = programIn("missing");
    expectSameConfig(Config(), LoadConfig(missing));
    EXPECT_EQ(226u, DefaultFile.size());
    EXPECT_EQ(DefaultFile, readBytes(ConfigFilePath(missing)));

    const std::string empty = programIn("empty");
    fixtures::WriteFile("empty/.murmurgraph", "");
    expectSameConfig(Config(), LoadConfig(empty));
    EXPECT_EQ(DefaultFile, readBytes(ConfigFilePath(empty)));
}

TEST(LoadConfig, ReadsAnExistingFileWithoutRewritingIt) {
    const struct {
        const char* folder;
        std::string bytes;
        float volume;
    } cases[] = {
        {"equals", "VolumeDefault=0.5", 0.5f},
        {"oneLineEnd", "\r\n", 0.9f},
        {"colonCrLf", "SkipForwardSeconds: 3\r\nVolumeDefault: 0.25\r\n", 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string program = programIn(c.folder);
        fixtures::WriteFile(std::string(c.folder) + "/.murmurgraph", c.bytes);
        EXPECT_EQ(c.volume, LoadConfig(program).VolumeDefault);
        EXPECT_EQ(c.bytes, readBytes(ConfigFilePath(program)));
    }
}

TEST(LoadConfig, ReadsBackWhatWriteConfigWrote) {
    const std::string program = programIn("written");
    fixtures::WriteFile("written/.murmurgraph", "old content\r\nmore\r\nand more\r\n");
    Config c;
    c.DJChannelCount = 4;
    c.DJVisualizerID = "spectrum";
    c.DJLooping = false;
    WriteConfig(c, program);
    const std::string bytes = readBytes(ConfigFilePath(program));
    EXPECT_EQ(0u, bytes.find("VolumeDefault: 0.9\r\n"));
    EXPECT_EQ(std::string::npos, bytes.find("old"));
    expectSameConfig(c, LoadConfig(program));
}

TEST(LoadConfig, UnwritableFolderGivesTheDefaults) {
    const std::string program = fixtures::TempDir() + "/no-such-folder/murmurgraph";
    expectSameConfig(Config(), LoadConfig(program));
    EXPECT_NE(0, access(ConfigFilePath(program).c_str(), F_OK));
}

}  // namespace
