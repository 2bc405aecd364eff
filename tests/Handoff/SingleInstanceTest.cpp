#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lounge.hpp"
#include "ChildProcess.hpp"
#include "PrivateRuntimeDir.hpp"
#include "SharedMemory.hpp"

namespace {

// A start that runs only the check, without configuration, audio or menus.
class Start : public Lounge {
public:
    // The base is constructed before the member, so Argv here points into the parameter's strings,
    // and only afterwards are they moved into the member.
    explicit Start(std::vector<std::string> args) : Lounge(1, Argv(args), FieldsOnly{}), args(std::move(args)) {}
    // Builds the pointers again, now from the member, because the ones given to the base referred
    // to the parameter. It returns only when this start is to run as a player; handing over ends
    // the process.
    void Check() { SingleInstanceCheck(static_cast<int>(args.size()), Argv(args)); }
    SharedMemory* Status() { return statusMemory; }
    // Null when the check got no status block, so tests that expect a block test this pointer or
    // the status first.
    SharedMemory* Arguments() { return argumentsMemory; }

private:
    // Gives the shape main receives: one pointer per argument and a null at the end. The array is
    // static and shared by all Start objects, so each call invalidates the result of the one
    // before; use it at once. The strings must outlive that use.
    static char** Argv(std::vector<std::string>& args) {
        static std::vector<char*> pointers;
        pointers.clear();
        for (std::string& a : args) pointers.push_back(&a[0]);
        pointers.push_back(nullptr);
        return pointers.data();
    }
    std::vector<std::string> args;
};

// Gives the tests their group name and serves as the base of the fixture for the fallback folder.
class SingleInstance : public PrivateRuntimeDir {};

TEST_F(SingleInstance, FirstStartMarksItselfRunningAndFindsNothing) {
    Start first({"murmurgraph"});
    // Runs in the test process itself: a first start has to return from the check, while one that
    // took itself for a second would end the test program.
    first.Check();
    ASSERT_NE(first.Status(), nullptr);
    ASSERT_NE(first.Status()->Get(), nullptr);
    ASSERT_NE(first.Arguments()->Get(), nullptr);
    EXPECT_EQ(first.Arguments()->GetSize(), 512u);
    EXPECT_EQ(TakeHandOff(*first.Arguments()), "");

    // A separate object looks at the status byte the way another start would; 1 means that an
    // instance is running.
    SharedMemory status("Murmurgraph_status", 1);
    ASSERT_EQ(status.Create(), 0);
    EXPECT_EQ(status.Get()[0], 1);
}

TEST_F(SingleInstance, SecondStartHandsOverItsFirstArgumentAndEnds) {
    // Lives until the test ends and so keeps both blocks alive between the child processes, which
    // come and go.
    Start running({"murmurgraph"});
    running.Check();
    ASSERT_NE(running.Arguments()->Get(), nullptr);
    const std::string cwd = std::filesystem::current_path().string();

    struct Case {
        std::vector<std::string> args;
        std::string arrives;
    };
    // Only the argument right after the program name is handed over. Without one, or with an empty
    // one, the start still ends with 0 but nothing arrives, even if more arguments follow. The
    // last row has 1 + 510 = 511 characters, the longest path a 512-byte block can carry with its
    // ending zero.
    const std::vector<Case> cases = {
        {{"murmurgraph", "/music/a.mp3"}, "/music/a.mp3"},
        {{"murmurgraph", "a.mp3"}, cwd + "/a.mp3"},
        {{"murmurgraph", "/1.mp3", "/2.mp3", "/3.mp3"}, "/1.mp3"},
        {{"murmurgraph"}, ""},
        {{"murmurgraph", "", "/2.mp3"}, ""},
        {{"murmurgraph", "/" + std::string(510, 'x')}, "/" + std::string(510, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1].substr(0, 20) : "no argument");
        // EXPECT_EXIT runs the statement in a child and fails if the check returns instead of
        // ending the process. The block is shared memory, so the text the child wrote can be read
        // here after it is gone.
        EXPECT_EXIT(Start(c.args).Check(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(TakeHandOff(*running.Arguments()), c.arrives);
    }
    EXPECT_EQ(running.Status()->Get()[0], 1) << "a second start changed the status byte";
}

TEST_F(SingleInstance, PathThatDoesNotFitIsNotHandedOver) {
    Start running({"murmurgraph"});
    running.Check();
    ASSERT_NE(running.Arguments()->Get(), nullptr);
    const std::string cwd = std::filesystem::current_path().string();
    // Both paths come to 512 characters, one more than fits. For the relative one the folder and a
    // slash are counted in: with a folder of 20 characters it has 491, and 20 + 1 + 491 = 512.
    const std::vector<std::string> paths = {
        "/" + std::string(511, 'x'),
        // Made absolute, a relative path is longer than it was typed.
        std::string(512 - cwd.size() - 1, 'x'),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        // Exit code 1 and a line on the error output tell the user that nothing was opened; the ^
        // demands that the message comes first.
        EXPECT_EXIT(Start({"murmurgraph", path}).Check(), ::testing::ExitedWithCode(1),
                    "^Murmurgraph is already running, but the path is too long to hand off to it\\.\n");
        // All 512 bytes are checked, because a start of a path, written before its length was
        // noticed, would name another file.
        EXPECT_TRUE(std::all_of(running.Arguments()->Get(), running.Arguments()->Get() + 512, [](char c) {
            return c == 0;
        })) << "the running instance's block was touched";
    }
}

TEST_F(SingleInstance, RequestNotTakenIsNeitherOverwrittenNorReportedSent) {
    Start running({"murmurgraph"});
    running.Check();
    ASSERT_NE(running.Arguments()->Get(), nullptr);
    // The running instance takes nothing, as when it is stopped or hangs.
    EXPECT_EXIT(Start({"murmurgraph", "/first.mp3"}).Check(), ::testing::ExitedWithCode(0), "");
    // The first path still fills the block, so this start waits in vain and must report failure.
    // Ending with 0 here would lose the request silently.
    EXPECT_EXIT(Start({"murmurgraph", "/second.mp3"}).Check(), ::testing::ExitedWithCode(1),
                "^Murmurgraph is already running, but it did not take your request\\.\n");
    EXPECT_EQ(TakeHandOff(*running.Arguments()), "/first.mp3");
    // The same request goes through as soon as the block has been emptied, so a refused start
    // leaves nothing behind that blocks later ones.
    EXPECT_EXIT(Start({"murmurgraph", "/second.mp3"}).Check(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(TakeHandOff(*running.Arguments()), "/second.mp3");
}

// As a file manager starts one process per selected file: several first starts released at one
// instant, with no player running. A start that returns from the check is a player; it holds its
// blocks until every start of its round has decided, so a later one cannot rightly take over.
TEST_F(SingleInstance, StartsAtTheSameMomentMakeExactlyOnePlayer) {
    // Many rounds, because a race between starts shows up only now and then.
    constexpr int kRounds = 60;
    int roundsWithoutOnePlayer = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The number of starts goes 2, 3, 4 and round again while the block files are removed
        // every second round. Together that makes six combinations, each met ten times in 60
        // rounds.
        const int starts = 2 + round % 3;
        // Half the rounds find no block files, half the ones the last round left behind.
        if (round % 2 == 0)
            for (const char* name : {"/Murmurgraph_status", "/Murmurgraph_arguments"}) unlink((dir + name).c_str());
        // Three pipes steer a round: closing go releases the starts, report carries one byte from
        // each player, and closing hold lets the players end.
        int go[2], report[2], hold[2];
        ASSERT_EQ(pipe(go), 0);
        // Non-blocking, so the parent can ask for reports and get an error at once when there are
        // none, instead of being stuck while it must also watch for ended children.
        ASSERT_EQ(pipe2(report, O_NONBLOCK), 0);
        ASSERT_EQ(pipe(hold), 0);
        std::vector<std::unique_ptr<child::Process>> children;
        for (int i = 0; i < starts; ++i) {
            children.push_back(std::make_unique<child::Process>([&](int) {
                // A child that kept its own copies of these write ends would never see the end of
                // either pipe.
                close(go[1]);
                close(hold[1]);
                // Standard output goes to /dev/null so that messages of the starts do not mix with
                // the test's own output.
                int quiet = open("/dev/null", O_WRONLY);
                dup2(quiet, STDOUT_FILENO);
                char byte;
                // Blocks until the parent closes its end; 0 is the end of the pipe, anything else
                // means the gate failed.
                if (read(go[0], &byte, 1) != 0) return 2;
                Start start({"murmurgraph"});
                start.Check();  // ends the process with 0 when it hands over
                // A start that goes on as a player must have the status block and see it marked.
                // Otherwise it ends with 3, which the outcome check below reports.
                if (!start.Status() || !start.Status()->Get() || start.Status()->Get()[0] != 1) return 3;
                if (write(report[1], "P", 1) != 1) return 4;
                // The player stays here, with start and its blocks alive, until the parent closes
                // hold. If it ended sooner, a slower start could rightly become a second player.
                while (read(hold[0], &byte, 1) > 0) {
                }
                return 0;
            }));
            ASSERT_GT(children.back()->Pid(), 0);
        }
        close(go[0]);
        close(report[1]);
        close(hold[0]);
        close(go[1]);  // every start goes at once

        // Until each start has handed over (ended) or become a player (reported).
        int players = 0, ended = 0;
        // Outcomes are kept and checked after the loop, since an ended child may have failed and
        // not handed over.
        std::vector<child::Outcome> handedOver;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (players + ended < starts && std::chrono::steady_clock::now() < giveUp) {
            char byte;
            while (read(report[0], &byte, 1) == 1) ++players;
            for (auto& start : children) {
                // The reset leaves in children only those that have not ended, which are waited
                // for after hold is closed.
                if (start && !start->Running()) {
                    handedOver.push_back(start->Wait());
                    start.reset();
                    ++ended;
                }
            }
            // With no descriptors to watch, poll is just a pause of one millisecond.
            poll(nullptr, 0, 1);
        }
        // Must come before the waits below: the players are reading from this pipe and would never
        // end otherwise.
        close(hold[1]);
        for (auto& start : children) {
            if (start) {
                EXPECT_TRUE(start->Wait().Succeeded()) << "a player's end";
            }
        }
        close(report[0]);
        ASSERT_EQ(players + ended, starts) << "round " << round << ": a start neither ran nor handed over";
        for (const child::Outcome& outcome : handedOver)
            EXPECT_TRUE(outcome.Succeeded())
                << "round " << round << ": a start did not hand over: " << outcome.Describe();
        // No player and two players are equally wrong. Such rounds are counted, not failed one by
        // one, so the final message shows how often the race was lost.
        if (players != 1) ++roundsWithoutOnePlayer;
    }
    EXPECT_EQ(roundsWithoutOnePlayer, 0) << "of " << kRounds << " rounds";
}

// The stand-in for /tmp, of this test alone.
class Fallback : public SingleInstance {
protected:
    void SetUp() override {
        SingleInstance::SetUp();
        tmp = dir + "/tmp";
        ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
        FileMappingTestingSetTmp(tmp);
        // The first folder name tried under /tmp, made from the user's number: for user 1000 it is
        // murmurgraph-1000. Later candidates add .1, .2 and so on.
        own = tmp + "/murmurgraph-" + std::to_string(getuid());
    }
    // A running instance and a second start that hands it a path; where the blocks were.
    void ExpectHandOff() {
        // Takes the whole path of a request, from the first start to the text arriving, wherever
        // the blocks end up. Callers check the place themselves with HasBlocks.
        Start running({"murmurgraph"});
        running.Check();
        ASSERT_NE(running.Arguments(), nullptr);
        ASSERT_NE(running.Arguments()->Get(), nullptr) << "no block: every start would run a player of its own";
        EXPECT_EXIT(Start({"murmurgraph", "/a.mp3"}).Check(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(TakeHandOff(*running.Arguments()), "/a.mp3");
    }
    bool HasBlocks(const std::string& folder) {
        struct stat st;
        // lstat does not follow links, so a link under the block's name does not count as a block.
        return lstat((folder + "/Murmurgraph_arguments").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::string tmp;
    std::string own;
};

TEST_F(Fallback, RefusedRuntimeFolderFallsBackToTheUsersFolderUnderTmp) {
    // Each function makes its folder inside the test's own one and returns the value to put into
    // XDG_RUNTIME_DIR.
    struct Case {
        const char* what;
        std::function<std::string(const std::string& dir)> runtime;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::string& d) { return d + "/gone"; }},
        {"open to others",
         [](const std::string& d) {
             mkdir((d + "/open").c_str(), 0755);
             // mkdir's mode is cut by the process's umask; chmod sets exactly the bits this case
             // is about.
             chmod((d + "/open").c_str(), 0755);
             return d + "/open";
         }},
        {"a link",
         [](const std::string& d) {
             // The target itself is private to the user, so the link is the only reason left to
             // refuse it.
             mkdir((d + "/real").c_str(), 0700);
             symlink((d + "/real").c_str(), (d + "/link").c_str());
             return d + "/link";
         }},
        {"not absolute", [](const std::string&) { return std::string("run/user"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("XDG_RUNTIME_DIR", c.runtime(dir).c_str(), 1);
        ExpectHandOff();
        EXPECT_TRUE(HasBlocks(own));
        // Without this the next row could find the files of this one and pass without having made
        // any.
        std::filesystem::remove_all(own);
    }
    if (getuid() == 0) {
        SCOPED_TRACE("of another user");
        ASSERT_EQ(chown(dir.c_str(), 1, 1), 0);
        ExpectHandOff();
        EXPECT_TRUE(HasBlocks(own));
    }
}

TEST_F(Fallback, FolderUnderTmpThatIsNotOursIsPassedOver) {
    setenv("XDG_RUNTIME_DIR", (dir + "/gone").c_str(), 1);
    // Made first by someone else: a link to a folder of theirs, or (as root) a folder given away.
    ASSERT_EQ(mkdir((dir + "/theirs").c_str(), 0777), 0);
    ASSERT_EQ(symlink((dir + "/theirs").c_str(), own.c_str()), 0);
    // The second name tried is made unfit too. Root can give the folder to another user, so there
    // the mode is right and only the owner is wrong; an ordinary user cannot, so the folder is
    // left open to others instead.
    std::string given = own + ".1";
    if (getuid() == 0) {
        ASSERT_EQ(mkdir(given.c_str(), 0700), 0);
        ASSERT_EQ(chown(given.c_str(), 1, 1), 0);
    } else {
        ASSERT_EQ(mkdir(given.c_str(), 0755), 0);
    }
    ExpectHandOff();
    // The plain name and .1 are both refused, so the blocks must land in the third candidate, with
    // nothing written to the two others or through the link.
    EXPECT_TRUE(HasBlocks(own + ".2"));
    EXPECT_FALSE(HasBlocks(dir + "/theirs"));
    EXPECT_FALSE(HasBlocks(given));
}

TEST_F(Fallback, EveryNameUnderTmpTakenLeavesAStartRunningAlone) {
    setenv("XDG_RUNTIME_DIR", (dir + "/gone").c_str(), 1);
    ASSERT_EQ(mkdir((dir + "/theirs").c_str(), 0777), 0);
    ASSERT_EQ(symlink((dir + "/theirs").c_str(), own.c_str()), 0);
    // With the plain name above, this loop makes 100 links, so each name the search may try is
    // taken. A longer search would find a free name and the checks below would fail.
    for (int i = 1; i < 100; ++i)
        ASSERT_EQ(symlink((dir + "/theirs").c_str(), (own + "." + std::to_string(i)).c_str()), 0);
    Start start({"murmurgraph", "/a.mp3"});
    start.Check();  // returns: this start runs on its own
    // The status object exists but has no memory, and the arguments object was not even made; code
    // that uses them after the check must allow for both.
    EXPECT_EQ(start.Status()->Get(), nullptr);
    EXPECT_EQ(start.Arguments(), nullptr);
    // Nothing may have been created through the links in the folder they point to.
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/theirs"));
}

// Failing to reach a block must not stop the user from playing music: the check returns and the
// start goes on alone, whether one block or both are out of reach.
TEST_F(SingleInstance, BlocksThatCannotBeMadeLeaveAStartRunningAlone) {
    // Another instance is marked running, but this start cannot reach the arguments block.
    SharedMemory other("Murmurgraph_status", 1);
    ASSERT_EQ(other.Create(), 0);
    other.Get()[0] = 1;
    // The block's name leads to a device and not to a regular file, so the arguments block cannot
    // be opened although the status block can.
    ASSERT_EQ(symlink("/dev/null", (dir + "/Murmurgraph_arguments").c_str()), 0);
    // The codes 7 and 8 are chosen by the test itself. The check ends a process with 0 or 1, so 7
    // proves that it returned and that the state after it was as expected.
    EXPECT_EXIT(
        {
            Start start({"murmurgraph", "/a.mp3"});
            start.Check();
            std::_Exit(start.Arguments()->Get() == nullptr && start.Status()->Get()[0] == 1 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");

    // No block at all: a folder others may enter is refused, and so is every one under /tmp.
    chmod(dir.c_str(), 0755);
    // The runtime folder is now refused for its mode, and this takes the fallback away as well.
    FileMappingTestingSetTmp("/nonexistent");
    // Unlike above, the status block is missing too, so the start cannot even learn that another
    // instance is marked as running.
    EXPECT_EXIT(
        {
            Start start({"murmurgraph", "/a.mp3"});
            start.Check();
            std::_Exit(start.Status()->Get() == nullptr && start.Arguments() == nullptr ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
