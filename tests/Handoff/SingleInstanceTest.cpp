#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Lounge.hpp"
#include "PrivateRuntimeDir.hpp"
#include "SharedMemory.hpp"

namespace {

// A start that runs only the check, without configuration, audio or menus.
class Start : public Lounge {
public:
    explicit Start(std::vector<std::string> args) : Lounge(1, Argv(args), FieldsOnly{}), args(std::move(args)) {}
    void Check() { SingleInstanceCheck(static_cast<int>(args.size()), Argv(args)); }
    SharedMemory* Status() { return statusMemory; }
    SharedMemory* Arguments() { return argumentsMemory; }

private:
    static char** Argv(std::vector<std::string>& args) {
        static std::vector<char*> pointers;
        pointers.clear();
        for (std::string& a : args) pointers.push_back(&a[0]);
        pointers.push_back(nullptr);
        return pointers.data();
    }
    std::vector<std::string> args;
};

class SingleInstance : public PrivateRuntimeDir {};

TEST_F(SingleInstance, FirstStartMarksItselfRunningAndFindsNothing) {
    Start first({"murmurgraph"});
    first.Check();
    ASSERT_NE(first.Status(), nullptr);
    ASSERT_NE(first.Status()->Get(), nullptr);
    ASSERT_NE(first.Arguments()->Get(), nullptr);
    EXPECT_EQ(first.Arguments()->GetSize(), 512u);
    EXPECT_EQ(TakeHandOff(*first.Arguments()), "");

    SharedMemory status("Murmurgraph_status", 1);
    ASSERT_EQ(status.Create(), 0);
    EXPECT_EQ(status.Get()[0], 1);
}

TEST_F(SingleInstance, SecondStartHandsOverItsFirstArgumentAndEnds) {
    Start running({"murmurgraph"});
    running.Check();
    ASSERT_NE(running.Arguments()->Get(), nullptr);
    const std::string cwd = std::filesystem::current_path().string();

    struct Case {
        std::vector<std::string> args;
        std::string arrives;
    };
    const std::vector<Case> cases = {
        {{"murmurgraph", "/music/a.mp3"}, "/music/a.mp3"},
        {{"murmurgraph", "a.mp3"}, cwd + "/a.mp3"},
        {{"murmurgraph", "/1.mp3", "/2.mp3", "/3.mp3"}, "/1.mp3"},
        {{"murmurgraph"}, ""},
        {{"murmurgraph", "", "/2.mp3"}, ""},
        {{"murmurgraph", "/" + std::string(599, 'x')}, "/" + std::string(510, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1].substr(0, 20) : "no argument");
        EXPECT_EXIT(Start(c.args).Check(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(TakeHandOff(*running.Arguments()), c.arrives);
    }
    EXPECT_EQ(running.Status()->Get()[0], 1) << "a second start changed the status byte";
}

TEST_F(SingleInstance, BlocksThatCannotBeMadeLeaveAStartRunningAlone) {
    // Another instance is marked running, but this start cannot reach the arguments block.
    SharedMemory other("Murmurgraph_status", 1);
    ASSERT_EQ(other.Create(), 0);
    other.Get()[0] = 1;
    ASSERT_EQ(symlink("/dev/null", (dir + "/Murmurgraph_arguments").c_str()), 0);
    EXPECT_EXIT(
        {
            Start start({"murmurgraph", "/a.mp3"});
            start.Check();
            std::_Exit(start.Arguments()->Get() == nullptr && start.Status()->Get()[0] == 1 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");

    // No block at all: a folder others may enter is refused.
    chmod(dir.c_str(), 0755);
    EXPECT_EXIT(
        {
            Start start({"murmurgraph", "/a.mp3"});
            start.Check();
            std::_Exit(start.Status()->Get() == nullptr && start.Arguments()->Get() == nullptr ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
