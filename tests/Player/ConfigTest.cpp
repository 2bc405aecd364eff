/*
 * Checks how the player's settings are parsed, written as text and found on disk, from single
 * lines up to loads that race with a process replacing the file. Table-driven tests compare
 * ParseConfig, ToString and the rows of ConfigSettings through expectSameConfig, which names the
 * setting that differs. File tests hand LoadConfig the path of a program in a folder under the
 * test's temporary one, then look at the file beside that program. Loads that might block, or that
 * must run without root's rights, go into a child process by startLoad and come back as text
 * through finishLoad. loadWhileSwapping adds a second process that keeps exchanging the file while
 * loads run.
 */
#include "Config.hpp"

#include "AudioFixtures.hpp"
#include "ChildProcess.hpp"
#include "FileIO.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>

namespace {

// Binary mode and raw buffer iterators keep every byte, so CR, LF and spaces can be compared
// exactly. A path that cannot be opened reads as an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, with argument 0 of a program inside it.
std::string programIn(const std::string& folder) {
    // The result of mkdir is not looked at, so a folder that already exists is used again; tests
    // therefore pass names of their own. No program is created, as its path alone decides where
    // the settings file lies.
    const std::string dir = fixtures::TempDir() + "/" + folder;
    mkdir(dir.c_str(), 0700);
    return dir + "/murmurgraph";
}

// The rows come first so that a failure names the key and both values. The closing comparison of
// the whole records also catches a difference in a field that no row covers.
void expectSameConfig(const Config& expected, const Config& actual) {
    for (const ConfigSetting& setting : ConfigSettings)
        EXPECT_TRUE(setting.Same(expected, actual))
            << setting.key << ": expected " << setting.Text(expected) << ", got " << setting.Text(actual);
    EXPECT_TRUE(expected == actual);
}

// The bytes as they stand on disk: ten settings with CR LF ends and one empty line, 226 bytes in
// all. The text of ToString has plain LF ends and no empty line, which takes away 11 CRs and 1 LF
// and leaves 214.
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

// Each line is parsed on top of the defaults, and the expected record is a default one with a
// single change. All settings are compared, so a line that also touched another field fails too.
TEST(ConfigParseLine, ConvertsOrKeepsTheField) {
    using Change = std::function<void(Config&)>;
    // Stands for a line that is refused: the field keeps the default it had.
    const Change unchanged = [](Config&) {};
    // A number is read as far as it goes: "0,7" stops at the comma and gives 0, while ",7" holds
    // no number and leaves 0.9. The key must touch its separator, but blanks after the separator
    // are skipped. 4294967296 is 2 to the power of 32, one more than 32 bits hold, and is refused
    // rather than wrapped to 0. In the two-line cases the first line sets DJLooping to 0, so a 2
    // is seen to count as true and the word "true" to change nothing.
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
        {"VolumeDefault: 0,7", [](Config& c) { c.VolumeDefault = 0.0f; }},
        {"VolumeDefault: ,7", unchanged},
        {"DJPerLoopSleepMS: 16ms", [](Config& c) { c.DJPerLoopSleepMS = 16; }},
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

// The channel count goes from 4 to 6. The forward skip stays at 20, as -2 and "never" are refused;
// falling back to the default of 15 would be wrong here.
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
    // The size is checked apart from the text, so an edit to DefaultFile that happens to match a
    // changed ToString still shows.
    EXPECT_EQ(214u, text.size());
    std::string withLf = DefaultFile;
    // Erasing one character at the match drops the CR and moves its LF to that place, so the
    // search can go on one further without missing a line end.
    for (auto at = withLf.find("\r\n"); at != std::string::npos; at = withLf.find("\r\n", at + 1)) withLf.erase(at, 1);
    withLf.pop_back();  // the file's empty last line is not part of the text
    EXPECT_EQ(withLf, text);
}

// A row of the table that named another row's field would leave a setting unread and unwritten.
TEST(ConfigSettings, EachRowIsAFieldOfItsOwn) {
    // Changes one setting through its own row and then asks every row whether it still matches the
    // defaults. Two rows bound to the same field would both report the change.
    for (const ConfigSetting& changed : ConfigSettings) {
        SCOPED_TRACE(changed.key);
        Config c;
        // Takes the first of the two values that differs from the default. DJLooping starts as 1,
        // so 0 changes it; DJOverlayAlwaysOn starts as 0, so the first value does nothing and 1 is
        // needed.
        for (const char* value : {"0", "1"})
            if (changed.Same(c, Config())) changed.Parse(c, value);
        EXPECT_FALSE(c == Config());
        // Rows are told apart by address, so exactly the changed row has to differ from the
        // defaults.
        for (const ConfigSetting& other : ConfigSettings)
            EXPECT_EQ(&other == &changed, !other.Same(c, Config())) << other.key;
        EXPECT_NE(std::string::npos, c.ToString().find(std::string(changed.key) + ": " + changed.Text(c) + "\n"));
        expectSameConfig(c, ParseConfig(c.ToString()));
    }
    // A NaN is unequal to itself under the plain float comparison. The record's own comparison has
    // to count two NaNs as the same and still tell them from 0.9.
    const Config nan = ParseConfig("VolumeDefault=nan");
    EXPECT_TRUE(nan == ParseConfig("VolumeDefault=nan"));
    EXPECT_TRUE(nan != Config());
}

// The other way round: every field of the record, named here apart from the table, has a row of
// its own under its own key, so a row left out (or a row too few for a count) shows.
TEST(ConfigSettings, EveryFieldHasARowUnderItsName) {
    // The values are written out by hand and each differs from its default; a value equal to the
    // default would let an ignored key pass.
    const struct {
        const char* key;
        const char* value;
        std::function<void(Config&)> change;
    } fields[] = {
        {"VolumeDefault", "0.25", [](Config& c) { c.VolumeDefault = 0.25f; }},
        {"VolumeChangeAmount", "0.5", [](Config& c) { c.VolumeChangeAmount = 0.5f; }},
        {"DJLooping", "0", [](Config& c) { c.DJLooping = false; }},
        {"DJOverlayAlwaysOn", "1", [](Config& c) { c.DJOverlayAlwaysOn = true; }},
        {"DJPerLoopSleepMS", "16", [](Config& c) { c.DJPerLoopSleepMS = 16; }},
        {"SkipForwardSeconds", "30", [](Config& c) { c.SkipForwardSeconds = 30; }},
        {"SkipBackwardSeconds", "5", [](Config& c) { c.SkipBackwardSeconds = 5; }},
        {"DJChannelCount", "32", [](Config& c) { c.DJChannelCount = 32; }},
        {"DJOverlayID", "mine", [](Config& c) { c.DJOverlayID = "mine"; }},
        {"DJVisualizerID", "spectrum", [](Config& c) { c.DJVisualizerID = "spectrum"; }},
    };
    // Equal counts together with unique keys leave no room for a row that this list lacks, or for
    // an entry here that has no row.
    EXPECT_EQ(std::size(fields), std::size(ConfigSettings));
    std::set<std::string> keys;
    for (const ConfigSetting& setting : ConfigSettings) {
        // This has to stop the test, since the next line builds a std::string from the key and
        // that is undefined for a null pointer.
        ASSERT_NE(nullptr, setting.key);
        EXPECT_TRUE(keys.insert(setting.key).second) << setting.key << " twice";
    }
    for (const auto& field : fields) {
        SCOPED_TRACE(field.key);
        Config changed;
        field.change(changed);
        EXPECT_TRUE(changed != Config()) << "the comparison does not see the field";
        // The field set directly and the same field set by its key must give equal records, which
        // ties the name in the file to the right member.
        EXPECT_TRUE(changed == ParseConfig(std::string(field.key) + "=" + field.value));
        EXPECT_NE(std::string::npos, changed.ToString().find(std::string(field.key) + ": " + field.value + "\n"));
    }
}

// Each of the ten settings gets a value other than its default, so one that is lost in writing or
// reading cannot hide.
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
    // A small float is written with an exponent, so the parser has to accept that form for the
    // text to read back.
    EXPECT_NE(std::string::npos, c.ToString().find("VolumeChangeAmount: 1.5e-05\n"));
    expectSameConfig(c, ParseConfig(c.ToString()));
}

