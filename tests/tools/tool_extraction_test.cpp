/*
 * Tests ensureToolFile and the start-up extraction of every carried tool. ensureToolFile writes a
 * tool's bytes into a directory as an executable regular file. ToolFileTest gives each case a
 * fresh temporary directory and can plant a file with chosen bytes and permissions. Each case then
 * checks the result kind (Written, Unchanged or Failed), the content, the mode and whether the
 * inode changed. The other tests compare the files in the program directory with the bytes
 * findResource returns for each entry of carriedTools(). They also run the program binary with
 * USORN_HOME set, to see what it writes at start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/tool_extraction.h"
#include "platform/program_dir.h"
#include "platform/resources.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;

namespace usorn {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat reports a symbolic link's own mode rather than its target's, which lets the link test see
// a regular file replace the link; a missing path gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class ToolFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "usorn-extract-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = joinPath(dir, "tool.exe");
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary ofstream is destroyed, and so flushed and closed, at the end of its statement,
    // before the permissions are set.
    void plant(const std::string& bytes, fs::perms perms) {
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path, perms);
    }
    std::string dir, path;
};

TEST_F(ToolFileTest, MissingFileIsWrittenExecutable) {
    EXPECT_EQ(ensureToolFile(dir, "tool.exe", "ELF bytes"), ToolFileResult::Written);
    EXPECT_EQ(contentOf(path), "ELF bytes");
    // Masking with 07777 drops the file-type bits and keeps the permission bits plus setuid,
    // setgid and sticky, so those three must be clear as well.
    EXPECT_EQ(modeOf(path) & 07777, 0755u);
    EXPECT_TRUE(S_ISREG(modeOf(path)));
}

TEST_F(ToolFileTest, IdenticalFileIsLeftAlone) {
    ASSERT_EQ(ensureToolFile(dir, "tool.exe", "same"), ToolFileResult::Written);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(ensureToolFile(dir, "tool.exe", "same"), ToolFileResult::Unchanged);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // An equal inode number before and after shows the second call neither rewrote nor replaced
    // the file.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(ToolFileTest, DifferentFileIsReplaced) {
    struct Case {
        const char* name;
        std::string planted;
        fs::perms perms;
    };
    const fs::perms exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // Each case differs from the wanted result in one way: other bytes, a longer file, or the
    // right bytes with a mode other than 0755. Every one must end as a fresh write.
    const Case cases[] = {
        {"other bytes", "planted by someone", exec},
        {"longer file", "new bytes and more", exec},
        {"same bytes, not executable", "new bytes", fs::perms::owner_read | fs::perms::owner_write},
        {"same bytes, writable by all", "new bytes", fs::perms::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.planted, c.perms);
        EXPECT_EQ(ensureToolFile(dir, "tool.exe", "new bytes"), ToolFileResult::Written);
        EXPECT_EQ(contentOf(path), "new bytes");
        EXPECT_EQ(modeOf(path) & 07777, 0755u);
    }
}

TEST_F(ToolFileTest, LinkIsReplacedAndItsTargetUntouched) {
    std::string target = joinPath(dir, "elsewhere");
    std::ofstream(target) << "victim";
    // The tool path is a symbolic link to another file; the result must be a regular file at the
    // path, while the link's target keeps "victim".
    fs::create_symlink(target, path);
    EXPECT_EQ(ensureToolFile(dir, "tool.exe", "tool"), ToolFileResult::Written);
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    EXPECT_EQ(contentOf(path), "tool");
    EXPECT_EQ(contentOf(target), "victim");
}

TEST_F(ToolFileTest, MissingDirectoryFailsWithoutLeftovers) {
    EXPECT_EQ(ensureToolFile(joinPath(dir, "absent"), "tool.exe", "x"), ToolFileResult::Failed);
    // Failing on an absent directory must leave no temporary or partial file in the parent.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ToolExtraction, EveryCarriedToolLandsInTheProgramDirectory) {
    const std::string& home = test::toolHome();
    ASSERT_FALSE(home.empty());
    int carried = 0;
    for (const CarriedTool& tool : carriedTools()) {
        std::optional<std::string_view> bytes = findResource("EXE", tool.resourceNumber);
        // Tools with no "EXE" resource are skipped and not counted; at least four must be found
        // for the test to pass.
        if (!bytes) continue;
        ++carried;
        std::string path = joinPath(home, tool.fileName);
        EXPECT_EQ(contentOf(path), *bytes) << tool.fileName;
        EXPECT_EQ(modeOf(path) & 07777, 0755u) << tool.fileName;
    }
    EXPECT_GE(carried, 4);
}

TEST(ToolExtraction, ARelativeProgramDirectoryGetsNothing) {
    std::string pattern = (fs::temp_directory_path() / "usorn-cwd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // With the current directory set to an empty directory and USORN_HOME given as ".", the run
    // must leave that directory empty.
    std::string command = "cd " + pattern + " && USORN_HOME=. " + USORN_BINARY + " --help >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(pattern));
    fs::remove_all(pattern);
}

TEST(ToolExtraction, TheProgramWritesItsToolsAtStart) {
    std::string pattern = (fs::temp_directory_path() / "usorn-home-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string planted = joinPath(pattern, "netstat.exe");
    // A planted netstat.exe with other content and mode 0700 must be overwritten by the carried
    // bytes.
    std::ofstream(planted) << "#!/bin/sh\necho planted\n";
    fs::permissions(planted, fs::perms::owner_all);

    std::string command = "USORN_HOME=" + pattern + " " + USORN_BINARY + " --help >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const CarriedTool& tool : carriedTools()) {
        std::optional<std::string_view> bytes = findResource("EXE", tool.resourceNumber);
        if (bytes) {
            EXPECT_EQ(contentOf(joinPath(pattern, tool.fileName)), *bytes) << tool.fileName;
        }
    }
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace usorn
