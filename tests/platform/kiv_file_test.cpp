// KIV data files: lookup without ASCII case in folders and ".pac" archives, newest location
// first, and what KivFileInfo says about the opened file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"
#include "support/zip_bytes.h"

namespace {

using testsupport::U8;

// Gives each test its own temporary folder as the game folder, with the error log inside it, so
// tests can write files and read the log without meeting each other's. The search list outlives a
// single test, which is why it is cleared both before and after one.
class KivFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("kivfile");
        ASSERT_FALSE(root_.empty());
        HostSetGameFolder(root_);
        KivDeviceOptions options;
        options.errorLogFile = root_ + "/error.log";
        ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
        KivSystemPathClear();
    }
    void TearDown() override {
        KivSystemPathClear();
        KivDeviceShutdown();
        testsupport::RemoveTree(root_);
    }

    // `name` is engine text; the file on disk gets its UTF-8 name.
    void Write(const std::string& name, const std::string& text) {
        // A failed ASSERT returns from this helper only; the test that called it is marked failed
        // but runs on.
        ASSERT_TRUE(testsupport::WriteText(root_ + "/" + HostSjisToUtf8(name), text));
    }

    // A ZIP archive of (entry name in UTF-8, contents).
    void WriteArchive(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
        int error = 0;
        zip_t* zip = zip_open((root_ + "/" + path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, text] : entries) {
            // The final 0 leaves the text with the caller: libzip keeps just the pointer. The loop
            // binds by reference, so that pointer leads into entries, which lives until zip_close
            // has read it.
            zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
            ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
        }
        ASSERT_EQ(zip_close(zip), 0);  // the buffers are read here
    }

    // Opens a name and reads it whole; "-" when it is not found.
    std::string Read(const std::string& name, KivFileInfo* infoOut = nullptr) {
        // The 7s are markers that must be overwritten: on a miss the size has to come back as 0,
        // not merely stay as it was.
        KivFileInfo info = {7, 7, 7};
        HostFile* file = KivFileCreate(name.c_str(), &info);
        // Copied before the test for a miss, so the caller sees the info in both cases.
        if (infoOut) *infoOut = info;
        if (!file) {
            EXPECT_EQ(info.dwSize, 0u);
            return "-";
        }
        std::string text(info.dwSize, '\0');
        uint32_t read = 0;
        // The data is taken from dwOffset for dwSize bytes, as the info describes it, rather than
        // from wherever the file happens to stand.
        KivFileSetFilePointer(file, info.dwOffset, 0);
        EXPECT_EQ(HostFileRead(file, text.data(), info.dwSize, &read), 1);
        EXPECT_EQ(read, info.dwSize);
        HostFileClose(file);
        return text;
    }

    std::string root_;
};

TEST_F(KivFileTest, LookupIgnoresAsciiCaseButNeverFoldsTrailBytes) {
    // In Shift-JIS the second byte of a character may equal an ASCII letter or a backslash. 0x41
    // and 0x61 differ by just the ASCII case bit, so folding byte by byte would make 83 41 match
    // 83 61; splitting at each 0x5C would cut a name in the middle of a character.
    Write("data/bg01.png", "bg");
    Write("data/\x83\x41.txt", "a-katakana");   // "ア": trail byte 'A'
    Write("data/\x83\x5C/x.txt", "so-folder");  // "ソ": trail byte '\'
    Write("\x95\x5C.dat", "hyou");              // "表" in the game folder
    // The folder on disk is "data", so the location's own name is matched without case as well.
    KivSystemPathSet("DATA");
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"BG01.PNG", "bg"},
        {"Bg01.Png", "bg"},
        {"\x83\x41.TXT", "a-katakana"},
        {"\x83\x61.txt", "-"},  // "ヂ": trail byte 'a', another character
        {"\x83\x5C\\X.TXT", "so-folder"},
        {"\x83\x5C/x.txt", "so-folder"},
        {"\x95\x5C.DAT", "hyou"},
        {"data\\BG01.png", "bg"},  // relative to the game folder
        {"bg02.png", "-"},
        {"", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.name), c.expected) << HostSjisToUtf8(c.name);
}

TEST_F(KivFileTest, InfoGivesOffsetAndSize) {
    // Twelve bytes: 4 of tag, 4 of stamp and 4 of text. The last hex escape ends at the 'r', which
    // is no hex digit.
    Write("Script.src", "Sv20\x44\x33\x22\x11rest");
    KivFileInfo info;
    HostFile* file = KivFileCreate("script.SRC", &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.dwOffset, 0u);
    EXPECT_EQ(info.dwSize, 12u);
    EXPECT_EQ(KivFileSetFilePointer(file, info.dwOffset + 4, 0), 4);
    uint8_t stamp[4];
    uint32_t read = 0;
    ASSERT_EQ(HostFileRead(file, stamp, 4, &read), 1);
    // The stamp is little-endian: 44 33 22 11 gives 0x11223344. The cast on the top byte keeps its
    // shift, and so the whole value, unsigned.
    EXPECT_EQ(stamp[0] | stamp[1] << 8 | stamp[2] << 16 | uint32_t(stamp[3]) << 24, 0x11223344u);
    HostFileClose(file);
    EXPECT_EQ(KivFileCreate("missing.src", &info), nullptr);
    EXPECT_EQ(info.dwSize, 0u);
}

TEST_F(KivFileTest, AbsoluteNamesAreFoundWithoutCaseToo) {
    Write("save/system.dat", "sys");
    std::string name = HostPathFromPosix(root_) + "\\SAVE\\System.DAT";
    EXPECT_EQ(Read(name), "sys");
    EXPECT_EQ(std::string(KivGetFilePath("game.exe")), HostGameFolder());
}

