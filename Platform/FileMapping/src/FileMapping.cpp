#include "FileMapping.h"
#include "file_mapping_testing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

// One open block. Its descriptor carries this process's shared lock, which is what keeps the
// block in existence, so it stays open until the last handle and view are gone.
struct Mapping {
    int fd = -1;
    std::size_t size = 0;
    bool writable = false;
    ~Mapping() {
        if (fd >= 0) close(fd);
    }
};

struct View {
    std::shared_ptr<Mapping> mapping;
    void* base;
    std::size_t length;
};

std::mutex registryLock;
std::map<HANDLE, std::shared_ptr<Mapping>> handles;
std::map<const void*, View> views;

bool PrivateFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string fallbackBase = "/tmp";

// The per-user folder of the blocks, or "" when there is none that only we can reach. Another user
// can make our folder's name under /tmp first; the candidates after it keep the hand-off working.
std::string Folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime)) return runtime;
    const std::string own = fallbackBase + "/murmurgraph-" + std::to_string(getuid());
    constexpr int kCandidates = 8;
    for (int i = 0; i < kCandidates; ++i) {
        std::string candidate = i == 0 ? own : own + "." + std::to_string(i);
        if (mkdir(candidate.c_str(), 0700) != 0 && errno != EEXIST) return "";
        if (PrivateFolder(candidate)) return candidate;
    }
    return "";
}

// The block's file, or "" for a name that would leave the folder.
std::string PathOf(LPCSTR name) {
    if (!name) return "";
    std::string n = name;
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.size() > NAME_MAX) return "";
    std::string folder = Folder();
    return folder.empty() ? "" : folder + "/" + n;
}