TEST(Trim, RemovesOnlyOuterSpacesAndTabs) {
    // The last case shows that line ends count as content: only blanks and tabs are cut, and only
    // at the two ends.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""}, {" \t \t", ""}, {"\t a b \t", "a b"}, {"x", "x"}, {"\nx\r", "\nx\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Trim(c.in)) << '"' << c.in << '"';
}

TEST(ConfigFilePath, UsesTheFolderOfArgumentZero) {
    // The last slash decides when there is one, so in "a/b\c" the backslash belongs to the file
    // name. A backslash splits the path only when no slash is present, and the file name is still
    // joined with a slash. For "/murmurgraph" the folder part is empty, which gives a file in the
    // root folder.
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

// Argument 0 without any separator says nothing about a folder, so the expected one is worked out
// here from the link the kernel keeps to the running executable.
TEST(ConfigFilePath, BareNameMeansTheExecutablesFolder) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminating null, so the length it returned sets the end of the string.
    std::string folder(exe, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/'));
    EXPECT_EQ(folder + "/.murmurgraph", ConfigFilePath("murmurgraph"));
}

// A missing file and one of zero bytes are handled alike: the load gives the defaults and leaves
// them on disk.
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
    // Only a file of zero bytes gets filled. The one holding a lone line end already counts as
    // having content, so it gives the default volume but stays two bytes long.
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
        // This comes before the write because it makes the folder that the settings file goes
        // into.
        const std::string program = programIn(c.folder);
        fixtures::WriteFile(std::string(c.folder) + "/.murmurgraph", c.bytes);
        EXPECT_EQ(c.volume, LoadConfig(program).VolumeDefault);
        EXPECT_EQ(c.bytes, readBytes(ConfigFilePath(program)));
    }
}

