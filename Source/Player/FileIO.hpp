#pragma once
// A whole file held in memory as lines; the file is open only inside Read and WriteOut.
#include <string>
#include <vector>

class FileIO {
public:
    // Flags: one of each pair; only Append and Binary are tested, the other is the default.
    static constexpr int Overwrite = 1;
    static constexpr int Append = 2;
    static constexpr int Text = 4;
    static constexpr int Binary = 8;

    // A read-only view of one line, as operator[] gives it.
    class LineRef {
    public:
        LineRef(unsigned line, const FileIO* file);
        operator std::string() const;

    private:
        const FileIO* file;
        unsigned line;
    };

    // Reads the file at once; a file that cannot be read gives no lines.
    FileIO(std::string path, int flags);

    // Larger regular files are not read (a settings file is a few hundred bytes).
    static constexpr unsigned long long MaxReadBytes = 4ull << 20;

    // True when the file was read; its lines are appended. Only a regular file within
    // MaxReadBytes is read, opened without blocking.
    bool Read();
    // True when the last Read found something at the path that it did not read: no permission,
    // not a regular file, larger than MaxReadBytes, a read error. A missing file is not unreadable.
    bool Unreadable() const;
    // Cuts the text at the delimiter into lines from line on (negative: the current line).
    // Binary mode puts the text into line 0 whole.
    void Write(std::string text, int line, std::string delimiter);
    void Clear();

    // Throws std::out_of_range for a line at or beyond GetLineCount.
    std::string GetLine(unsigned line) const;
    unsigned GetLineCount() const;
    LineRef operator[](unsigned line) const;

    // Writes all lines; without force only when the file does not exist yet.
    // False when nothing was written or the write failed.
    bool WriteOut(bool force);
    bool Save();
    // Writes all lines only into what the last Read found empty: a missing file, created then
    // (whatever has come to the name since, a link too, is refused), or the empty regular file it
    // read, while the name still leads to that file and it is still empty. Never truncates, never
    // blocks. False when nothing was written or the write failed.
    bool Fill();

    // Folder with its trailing separator, file name, and text after the last dot of the path.
    std::string GetPath() const;
    std::string GetName() const;
    std::string GetExtension() const;

private:
    std::string path;
    int mode;
    int writeMode;
    std::string name;
    std::string extension;
    std::string directory;
    int lineIndex;
    std::vector<std::string> lines;
    bool unreadable;
    // What the last Read found, for Fill.
    enum class Found { Other, Missing, EmptyFile };
    Found found;
    unsigned long long foundDevice;
    unsigned long long foundInode;

    // The bytes that the lines are written as.
    std::string Content() const;
};
