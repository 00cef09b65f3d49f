// "system.dat" and "archive.dat" over whole runs.
#include <gtest/gtest.h>

#include <zip.h>

#include "core/adv_bytes.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Three texts and two files: the flag blocks are 3 / 8 + 1 and 2 / 4 + 1 bytes.
const char kScript[] =
    ".stamp 0x5150\n"
    "start:\n"
    "    mov v1, \"one\"\n"
    "    mov v1, \"two\"\n"
    "    mov v1, \"three\"\n"
    "    mov v2, file(\"bg01\")\n"
    "    mov v2, file(\"bg02\")\n"
    "    end\n";

// Does no bounds check, so the caller asserts the size of the buffer before asking for an offset.
// The offset need not be aligned.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    return ByteReader(bytes.data() + offset, 4).U32();
}

// zip_source_buffer gets 0 as its last argument, so libzip neither copies nor frees the strings.
// It reads them in zip_close, and `files` must therefore stay alive and unchanged until then.
bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    WriteText(path, "");  // creates the folder
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    for (const auto& f : files) {
        zip_source_t* src = zip_source_buffer(zip, f.second.data(), f.second.size(), 0);
        if (!src || zip_file_add(zip, f.first.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_discard(zip);
            return false;
        }
    }
    // A failed zip_close leaves the handle open, so it still has to be discarded.
    if (zip_close(zip) == 0) return true;
    zip_discard(zip);
    return false;
}

}  // namespace

TEST(SystemFiles, FirstRunCreatesThenNextRunReadsBack) {
    GameFolder game("SystemDatRuns");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    GameFolder::Run first = game.Start({"--frames", "2"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(TraceHas(first.trace, "err", U8(u8"システムファイルを作成。")));

    std::string path = game.save() + "/system.dat";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(path, &bytes));
    // Integer division makes both flag blocks one byte: 3 / 8 + 1 = 1 and 2 / 4 + 1 = 1. The
    // checks below read a 1 at 7858 and at 7863, five bytes apart: four for the number and one for
    // the block after it.
    ASSERT_EQ(bytes.size(), 7866u + 1 + 1);
    EXPECT_EQ(U32At(bytes, 2), 0x5150u);
    EXPECT_EQ(U32At(bytes, 7858), 1u);
    EXPECT_EQ(U32At(bytes, 7863), 1u);

    // A setting changed in the file survives the next run; nothing is created anew.
    bytes[2 + 32] = 77;  // text speed
    ASSERT_TRUE(WriteBytes(path, bytes));
    GameFolder::Run second = game.Start({"--frames", "2"});
    EXPECT_FALSE(TraceHas(second.trace, "err", U8(u8"システムファイルを作成。")));
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadBytes(path, &after));
    // Comparing the whole file also catches a run that keeps the 77 but disturbs some other byte.
    EXPECT_EQ(after, bytes);
}

TEST(SystemFiles, ShortFileFallsBackToDefaults) {
    GameFolder game("SystemDatShort");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    game.Start({"--frames", "1"});
    std::string path = game.save() + "/system.dat";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(path, &bytes));
    // Offset 34 lies inside the 5000 bytes that are kept, so the changed setting is still in the
    // short file. Reading 50 at the end then shows that the file was dropped as a whole and not
    // used as far as it went.
    bytes[2 + 32] = 77;
    bytes.resize(5000);
    ASSERT_TRUE(WriteBytes(path, bytes));
    GameFolder::Run run = game.Start({"--frames", "1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(TraceHas(run.trace, "err", U8(u8"システムファイルを作成。")));
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadBytes(path, &after));
    ASSERT_EQ(after.size(), 7868u);
    EXPECT_EQ(U32At(after, 2 + 32), 50u);
}

TEST(SystemFiles, ArchivesListedInArchiveDatServeTheScript) {
    GameFolder game("ArchiveRun");
    game.WriteVersion();
    // Assemble into a scratch folder, then move the script into an archive.
    GameFolder scratch("ArchiveRunScratch");
    // Assembling in the scratch folder keeps loose script files out of the game folder, so the 42
    // in v7 can only come through the archive.
    ASSERT_TRUE(scratch.Assemble(".stamp 3\nstart:\n    mov v7, 42\n    end\n"));
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"Script.src", "Point.dat", "Mem.dat", "Text.dat", "File.dat"})
        files.push_back({name, ReadText(scratch.path(name))});
    ASSERT_TRUE(WriteZip(game.path("data/patch.pac"), files));
    // The list mixes spaces, '|', ',', CRLF and LF around its names, and only "patch" has an
    // archive written for it. The run has to split and trim the names and get past "first" and
    // "other".
    WriteText(game.path("data/archive.dat"), " first | patch ,\r\n other\n");
    GameFolder::Run run = game.Start({"--frames", "2"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<int64_t> vars = DumpNumbers(run.dump, "var");
    // The size check comes first because the next line indexes the dump directly by variable
    // number.
    ASSERT_EQ(vars.size(), 255u);
    EXPECT_EQ(vars[7], 42);
}

TEST(SystemFiles, MissingArchiveListIsReported) {
    GameFolder game("ArchiveMissing");
    game.WriteVersion();
    ASSERT_TRUE(game.Assemble(kScript));
    GameFolder::Run run = game.Start({"--frames", "1"});
    // The missing list is reported in an error box, yet the run still ends with status 0.
    EXPECT_EQ(run.status, 0);
    bool found = false;
    // The field count is tested before fields[0] and fields[1] are read, as box lines of other
    // lengths may occur.
    for (const TraceLine& t : run.trace)
        if (t.target == "box" && t.fields.size() == 3 && t.fields[0] == "error" &&
            t.fields[1] == "ArchiveData Fail")
            found = true;
    EXPECT_TRUE(found);
}
