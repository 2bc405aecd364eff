#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "InputParser.hpp"
#include "console_testing.h"

namespace {

// What the poller handed over, in order: "key:<byte>" or "text:<bytes>".
struct Recorder {
    std::vector<std::string> calls;
    void Key(char key) { calls.push_back("key:" + std::string(1, key)); }
    void Text(std::string text) { calls.push_back("text:" + text); }
};

// Standard input becomes a pseudo-terminal whose other end the test types into.
class Poller : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        // The keyboard layer keeps what it learnt of standard input for the process.
        ConsoleTestingResetKeyboard();
        savedStdin = dup(0);
        ASSERT_EQ(dup2(slave, 0), 0);
        close(slave);
        Poll();  // the first poll puts the terminal into key mode
    }
    void TearDown() override {
        ConsoleTestingResetKeyboard();
        dup2(savedStdin, 0);
        close(savedStdin);
        close(master);
    }
    std::vector<std::string> Type(const std::string& bytes) {
        recorder.calls.clear();
        EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        Poll();
        return recorder.calls;
    }
    void Poll() { parser.Update(&recorder, &Recorder::Key, &Recorder::Text); }

    int master = -1;
    int savedStdin = -1;
    InputParser parser;
    Recorder recorder;
};

TEST_F(Poller, OneByteIsAKeyTwoOrMoreAreAText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Type("d"), V{"key:d"});
    EXPECT_EQ(Type("dd"), V{"text:dd"});  // two presses waiting at one poll
    EXPECT_EQ(Type("'/tmp/a b.mp3' "), V{"text:'/tmp/a b.mp3' "});
    EXPECT_EQ(Type("\x1b[A"), V{"text:\xE0H"});  // up arrow
    EXPECT_EQ(Type("\x1bOR"), V{"key:="});       // F3: its NUL is dropped, '=' acts alone
    EXPECT_EQ(Type("\r"), V{"key:\r"});
    EXPECT_EQ(Type(""), V{});  // nothing waiting: no call
}

}  // namespace