// Opens the block's file without following a link, and only when it is a plain file of ours.
int OpenBlockFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || st.st_nlink != 1 ||
        (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::size_t FileSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Takes the exclusive lock only when no other holder has a shared one: then whatever the file
// holds was left by processes that have ended.
bool SoleHolder(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// A holder of the same user can shrink a block's file under our views; touching a page past its end
// raises SIGBUS. The handler grows the file back, so the block goes on working, and the view keeps
// mapping the file; only where that cannot be (a descriptor opened for reading, a full file system)
// do private zero pages take the view's place, so this process at least lives on. The handler reads only this table;
// the registry lock orders its writers, and a view is in it before it is used and out of it before it goes.
struct Guarded {
    std::atomic<char*> base{nullptr};
    std::atomic<std::size_t> length{0};
    std::atomic<off_t> end{0};  // where the file must reach for the whole view
    std::atomic<int> fd{-1};
    std::atomic<int> protection{PROT_READ};
    // Faults in a row at one place on a file long enough for the view.
    std::atomic<char*> lastFault{nullptr};
    std::atomic<int> faultsOnWholeFile{0};
};
Guarded guarded[64];
struct sigaction previousBusAction;

// A fault on a file that is long enough means another holder grew it back first, and the access
// finds the file on its next try; the same place faulting that often in a row fails for another
// reason, which trying again never mends.
constexpr int kFaultsOnWholeFile = 64;

bool Mend(char* at) {
    for (Guarded& g : guarded) {
        char* base = g.base.load(std::memory_order_acquire);
        std::size_t length = g.length.load(std::memory_order_relaxed);
        if (!base || at < base || at >= base + length) continue;
        off_t end = g.end.load(std::memory_order_relaxed);
        int fd = g.fd.load(std::memory_order_relaxed);
        struct stat st;
        if (fstat(fd, &st) == 0) {
            if (st.st_size < end) {
                g.faultsOnWholeFile.store(0, std::memory_order_relaxed);
                if (ftruncate(fd, end) == 0) return true;
            } else {
                if (g.lastFault.exchange(at, std::memory_order_relaxed) != at)
                    g.faultsOnWholeFile.store(0, std::memory_order_relaxed);
                if (g.faultsOnWholeFile.fetch_add(1, std::memory_order_relaxed) < kFaultsOnWholeFile) return true;
            }
        }
        return mmap(base, length, g.protection.load(std::memory_order_relaxed), MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0) != MAP_FAILED;
    }
    return false;
}

void OnBusError(int signal, siginfo_t* info, void*) {
    // A fault retries the access on return; a SIGBUS sent by someone is no fault of a view.
    if (info->si_code > 0 && Mend(static_cast<char*>(info->si_addr))) return;
    // Not ours: as if it had never been caught. A fault comes again on return; a sent signal waits
    // until then.
    sigaction(signal, &previousBusAction, nullptr);
    if (info->si_code <= 0) raise(signal);
}

// Needs the registry lock.
void Guard(void* base, std::size_t length, off_t end, int fd, int protection) {
    static bool handling = false;
    if (!handling) {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        handling = sigaction(SIGBUS, &action, &previousBusAction) == 0;
    }
    for (Guarded& g : guarded) {
        if (g.base.load(std::memory_order_relaxed)) continue;
        g.length.store(length, std::memory_order_relaxed);
        g.end.store(end, std::memory_order_relaxed);
        g.fd.store(fd, std::memory_order_relaxed);
        g.protection.store(protection, std::memory_order_relaxed);
        g.lastFault.store(nullptr, std::memory_order_relaxed);
        g.faultsOnWholeFile.store(0, std::memory_order_relaxed);
        g.base.store(static_cast<char*>(base), std::memory_order_release);
        return;
    }
}

// Needs the registry lock.
void Unguard(const void* base) {
    for (Guarded& g : guarded)
        if (g.base.load(std::memory_order_relaxed) == base) g.base.store(nullptr, std::memory_order_release);
}

HANDLE Register(std::shared_ptr<Mapping> mapping) {
    HANDLE handle = mapping.get();
    std::lock_guard<std::mutex> guard(registryLock);
    handles[handle] = std::move(mapping);
    return handle;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCSTR lpName) {
    if (hFile != INVALID_HANDLE_VALUE) return nullptr;
    if (flProtect != PAGE_READWRITE && flProtect != PAGE_READONLY) return nullptr;
    std::string path = PathOf(lpName);
    if (path.empty()) return nullptr;
    std::uint64_t wanted = (std::uint64_t(dwMaximumSizeHigh) << 32) | (dwMaximumSizeLow & 0xFFFFFFFFu);

    auto mapping = std::make_shared<Mapping>();
    mapping->fd = OpenBlockFile(path, O_RDWR | O_CREAT);
    if (mapping->fd < 0) return nullptr;
    mapping->writable = flProtect == PAGE_READWRITE;
    if (SoleHolder(mapping->fd)) {
        // A new block: zero-filled at the asked size.
        if (wanted == 0 || wanted > std::uint64_t(SIZE_MAX) / 2 || ftruncate(mapping->fd, 0) != 0 ||
            ftruncate(mapping->fd, static_cast<off_t>(wanted)) != 0)
            return nullptr;
        mapping->size = static_cast<std::size_t>(wanted);
        // Not atomic, but a creator slipping in here only zeroes what nobody has written yet.
        if (flock(mapping->fd, LOCK_SH) != 0) return nullptr;
    } else {
        if (flock(mapping->fd, LOCK_SH) != 0) return nullptr;
        mapping->size = FileSize(mapping->fd);
        if (mapping->size == 0) return nullptr;
    }
    return Register(std::move(mapping));
}

HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
    std::string path = PathOf(lpName);
    if (path.empty()) return nullptr;
    bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    auto mapping = std::make_shared<Mapping>();
    mapping->fd = OpenBlockFile(path, write ? O_RDWR : O_RDONLY);
    if (mapping->fd < 0) return nullptr;
    mapping->writable = write;
    // A file that nobody holds is a leftover, not a block.
    if (SoleHolder(mapping->fd)) return nullptr;
    if (flock(mapping->fd, LOCK_SH) != 0) return nullptr;
    mapping->size = FileSize(mapping->fd);
    if (mapping->size == 0) return nullptr;
    return Register(std::move(mapping));
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     std::size_t dwNumberOfBytesToMap) {
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = handles.find(hFileMappingObject);
    if (found == handles.end()) return nullptr;
    std::shared_ptr<Mapping> mapping = found->second;

    bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if (!write && (dwDesiredAccess & FILE_MAP_READ) == 0) return nullptr;
    if (write && !mapping->writable) return nullptr;
    std::uint64_t offset = (std::uint64_t(dwFileOffsetHigh) << 32) | (dwFileOffsetLow & 0xFFFFFFFFu);
    long page = sysconf(_SC_PAGESIZE);
    if (offset % std::uint64_t(page) != 0 || offset >= mapping->size) return nullptr;
    std::size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : mapping->size - offset;
    // Touching a page past the end of the file would raise SIGBUS.
    if (length > mapping->size - offset) return nullptr;

    const int protection = write ? PROT_READ | PROT_WRITE : PROT_READ;
    void* base = mmap(nullptr, length, protection, MAP_SHARED, mapping->fd, static_cast<off_t>(offset));
    if (base == MAP_FAILED) return nullptr;
    Guard(base, length, static_cast<off_t>(offset + length), mapping->fd, protection);
    views[base] = View{std::move(mapping), base, length};
    return base;
}

BOOL UnmapViewOfFile(const void* lpBaseAddress) {
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = views.find(lpBaseAddress);
    if (found == views.end()) return FALSE;
    Unguard(found->second.base);
    munmap(found->second.base, found->second.length);
    views.erase(found);
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    std::lock_guard<std::mutex> guard(registryLock);
    return handles.erase(hObject) ? TRUE : FALSE;
}

void FileMappingTestingSetTmp(const std::string& folder) { fallbackBase = folder.empty() ? "/tmp" : folder; }
