#include "FileMapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// The per-user folder of the blocks, or "" when there is none that only we can reach.
std::string Folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return PrivateFolder(runtime) ? runtime : "";
    std::string own = "/tmp/murmurgraph-" + std::to_string(getuid());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return PrivateFolder(own) ? own : "";
}

// The block's file, or "" for a name that would leave the folder.
std::string PathOf(LPCSTR name) {
    if (!name) return "";
    std::string n = name;
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.size() > NAME_MAX)
        return "";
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
bool SoleHolder(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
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

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap) {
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

    void* base = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, mapping->fd,
                      static_cast<off_t>(offset));
    if (base == MAP_FAILED) return nullptr;
    views[base] = View{std::move(mapping), base, length};
    return base;
}

BOOL UnmapViewOfFile(const void* lpBaseAddress) {
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = views.find(lpBaseAddress);
    if (found == views.end()) return FALSE;
    munmap(found->second.base, found->second.length);
    views.erase(found);
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    std::lock_guard<std::mutex> guard(registryLock);
    return handles.erase(hObject) ? TRUE : FALSE;
}
