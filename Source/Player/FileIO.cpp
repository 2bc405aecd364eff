#include "FileIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <utility>

namespace {

std::vector<std::string> splitLines(std::string text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        pieces.push_back(std::move(text));
        return pieces;
    }
    std::string::size_type start = 0;
    for (auto at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Only a regular file within the bound: the size is known before anything is read, so no file
// (nor one that grows while it is read) makes the object hold more than the bound.
bool readRegularFile(int fd, std::string& content, struct stat& info) {
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > FileIO::MaxReadBytes) return false;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;  // shrunk since fstat
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return true;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

FileIO::LineRef::LineRef(unsigned line, const FileIO* file) : file(file), line(line) {}

FileIO::LineRef::operator std::string() const { return file->GetLine(line); }

FileIO::FileIO(std::string path, int flags)
    : path(std::move(path)), mode((flags & Binary) ? Binary : Text), writeMode((flags & Append) ? Append : Overwrite),
      lineIndex(0), unreadable(false), found(Found::Other), foundDevice(0), foundInode(0) {
    Read();
    directory = GetPath();
    name = GetName();
    extension = GetExtension();
}

bool FileIO::Read() {
    unreadable = false;
    found = Found::Other;
    // Without blocking, so that a FIFO or a device in the file's place cannot hold the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        unreadable = errno != ENOENT && errno != ENOTDIR;
        if (errno == ENOENT) found = Found::Missing;
        return false;
    }
    std::string content;
    struct stat info {};
    const bool read = readRegularFile(fd, content, info);
    close(fd);
    if (!read) {
        unreadable = true;
        return false;
    }
    if (content.empty()) {
        found = Found::EmptyFile;
        foundDevice = info.st_dev;
        foundInode = info.st_ino;
    }
    if (mode == Binary) {
        // The whole content is one line, so that a read followed by a save gives the same bytes.
        if (!content.empty()) lines.push_back(std::move(content));
        return true;
    }
    // A line feed ends a line, and a carriage return just before it goes with it.
    std::string::size_type start = 0;
    while (start < content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        const auto next = end + 1;
        if (end > start && content[end - 1] == '\r') --end;
        lines.push_back(content.substr(start, end - start));
        start = next;
    }
    return true;
}

bool FileIO::Unreadable() const { return unreadable; }

void FileIO::Write(std::string text, int line, std::string delimiter) {
    if (mode == Binary) {
        if (lines.empty()) lines.emplace_back();
        if (writeMode == Append)
            lines[0] += text;
        else
            lines[0] = std::move(text);
        return;
    }
    std::vector<std::string> pieces = splitLines(std::move(text), delimiter);
    const std::size_t first = line < 0 ? static_cast<std::size_t>(lineIndex) : static_cast<std::size_t>(line);
    if (lines.size() < first + pieces.size()) lines.resize(first + pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (writeMode == Append)
            lines[first + i] += pieces[i];
        else
            lines[first + i] = std::move(pieces[i]);
    }
    // The line of the last piece, so that a following write with line -1 continues there.
    lineIndex = static_cast<int>(first + pieces.size() - 1);
}

void FileIO::Clear() {
    lines.clear();
    lineIndex = 0;
}

std::string FileIO::GetLine(unsigned line) const { return lines.at(line); }

unsigned FileIO::GetLineCount() const { return static_cast<unsigned>(lines.size()); }

FileIO::LineRef FileIO::operator[](unsigned line) const { return LineRef(line, this); }

bool FileIO::WriteOut(bool force) {
    if (!force && access(path.c_str(), F_OK) == 0) return false;
    std::ofstream out(directory + name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return false;
    out << Content();
    out.close();
    return !out.fail();
}

bool FileIO::Save() { return WriteOut(true); }

bool FileIO::Fill() {
    // Neither open blocks on a FIFO (a write-only one without a reader is refused) nor truncates;
    // the exclusive create refuses any name that has appeared, a link included.
    constexpr int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (found == Found::Missing) {
        fd = open(path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
    } else if (found == Found::EmptyFile) {
        fd = open(path.c_str(), Flags);
        struct stat info {};
        // The name may lead elsewhere by now: only the file the read found, still empty, is filled.
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 ||
                        info.st_dev != foundDevice || info.st_ino != foundInode)) {
            close(fd);
            return false;
        }
    }
    if (fd < 0) return false;
    const bool written = writeAll(fd, Content());
    return close(fd) == 0 && written;
}

std::string FileIO::Content() const {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        if (mode == Text) text += "\r\n";
    }
    return text;
}

std::string FileIO::GetPath() const {
    const auto at = lastSeparator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string FileIO::GetName() const {
    const auto at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string FileIO::GetExtension() const {
    const auto at = path.rfind('.');
    return at == std::string::npos ? std::string() : path.substr(at + 1);
}
