// The script image and its tables: loading and its failures, scrambled bodies, labels, file
// names with their seen flags, and the access list with "access.dat".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adv_script_fixture.h"
#include "core/adv_scramble.h"
#include "core/adv_startup.h"

namespace {

// These tests assemble a script into files under root_, load them into the machine's tables and
// check lookups, failure texts and raw bytes. Assemble() only leaves the files on disk, so a test
// can damage them before AdvScriptLoadAll(); Load() also brings them into memory. The access list
// belongs to task_ and is saved in SaveDir, so the fixture points SaveDir at root_ and gives each
// test a new list. TearDown() puts the process-wide SaveDir back.
class TablesTest : public ScriptFixture {
protected:
    // The base SetUp() must run first, since root_ and task_ are used right after it. The old
    // SaveDir is copied before it is overwritten.
    void SetUp() override {
        ScriptFixture::SetUp();
        std::strcpy(savedDir_, SaveDir);
        std::snprintf(SaveDir, sizeof SaveDir, "%s", root_.c_str());
        task_->hAccessList = KivListCreate();
    }
    void TearDown() override {
        std::strcpy(SaveDir, savedDir_);
        ScriptFixture::TearDown();
    }

    // A failed read is recorded as a test failure but does not stop the test; the caller still
    // gets whatever bytes were read.
    std::vector<uint8_t> File(const std::string& name) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(testsupport::ReadBytes(root_ + "/" + name, &bytes));
        return bytes;
    }

    char savedDir_[ADV_PATH_BYTES];
};

// The names are declared out of order on purpose of lookup: File.dat holds BGM01 as record 0 and
// SE_A as record 1. The nop takes 4 bytes, which puts main at code offset 4, and m[v0+2] reads the
// 7 while v0 is 0.
const char* kSource = R"(
.entry main
.file "SE_A"
.file "BGM01"
.mem TAB 5, 6, 7
first:
  nop
main:
  mov v1, m[v0+2]
  mov v2, "text"
  end
)";

TEST_F(TablesTest, LoadsTheImageAndEachTableAndReportsEachFailure) {
    struct Case {
        const char* file;  // the file to damage
        // A size of 0 keeps the file's full length, which the rows that only change the entry rely
        // on.
        int size;          // -1 removes it, else cuts it to this size
        uint32_t entry;    // else a new entry pc (0 leaves it)
        const char* failure;
    };
    const Case cases[] = {
        {"Script.src", -1, 0, "script load error"},
        {"Script.src", 8, 0, "script load error"},
        {"Script.src", 0, 14, "script load error"},    // not a multiple of 4
        {"Script.src", 0, 4, "script load error"},     // inside the header
        {"Script.src", 0, 4096, "script load error"},  // past the code
        {"File.dat", -1, 0, "filelist load error"},
        {"Text.dat", -1, 0, "textlist load error"},
        {"Mem.dat", -1, 0, "tablelist load error"},
        {"Point.dat", -1, 0, "pointlist load error"},
        {"Point.dat", 15, 0, "pointlist load error"},  // shorter than its header
    };
    for (const Case& c : cases) {
        // Assembling again in each round undoes the damage of the previous row, so every failure
        // has a single cause.
        ASSERT_TRUE(Assemble(kSource));
        std::string path = root_ + "/" + c.file;
        std::vector<uint8_t> bytes = File(c.file);
        if (c.size < 0) {
            std::remove(path.c_str());
        } else {
            if (c.size > 0) bytes.resize(size_t(c.size));
            // The entry pc is the 4-byte value at offset 8 of Script.src, the last field of its
            // 12-byte header.
            if (c.entry) std::memcpy(&bytes[8], &c.entry, 4);
            ASSERT_TRUE(testsupport::WriteBytes(path, bytes));
        }
        // Drops the image of the previous round, so that what is tested is a load from the damaged
        // files.
        AdvScriptImageRelease(m_);
        const char* failure = AdvScriptLoadAll(m_);
        EXPECT_STREQ(failure, c.failure) << c.file << " " << c.size << " " << c.entry;
    }
    // A magic other than "Sv20".
    ASSERT_TRUE(Assemble(kSource));
    std::vector<uint8_t> bytes = File("Script.src");
    bytes[3] = '1';
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/Script.src", bytes));
    AdvScriptImageRelease(m_);
    EXPECT_STREQ(AdvScriptLoadAll(m_), "script load error");
    // After a refused image the runner holds no code pointer.
    EXPECT_EQ(m_->runner.lpCode, nullptr);

    Load(kSource);
    EXPECT_EQ(m_->runner.dwCodeBase, 12u);
    // File offset, not code offset: the 12-byte header plus main's offset of 4. Execution starts
    // there, so dwPc has the same value.
    EXPECT_EQ(m_->runner.dwEntryPc, 16u);
    EXPECT_EQ(m_->runner.dwPc, 16u);
    EXPECT_EQ(m_->runner.dwCodeSize, File("Script.src").size());
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 7);
}

