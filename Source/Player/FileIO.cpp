#include "FileIO.hpp"

#include <fstream>
#include <iterator>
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

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

FileIO::LineRef::LineRef(unsigned line, const FileIO* file) : file(file), line(line) {}

FileIO::LineRef::operator std::string() const { return file->GetLine(line); }

FileIO::FileIO(std::string path, int flags)
    : path(std::move(path)),
      mode((flags & Binary) ? Binary : Text),
      writeMode((flags & Append) ? Append : Overwrite),
      lineIndex(0) {
    Read();
    directory = GetPath();
    name = GetName();
    extension = GetExtension();
}

bool FileIO::Read() {
    // Always binary underneath, so that CR LF and a lone LF read the same on every platform.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return false;
    if (mode == Binary) {
        // The whole content is one line, so that a read followed by a save gives the same bytes.
        std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!content.empty()) lines.push_back(std::move(content));
        return true;
    }
    std::string buffer;
    while (std::getline(in, buffer)) {
        const bool endedByLineFeed = !in.eof();
        if (endedByLineFeed && !buffer.empty() && buffer.back() == '\r') buffer.pop_back();
        lines.push_back(buffer);
    }
    return true;
}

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
    {
        std::ifstream existing(path, std::ios::in | std::ios::binary);
        if (existing.is_open() && !force) return false;
    }
    std::ofstream out(directory + name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return false;
    for (const std::string& line : lines) {
        out << line;
        if (mode == Text) out << "\r\n";
    }
    out.close();
    return !out.fail();
}

bool FileIO::Save() { return WriteOut(true); }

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
