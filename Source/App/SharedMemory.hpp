#pragma once
// One named shared-memory block mapped into this process, shared with the other starts of the player.
#include <chrono>
#include <string>

class SharedMemory {
public:
    // Results of Init.
    enum : int { InitOk = 0, InitCreateFailed = 100, InitMapFailed = 110, InitOpenFailed = 120 };

    SharedMemory(std::string name, unsigned size);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block, or opens it read-write when it exists.
    int Create();
    // Create mode maps read-write; open mode maps an existing block read-only.
    int Init(bool create);

    // Null while not mapped.
    char* Get();
    unsigned GetSize();

private:
    void Release();

    std::string name;
    char* view = nullptr;
    unsigned size;
    // The mapping's HANDLE, spelt void* so that users of this header need no platform types.
    void* mapping = nullptr;
};

// The path a second start hands over: a relative one made absolute against this process's working
// directory, since the running instance would open it against its own. "" stays "".
std::string HandOffPath(const std::string& argument);

enum class HandOff {
    Sent,      // written, or nothing to write
    TooLong,   // more than GetSize() - 1 bytes: a cut path would name another file
    NotTaken,  // the running instance took nothing for `bound` while this text waited
};

// Writes the text to the block from byte 0 on, without a terminating zero. Writers take turns and wait
// until the running instance has taken the previous text, so many starts at once all arrive, one per
// frame; a writer gives up once the instance has taken nothing for `bound`. A text left unread is never
// overwritten. Needs a mapped block.
HandOff WriteHandOff(SharedMemory& block, const std::string& text,
                     std::chrono::milliseconds bound = std::chrono::seconds(2));

// Takes the text out of the block and empties it; "" while it is empty. The last byte is always cut,
// so at most GetSize() - 1 bytes arrive. Needs a mapped block.
std::string TakeHandOff(SharedMemory& block);