TEST_F(TablesTest, ScrambledTablesLoadAsPlainOnes) {
    ASSERT_TRUE(Assemble(kSource));
    std::vector<std::vector<uint8_t>> plain;
    const char* names[] = {"File.dat", "Text.dat", "Mem.dat", "Point.dat"};
    // The plain bytes must be read now, because the scrambled build below writes the same file
    // names.
    for (const char* name : names) plain.push_back(File(name));
    Load(kSource, {"--scramble"});
    const DataFileBlock& d = m_->data;
    const std::pair<const uint8_t*, uint32_t> loaded[] = {{d.lpFileList, d.dwFileListSize},
                                                          {d.lpTextList, d.dwTextListSize},
                                                          {d.lpMemList, d.dwMemListSize},
                                                          {d.lpPointList, d.dwPointListSize}};
    for (size_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> onDisk = File(names[i]);
        EXPECT_EQ(onDisk[0], '$') << names[i];
        // Below 20 bytes there is no whole 4-byte group after the first 16 bytes, so such a table
        // may look the same on disk as the plain one.
        if (onDisk.size() >= 20) {
            EXPECT_NE(std::vector<uint8_t>(onDisk.begin() + 16, onDisk.end()),
                      std::vector<uint8_t>(plain[i].begin() + 16, plain[i].end()))
                << names[i];
        }
        // The sizes must agree before the loaded bytes are compared; ASSERT stops here otherwise.
        // The comparison starts at offset 16, leaving out the start of the file where the '$' mark
        // sits.
        ASSERT_EQ(loaded[i].second, plain[i].size()) << names[i];
        EXPECT_EQ(std::vector<uint8_t>(loaded[i].first + 16, loaded[i].first + loaded[i].second),
                  std::vector<uint8_t>(plain[i].begin() + 16, plain[i].end()))
            << names[i];
    }
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 7);
    EXPECT_EQ(AdvFileListFind(&m_->data, "SE_A"), 1);
}

