#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PrivateRuntimeDir.hpp"
#include "SharedMemory.hpp"

namespace {

bool AllZero(const char* bytes, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

class SharedMemoryTest : public PrivateRuntimeDir {};

TEST_F(SharedMemoryTest, CreateMakesAZeroBlockOrOpensTheOneThatExists) {
    SharedMemory first("Murmurgraph_arguments", 512);
    EXPECT_EQ(first.Get(), nullptr) << "mapped before Create";
    EXPECT_EQ(first.GetSize(), 512u);
    ASSERT_EQ(first.Create(), 0);
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_TRUE(AllZero(first.Get(), 512));
    first.Get()[0] = 'a';
    first.Get()[511] = 'z';

    SharedMemory second("Murmurgraph_arguments", 512);
    ASSERT_EQ(second.Create(), 0);
    EXPECT_EQ(second.Get()[0], 'a');
    second.Get()[1] = 'b';
    EXPECT_EQ(first.Get()[1], 'b');

    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(reader.Init(false), 0);
    EXPECT_EQ(reader.Get()[511], 'z');

    SharedMemory other("Murmurgraph_status", 1);
    ASSERT_EQ(other.Create(), 0);
    EXPECT_EQ(other.Get()[0], 0) << "blocks of other names share nothing";
}

TEST_F(SharedMemoryTest, InitReportsWhichStepFailed) {
    SharedMemory held("small", 1);
    ASSERT_EQ(held.Create(), 0);

    struct Case {
        const char* name;
        unsigned size;
        bool create;
        int result;
    };
    const std::vector<Case> cases = {
        {"no/such", 1, true, 100},  // no mapping can be made under that name
        {"nobody", 1, false, 120},  // open mode, and nobody holds it
        {"small", 512, true, 110},  // the existing block is smaller than the view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMemory block(c.name, c.size);
        EXPECT_EQ(block.Init(c.create), c.result);
        EXPECT_EQ(block.Get(), nullptr);
    }
}

TEST_F(SharedMemoryTest, BlockGoesAwayWithItsLastHolder) {
    {
        SharedMemory a("Murmurgraph_status", 1);
        ASSERT_EQ(a.Create(), 0);
        a.Get()[0] = 1;
        {
            SharedMemory b("Murmurgraph_status", 1);
            ASSERT_EQ(b.Create(), 0);
            EXPECT_EQ(b.Get()[0], 1);
        }
        SharedMemory c("Murmurgraph_status", 1);
        ASSERT_EQ(c.Create(), 0);
        EXPECT_EQ(c.Get()[0], 1) << "another holder is left";
    }
    SharedMemory fresh("Murmurgraph_status", 1);
    ASSERT_EQ(fresh.Create(), 0);
    EXPECT_EQ(fresh.Get()[0], 0);
}

TEST_F(SharedMemoryTest, TextsArriveWithTheLastByteCut) {
    struct Case {
        std::string text;
        std::string arrives;
    };
    const std::vector<Case> cases = {
        {"a", "a"},
        {"/music/song.mp3", "/music/song.mp3"},
        {std::string(511, 'x'), std::string(511, 'x')},
        {std::string(511, 'x') + "y", std::string(511, 'x')},
        {std::string(599, 'x') + "y", std::string(511, 'x')},
    };
    SharedMemory writer("Murmurgraph_arguments", 512);
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(writer.Create(), 0);
    ASSERT_EQ(reader.Create(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        WriteHandOff(writer, c.text);
        EXPECT_EQ(TakeHandOff(reader), c.arrives);
        EXPECT_TRUE(AllZero(reader.Get(), 512)) << "the block was not emptied";
        EXPECT_EQ(TakeHandOff(reader), "") << "one text was taken twice";
    }
    WriteHandOff(writer, "");
    EXPECT_TRUE(AllZero(reader.Get(), 512)) << "an empty text wrote something";
}

TEST_F(SharedMemoryTest, WriterWaitsUntilThePreviousTextIsTaken) {
    SharedMemory writer("Murmurgraph_arguments", 512);
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(writer.Create(), 0);
    ASSERT_EQ(reader.Create(), 0);
    WriteHandOff(writer, "/music/a long first name.mp3");
    std::string first;
    std::thread runningInstance([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first = TakeHandOff(reader);
    });
    WriteHandOff(writer, "/b.mp3");
    runningInstance.join();
    EXPECT_EQ(first, "/music/a long first name.mp3");
    EXPECT_EQ(TakeHandOff(reader), "/b.mp3");
}

TEST_F(SharedMemoryTest, StartsAtTheSameTimeAllArriveWhole) {
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(reader.Create(), 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) texts.push_back("/music/" + std::string(40 - 4 * i, 'a' + i) + ".mp3");
    std::vector<std::thread> starts;
    for (const std::string& text : texts)
        starts.emplace_back([&text] {
            SharedMemory block("Murmurgraph_arguments", 512);
            if (block.Create() == 0) WriteHandOff(block, text);
        });
    std::vector<std::string> taken;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (taken.size() < texts.size() && std::chrono::steady_clock::now() < giveUp) {
        std::string text = TakeHandOff(reader);
        if (!text.empty()) taken.push_back(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& start : starts) start.join();
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, texts);
}

TEST_F(SharedMemoryTest, TextLeftUnreadDoesNotShowBehindAShorterOne) {
    SharedMemory block("Murmurgraph_arguments", 512);
    ASSERT_EQ(block.Create(), 0);
    WriteHandOff(block, "/music/a long first name.mp3");
    WriteHandOff(block, "/b.mp3");  // nobody reads: it gives up waiting and overwrites
    EXPECT_EQ(TakeHandOff(block), "/b.mp3");
}

TEST_F(SharedMemoryTest, HandOffPathIsAbsoluteAgainstTheWorkingDirectory) {
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct Case {
        std::string argument;
        std::string handed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"/music/a.mp3", "/music/a.mp3"},
        {"a.mp3", dir + "/a.mp3"},
        {"sub/a b.mp3", dir + "/sub/a b.mp3"},
        {"../a.mp3", dir + "/../a.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(HandOffPath(c.argument), c.handed) << c.argument;
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(HandOffPath("a.mp3"), "/a.mp3");
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
}

}  // namespace
