/*
 * Checks LineReader, which splits a file into lines at each line feed, using fixed-size blocks
 * held in a ring and reading either on demand or with a thread that reads ahead. Every test runs
 * across modes from one-byte blocks to 1 MiB blocks and compares lines against a plain split of
 * the same text. The tests cover rewinding, closing while the thread waits for a free block,
 * truncation during a read and a missing file.
 */
#include "platform/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace usorn {
namespace {

namespace fs = std::filesystem;

// As the third option this keeps the reader on demand, while 0 makes readsAhead() report true, as
// kModes shows.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

struct Mode {
    const char* name;
    LineReaderOptions options;
    bool ahead;
};

// Tiny blocks so that lines straddle blocks and outgrow the ring; each size
// read on demand and read ahead by the thread.
const Mode kModes[] = {
    {"on demand, 1-byte blocks", {1, 2, kNever}, false},
    {"on demand, 7-byte blocks", {7, 4, kNever}, false},
    {"on demand, default blocks", {size_t{1} << 20, 4, kNever}, false},
    {"ahead, 1-byte blocks", {1, 2, 0}, true},
    {"ahead, 7-byte blocks", {7, 4, 0}, true},
    {"ahead, ring of one 7-byte block", {7, 1, 0}, true},
    {"ahead, default blocks", {size_t{1} << 20, 4, 0}, true},
};

// What the reader must give: the text split at each line feed, nothing
// after a final one.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // An empty text gives no lines, a CR stays at the line end, and a final line feed adds no
    // empty line: a\nb\n gives a and b.
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

std::vector<std::string> readLines(LineReader& reader, size_t limit = std::numeric_limits<size_t>::max()) {
    std::vector<std::string> lines;
    std::string_view line;
    while (lines.size() < limit && reader.next(line)) lines.emplace_back(line);
    return lines;
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(1000 + i) + "\r\n";
    return text;
}

class LineReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place with a unique name and creates the directory, so each
        // test gets its own.
        std::string pattern = (fs::temp_directory_path() / "usorn-lines-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps removal from throwing during teardown.
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    std::string write(const std::string& content) {
        // Every call makes a new file, f0, f1 and so on, so a path never changes under a reader
        // opened on an earlier one.
        std::string path = (fs::path(dir_) / ("f" + std::to_string(files_++))).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string dir_;
    int files_ = 0;
};

TEST_F(LineReaderTest, SplitsAtLineFeedsAcrossBlocks) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"LF lines", "one\ntwo\nthree\n"},
        {"CRLF lines keep the CR", "a\r\nbb\r\nccc\r\n"},
        {"a line exactly filling a block", "abcdef\nghijkl\n"},
        {"a line feed first in the next block", "abcdefg\nxy\n"},
        {"a line straddling two blocks", "abcd\nefghij\nk\n"},
        {"a line straddling three blocks", "ab\n" + std::string(15, 'x') + "\nz\n"},
        {"a line longer than the whole ring", "a\n" + std::string(100, 'y') + "\r\nb\n"},
        {"no final line feed", "a\nlast"},
        {"a long last line without line feed", "a\n" + std::string(50, 'z')},
        {"an empty file", ""},
        {"a file of one line feed", "\n"},
        {"empty lines", "\n\n\na\n\n"},
        {"many lines", numberedLines(300)},
    };
    // Every case runs in every mode, so each is read with one-byte, seven-byte and large blocks,
    // on demand and ahead; after the last line next must keep returning false.
    for (const Mode& mode : kModes) {
        for (const Case& c : cases) {
            std::string path = write(c.content);
            LineReader reader(mode.options);
            ASSERT_TRUE(reader.open(path)) << c.name;
            EXPECT_EQ(reader.readsAhead(), mode.ahead) << mode.name;
            EXPECT_EQ(readLines(reader), splitLines(c.content)) << mode.name << ": " << c.name;
            std::string_view line;
            EXPECT_FALSE(reader.next(line)) << mode.name << ": " << c.name << " after the end";
        }
    }
}

