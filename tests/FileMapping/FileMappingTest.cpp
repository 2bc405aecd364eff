/*
 * Checks the named shared-memory blocks that CreateFileMappingA, OpenFileMappingA and
 * MapViewOfFile provide on Linux: sharing, lifetime, size, recovery from page faults and refusal
 * of places others can reach. A block is a file of the same name in the runtime directory, so the
 * tests can look at it, truncate it or put something else in its place. It lives for as long as
 * some handle or view holds it, and ExpectGone checks that it has ended. Where a second process
 * matters, a child creates or maps the block and reports through a pipe or its exit code.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.hpp"
#include "FileMapping.h"
#include "PrivateRuntimeDir.hpp"

namespace {

HANDLE Create(const char* name, DWORD size) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
}

char* Map(HANDLE mapping, std::size_t bytes, DWORD access = FILE_MAP_ALL_ACCESS) {
    return static_cast<char*>(MapViewOfFile(mapping, access, 0, 0, bytes));
}

bool AllZero(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The block no process holds: it cannot be opened, and creating it gives zeros.
void ExpectGone(const char* name, DWORD size) {
    // Opening has to be tried first, as Create would bring the block back. The zeros show that
    // bytes left by the last holders do not survive into a new block.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
    HANDLE fresh = Create(name, size);
    char* bytes = Map(fresh, size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(AllZero(bytes, size));
    UnmapViewOfFile(bytes);
    CloseHandle(fresh);
}

class FileMapping : public PrivateRuntimeDir {};

TEST_F(FileMapping, NewBlockIsZeroFilledAndSharedByEveryHandle) {
    HANDLE first = Create("block", 600);
    ASSERT_NE(first, nullptr);
    char* a = Map(first, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(AllZero(a, 600));
    std::strcpy(a, "abc");

    HANDLE second = Create("block", 600);
    ASSERT_NE(second, nullptr);
    char* b = Map(second, 600);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STREQ(b, "abc");
    b[599] = 'z';
    EXPECT_EQ(a[599], 'z');

    HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, "block");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Map(reader, 600, FILE_MAP_WRITE), nullptr) << "a read-only open gave a writable view";
    char* c = Map(reader, 600, FILE_MAP_READ);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "abc");

    struct stat st;
    ASSERT_EQ(stat((dir + "/block").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (char* view : {a, b, c}) EXPECT_TRUE(UnmapViewOfFile(view));
    for (HANDLE h : {first, second, reader}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileMapping, BlockLivesWhileAHandleOrViewHoldsIt) {
    HANDLE first = Create("block", 8);
    char* a = Map(first, 8);
    ASSERT_NE(a, nullptr);
    a[0] = 42;
    // The view alone still holds the block.
    ASSERT_TRUE(CloseHandle(first));
    HANDLE second = Create("block", 8);
    char* b = Map(second, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 42);

    // With both views gone, only the second handle holds the block. The handle opened as a check
    // is a holder too and must be closed before the block can end.
    ASSERT_TRUE(UnmapViewOfFile(a));
    ASSERT_TRUE(UnmapViewOfFile(b));
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, "block");
    EXPECT_NE(opened, nullptr) << "the handle still holds it";
    CloseHandle(opened);
    ASSERT_TRUE(CloseHandle(second));

    // The file left behind is no block.
    ExpectGone("block", 8);
}

TEST_F(FileMapping, OpeningKeepsTheSizeOfTheBlockThatExists) {
    HANDLE small = Create("block", 16);
    ASSERT_NE(small, nullptr);
    HANDLE again = Create("block", 4096);
    ASSERT_NE(again, nullptr);
    // The first size, 16, stands. mmap would accept a length past the end of the file, so the
    // refusal has to come from a check against the block's size.
    EXPECT_EQ(Map(again, 4096), nullptr) << "a view past the end of the block";
    EXPECT_NE(Map(again, 16), nullptr);
    EXPECT_NE(Map(again, 0), nullptr);
}

TEST_F(FileMapping, BlockOfAKilledProcessIsGoneForTheNextStart) {
    child::Process holder([](int out) -> int {
        HANDLE h = Create("block", 4);
        char* v = h ? Map(h, 4) : nullptr;
        if (v) v[0] = 7;
        char ok = v ? 1 : 0;
        // The byte tells the parent that the block is written and mapped; pausing for ever then
        // keeps handle and view held until the kill.
        if (write(out, &ok, 1) != 1) return 1;
        for (;;) pause();
    });
    ASSERT_GT(holder.Pid(), 0);
    pollfd ready{holder.Output(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1);
    char ok = 0;
    ASSERT_EQ(read(holder.Output(), &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    HANDLE seen = OpenFileMappingA(FILE_MAP_READ, FALSE, "block");
    ASSERT_NE(seen, nullptr) << "a block another process holds";
    char* v = Map(seen, 4, FILE_MAP_READ);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 7);
    UnmapViewOfFile(v);
    CloseHandle(seen);

    // The parent gave up its own view and handle above, or it would still hold the block. SIGKILL
    // leaves the child no chance to clean up, and Wait comes before the check so that the child
    // has ended by then.
    kill(holder.Pid(), SIGKILL);
    EXPECT_EQ(holder.Wait().signal, SIGKILL);
    ExpectGone("block", 4);
}

// Another holder shrinks the block's file and grows it back, over and over. A view that faults just
// after the file is whole again must go on mapping the file: put aside, it would share nothing more.
TEST_F(FileMapping, ViewOfABlockShrunkAndGrownBackStillMapsTheFile) {
    constexpr std::size_t kSize = 512;
    HANDLE h = Create("block", kSize);
    char* view = Map(h, kSize);
    ASSERT_NE(view, nullptr);
    const std::string file = dir + "/block";
    int stop[2];
    // Nobody writes to this pipe. While the parent keeps stop[1] open, the child's non-blocking
    // read fails with -1 and its loop goes on; once it is closed, the read gives 0 and the loop
    // ends.
    ASSERT_EQ(pipe2(stop, O_NONBLOCK), 0);
    child::Process shrinker([&](int) {
        // The child's own copy of the write end would keep the pipe open, and it would never see
        // the end.
        close(stop[1]);
        int fd = open(file.c_str(), O_RDWR);
        if (fd < 0) return 2;
        char byte;
        while (read(stop[0], &byte, 1) < 0)
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, kSize) != 0) return 3;
        return 0;
    });
    ASSERT_GT(shrinker.Pid(), 0);
    close(stop[0]);
    // Written and read meanwhile, as the running player and the starts do.
    volatile char* bytes = view;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (unsigned i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // volatile keeps both this store and the read whose value is dropped. Either may meet a
        // file cut to 0 bytes and raise SIGBUS. At i = 100 byte 100 is written and byte 700 % 512
        // = 188 read.
        bytes[i % kSize] = 'x';
        (void)bytes[i * 7 % kSize];
    }
    close(stop[1]);
    const child::Outcome shrunk = shrinker.Wait();
    ASSERT_TRUE(shrunk.Succeeded()) << shrunk.Describe();

    // A process of its own maps the block anew: what either writes, the other reads.
    view[0] = 'A';
    // The shrinker has ended, so the file stays at 512 bytes from here. 'A' goes out through the
    // old view and 'B' comes back through it; a view swapped for private memory would fail both
    // ways.
    const child::Outcome other = child::Run([](int) {
        HANDLE again = Create("block", kSize);
        char* second = again ? Map(again, kSize) : nullptr;
        if (!second) return 2;
        if (second[0] != 'A') return 3;
        second[1] = 'B';
        return 0;
    });
    EXPECT_TRUE(other.Succeeded()) << other.Describe() << " (3: the other process did not see what this view wrote)";
    EXPECT_EQ(view[1], 'B') << "this view did not see what the other process wrote";
    UnmapViewOfFile(view);
    CloseHandle(h);
}

// Makes every touch of a page of the range that is not in memory yet raise SIGBUS, as a page that
// cannot be read in does, while the descriptor it gives is open; -1 where the system offers no way.
int FaultForEver(char* range, std::size_t length) {
    int faults = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY));
    if (faults < 0) return -1;
    uffdio_api api{};
    api.api = UFFD_API;
    // With this feature the kernel raises SIGBUS at the touch; without it the thread would wait
    // for a handler that does not exist here.
    api.features = UFFD_FEATURE_SIGBUS;
    uffdio_register region{};
    region.range = {reinterpret_cast<unsigned long long>(range), length};
    region.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (ioctl(faults, UFFDIO_API, &api) == 0 && ioctl(faults, UFFDIO_REGISTER, &region) == 0) return faults;
    close(faults);
    return -1;
}

// A page that faults on a file long enough for the view: trying again never mends it, so after a few
// tries the view is put aside and the process lives on.
TEST(FileMappingFaults, ViewThatFaultsOnAWholeFileIsNotTriedForEver) {
    // userfaultfd takes ranges of files in memory only.
    char folder[] = "/dev/shm/mg-blocks-XXXXXX";
    if (!mkdtemp(folder)) GTEST_SKIP() << "no /dev/shm";
    // No fixture here, so the variable and the folder are undone by hand, on the skip below as
    // well as at the end. mkdtemp makes the folder with mode 0700, so it is not refused as one
    // that others may enter.
    setenv("XDG_RUNTIME_DIR", folder, 1);
    {
        void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        int faults = probe != MAP_FAILED ? FaultForEver(static_cast<char*>(probe), 4096) : -1;
        bool offered = faults >= 0;
        if (offered) close(faults);
        if (probe != MAP_FAILED) munmap(probe, 4096);
        if (!offered) {
            unsetenv("XDG_RUNTIME_DIR");
            std::filesystem::remove_all(folder);
            GTEST_SKIP() << "no userfaultfd to make a page fault for ever";
        }
    }
    const child::Outcome touched = child::Run(
        [](int) {
            HANDLE h = Create("block", 4096);
            char* view = h ? Map(h, 4096) : nullptr;
            // Registered before the first touch, since a page already in memory would not fault.
            // The descriptor stays open until the child exits, so the fault never goes away.
            if (!view || FaultForEver(view, 4096) < 0) return 2;
            view[0] = 'a';  // with no bound on the tries, this never ends
            return view[0] == 'a' ? 0 : 3;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(touched.Succeeded()) << touched.Describe();
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder);
}

TEST_F(FileMapping, RefusesBlocksThatOthersCouldReach) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> arrange;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"a link in place of the block",
         [](const std::string& d) { ASSERT_EQ(symlink((d + "/target").c_str(), (d + "/block").c_str()), 0); }, "block"},
        {"a second name of another file",
         [](const std::string& d) {
             std::ofstream(d + "/target") << "x";
             // The mode is the one a block has, so it is the link count of 2 that has to give this
             // file away.
             chmod((d + "/target").c_str(), 0600);
             ASSERT_EQ(link((d + "/target").c_str(), (d + "/block").c_str()), 0);
         },
         "block"},
        {"a block file others may read",
         [](const std::string& d) {
             std::ofstream(d + "/block") << "x";
             chmod((d + "/block").c_str(), 0644);
         },
         "block"},
        {"a folder others may enter", [](const std::string& d) { chmod(d.c_str(), 0755); }, "block"},
        {"a folder that is a link",
         [](const std::string& d) {
             ASSERT_EQ(mkdir((d + "/real").c_str(), 0700), 0);
             ASSERT_EQ(symlink((d + "/real").c_str(), (d + "/link").c_str()), 0);
             setenv("XDG_RUNTIME_DIR", (d + "/link").c_str(), 1);
         },
         "block"},
        {"a name that leaves the folder", [](const std::string&) {}, "../block"},
        {"a name that is a folder", [](const std::string&) {}, ".."},
        {"an empty name", [](const std::string&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once, so it is torn down first; each case then
        // starts afresh, and the framework's own TearDown matches the last SetUp.
        TearDown();
        SetUp();
        // No folder under /tmp to fall back to either: a refused folder leaves no block anywhere.
        FileMappingTestingSetTmp("/nonexistent");
        c.arrange(dir);
        EXPECT_EQ(Create(c.name, 8), nullptr);
        EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, c.name), nullptr);
    }
    struct stat st;
    EXPECT_NE(lstat((dir + "/../block").c_str(), &st), 0) << "a block was made outside the folder";
}

TEST_F(FileMapping, RefusesAFolderOfAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(chown(dir.c_str(), 1, 1), 0);
    FileMappingTestingSetTmp("/nonexistent");
    EXPECT_EQ(Create("block", 8), nullptr);
}

TEST_F(FileMapping, FallsBackToAFolderOfTheUserUnderTmp) {
    unsetenv("XDG_RUNTIME_DIR");
    // The folder under /tmp is shared with whatever else this user runs, so the process id keeps
    // the name apart, and the file has to be unlinked by hand at the end.
    std::string name = "mg-fallback-" + std::to_string(getpid());
    HANDLE h = Create(name.c_str(), 8);
    ASSERT_NE(h, nullptr);
    std::string folder = "/tmp/murmurgraph-" + std::to_string(getuid());
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(lstat((folder + "/" + name).c_str(), &st), 0);
    CloseHandle(h);
    unlink((folder + "/" + name).c_str());
}

TEST_F(FileMapping, RejectsCallsItCannotServe) {
    EXPECT_EQ(CreateFileMappingA(nullptr, nullptr, PAGE_READWRITE, 0, 8, "block"), nullptr) << "a file-backed mapping";
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, 0x40, 0, 8, "block"), nullptr)
        << "an unknown protection";
    EXPECT_EQ(Create("block", 0), nullptr) << "a new block of no size";
    EXPECT_EQ(Create(nullptr, 8), nullptr) << "a nameless block";

    HANDLE h = Create("block", 8);
    ASSERT_NE(h, nullptr);
    // Bytes 1 to 4 lie within the 8 of the block, so only the offset's alignment can be at fault.
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 1, 4), nullptr) << "an offset off a page";
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 9), nullptr) << "more than the block";
    EXPECT_EQ(MapViewOfFile(h, 0, 0, 0, 8), nullptr) << "no access";
    int local = 0;
    EXPECT_EQ(MapViewOfFile(&local, FILE_MAP_READ, 0, 0, 8), nullptr) << "not a mapping";
    EXPECT_FALSE(UnmapViewOfFile(&local));

    char* v = Map(h, 8);
    ASSERT_NE(v, nullptr);
    // An address inside the view is not its start and must leave the view mapped, or the next call
    // would fail. Releasing a view or a handle a second time reports FALSE.
    EXPECT_FALSE(UnmapViewOfFile(v + 1));
    EXPECT_TRUE(UnmapViewOfFile(v));
    EXPECT_FALSE(UnmapViewOfFile(v));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
}

}  // namespace