TEST_F(TablesTest, LabelValuesComeFromTheEndOfPointDat) {
    Load(kSource);
    // Starting at 99 proves that the zeros below are really written.
    uint32_t value = 99;
    EXPECT_TRUE(AdvLabelValue(m_, 0, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(AdvLabelValue(m_, 1, &value));
    EXPECT_EQ(value, 0u);  // first: the start of the code
    EXPECT_TRUE(AdvLabelValue(m_, 2, &value));
    // Label values count from the start of the code, so main is 4 here although its pc in the
    // image is 16.
    EXPECT_EQ(value, 4u);  // main
    EXPECT_FALSE(AdvLabelValue(m_, 3, &value));
    // The largest index must be refused too, even if arithmetic on it would wrap round.
    EXPECT_FALSE(AdvLabelValue(m_, 0xFFFFFFFF, &value));
}

TEST_F(TablesTest, FileNamesFromRecordsAndSlots) {
    Load(kSource);  // File.dat: BGM01, SE_A
    task_->lpAccessMap = static_cast<uint8_t*>(KivMemoryAlloc(1, 1));
    // One byte is enough for both records, as each takes two bits.
    task_->dwAccessMapSize = 1;
    char name[32];

    struct Case {
        uint32_t ref;
        const char* slot;
        std::string expected;
    };
    const std::string wide = std::string("\x82\x61") + "b";  // a trail byte in 'a'..'z' stays
    // The 32-byte buffer has room for 31 bytes and a terminator. Byte 31 would be the lead half of
    // the last character, so the whole character is dropped and 30 letters remain.
    const std::string longName = std::string(30, 'x') + "\x82\xA0";  // 32 bytes
    const Case cases[] = {
        {0, nullptr, "BGM01"},
        {1, nullptr, "SE_A"},
        {ADV_STRINGREF_SLOT | 3, "se_a", "SE_A"},
        {ADV_STRINGREF_SLOT | 3, "http://Host/a.png", "http://Host/a.png"},
        {ADV_STRINGREF_SLOT | 3, wide.c_str(), std::string("\x82\x61") + "B"},
        {ADV_STRINGREF_SLOT | 3, longName.c_str(), std::string(30, 'X')},
    };
    for (const Case& c : cases) {
        if (c.slot) std::strcpy(m_->szSlot[3], c.slot);
        // The filler makes the check of name[31] meaningful: the last byte must be cleared even
        // after a short name such as "SE_A".
        std::memset(name, 'z', sizeof name);
        EXPECT_EQ(AdvScriptGetFileName(name, m_, c.ref, 0), 1) << c.expected;
        EXPECT_EQ(std::string(name), c.expected);
        EXPECT_EQ(name[31], 0);
    }
    EXPECT_EQ(task_->lpAccessMap[0], 0);  // nothing marked without `mark`

    // Marking: seen and new at the first sight; a seen record stays as it is.
    EXPECT_EQ(AdvScriptGetFileName(name, m_, 1, 1), 1);
    // Record 1 uses bits 2 and 3, so its seen and new flags give 0x0C.
    EXPECT_EQ(task_->lpAccessMap[0], 0x03 << 2);
    task_->lpAccessMap[0] |= 0x01;  // record 0 seen, no longer new
    std::strcpy(m_->szSlot[3], "bgm01");
    EXPECT_EQ(AdvScriptGetFileName(name, m_, ADV_STRINGREF_SLOT | 3, 1), 1);
    // Record 0 keeps its 0x01 instead of becoming new again, and record 1 keeps 0x0C: 0x0D
    // together. The slot text "bgm01" was upper-cased first, which is how it found the record.
    EXPECT_EQ(task_->lpAccessMap[0], 0x01 | 0x03 << 2);
    EXPECT_STREQ(name, "BGM01");
    // Names outside File.dat go to the access list once; "http" names are not recorded.
    std::strcpy(m_->szSlot[3], "http://host/x");
    AdvScriptGetFileName(name, m_, ADV_STRINGREF_SLOT | 3, 1);
    EXPECT_EQ(KivListGetDataCount(task_->hAccessList, 0), 0u);
    std::strcpy(m_->szSlot[3], "extra.ogg");
    AdvScriptGetFileName(name, m_, ADV_STRINGREF_SLOT | 3, 1);
    AdvScriptGetFileName(name, m_, ADV_STRINGREF_SLOT | 3, 1);
    EXPECT_EQ(KivListGetDataCount(task_->hAccessList, 0), 1u);
    const uint8_t* entry = AdvAccessListFind(task_, "EXTRA.OGG");
    ASSERT_NE(entry, nullptr);
    // An entry is 32 name bytes followed by the flags at offset 32; 3 is seen and new.
    EXPECT_EQ(entry[32], 3);

    // A record or slot outside its table gives an empty name.
    EXPECT_EQ(AdvScriptGetFileName(name, m_, 2, 1), 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(AdvScriptGetFileName(name, m_, ADV_STRINGREF_SLOT | 16, 1), 0);
    EXPECT_EQ(name[0], 0);
    // The failed lookups asked for marking too, yet must leave the map unchanged. Indexes 2 and 16
    // are the first ones past the two records and the slots.
    EXPECT_EQ(task_->lpAccessMap[0], 0x01 | 0x03 << 2);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"[0]file list index out of range 2",
                                                    "[0]string slot out of range 16"}));
}