// Starts with unrelated text in the file, so that a write which appended, or left old bytes
// behind, would be seen.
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

// A folder of its own for each run, so repeated runs never meet what an earlier one left.
std::string freshFolder() {
    // mkdtemp replaces the X characters in the string's own buffer, so the pattern itself becomes
    // the folder's name.
    std::string pattern = fixtures::TempDir() + "/config-XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp " << pattern;
    return pattern;
}

// Some small systems have no account of this name, and then the fixed number is used. An id needs
// no account for setuid to accept it.
uid_t shutOutUser() {
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// A load that blocks shows as a failure instead of a hung suite: the child has this long.
constexpr auto LoadBound = std::chrono::seconds(5);

// LoadConfig in a child that runs inside folder (as another user when asked) and writes the
// settings it got.
std::unique_ptr<child::Process> startLoad(const std::string& folder, bool asShutOutUser) {
    // The captures are copies, as startLoad returns while the child may still be running. Each
    // kind of step has its own exit code from 3 to 6, so a failure tells how far the child came.
    return std::make_unique<child::Process>([folder, asShutOutUser](int out) {
        // Relative from here on, so the other user needs no way through the folders above.
        if (chdir(folder.c_str()) != 0) return 3;
        // Giving up an identity takes root's rights. Without them the child stays the current
        // user, whom file modes usually bind already.
        if (asShutOutUser && geteuid() == 0) {
            const uid_t user = shutOutUser();
            // Ownership changes first, while the process still may do it. As the owner, the new
            // user is subject to the owner bits of the mode, and it could also write in the folder
            // if the load tried to.
            if (chown(".", user, user) != 0 || chown(".murmurgraph", user, user) != 0) return 4;
            // The order matters: once setuid has given up root, the groups can no longer be
            // changed.
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) return 5;
        }
        const std::string text = LoadConfig("./murmurgraph").ToString();
        // A short write counts as a failure, so a cut text is not mistaken for wrong settings.
        return write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 6;
    });
}

