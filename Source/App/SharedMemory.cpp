#include "SharedMemory.hpp"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include "FileMapping.h"

SharedMemory::SharedMemory(std::string name, unsigned size) : name(std::move(name)), size(size) {}

SharedMemory::~SharedMemory() { Release(); }

void SharedMemory::Release() {
    if (view) {
        UnmapViewOfFile(view);
        view = nullptr;
    }
    if (mapping) {
        CloseHandle(mapping);
        mapping = nullptr;
    }
}

int SharedMemory::Create() { return Init(true); }

int SharedMemory::Init(bool create) {
    Release();
    if (create) {
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
        if (!mapping) return InitCreateFailed;
    } else {
        mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
        if (!mapping) return InitOpenFailed;
    }
    view = static_cast<char*>(MapViewOfFile(mapping, create ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, size));
    if (!view) return InitMapFailed;
    return InitOk;
}

char* SharedMemory::Get() { return view; }

unsigned SharedMemory::GetSize() { return size; }

std::string HandOffPath(const std::string& argument) {
    if (argument.empty() || argument[0] == '/') return argument;
    std::string cwd(PATH_MAX, '\0');
    if (!getcwd(&cwd[0], cwd.size())) return argument;
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd == "/" ? "/" + argument : cwd + "/" + argument;
}

namespace {

// A writer's mark on the turn: any value but 0 holds it, and the reader frees it by storing 0, as an
// older reader does too. Starts mostly have marks of their own, so a turn passed on between two looks
// still shows as passed; where two marks agree, the new text shows it.
char Ticket() { return static_cast<char>(1 + getpid() % 255); }

}  // namespace

// The last byte never arrives (the reader cuts it), so writers use it to take turns: a writer claims
// it, and the reader frees it once it has emptied the block.
HandOff WriteHandOff(SharedMemory& block, const std::string& text, std::chrono::milliseconds bound) {
    char* bytes = block.Get();
    unsigned size = block.GetSize();
    if (text.empty()) return HandOff::Sent;
    if (!bytes || size < 2) return HandOff::NotTaken;
    if (text.size() > size - 1) return HandOff::TooLong;
    char* turn = bytes + size - 1;
    const char ticket = Ticket();
    // A running instance takes one text a frame, so a burst of starts waits far longer than the bound:
    // a writer gives up only once the block has stood still (neither the text nor the turn changed)
    // for that long. Every change follows a take: only the reader frees the turn, and a text is written
    // only after that, into the emptied block.
    std::string seen(size, '\0');
    auto changed = [&] {
        bool any = false;
        for (unsigned i = 0; i < size; ++i) {
            char byte = __atomic_load_n(bytes + i, __ATOMIC_RELAXED);
            any |= byte != seen[i];
            seen[i] = byte;
        }
        return any;
    };
    changed();
    auto giveUp = std::chrono::steady_clock::now() + bound;
    auto waitFor = [&](auto done) {
        for (;;) {
            if (done()) return true;
            auto now = std::chrono::steady_clock::now();
            if (changed())
                giveUp = now + bound;
            else if (now >= giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    if (!waitFor([&] {
            char free = 0;
            return __atomic_compare_exchange_n(turn, &free, ticket, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
        }))
        return HandOff::NotTaken;
    // Byte 0 is set here only by a text written without the turn. Giving up keeps the turn: the reader
    // frees it when it takes that text, and given back now it would look like progress to the others.
    if (!waitFor([&] { return __atomic_load_n(bytes, __ATOMIC_ACQUIRE) == 0; })) return HandOff::NotTaken;

    std::size_t n = text.size();
    // Waiting writers look at every byte meanwhile.
    for (std::size_t i = 1; i < n; ++i) __atomic_store_n(bytes + i, text[i], __ATOMIC_RELAXED);
    // A text left unread must not show through behind a shorter one.
    if (n < size - 1) __atomic_store_n(bytes + n, char(0), __ATOMIC_RELAXED);
    // Byte 0 last, so the reader never takes a text half written.
    __atomic_store_n(bytes, text[0], __ATOMIC_RELEASE);
    return HandOff::Sent;
}

std::string TakeHandOff(SharedMemory& block) {
    char* bytes = block.Get();
    unsigned size = block.GetSize();
    if (!bytes || size < 2 || __atomic_load_n(bytes, __ATOMIC_ACQUIRE) == 0) return "";
    std::string text;
    for (unsigned i = 0; i < size - 1 && bytes[i] != 0; ++i) text += bytes[i];
    // Byte 0 last and then the turn: the next writer starts only on an empty block.
    for (unsigned i = size - 1; i-- > 0;) __atomic_store_n(bytes + i, char(0), __ATOMIC_RELAXED);
    __atomic_store_n(bytes + size - 1, char(0), __ATOMIC_RELEASE);
    return text;
}