TEST_F(LineReaderTest, RewindStartsAgainFromTheFirstLine) {
    const std::string content = numberedLines(40) + std::string(60, 'w') + "\nend";
    const std::vector<std::string> all = splitLines(content);
    // Rewinds after reading nothing, one line, five, every line, and three past the end, which
    // still reads only all.size() lines.
    const size_t readBefore[] = {0, 1, 5, all.size(), all.size() + 3};
    for (const Mode& mode : kModes) {
        std::string path = write(content);
        for (size_t before : readBefore) {
            LineReader reader(mode.options);
            ASSERT_TRUE(reader.open(path));
            EXPECT_EQ(readLines(reader, before).size(), std::min(before, all.size()));
            ASSERT_TRUE(reader.rewind()) << mode.name << " after " << before;
            EXPECT_EQ(readLines(reader), all) << mode.name << " after " << before;
            ASSERT_TRUE(reader.rewind());
            // A second rewind after a full read must work too, giving the first two lines again.
            EXPECT_EQ(readLines(reader, 2), std::vector<std::string>(all.begin(), all.begin() + 2));
        }
    }
}

TEST_F(LineReaderTest, ClosesWhileTheReaderWaitsForAFreeBlock) {
    // The file is far longer than the ring: the reading thread fills the ring
    // and waits for the caller, which stops reading instead.
    std::string path = write(numberedLines(500));
    // Seven-byte blocks in a ring of two hold 14 bytes, about one numbered line, so the thread
    // fills the ring almost at once and must wait.
    const LineReaderOptions options{7, 2, 0};
    {
        LineReader reader(options);
        ASSERT_TRUE(reader.open(path));
        ASSERT_EQ(readLines(reader, 1).size(), 1u);
        // The pause gives the thread time to fill the ring and start waiting before close is
        // called.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reader.close();
        std::string_view line;
        // After close the reader stays closed: no more lines and no rewind.
        EXPECT_FALSE(reader.next(line));
        EXPECT_FALSE(reader.rewind());
    }
    {
        LineReader reader(options);
        ASSERT_TRUE(reader.open(path));
        ASSERT_EQ(readLines(reader, 1).size(), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Left to the destructor.
    }
    {
        LineReader reader(options);
        ASSERT_TRUE(reader.open(path));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Reopened without reading a line.
        std::string other = write("x\ny\n");
        // Opening another file while the thread waits on the old one must give only the new file's
        // lines.
        ASSERT_TRUE(reader.open(other));
        EXPECT_EQ(readLines(reader), (std::vector<std::string>{"x", "y"}));
    }
}

TEST_F(LineReaderTest, FileTruncatedWhileReadEndsEarly) {
    // Log rotation empties a file while it is read: reading ends where the
    // file now ends. What was read ahead before stays.
    const std::string content = numberedLines(200);
    const std::vector<std::string> all = splitLines(content);
    struct Case {
        size_t truncateTo;
        bool exact;  // beyond anything read ahead so far
    } cases[] = {{0, false}, {20, false}, {300, true}, {305, true}};
    for (const Mode& mode : kModes) {
        if (mode.options.blockSize > 7) continue;  // would read the whole file at once
        for (const Case& c : cases) {
            std::string path = write(content);
            LineReader reader(mode.options);
            ASSERT_TRUE(reader.open(path));
            std::vector<std::string> lines = readLines(reader, 2);
            // The file is cut after two lines were taken, while blocks read ahead may still hold
            // later text.
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.truncateTo)), 0);
            for (std::string& line : readLines(reader)) lines.push_back(std::move(line));

            const std::string where = std::string(mode.name) + ", truncated to " + std::to_string(c.truncateTo);
            if (c.exact) {
                EXPECT_EQ(lines, splitLines(content.substr(0, c.truncateTo))) << where;
                continue;
            }
            // For cuts at 0 and 20, the amount already buffered decides how far reading gets, so
            // only a prefix of the lines is required, the last possibly cut short.
            ASSERT_GE(lines.size(), 2u) << where;
            ASSERT_LE(lines.size(), all.size()) << where;
            for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], all[i]) << where;
            // rfind at position 0 tests that the last line read is a prefix of the line at that
            // position in the full text.
            EXPECT_EQ(all[lines.size() - 1].rfind(lines.back(), 0), 0u) << where << ": a cut last line";
        }
    }
}

TEST_F(LineReaderTest, MissingFileDoesNotOpen) {
    for (const Mode& mode : kModes) {
        LineReader reader(mode.options);
        // A file that does not exist leaves the reader unopened, and next and rewind then both
        // fail.
        EXPECT_FALSE(reader.open((fs::path(dir_) / "missing.log").string())) << mode.name;
        std::string_view line;
        EXPECT_FALSE(reader.next(line));
        EXPECT_FALSE(reader.rewind());
    }
}

}  // namespace
}  // namespace usorn