// The text of the settings the load gave, or "" with why in failure when it did not end well.
std::string finishLoad(child::Process& load, std::string& failure) {
    // On success failure is left as it was, so callers pass in an empty string and test whether it
    // is still empty.
    const child::Outcome outcome = load.Wait(LoadBound);
    if (outcome.Succeeded()) return outcome.output;
    failure = outcome.Describe();
    return "";
}

std::string loadInChild(const std::string& folder, bool asShutOutUser) {
    std::string failure;
    // The temporary pointer lives to the end of this statement, so the child's handle stays valid
    // throughout the wait.
    const std::string text = finishLoad(*startLoad(folder, asShutOutUser), failure);
    EXPECT_EQ("", failure);
    return text;
}

// A name that does not exist is recorded as type 0 and size -1, which no existing file gives. The
// permission bits are left out of the comparison.
struct StatSnapshot {
    mode_t type;
    off_t size;
    std::string bytes;   // of a regular file
    std::string target;  // of a link
};

StatSnapshot snapshot(const std::string& path) {
    struct stat info {};
    // lstat describes a link itself, not what it leads to, so a link replaced by a regular file
    // shows as a change of type.
    if (lstat(path.c_str(), &info) != 0) return {0, -1, "", ""};
    StatSnapshot shot{static_cast<mode_t>(info.st_mode & S_IFMT), info.st_size, "", ""};
    if (S_ISREG(info.st_mode)) {
        // A file of mode 0200 could not be read by its owner here, so the read bit is lent for the
        // copy and the old mode is put back before the load under test runs.
        chmod(path.c_str(), info.st_mode | S_IRUSR);
        shot.bytes = readBytes(path);
        chmod(path.c_str(), info.st_mode);
    }
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n > 0) shot.target.assign(target, static_cast<std::size_t>(n));
    }
    return shot;
}

void expectLeftAsItWasWithTheDefaults(const std::string& folder, bool asShutOutUser) {
    const std::string file = folder + "/.murmurgraph";
    const StatSnapshot before = snapshot(file);
    // The defaults are expected even where the file holds valid settings, so a load that had used
    // them would give a different text.
    EXPECT_EQ(Config().ToString(), loadInChild(folder, asShutOutUser));
    const StatSnapshot after = snapshot(file);
    EXPECT_EQ(before.type, after.type);
    EXPECT_EQ(before.size, after.size);
    // Compared as a plain truth value, which keeps a mismatch from printing the whole of a very
    // large file.
    EXPECT_TRUE(before.bytes == after.bytes) << "the file's bytes changed";
    EXPECT_EQ(before.target, after.target);
}

// Both values differ from the defaults of 0.9 and 10, so it shows whether a load took them.
const std::string SettingsOfTheUser = "VolumeDefault: 0.5\r\nDJChannelCount: 3\r\n";