// "B10" precedes "B2" because '1' is less than '2'. The lead byte 0x82 sorts last only when
// unsigned; as a signed char it would be negative and come before "A".
TEST_F(TablesTest, FileListSearchIsByUnsignedBytes) {
    Load(U8(u8R"(
.file "A"
.file "B2"
.file "B10"
.file "あ"
  end
)"));
    EXPECT_EQ(AdvFileListCount(&m_->data), 4u);
    EXPECT_EQ(AdvFileListFind(&m_->data, "A"), 0);
    EXPECT_EQ(AdvFileListFind(&m_->data, "B10"), 1);
    EXPECT_EQ(AdvFileListFind(&m_->data, "B2"), 2);
    EXPECT_EQ(AdvFileListFind(&m_->data, "\x82\xA0"), 3);
    // A mere prefix of a stored name is not a match.
    EXPECT_EQ(AdvFileListFind(&m_->data, "B"), -1);
    DataFileBlock empty = {};
    EXPECT_EQ(AdvFileListFind(&empty, "A"), -1);
}

TEST_F(TablesTest, AccessDatRoundTripAndPartialRecord) {
    EXPECT_EQ(AdvAccessListRead(task_), 0);  // no file yet
    EXPECT_EQ(AdvAccessListSave(task_), 1);  // an empty list writes an empty file
    EXPECT_TRUE(File("access.dat").empty());
    EXPECT_EQ(AdvAccessListRead(task_), 0);

    ASSERT_EQ(AdvAccessListAdd(task_, "ONE.OGG", 3), 1);
    ASSERT_EQ(AdvAccessListAdd(task_, "TWO", 1), 1);
    // A name of exactly 32 bytes fills its field and leaves no room for a terminator; one byte
    // more is refused.
    ASSERT_EQ(AdvAccessListAdd(task_, std::string(32, 'L').c_str(), 2), 1);
    EXPECT_EQ(AdvAccessListAdd(task_, std::string(33, 'L').c_str(), 2), 0);
    ASSERT_EQ(AdvAccessListSave(task_), 1);
    std::vector<uint8_t> file = File("access.dat");
    // Three records of 33 bytes, 32 for the name and one for the flags. New entries go to the
    // front of the list, so the file starts with the one added last.
    ASSERT_EQ(file.size(), 99u);
    std::vector<uint8_t> plain = file;
    AdvUnscramble(plain.data(), plain.size());
    EXPECT_NE(plain, file);
    EXPECT_EQ(std::memcmp(&plain[0], std::string(32, 'L').data(), 32), 0);  // list order
    EXPECT_EQ(plain[32], 2);
    EXPECT_EQ(std::memcmp(&plain[33], "TWO\0", 4), 0);
    EXPECT_EQ(std::memcmp(&plain[66], "ONE.OGG\0", 8), 0);
    EXPECT_EQ(file[98], 3);  // the last bytes of a size that is no multiple of 4 stay plain

    // Emptying the list first ensures that the three entries counted next come from the file.
    AdvAccessListFree(task_);
    ASSERT_EQ(AdvAccessListRead(task_), 1);
    EXPECT_EQ(KivListGetDataCount(task_->hAccessList, 0), 3u);
    const uint8_t* one = AdvAccessListFind(task_, "ONE.OGG");
    const uint8_t* two = AdvAccessListFind(task_, "TWO");
    const uint8_t* longest = AdvAccessListFind(task_, std::string(32, 'L').c_str());
    ASSERT_TRUE(one && two && longest);
    EXPECT_EQ(one[32], 3);
    EXPECT_EQ(two[32], 1);
    EXPECT_EQ(longest[32], 2);

    // A file cut inside its third record keeps the first two.
    file.resize(80);
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/access.dat", file));
    AdvAccessListFree(task_);
    ASSERT_EQ(AdvAccessListRead(task_), 1);
    // 80 bytes hold two whole records, 66 bytes, and 14 bytes of the third, which is ONE.OGG and
    // is dropped.
    EXPECT_EQ(KivListGetDataCount(task_->hAccessList, 0), 2u);
    ASSERT_NE(AdvAccessListFind(task_, "TWO"), nullptr);
    EXPECT_EQ(AdvAccessListFind(task_, "TWO")[32], 1);
    EXPECT_NE(AdvAccessListFind(task_, std::string(32, 'L').c_str()), nullptr);
    EXPECT_EQ(AdvAccessListFind(task_, "ONE.OGG"), nullptr);

    AdvAccessListFree(task_);
    KivListRelease(task_->hAccessList);
    // With the handle at 0 there is no list, and saving reports 0, unlike the empty list above,
    // which saved with 1.
    task_->hAccessList = 0;
    EXPECT_EQ(AdvAccessListSave(task_), 0);
}

}  // namespace
