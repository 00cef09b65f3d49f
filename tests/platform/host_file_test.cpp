// The host's text conversion, paths and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "support/game_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::U8;

// Each test gets a temporary folder of its own, which is also the game folder, so relative engine
// paths lead into it. Engine gives a name in the form the host functions take, Disk gives the same
// file in UTF-8 for direct access.
class HostFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("hostfile");
        // An empty root would make the joined paths start at the top of the file system, so the
        // test stops here.
        ASSERT_FALSE(root_.empty());
        HostSetGameFolder(root_);
    }
    void TearDown() override { testsupport::RemoveTree(root_); }

    // A path in the test folder as engine text.
    std::string Engine(const std::string& utf8Name) const {
        return HostPathFromPosix(root_ + "/" + utf8Name);
    }
    std::string Disk(const std::string& utf8Name) const { return root_ + "/" + utf8Name; }

    // Lists every entry, so a leftover temporary file shows up. The names are sorted because a
    // directory iterator has no fixed order.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_;
};

// A bad byte becomes the four characters \xNN and decoding resumes at the very next byte. That is
// why the space after the lone 0x82 survives. The case with a zero byte gives its length, as a
// plain literal would end there.
TEST(HostTextTest, SjisToUtf8EscapesBytesThatAreNotCp932) {
    struct Case {
        std::string sjis;
        std::string utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\x83\x5C\x95\x5C", U8(u8"ソ表")},  // trail byte 0x5C
        {"\xB1\xDF", U8(u8"ｱﾟ")},            // half-width katakana
        {"a\x80z", "a\\x80z"},               // not a CP932 byte
        {"\xFF", "\\xFF"},
        {"\x82\x20x", "\\x82 x"},  // lead byte with a bad trail byte
        {"end\x82", "end\\x82"},   // lead byte cut at the end
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(HostSjisToUtf8(c.sjis), c.utf8) << c.utf8;
}

// A false result still fills the output, with one question mark for each character that can't be
// converted: the four bytes of the emoji become a single "?".
TEST(HostTextTest, Utf8ToSjisReplacesWhatCp932Lacks) {
    std::string out;
    EXPECT_TRUE(HostUtf8ToSjis(U8(u8"ソ表ｱ abc"), &out));
    EXPECT_EQ(out, "\x83\x5C\x95\x5C\xB1 abc");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_FALSE(
        HostUtf8ToSjis("a\xF0\x9F\x98\x80"
                       "b",
                       &out));  // an emoji
    EXPECT_EQ(out, "a?b");
    EXPECT_FALSE(HostUtf8ToSjis("x\xC3", &out));  // a cut UTF-8 sequence
    EXPECT_EQ(out, "x?");
}

// A 0x5C byte is a separator only when it is not the second byte of a character, so the scan has
// to go character by character. Relative paths are put under the game folder, absolute ones are
// not, and an empty path is the folder itself.
TEST_F(HostFileTest, PathToPosixTurnsSeparatorsButNotTrailBytes) {
    struct Case {
        std::string engine;
        std::string posix;
    } cases[] = {
        {"a\\b.txt", root_ + "/a/b.txt"},
        {"a/b", root_ + "/a/b"},
        {"\x83\x5C\\x", root_ + "/" + U8(u8"ソ/x")},  // "ソ" then a separator
        {"\x95\x5C.dat", root_ + "/" + U8(u8"表.dat")},
        {"/abs\\x", "/abs/x"},
        {"", root_},
    };
    for (const Case& c : cases) EXPECT_EQ(HostPathToPosix(c.engine.c_str()), c.posix) << c.posix;
    EXPECT_EQ(std::string(HostGameFolder()), HostPathFromPosix(root_));
}

// The same reads on a disk file and on a memory block.
TEST_F(HostFileTest, DiskAndMemoryFilesReadAlike) {
    std::vector<uint8_t> bytes = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_TRUE(testsupport::WriteBytes(Disk("ten.bin"), bytes));
    HostFile* files[2] = {HostFileOpenRead(Engine("ten.bin").c_str()), HostFileFromMemory(bytes)};
    for (HostFile* file : files) {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(HostFileSize(file), 10u);
        char buffer[16] = {};
        // Starts at a value no read here returns, so a count that was never written is noticed.
        uint32_t read = 99;
        EXPECT_EQ(HostFileRead(file, buffer, 4, &read), 1);
        EXPECT_EQ(read, 4u);
        EXPECT_EQ(std::string(buffer, 4), "0123");
        // The last argument is the origin: 0 the start, 1 the current position, 2 the end. From 4,
        // two further is 6, which leaves four bytes for the read of 16.
        EXPECT_EQ(HostFileSeek(file, 2, 1), 6);
        EXPECT_EQ(HostFileRead(file, buffer, 16, &read), 1);  // short read at the end
        EXPECT_EQ(std::string(buffer, read), "6789");
        // Reading at the end is a success with a count of 0, not a failure.
        EXPECT_EQ(HostFileRead(file, buffer, 16, &read), 1);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(HostFileSeek(file, -3, 2), 7);
        EXPECT_EQ(HostFileSeek(file, -1, 0), -1);
        EXPECT_EQ(HostFileSeek(file, 0, 1), 7);  // a failed seek leaves the position
        EXPECT_EQ(HostFileSeek(file, 0, 3), -1);
        HostFileClose(file);
    }
    EXPECT_EQ(HostFileOpenRead(Engine("missing.bin").c_str()), nullptr);
    EXPECT_EQ(HostFileOpenRead(Engine("").c_str()), nullptr);  // a folder
}

TEST_F(HostFileTest, WriteAllReplacesTheFileAndLeavesNoTemporary) {
    std::string path = Engine("system.dat");
    ASSERT_TRUE(HostFileWriteAll(path.c_str(), "old", 3));
    ASSERT_TRUE(HostFileWriteAll(path.c_str(), "newer", 5));
    std::vector<uint8_t> data;
    ASSERT_TRUE(HostFileReadAll(path.c_str(), &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "newer");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"system.dat"});
    // Missing parent folders are not created. HostLastWriteCreated then tells that no file could
    // be made at all, unlike a write that broke off.
    EXPECT_FALSE(HostFileWriteAll(Engine("no\\such\\folder.dat").c_str(), "x", 1));
    EXPECT_FALSE(HostLastWriteCreated());
    EXPECT_FALSE(HostFileReadAll(Engine("missing").c_str(), &data));
}