TEST(LoadConfig, LeavesWhatIsNoRegularFileOrTooLargeAsItIs) {
    // Grows by whole pairs of lines until it has just passed the limit. The content stays valid,
    // so a load that used just the first part would give a volume of 0.5 and fail.
    std::string large;
    while (large.size() <= FileIO::MaxReadBytes) large += SettingsOfTheUser;
    // The FIFO has no writer, so a plain open for reading would wait, and the device never reaches
    // an end. Both are why these loads run in a child with a time limit.
    const struct {
        const char* label;
        std::function<void(const std::string& path)> make;
    } cases[] = {
        {"a folder", [](const std::string& path) { mkdir(path.c_str(), 0700); }},
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
        {"a device", [](const std::string& path) { EXPECT_EQ(0, symlink("/dev/zero", path.c_str())); }},
        {"beyond the bound", [&](const std::string& path) { std::ofstream(path, std::ios::binary) << large; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = freshFolder();
        c.make(folder + "/.murmurgraph");
        expectLeftAsItWasWithTheDefaults(folder, false);
    }
}

TEST(LoadConfig, LeavesAFileItsUserMayNotReadAsItIs) {
    const std::string folder = freshFolder();
    const std::string file = folder + "/.murmurgraph";
    std::ofstream(file, std::ios::binary) << SettingsOfTheUser;
    // The owner may write the file but not read it. A load that took "cannot read" for "empty"
    // could therefore overwrite the user's settings.
    ASSERT_EQ(0, chmod(file.c_str(), 0200));
    // Root is handled by the change of user in the child. Another user may still have special
    // rights, and if the file opens the test would prove nothing.
    if (geteuid() != 0) {
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd >= 0) {
            close(fd);
            GTEST_SKIP() << "this user reads a file of mode 0200 all the same";
        }
    }
    expectLeftAsItWasWithTheDefaults(folder, true);
}

// The parent folder does not exist, so the defaults cannot be saved. The load still has to return
// them, without an error and without a file left behind.
TEST(LoadConfig, UnwritableFolderGivesTheDefaults) {
    const std::string program = fixtures::TempDir() + "/no-such-folder/murmurgraph";
    expectSameConfig(Config(), LoadConfig(program));
    EXPECT_NE(0, access(ConfigFilePath(program).c_str(), F_OK));
}

// A settings file kept elsewhere (a dotfiles folder) and linked to is filled when it is empty; a
// link that leads nowhere is not followed to make a file, lest one planted there make it anywhere.
TEST(LoadConfig, FillsAnEmptyLinkedFileButMakesNoneThroughALink) {
    for (const bool targetIsThere : {true, false}) {
        SCOPED_TRACE(targetIsThere ? "an empty file" : "nothing");
        const std::string program = freshFolder() + "/murmurgraph";
        const std::string kept = freshFolder() + "/murmurgraph-settings";
        if (targetIsThere) std::ofstream(kept, std::ios::binary) << "";
        ASSERT_EQ(0, symlink(kept.c_str(), ConfigFilePath(program).c_str()));
        expectSameConfig(Config(), LoadConfig(program));
        struct stat info {};
        // lstat is used so that the link itself is examined: the defaults go into its target, and
        // the link must not be replaced by a regular file.
        EXPECT_EQ(0, lstat(ConfigFilePath(program).c_str(), &info));
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        if (targetIsThere)
            EXPECT_EQ(DefaultFile, readBytes(kept));
        else
            EXPECT_NE(0, access(kept.c_str(), F_OK)) << "a file was made through the link";
    }
}

// Runs load at least times times, and on until a child has taken at least as many turns during
// the loads, so that they meet the swap however the machine schedules the two. In each turn the
// child puts a new empty file and then what other makes at the name of the file, each made beside
// it and renamed over it, so that the name is never missing.
void loadWhileSwapping(const std::string& folder, const std::function<void(const std::string&)>& other, int times,
                       const std::function<void()>& load) {
    // Memory that is shared between parent and child carries the counter; ordinary memory would be
    // copied at the fork and the parent would see 0 for good.
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, shared);
    auto* turns = new (shared) std::atomic<long>(0);
    child::Process swapper([&](int) {
        const std::string file = folder + "/.murmurgraph";
        const std::string empty = folder + "/empty.new";
        const std::string made = folder + "/other.new";
        // A turn is counted after both renames, so one turn means that each kind of file has stood
        // at the name.
        for (;; ++*turns) {
            const int fd = open(empty.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) close(fd);
            if (rename(empty.c_str(), file.c_str()) != 0) return 3;
            // The callback has to leave something at this path, otherwise the rename below fails
            // and the child ends with 4.
            other(made);
            if (rename(made.c_str(), file.c_str()) != 0) return 4;
        }
    });
    ASSERT_GT(swapper.Pid(), 0);
    // One limit covers both the wait for the first turn and the loads, so a child that stops early
    // cannot keep the test running.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*turns == 0 && std::chrono::steady_clock::now() < giveUp) usleep(1000);
    // Turns made before the first load do not count towards the overlap.
    const long first = *turns;
    // Both counts have to reach the goal. With times at 400, a run that has done 400 loads but
    // seen 150 turns goes on loading until the turns are there too.
    for (int done = 0; (done < times || *turns - first < times) && std::chrono::steady_clock::now() < giveUp; ++done)
        load();
    const long during = *turns - first;
    // The child loops without end, so being killed by this signal is its expected finish. An exit
    // code of 3 or 4 would mean that a rename failed and the race had stopped.
    kill(swapper.Pid(), SIGKILL);
    const child::Outcome swapped = swapper.Wait();
    munmap(shared, sizeof(std::atomic<long>));
    EXPECT_EQ(SIGKILL, swapped.signal) << "the swap stopped by itself: " << swapped.Describe();
    EXPECT_GE(during, times) << "turns of the swap during the loads";
}

