// Reading any file through the line file, and saving what was read, must keep what it holds: the
// lines in text mode, every byte in binary mode.
#include "FileIO.hpp"
#include "FuzzCheck.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Made on the first call and reused for every input of the process. mkstemp creates the file,
// which reserves the name; the descriptor is not needed after that.
const std::string& scratchPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/murmurgraph-fuzz-lines-XXXXXX";
        const int fd = mkstemp(pattern);
        FUZZ_CHECK(fd >= 0, "no scratch file");
        close(fd);
        std::atexit([] { unlink(scratchPath().c_str()); });
        return std::string(pattern);
    }();
    return path;
}

// Truncating drops the previous input. The stream closes on return, so a reader opened afterwards
// sees all the bytes.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> allLines(const FileIO& file) {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < file.GetLineCount(); ++i) lines.push_back(file[i]);
    return lines;
}

}  // namespace

// The reverse of cutting: a delimiter goes between lines and not after the last one. With "ab",
// the lines x, y and an empty one give "xabyab".
std::string joined(const std::vector<std::string>& lines, const std::string& delimiter) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? delimiter : "") + lines[i];
    return text;
}

// The first byte chooses the flags (low four bits) and a delimiter, the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // A first byte of 0x36 gives flags 6, append and text, and delimiter number 3, "aa". The top
    // two bits have no effect.
    const int flags = data[0] & (FileIO::Overwrite | FileIO::Append | FileIO::Text | FileIO::Binary);
    const bool binary = flags & FileIO::Binary;
    const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const delimiters[] = {"\n", "\r\n", "ab", "aa"};
    const std::string delimiter = delimiters[(data[0] >> 4) & 3];
    const std::string& path = scratchPath();
    writeBytes(path, content);

    FileIO file(path, flags);
    const std::vector<std::string> lines = allLines(file);
    for (const std::string& line : lines)
        FUZZ_CHECK(binary || line.find('\n') == std::string::npos, "a text line holds a line feed");
    FUZZ_CHECK(file.GetPath() + file.GetName() == path, "folder and name do not give the path again");
    FUZZ_CHECK(file.Save(), "saving to a writable file failed");

    if (binary) {
        // This holds with the append flag too: saving must not add the content a second time.
        FUZZ_CHECK(readBytes(path) == content, "a binary read and save changed the bytes");
    } else {
        FileIO again(path, flags);
        // Text mode compares lines and not bytes, so a save may write other line ends than it
        // read.
        FUZZ_CHECK(allLines(again) == lines, "a text read and save changed the lines");
    }
    // Cutting a text into lines and joining them again must give the text back.
    if (!binary && !(flags & FileIO::Append)) {
        // Without clearing, the lines read from the file would stand before the content and spoil
        // the comparison.
        file.Clear();
        file.Write(content, -1, delimiter);
        FUZZ_CHECK(joined(allLines(file), delimiter) == content, "a write lost or added text");
        // After "xaby" cut at "ab", the last line has to be exactly "end", not "yend".
        file.Write("end", -1, delimiter);
        FUZZ_CHECK(file.GetLine(file.GetLineCount() - 1) == "end", "a write did not continue at the last line");
    }
    try {
        // The count is the first index out of range, even for a file of no lines. A failed check
        // aborts instead of throwing, so the catch cannot hide it.
        file.GetLine(file.GetLineCount());
        FUZZ_CHECK(false, "a line beyond the end was given");
    } catch (const std::out_of_range&) {
    }
    return 0;
}