// A write that fails half-way (here: the file-size limit) must leave the old file whole.
TEST_F(HostFileTest, FailedWriteKeepsTheOldFile) {
    std::string path = Engine("save001.dat");
    std::string old(5000, 'o');
    ASSERT_TRUE(HostFileWriteAll(path.c_str(), old.data(), old.size()));
    // The file-size limit holds for a whole process, so the write runs in a child and the test
    // process keeps its own limits.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal would kill the child at the limit. Ignored, it lets the write
        // return an error that HostFileWriteAll has to handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string big(100000, 'n');
        // _exit ends the child on the spot. Going on would run TearDown and the remaining tests a
        // second time and delete the folder the parent still checks.
        if (HostFileWriteAll(path.c_str(), big.data(), big.size())) _exit(1);
        _exit(HostLastWriteCreated() ? 0 : 2);  // a short write, not a file never made
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the failed write was reported as success; 2: as "
                                         "a file that could not be made";
    std::vector<uint8_t> data;
    ASSERT_TRUE(HostFileReadAll(path.c_str(), &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), old);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"save001.dat"});
}

// The first append creates the file, so no separate step is needed for a new log.
TEST_F(HostFileTest, AppendAddsToTheEnd) {
    std::string path = Engine("log.txt");
    ASSERT_TRUE(HostFileAppend(path.c_str(), "ab", 2));
    ASSERT_TRUE(HostFileAppend(path.c_str(), "cd", 2));
    EXPECT_EQ(testsupport::ReadText(Disk("log.txt")), "abcd");
}