// The write of the defaults must not open a FIFO put at the name after the read found it empty:
// that open waits for a reader.
TEST(LoadConfig, NoLoadBlocksWhileAnEmptyFileAndAFifoTakeTurns) {
    const std::string folder = freshFolder();
    // Ten loads at once over at least six rounds make 60 or more chances to meet the moment
    // between the read and the write.
    constexpr int LoadsAtOnce = 10;
    int loads = 0, failed = 0;
    std::string failures;
    loadWhileSwapping(
        folder, [](const std::string& path) { mkfifo(path.c_str(), 0600); }, 6,
        [&] {
            std::unique_ptr<child::Process> started[LoadsAtOnce];
            // All children are started before the first is waited for, so that their loads
            // overlap.
            for (auto& load : started) load = startLoad(folder, false);
            for (auto& load : started) {
                std::string failure;
                const std::string text = finishLoad(*load, failure);
                // An empty file and a FIFO both have to give the defaults, so the answer does not
                // depend on which of them the load met.
                if (failure.empty() && text != Config().ToString()) failure = "settings other than the defaults";
                ++loads;
                if (!failure.empty()) {
                    ++failed;
                    failures += failure + "; ";
                }
            }
        });
    EXPECT_EQ(0, failed) << "of " << loads << " loads: " << failures;
}

// The write of the defaults must not go through a link put at the name after the read found the
// name empty: the file the link leads to is someone else's.
TEST(LoadConfig, NeverWritesThroughALinkThatTookAnEmptyFilesPlace) {
    const std::string folder = freshFolder();
    const std::string theirs = freshFolder() + "/theirs";
    std::ofstream(theirs, std::ios::binary) << SettingsOfTheUser;
    // A load may rightly give either of these: the defaults for the empty file, or the linked
    // file's settings when it reads through the link.
    const Config defaults, ofTheirFile = ParseConfig(SettingsOfTheUser);
    int other = 0;
    loadWhileSwapping(
        folder, [&](const std::string& path) { (void)symlink(theirs.c_str(), path.c_str()); }, 400,
        [&] {
            const Config loaded = LoadConfig(folder + "/murmurgraph");
            // Counts loads that match neither record, for instance a volume of 0.5 together with
            // the default channel count of 10.
            other += loaded != defaults && loaded != ofTheirFile;
        });
    // Checked once after all the loads, since a single write through the link would have left its
    // mark in the bytes.
    EXPECT_EQ(SettingsOfTheUser, readBytes(theirs));
    EXPECT_EQ(0, other) << "loads that gave neither the defaults nor the settings of the linked file";
}

}  // namespace
