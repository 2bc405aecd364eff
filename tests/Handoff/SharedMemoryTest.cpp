/*
 * Checks the named memory blocks that processes share, and the hand-off of one text at a time
 * through such a block. Several SharedMemory objects of one name stand in for separate programs:
 * WriteHandOff puts a text into the block, and TakeHandOff returns it and zeroes the block, which
 * lets the next writer in. The tests cover a block's life from its first holder to its last, the
 * size limit, writers that must wait for the reader, and a backing file that shrinks while it is
 * mapped. Threads and child processes supply the competing writers. Create or Init has to succeed
 * before Get gives usable memory.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.hpp"
#include "PrivateRuntimeDir.hpp"
#include "SharedMemory.hpp"

namespace {

// Reads n bytes without any check, so the block must be mapped and at least n bytes long.
bool AllZero(const char* bytes, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The tests use the same few block names again and again, so they rely on the base class for the
// folder, dir, in which the block files lie.
class SharedMemoryTest : public PrivateRuntimeDir {};

TEST_F(SharedMemoryTest, CreateMakesAZeroBlockOrOpensTheOneThatExists) {
    SharedMemory first("Murmurgraph_arguments", 512);
    EXPECT_EQ(first.Get(), nullptr) << "mapped before Create";
    EXPECT_EQ(first.GetSize(), 512u);
    // Create and Init return 0 for success; other values tell which step failed.
    ASSERT_EQ(first.Create(), 0);
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_TRUE(AllZero(first.Get(), 512));
    // The first and the last byte are marked, so a view that is too short or shifted would show up
    // in the checks below.
    first.Get()[0] = 'a';
    first.Get()[511] = 'z';

    SharedMemory second("Murmurgraph_arguments", 512);
    ASSERT_EQ(second.Create(), 0);
    EXPECT_EQ(second.Get()[0], 'a');
    // Writing through the second object and reading through the first proves that both map the
    // same memory, not that the second got a copy.
    second.Get()[1] = 'b';
    EXPECT_EQ(first.Get()[1], 'b');

    // Init(false) only opens a block that already exists, and is enough to read what the creator
    // wrote.
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(reader.Init(false), 0);
    EXPECT_EQ(reader.Get()[511], 'z');

    SharedMemory other("Murmurgraph_status", 1);
    ASSERT_EQ(other.Create(), 0);
    EXPECT_EQ(other.Get()[0], 0) << "blocks of other names share nothing";
}

TEST_F(SharedMemoryTest, InitReportsWhichStepFailed) {
    // Has to stay alive through the loop: the last case needs an existing one-byte block to
    // collide with.
    SharedMemory held("small", 1);
    ASSERT_EQ(held.Create(), 0);

    // The result codes are part of what callers see: 100 when the mapping cannot be made, 120 when
    // there is none to open, 110 when the view does not fit the block.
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
        // After a failure Get stays null, so callers can test the pointer without keeping the
        // code.
        EXPECT_EQ(block.Get(), nullptr);
    }
}

// The inner scopes set the order in which holders go. b ends while a still holds the block, so c
// finds the 1 that a wrote; then a and c end together, and fresh must start from zero instead of
// finding that old 1.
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

// A 512-byte block carries at most 511 characters, because the last byte must stay zero to end the
// text. So 511 times x arrives whole, while one character more gives TooLong and leaves the block
// empty.
TEST_F(SharedMemoryTest, TextsThatFitArriveWholeAndLongerOnesAreNotWritten) {
    struct Case {
        std::string text;
        HandOff sent;
        std::string arrives;
    };
    const std::vector<Case> cases = {
        {"a", HandOff::Sent, "a"},
        {"/music/song.mp3", HandOff::Sent, "/music/song.mp3"},
        {std::string(511, 'x'), HandOff::Sent, std::string(511, 'x')},
        // Cut, it would name another file.
        {std::string(511, 'x') + "y", HandOff::TooLong, ""},
        {std::string(599, 'x') + "y", HandOff::TooLong, ""},
        {"", HandOff::Sent, ""},
    };
    SharedMemory writer("Murmurgraph_arguments", 512);
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(writer.Create(), 0);
    ASSERT_EQ(reader.Create(), 0);
    // All rows share one block, so each must leave it empty: a text left behind would make the
    // next write wait. The second take shows that taking also clears. An empty text counts as
    // sent, yet the reader cannot tell it from no text at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(WriteHandOff(writer, c.text), c.sent);
        EXPECT_EQ(TakeHandOff(reader), c.arrives);
        EXPECT_TRUE(AllZero(reader.Get(), 512)) << "the block was not emptied";
        EXPECT_EQ(TakeHandOff(reader), "") << "one text was taken twice";
    }
    // A block filled to its last byte by someone else still gives up only the first 511.
    std::fill(writer.Get(), writer.Get() + 512, 'z');
    // With all 512 bytes set there is no ending zero to find, so the take must stop at the block's
    // size by itself and not run on past it.
    EXPECT_EQ(TakeHandOff(reader), std::string(511, 'z'));
}

// The first text is still in the block when the second write begins, so that write must block
// until the thread takes the first one, about 100 ms later. No bound is passed, so the default
// wait has to be longer than that delay.
TEST_F(SharedMemoryTest, WriterWaitsUntilThePreviousTextIsTaken) {
    SharedMemory writer("Murmurgraph_arguments", 512);
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(writer.Create(), 0);
    ASSERT_EQ(reader.Create(), 0);
    ASSERT_EQ(WriteHandOff(writer, "/music/a long first name.mp3"), HandOff::Sent);
    std::string first;
    std::thread runningInstance([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first = TakeHandOff(reader);
    });
    EXPECT_EQ(WriteHandOff(writer, "/b.mp3"), HandOff::Sent);
    // The join comes before first is read, since the thread writes that variable without a lock.
    runningInstance.join();
    EXPECT_EQ(first, "/music/a long first name.mp3");
    // The shorter second text must arrive without the tail of the longer first one behind it.
    EXPECT_EQ(TakeHandOff(reader), "/b.mp3");
}

// Eight writers compete for one block while this thread reads. A lost, doubled or mixed text makes
// the sorted lists differ.
TEST_F(SharedMemoryTest, StartsAtTheSameTimeAllArriveWhole) {
    SharedMemory reader("Murmurgraph_arguments", 512);
    ASSERT_EQ(reader.Create(), 0);
    std::vector<std::string> texts;
    // Each text has its own letter and length, from 40 times a down to 12 times h, so parts of two
    // texts cannot pass for one of them. They are created in sorted order, which is why only taken
    // is sorted before the comparison.
    for (int i = 0; i < 8; ++i) texts.push_back("/music/" + std::string(40 - 4 * i, 'a' + i) + ".mp3");
    std::vector<std::thread> starts;
    for (const std::string& text : texts)
        starts.emplace_back([&text] {
            // Every thread opens the block through an object of its own, as separate programs
            // would.
            SharedMemory block("Murmurgraph_arguments", 512);
            ASSERT_EQ(block.Create(), 0);
            EXPECT_EQ(WriteHandOff(block, text), HandOff::Sent);
        });
    std::vector<std::string> taken;
    // The time limit turns a lost text into a failed comparison instead of an endless loop.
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

// A burst of starts, each a process of its own, against a reader that takes one text at a time:
// together they wait far longer than the bound, but each sees the reader take texts. Where every
// start hands the same path, only the turn shows that.
TEST_F(SharedMemoryTest, BurstLongerThanTheBoundAllArrivesWhileTheReaderTakes) {
    constexpr int kStarts = 100;
    const auto bound = std::chrono::milliseconds(500);
    // One text per 10 ms makes 100 starts take at least about a second, twice the 500 ms bound.
    // The writes can succeed only if the wait is counted afresh while the reader makes progress.
    const auto pace = std::chrono::milliseconds(10);
    for (bool samePath : {false, true}) {
        SCOPED_TRACE(samePath ? "one path" : "a path each");
        SharedMemory reader("Murmurgraph_arguments", 512);
        ASSERT_EQ(reader.Create(), 0);
        std::vector<std::string> texts;
        // The numbers run from 1000 to 1099, all of four digits, so text order equals creation
        // order. With samePath all hundred texts are equal, and the final comparison is then about
        // their count.
        for (int i = 0; i < kStarts; ++i)
            texts.push_back("/music/burst/" + std::to_string(samePath ? 1000 : 1000 + i) + ".mp3");
        // The pipe is a starting gate. Nothing is ever written to it: a read returns 0 only once
        // every copy of the write end is closed.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<std::unique_ptr<child::Process>> starts;
        for (const std::string& text : texts) {
            // Exit codes tell the causes apart: 1 for a text not sent, 2 for a broken gate, 3 for
            // a block that could not be made.
            starts.push_back(std::make_unique<child::Process>([&](int) {
                // Each child has to close its inherited write end, or its own copy would keep the
                // gate shut.
                close(go[1]);
                char byte;
                if (read(go[0], &byte, 1) != 0) return 2;
                SharedMemory block("Murmurgraph_arguments", 512);
                if (block.Create() != 0) return 3;
                return WriteHandOff(block, text, bound) == HandOff::Sent ? 0 : 1;
            }));
            ASSERT_GT(starts.back()->Pid(), 0);
        }
        close(go[0]);
        // This closes the parent's write end and opens the gate for the children.
        close(go[1]);

        std::vector<std::string> taken;
        int refused = 0, running = kStarts;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((running > 0 || taken.size() < texts.size()) && std::chrono::steady_clock::now() < giveUp) {
            std::string text = TakeHandOff(reader);
            if (!text.empty()) taken.push_back(text);
            // Running is polled without blocking, because this same loop must go on taking texts
            // or the waiting children could not finish. Resetting the pointer makes sure each
            // child is counted once.
            for (auto& start : starts) {
                if (start && !start->Running()) {
                    if (!start->Wait().Succeeded()) ++refused;
                    start.reset();
                    --running;
                }
            }
            if (running == 0 && text.empty()) break;
            std::this_thread::sleep_for(pace);
        }
        starts.clear();  // those still waiting are killed
        EXPECT_EQ(running, 0) << "starts still waiting after a minute";
        EXPECT_EQ(refused, 0) << "of " << kStarts << " starts";
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(taken, texts);
    }
}

TEST_F(SharedMemoryTest, TextLeftUnreadIsNeverOverwritten) {
    // Kept short because two of the writes below are meant to run out of time, and each lasts the
    // whole bound.
    const auto bound = std::chrono::milliseconds(50);
    SharedMemory block("Murmurgraph_arguments", 512);
    ASSERT_EQ(block.Create(), 0);
    ASSERT_EQ(WriteHandOff(block, "/music/a long first name.mp3", bound), HandOff::Sent);
    EXPECT_EQ(WriteHandOff(block, "/b.mp3", bound), HandOff::NotTaken) << "nobody reads";
    // The refused write must leave no trace: the earlier text is still there in full length.
    EXPECT_EQ(TakeHandOff(block), "/music/a long first name.mp3");
    EXPECT_EQ(WriteHandOff(block, "/b.mp3", bound), HandOff::Sent) << "taken, the block takes the next";
    EXPECT_EQ(TakeHandOff(block), "/b.mp3");

    // A text written without taking the turn is not overwritten either; once it is taken, the next goes in.
    std::strcpy(block.Get(), "/c.mp3");
    EXPECT_EQ(WriteHandOff(block, "/d.mp3", bound), HandOff::NotTaken);
    EXPECT_EQ(TakeHandOff(block), "/c.mp3");
    EXPECT_EQ(WriteHandOff(block, "/d.mp3", bound), HandOff::Sent);
    EXPECT_EQ(TakeHandOff(block), "/d.mp3");
}

TEST_F(SharedMemoryTest, BlockThatShrinksUnderItsHoldersKeepsThemAlive) {
    // The block is backed by a file of its own name in the runtime folder, so truncating that file
    // pulls the memory away from under its holders.
    const std::string file = dir + "/Murmurgraph_arguments";
    // Touching a page past the end of the file was a SIGBUS.
    EXPECT_EXIT(
        {
            SharedMemory running("Murmurgraph_arguments", 512);
            SharedMemory reader("Murmurgraph_arguments", 512);
            if (running.Create() != 0 || reader.Init(false) != 0) std::_Exit(2);
            if (truncate(file.c_str(), 0) != 0) std::_Exit(3);
            if (TakeHandOff(running) != "") std::_Exit(4);
            // The holder that can write grows the file back: the block works on, for every holder.
            struct stat st;
            if (stat(file.c_str(), &st) != 0 || st.st_size != 512) std::_Exit(5);
            SharedMemory writer("Murmurgraph_arguments", 512);
            if (writer.Create() != 0 || WriteHandOff(writer, "/a.mp3") != HandOff::Sent) std::_Exit(6);
            if (reader.Get()[0] != '/' || TakeHandOff(running) != "/a.mp3") std::_Exit(7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The creator lives on the heap so that it can be deleted before the file shrinks, while the
    // reader stays mapped. The statement runs in a child process, so a crash would fail this check
    // and not end the whole test program; the exit code names the step that went wrong.
    EXPECT_EXIT(
        {
            auto* creator = new SharedMemory("Murmurgraph_arguments", 512);
            SharedMemory reader("Murmurgraph_arguments", 512);
            if (creator->Create() != 0 || reader.Init(false) != 0) std::_Exit(2);
            creator->Get()[0] = 'a';
            delete creator;
            if (truncate(file.c_str(), 0) != 0) std::_Exit(3);
            // Only a view for reading is left, and it cannot grow the file: it reads as empty.
            std::_Exit(reader.Get()[0] == 0 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");

    // Once no process holds it, the next start finds the block whole again.
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    // Create meets an existing file of length zero here and must bring it back to 512 zero bytes.
    SharedMemory next("Murmurgraph_arguments", 512);
    ASSERT_EQ(next.Create(), 0);
    EXPECT_TRUE(AllZero(next.Get(), 512));
}

// The running instance may have another working directory, so a relative path must be made
// absolute by the start that received it. An empty argument stays empty and does not turn into the
// folder itself.
TEST_F(SharedMemoryTest, HandOffPathIsAbsoluteAgainstTheWorkingDirectory) {
    // With a null buffer getcwd allocates the string itself, hence the free at the end. The
    // working directory belongs to the whole process, so it is put back for the tests that follow.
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
    // In the root folder the joining slash is already there; the result must not be //a.mp3.
    EXPECT_EQ(HandOffPath("a.mp3"), "/a.mp3");
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
}

}  // namespace