TEST_F(HostFileTest, FolderOperations) {
    std::string folder = Engine("saves");
    // The kinds are 0 for nothing there, 1 for a file and 2 for a folder.
    EXPECT_EQ(HostPathKind(folder.c_str()), 0);
    EXPECT_TRUE(HostCreateDirectory(folder.c_str()));
    EXPECT_FALSE(HostCreateDirectory(folder.c_str()));  // it exists
    EXPECT_EQ(HostPathKind(folder.c_str()), 2);

    std::string a = Engine("saves\\a.dat"), b = Engine("saves\\b.dat");
    ASSERT_TRUE(HostFileWriteAll(a.c_str(), "A", 1));
    ASSERT_TRUE(HostFileWriteAll(b.c_str(), "B", 1));
    EXPECT_EQ(HostPathKind(a.c_str()), 1);
    // A refused move must leave both files alone: b keeps its text, and a is still there for the
    // move below.
    EXPECT_FALSE(HostMoveFile(a.c_str(), b.c_str()));  // onto an existing file
    EXPECT_EQ(testsupport::ReadText(Disk("saves/b.dat")), "B");
    std::string c = Engine("saves\\c.dat");
    EXPECT_TRUE(HostMoveFile(a.c_str(), c.c_str()));
    EXPECT_EQ(HostPathKind(a.c_str()), 0);

    // A copy overwrites and keeps the source's last-write time.
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    // An old, fixed time is set on the source, so a copy stamped with the current time can't pass
    // by chance.
    ASSERT_EQ(utimensat(AT_FDCWD, Disk("saves/c.dat").c_str(), times, 0), 0);
    EXPECT_TRUE(HostCopyFile(c.c_str(), b.c_str()));
    EXPECT_EQ(testsupport::ReadText(Disk("saves/b.dat")), "A");
    // 2000-01-01 00:00:00 UTC as a FILETIME.
    EXPECT_EQ(HostFileWriteTime(b.c_str()), 125911584000000000ull);
    EXPECT_EQ(HostFileWriteTime(Engine("saves\\none").c_str()), 0u);

    std::string sub = Engine(U8(u8"saves\\ソ"));
    EXPECT_TRUE(HostCreateDirectory(sub.c_str()));
    std::vector<HostDirEntry> entries;
    ASSERT_TRUE(HostListDirectory(folder.c_str(), &entries));
    ASSERT_EQ(entries.size(), 3u);
    // The entries come in a fixed order, with names in CP932 and without "." and "..".
    EXPECT_EQ(entries[0].name, "b.dat");
    EXPECT_FALSE(entries[0].folder);
    EXPECT_EQ(entries[1].name, "c.dat");
    EXPECT_EQ(entries[2].name, "\x83\x5C");
    EXPECT_TRUE(entries[2].folder);

    // Removal is not recursive, so the folder can go only after everything in it has been deleted.
    EXPECT_FALSE(HostRemoveDirectory(folder.c_str()));  // not empty
    EXPECT_FALSE(HostDeleteFile(sub.c_str()));          // a folder is no file
    EXPECT_TRUE(HostRemoveDirectory(sub.c_str()));
    EXPECT_TRUE(HostDeleteFile(b.c_str()));
    EXPECT_TRUE(HostDeleteFile(c.c_str()));
    EXPECT_FALSE(HostDeleteFile(c.c_str()));
    EXPECT_TRUE(HostRemoveDirectory(folder.c_str()));
    // A folder that is gone is reported as a failure, so it can be told from an empty one.
    EXPECT_FALSE(HostListDirectory(folder.c_str(), &entries));
}

}  // namespace
