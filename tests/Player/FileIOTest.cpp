/*
 * Exercises FileIO as an in-memory list of lines that the constructor loads from a path, Write and
 * Clear change, and Save, WriteOut or Fill put on disk. The tests look at results from two sides:
 * linesOf reads the lines held in memory, while readBytes and standing look at the file system
 * directly. Several tests are tables whose rows run through one loop, with SCOPED_TRACE naming the
 * failing row. Order matters most in the Fill test, where the disk changes between the
 * constructor's read and the call to Fill.
 */
#include "FileIO.hpp"

#include "AudioFixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines linesOf(const FileIO& file) {
    Lines out;
    for (unsigned i = 0; i < file.GetLineCount(); ++i) out.push_back(file[i]);
    return out;
}

// Binary mode keeps CR and LF as they are on disk. A path that can't be opened also gives an empty
// string, so this alone can't tell a missing file from an empty one.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string missingPath(const std::string& name) { return fixtures::FreshDir() + "/missing-" + name; }

struct WriteCase {
    const char* label;
    int flags;
    std::string initial;  // written at line 0 with "\n" first, when not empty
    std::string text;
    int line;
    std::string delimiter;
    Lines expected;
    unsigned expectedLineIndex;
};

TEST(FileIOWrite, CutsTextIntoLinesAndMovesTheCurrentLine) {
    const WriteCase cases[] = {
        {"new, two pieces", 5, "", "a\nb", -1, "\n", {"a", "b"}, 1},
        {"new, trailing delimiter", 5, "", "a\nb\n", -1, "\n", {"a", "b", ""}, 2},
        {"empty text at line 3", 5, "", "", 3, "\n", {"", "", "", ""}, 3},
        {"append onto lines", 6, "a\nb\nc", "x\ny", 0, "\n", {"ax", "by", "c"}, 1},
        {"overwrite one line", 5, "a\nb\nc", "x", 1, "\n", {"a", "x", "c"}, 1},
        {"later start points at last piece", 5, "a\nb\nc", "x\ny", 1, "\n", {"a", "x", "y"}, 2},
        {"no delimiter in text", 5, "", "a,b", 0, "\n", {"a,b"}, 0},
        {"two-character delimiter", 5, "", "a\rb\r\nc", 0, "\r\n", {"a\rb", "c"}, 1},
        {"empty delimiter is one piece", 5, "", "a\nb", 0, "", {"a\nb"}, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        FileIO file(missingPath("write"), c.flags);
        if (!c.initial.empty()) file.Write(c.initial, 0, "\n");
        file.Write(c.text, c.line, c.delimiter);
        EXPECT_EQ(c.expected, linesOf(file));

        // The current line shows where the next write with line -1 lands.
        FileIO next = file;
        // Writing to a copy leaves the original's lines available for comparison below.
        next.Write("z", -1, "\n");
        ASSERT_LT(c.expectedLineIndex, next.GetLineCount());
        const std::string before = c.expectedLineIndex < file.GetLineCount() ? file.GetLine(c.expectedLineIndex) : "";
        EXPECT_EQ((c.flags & FileIO::Append) ? before + "z" : "z", next.GetLine(c.expectedLineIndex));
    }
}

TEST(FileIOWrite, BinaryModeKeepsTextWholeInLineZero) {
    FileIO file(missingPath("binary"), FileIO::Binary | FileIO::Append);
    file.Write("abc", 7, "b");
    EXPECT_EQ(Lines{"abc"}, linesOf(file));
    file.Write("def", -1, "\n");
    EXPECT_EQ(Lines{"abcdef"}, linesOf(file));

    FileIO overwrite(missingPath("binary2"), FileIO::Binary);
    overwrite.Write("abc", 0, "\n");
    overwrite.Write("d\ne", 0, "\n");
    EXPECT_EQ(Lines{"d\ne"}, linesOf(overwrite));
}

// A line ends at LF, and a CR directly before it is dropped with it; a CR elsewhere is content.
// Unlike Write, reading adds no empty line after a final line end: "a\nb\n" gives two lines here,
// but three when written with "\n" as delimiter.
TEST(FileIORead, SplitsAtLineEnds) {
    const struct {
        const char* label;
        std::string bytes;
        Lines expected;
    } cases[] = {
        {"zero bytes", "", {}},
        {"single line end", "\r\n", {""}},
        {"last line without end", "a\r\nb", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"CR inside a line stays", "a\rb\n", {"a\rb"}},
        {"CR at the very end stays", "a\r", {"a\r"}},
        {"empty lines between", "a\r\n\r\nb\r\n", {"a", "", "b"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = fixtures::WriteFile("read" + std::to_string(n++), c.bytes);
        EXPECT_EQ(c.expected, linesOf(FileIO(path, FileIO::Text)));
    }
    EXPECT_EQ(0u, FileIO(missingPath("read"), FileIO::Text).GetLineCount());
}

TEST(FileIORead, BinaryReadAndSaveKeepTheBytes) {
    static const char raw[] = "a\nb\r\n\0\xff tail";
    // The explicit length carries the bytes past the embedded NUL, where a plain C string would
    // stop after five. Subtracting 1 drops the literal's own terminator, leaving 12 bytes.
    const std::string bytes(raw, sizeof raw - 1);
    const std::string path = fixtures::WriteFile("binary-roundtrip", bytes);
    FileIO file(path, FileIO::Binary);
    EXPECT_EQ(1u, file.GetLineCount());
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(bytes, readBytes(path));
}

TEST(FileIOSave, WritesEveryLineWithCrLf) {
    const std::string path = missingPath("save");
    FileIO file(path, FileIO::Text | FileIO::Overwrite);
    // Leaves three lines, "a", "b" and an empty one. Save ends each with CR LF, hence the extra
    // pair at the end of the expected bytes.
    file.Write("a\nb\n", -1, "\n");
    ASSERT_TRUE(file.Save());
    EXPECT_EQ("a\r\nb\r\n\r\n", readBytes(path));
}

TEST(FileIOSave, WriteOutWithoutForceOnlyCreates) {
    const std::string existing = fixtures::WriteFile("keep", "old\r\n");
    FileIO file(existing, FileIO::Text);
    file.Clear();
    file.Write("new", -1, "\n");
    EXPECT_FALSE(file.WriteOut(false));
    EXPECT_EQ("old\r\n", readBytes(existing));

    const std::string fresh = missingPath("create");
    FileIO created(fresh, FileIO::Text);
    created.Write("new", -1, "\n");
    // Succeeding here also shows that neither the constructor nor Write created the file.
    EXPECT_TRUE(created.WriteOut(false));
    EXPECT_EQ("new\r\n", readBytes(fresh));
}

TEST(FileIOSave, ReportsAFileThatCannotBeWritten) {
    FileIO file(fixtures::TempDir() + "/no-such-folder/file", FileIO::Text);
    file.Write("x", -1, "\n");
    EXPECT_FALSE(file.Save());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the next step
// sees the bytes. Opening truncates an existing file and follows links.
void putBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What stands at a path without following a link: the link's target, else the file's bytes, else
// "(missing)" or "(other)".
std::string standing(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "(missing)";
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminator, so the length must come from its result; a failure (-1)
        // becomes an empty target.
        return "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    // Only regular files are opened, since opening a FIFO for reading can block until a writer
    // appears.
    return S_ISREG(info.st_mode) ? readBytes(path) : "(other)";
}

// Fill writes only into what the read found missing or empty, however the name changed since.
TEST(FileIOFill, WritesOnlyIntoWhatTheReadFoundMissingOrEmpty) {
    // Both paths lie in one folder; a link names its target relatively, so it reads the same in
    // every run.
    using Make = std::function<void(const std::string& file, const std::string& elsewhere)>;
    const Make nothing = [](const std::string&, const std::string&) {};
    const Make empty = [](const std::string& file, const std::string&) { putBytes(file, ""); };
    const Make linkElsewhere = [](const std::string& file, const std::string&) {
        // symlink fails if the name is taken. The result of unlink is ignored because some rows
        // start with no file there.
        unlink(file.c_str());
        EXPECT_EQ(0, symlink("elsewhere", file.c_str()));
    };
    const Make emptyElsewhereAndLink = [&](const std::string& file, const std::string& elsewhere) {
        putBytes(elsewhere, "");
        linkElsewhere(file, elsewhere);
    };
    const Make written = [](const std::string& file, const std::string&) { putBytes(file, "new"); };
    // Set by the FIFO row and closed by the loop below; -1 means no reader is open.
    int fifoReader = -1;
    const struct {
        const char* label;
        Make before;  // what the read finds
        Make after;   // what is done between the read and Fill
        bool filled;
        std::string file, elsewhere;  // what stands at the two paths afterwards
    } cases[] = {
        {"missing", nothing, nothing, true, "x\r\n", "(missing)"},
        {"empty", empty, nothing, true, "x\r\n", "(missing)"},
        {"a link to an empty file", emptyElsewhereAndLink, nothing, true, "-> elsewhere", "x\r\n"},
        {"a link to a missing file", linkElsewhere, nothing, false, "-> elsewhere", "(missing)"},
        {"not empty", [](const std::string& file, const std::string&) { putBytes(file, "mine\n"); }, nothing, false,
         "mine\n", "(missing)"},
        {"a folder", [](const std::string& file, const std::string&) { mkdir(file.c_str(), 0700); }, nothing, false,
         "(other)", "(missing)"},
        {"missing, then a file", nothing, written, false, "new", "(missing)"},
        {"missing, then a link to a missing file", nothing, linkElsewhere, false, "-> elsewhere", "(missing)"},
        {"empty, then written to", empty, written, false, "new", "(missing)"},
        {"empty, then another empty file", empty,
         [](const std::string& file, const std::string& elsewhere) {
             // Both files exist at once before the rename, so they are distinct files although
             // both are empty. An unchanged size is therefore not enough for Fill to write.
             putBytes(elsewhere, "");
             EXPECT_EQ(0, rename(elsewhere.c_str(), file.c_str()));
         },
         false, "", "(missing)"},
        {"empty, then a link to another empty file", empty, emptyElsewhereAndLink, false, "-> elsewhere", ""},
        {"empty, then a FIFO that has a reader", empty,
         [&](const std::string& file, const std::string&) {
             unlink(file.c_str());
             EXPECT_EQ(0, mkfifo(file.c_str(), 0600));
             // O_NONBLOCK lets this open return without a writer. An open reader also means that
             // opening the FIFO for writing would succeed, so a wrong write by Fill would show up
             // in the loop.
             fifoReader = open(file.c_str(), O_RDONLY | O_NONBLOCK);
             EXPECT_LE(0, fifoReader);
         },
         false, "(other)", "(missing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = fixtures::FreshDir();
        const std::string file = folder + "/file", elsewhere = folder + "/elsewhere";
        c.before(file, elsewhere);
        // The constructor reads here, fixing what Fill later goes by; the row's second change must
        // therefore come after it.
        FileIO read(file, FileIO::Text);
        c.after(file, elsewhere);
        read.Write("x", -1, "\n");
        EXPECT_EQ(c.filled, read.Fill());
        EXPECT_EQ(c.file, standing(file));
        EXPECT_EQ(c.elsewhere, standing(elsewhere));
        if (fifoReader >= 0) {
            char byte;
            // A result of 0 (no writer) or -1 (no data yet) passes, while 1 means a byte arrived.
            // The :: is needed because the local object named read hides the function.
            EXPECT_GE(0, ::read(fifoReader, &byte, 1)) << "Fill wrote into the FIFO";
            close(fifoReader);
            fifoReader = -1;
        }
    }
}

TEST(FileIO, ClearEmptiesLinesAndRestartsAtLineZero) {
    FileIO file(missingPath("clear"), FileIO::Text);
    file.Write("a\nb\nc", -1, "\n");
    file.Clear();
    EXPECT_EQ(0u, file.GetLineCount());
    file.Write("x", -1, "\n");
    EXPECT_EQ(Lines{"x"}, linesOf(file));
}

TEST(FileIO, GetLineBeyondTheEndThrows) {
    FileIO file(missingPath("range"), FileIO::Text);
    file.Write("a", -1, "\n");
    // With one line held, index 1 equals the count and is the first one out of range.
    EXPECT_THROW(file.GetLine(1), std::out_of_range);
}

// Slash and backslash both end the folder part, which keeps its last separator: "dir\\song.mp3"
// splits into "dir\\" and "song.mp3". A path ending in a separator has an empty name, and one
// without any has an empty folder.
TEST(FileIOPath, SplitsIntoFolderNameAndExtension) {
    const struct {
        std::string path, directory, name, extension;
    } cases[] = {
        {"a/b.c/d", "a/b.c/", "d", "c/d"},
        {"plain", "", "plain", ""},
        {"dir\\song.mp3", "dir\\", "song.mp3", "mp3"},
        {"/x/y/", "/x/y/", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FileIO file(c.path, FileIO::Text);
        EXPECT_EQ(c.directory, file.GetPath());
        EXPECT_EQ(c.name, file.GetName());
        EXPECT_EQ(c.extension, file.GetExtension());
    }
}

}  // namespace
