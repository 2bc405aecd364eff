#include "SharedMemory.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include "FileMapping.h"

SharedMemory::SharedMemory(std::string name, unsigned size) : name(std::move(name)), size(size) {}

SharedMemory::~SharedMemory() {
    Release();
}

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

int SharedMemory::Create() {
    return Init(true);
}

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

char* SharedMemory::Get() {
    return view;
}

unsigned SharedMemory::GetSize() {
    return size;
}

std::string HandOffPath(const std::string& argument) {
    if (argument.empty() || argument[0] == '/') return argument;
    std::string cwd(PATH_MAX, '\0');
    if (!getcwd(&cwd[0], cwd.size())) return argument;
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd == "/" ? "/" + argument : cwd + "/" + argument;
}

void WriteHandOff(SharedMemory& block, const std::string& text) {
    volatile char* bytes = block.Get();
    std::size_t n = std::min<std::size_t>(text.size(), block.GetSize());
    if (!bytes || n == 0) return;
    // A running instance takes one text per frame; one that takes longer than this is not reading.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (bytes[0] != 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (std::size_t i = 1; i < n; ++i) bytes[i] = text[i];
    // A text left unread must not show through behind a shorter one.
    if (n < block.GetSize()) bytes[n] = 0;
    std::atomic_thread_fence(std::memory_order_release);
    bytes[0] = text[0];
}

std::string TakeHandOff(SharedMemory& block) {
    volatile char* bytes = block.Get();
    if (!bytes || bytes[0] == 0) return "";
    std::atomic_thread_fence(std::memory_order_acquire);
    unsigned size = block.GetSize();
    bytes[size - 1] = 0;
    std::string text;
    for (unsigned i = 0; bytes[i] != 0; ++i) text += bytes[i];
    // Byte 0 last: a waiting writer starts only once the whole block is empty.
    for (unsigned i = size; i-- > 0;) bytes[i] = 0;
    return text;
}
