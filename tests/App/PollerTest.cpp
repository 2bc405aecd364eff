#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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
    // Polls as an unpaced main loop does while the bytes arrive `gapMs` apart (0: in one write).
    std::vector<std::string> TypeApart(const std::string& first, const std::string& second, int gapMs) {
        recorder.calls.clear();
        std::atomic<int> polls{0};
        std::atomic<bool> typed{false};
        std::thread typist([&] {
            auto send = [&](const std::string& bytes) {
                EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            };
            if (gapMs == 0) {
                send(first + second);
            } else {
                send(first);
                // The gap counts from a poll that has read the first bytes, so a busy machine cannot
                // merge them.
                const int after = polls + 2;
                int unread = 1;
                for (int i = 0; i < 1000 && (polls < after || (ioctl(0, FIONREAD, &unread) == 0 && unread > 0)); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                send(second);
            }
            typed = true;
        });
        // Then on past the ESC's own wait for the rest of a sequence, so a byte still held would show.
        for (int after = 0; after < 500; after += typed) {
            Poll();
            ++polls;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        typist.join();
        return recorder.calls;
    }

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
    // A pasted line comes in one read, its line end as the terminal sends it.
    EXPECT_EQ(Type("/music/song.wav\r"), V{"text:/music/song.wav\r"});
    EXPECT_EQ(Type("/music/song.wav\n"), V{"text:/music/song.wav\n"});
    EXPECT_EQ(Type("/music/song.wav\r\n"), V{"text:/music/song.wav\r\n"});
    EXPECT_EQ(Type(""), V{});  // nothing waiting: no call
}

TEST_F(Poller, EscAndTheKeyRightAfterItActBoth) {
    using V = std::vector<std::string>;
    struct Case {
        std::string bytes;
        std::string alone;     // the key's own poll
        std::string together;  // ESC and the key in one write: a text, as any two bytes at one poll
    };
    const std::vector<Case> cases = {
        {"\x1b[C", "text:\xE0M", "text:\x1b\xE0M"},
        {"d", "key:d",
         "text:\x1b"
         "d"},
        {" ", "key: ", "text:\x1b "},
    };
    for (const Case& c : cases)
        for (int gap : {0, 5, 10, 30}) {
            SCOPED_TRACE(testing::PrintToString(c.bytes) + " after " + std::to_string(gap) + " ms");
            V expected = gap == 0 ? V{c.together} : V{"key:\x1b", c.alone};
            EXPECT_EQ(TypeApart("\x1b", c.bytes, gap), expected);
        }
}

}  // namespace