TEST_F(KivFileTest, ArchivesAreReadIntoMemory) {
    // Entry names are stored in UTF-8 while the lookups below use Shift-JIS bytes, so a match
    // needs the conversion between them.
    WriteArchive("bg.pac",
                 {{"Img/Face01.PNG", "face"}, {U8(u8"ソ/表.txt"), "sjis"}, {"empty.bin", ""}});
    KivSystemPathSet("bg");
    KivFileInfo info;
    EXPECT_EQ(Read("img\\face01.png", &info), "face");
    EXPECT_EQ(info.dwOffset, 0u);
    EXPECT_EQ(info.dwSize, 4u);
    EXPECT_EQ(Read("\x83\x5C\\\x95\x5C.TXT"), "sjis");
    // An empty entry is still found: the result is "" and not the "-" of a miss, though both
    // report size 0.
    EXPECT_EQ(Read("empty.bin", &info), "");
    EXPECT_EQ(info.dwSize, 0u);
    EXPECT_EQ(Read("img\\face02.png"), "-");
    KivSystemPathClear();
    EXPECT_EQ(Read("img\\face01.png"), "-");
}

TEST_F(KivFileTest, NewestLocationWinsThenTheGameFolder) {
    Write("data/face.txt", "folder");
    Write("data/only.txt", "data-only");
    Write("face.txt", "game");
    Write("game.txt", "game-only");
    WriteArchive("data/arc.pac", {{"face.txt", "archive"}});  // found through "data"

    KivSystemPathSet("data");
    // Added after "data", so the archive is searched first: face.txt comes from it, only.txt falls
    // through to the folder and game.txt to the game folder.
    KivSystemPathSet("arc");
    EXPECT_EQ(Read("FACE.TXT"), "archive");
    EXPECT_EQ(Read("only.txt"), "data-only");
    EXPECT_EQ(Read("game.txt"), "game-only");

    KivSystemPathClear();
    KivSystemPathSet("data");
    KivSystemPathSet("arc");
    // Naming a known location again makes it the newest, so the folder's face.txt now beats the
    // archive's.
    KivSystemPathSet("data");
    EXPECT_EQ(Read("face.txt"), "folder");

    KivSystemPathClear();
    EXPECT_EQ(Read("face.txt"), "game");
    KivSystemPathSet("nothing");  // neither a folder nor an archive: nothing is added
    EXPECT_EQ(Read("face.txt"), "game");
}

TEST_F(KivFileTest, BrokenArchiveIsIgnored) {
    Write("bad.pac", "this is no zip file");
    Write("x.txt", "game");
    KivSystemPathSet("bad");
    EXPECT_EQ(Read("x.txt"), "game");
    EXPECT_NE(testsupport::ReadText(root_ + "/error.log").find("archive open error : bad.pac"),
              std::string::npos);
}

}  // namespace

// An entry's declared size is no measure of memory: an archive that claims more than it holds,
// or more than any game needs, fails to give the entry, quickly and without a large allocation.
TEST_F(KivFileTest, EntrySizesAreNotTrustedForMemory) {
    using testsupport::StoredZip;
    // Ten real bytes, against which the claims are set: far too many, 900 MiB, and only 4. OK.TXT
    // states its true size and must stay readable beside the bad entry.
    const std::string picture(10, 'p');
    struct Case {
        const char* archive;
        uint32_t claim;
        const char* error;
    } cases[] = {
        {"huge", 0xFFFFFFF0u, "archive entry too large : huge.pac : BG.PNG (4294967280 bytes)"},
        {"short", 900u << 20, "archive read error : short.pac : BG.PNG"},
        {"long", 4, "archive read error : long.pac : BG.PNG"},
    };
    struct rusage before;
    // ru_maxrss is the peak of the whole process and never falls, so the difference at the end is
    // the growth during this test; Linux counts it in kilobytes, making the limit 100 MiB.
    getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::vector<uint8_t> zip = StoredZip({{"BG.PNG", picture, c.claim}, {"OK.TXT", "ok", 2}});
        ASSERT_TRUE(testsupport::WriteBytes(root_ + "/" + c.archive + ".pac", zip));
        KivSystemPathClear();
        KivSystemPathSet(c.archive);
        EXPECT_EQ(Read("bg.png"), "-");
        EXPECT_EQ(Read("ok.txt"), "ok");
        EXPECT_NE(testsupport::ReadText(root_ + "/error.log").find(c.error), std::string::npos);
    }
    // The same inside an archive, and an inner archive that lies about itself.
    std::vector<uint8_t> inner = StoredZip({{"BG.PNG", picture, 0xFFFFFFF0u}});
    // Both entries hold the same bytes, but liar.pac claims almost 2 GiB. The outer archive must
    // be added first, since the other two are found through it.
    std::vector<uint8_t> outer = StoredZip(
        {{"inner.pac", std::string(inner.begin(), inner.end()), uint32_t(inner.size())},
         {"liar.pac", std::string(inner.begin(), inner.end()), 0x7FFFFFF0u}});
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/outer.pac", outer));
    KivSystemPathClear();
    KivSystemPathSet("outer");
    KivSystemPathSet("inner");
    KivSystemPathSet("liar");
    EXPECT_EQ(Read("bg.png"), "-");
    EXPECT_NE(testsupport::ReadText(root_ + "/error.log").find("outer.pac : liar.pac"),
              std::string::npos);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes more at the peak";
}
