// The INI commands: which file a read takes, how values are found, trimmed and unquoted, the
// defaults, the writes into the save folder, and names that leave their folder.
#include "utility/ini_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adv_startup.h"
#include "utility/utility_fixture.h"

namespace {

// Each test gets a game folder holding A.INI and an empty save folder below it. The helpers put
// their strings into fixed slots, call the command and return its result, so a slot's text lasts
// only until the next helper call uses that slot.
class IniCommandsTest : public UtilityFixture {
protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        // SaveDir is global, so the whole buffer is kept here and copied back in the tear-down.
        std::memcpy(savedSaveDir_, SaveDir, sizeof SaveDir);
        save_ = root_ + "/save";
        ASSERT_TRUE(HostCreateDirectory(save_.c_str()));
        AdvStrCopy(SaveDir, sizeof SaveDir, save_.c_str());
        // The entries are chosen to trip loose matching: BgmVol stands before Vol and ends in the
        // same letters, Key is commented out in [A] but real in [B], Num has blanks around it and
        // letters after its digits, and E is empty.
        ASSERT_TRUE(testsupport::WriteText(
            root_ + "/A.INI",
            "[A]\r\nBgmVol=7\r\nVol=3\r\n;Key=1\r\n[B]\r\nKey=2\r\n  Num  =  12abc  \r\nE=\r\n"));
    }
    void TearDown() override {
        std::memcpy(SaveDir, savedSaveDir_, sizeof SaveDir);
        UtilityFixture::TearDown();
    }

    // Section and key in slots 1 and 2, the file name in slot 3.
    int32_t GetInt(const char* section, const char* key, int32_t def, const char* file) {
        // The default is passed as a raw 32-bit value, so negative numbers keep their bits.
        Call(AdvCmdGetPrivateProfileInt, {Put(1, section), Put(2, key), uint32_t(def), Put(3, file)});
        return Result();
    }
    // The string form into slot 0, the default in slot 4.
    int32_t GetString(const char* section, const char* key, const char* def, const char* file) {
        // The default comes before the target slot and the file name last. The result is the
        // length of the text stored, or -1 when the target is no slot.
        Call(AdvCmdGetPrivateProfileString,
             {Put(1, section), Put(2, key), Put(4, def), SlotRef(0), Put(3, file)});
        return Result();
    }
    int32_t WriteString(const char* section, const char* key, const char* text, const char* file) {
        Call(AdvCmdWritePrivateProfileString, {Put(1, section), Put(2, key), Put(4, text), Put(3, file)});
        return Result();
    }
    int32_t WriteInt(const char* section, const char* key, int32_t value, const char* file) {
        Call(AdvCmdWritePrivateProfileInt, {Put(1, section), Put(2, key), uint32_t(value), Put(3, file)});
        return Result();
    }

    char savedSaveDir_[sizeof SaveDir];
    std::string save_;
};

TEST_F(IniCommandsTest, ReadsFindWholeKeysOfTheirSectionExactly) {
    struct IntCase {
        const char* section;
        const char* key;
        int32_t def;
        int32_t result;
    };
    // A suffix match would give 7 for A/Vol. Names are compared with case, so a/vol misses.
    // "12abc" is read up to its first letter, and an empty value counts as missing, so E gives 42.
    const std::vector<IntCase> ints = {
        {"A", "Vol", 0, 3},   {"a", "vol", 0, 0},   {"A", "Key", 9, 9},  {"B", "Key", 9, 2},
        {"B", "Num", 0, 12},  {"B", "E", 42, 42},   {"C", "Key", 5, 5},  {"A", "Vol", 0, 3},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(GetInt(c.section, c.key, c.def, "a.ini"), c.result) << c.section << "/" << c.key;
    EXPECT_EQ(GetInt("A", "Vol", 8, "missing.ini"), 8);

    EXPECT_EQ(GetString("B", "Num", "d", "a.ini"), 5);
    EXPECT_EQ(SlotText(0), "12abc");
    // The default is used for the empty E and trimmed like a value from the file: 4 characters,
    // not 6.
    EXPECT_EQ(GetString("B", "E", "dflt  ", "a.ini"), 4);
    EXPECT_EQ(SlotText(0), "dflt");
    // Vol exists only in [A], so [B] falls back to the default, which loses its quotes too.
    EXPECT_EQ(GetString("B", "Vol", "\"q\"", "a.ini"), 1);
    EXPECT_EQ(SlotText(0), "q");
    EXPECT_TRUE(Texts("0").empty());
}

TEST_F(IniCommandsTest, ValuesAreTrimmedAndUnquotedOnce) {
    // A lone CR ends the lines here; the other files use CR LF or LF.
    ASSERT_TRUE(testsupport::WriteText(
        root_ + "/Q.INI",
        "[S]\rK=\"q v\"  \rL='x'\rM=\"\"\"\"\rN=\t \"a\rO=- 7\r[T]\rK=\"\r"));
    struct Case {
        const char* section;
        const char* key;
        const char* text;
    };
    // Blanks and tabs go first, then one matching pair of double quotes. Four quotes therefore
    // leave two, single quotes stay, and a quote without a partner stays, even when it is the
    // whole value.
    const std::vector<Case> cases = {
        {"S", "K", "q v"}, {"S", "L", "'x'"}, {"S", "M", "\"\""},
        {"S", "N", "\"a"}, {"S", "O", "- 7"}, {"T", "K", "\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetString(c.section, c.key, "d", "q.ini"), int32_t(std::strlen(c.text))) << c.key;
        EXPECT_EQ(SlotText(0), c.text) << c.section << "/" << c.key;
    }
    // The key has a value, so the default 4 is not used; the blank after the minus sign ends the
    // number before any digit, giving 0.
    EXPECT_EQ(GetInt("S", "O", 4, "q.ini"), 0);
}

TEST_F(IniCommandsTest, ValuesAndDefaultsAreCutToTheSlot) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/L.INI", "[S]\r\nK=" + std::string(3000, 'v') + "\r\n"));
    // 3000 characters are cut to 2046, which leaves room for the terminator at index 2046.
    EXPECT_EQ(GetString("S", "K", "", "l.ini"), 2046);
    // The default comes back with 2045 bytes, one fewer than the value from the file.
    Call(AdvCmdGetPrivateProfileString, {Put(1, "S"), Put(2, "none"), Lit(12), SlotRef(0), Put(3, "l.ini")});
    EXPECT_EQ(Result(), 2045);
    EXPECT_EQ(m_->szSlot[0][2046], 0);
}

TEST_F(IniCommandsTest, AStringReadNeedsASlot) {
    // Neither value refers to a slot. The result is -1, which cannot be mistaken for the length of
    // a text.
    for (uint32_t bad : {5u, 0x10000010u}) {
        Call(AdvCmdGetPrivateProfileString, {Put(1, "A"), Put(2, "Vol"), Put(4, "d"), bad, Put(3, "a.ini")});
        EXPECT_EQ(Result(), -1);
        EXPECT_EQ(Texts("0"),
                  std::vector<std::string>{U8(u8"get_private_profile_string はstring型を指定していません。")});
    }
}

TEST_F(IniCommandsTest, WritesGoToTheSaveFolderAndReadsPreferIt) {
    EXPECT_EQ(WriteString("Snd", "Vol", "50 %", "cfg.ini"), 1);
    // The file name is written in upper case and the text in quotes, which the read below takes
    // off again, leaving 4 characters.
    EXPECT_EQ(testsupport::ReadText(save_ + "/CFG.INI"), "[Snd]\r\nVol=\"50 %\"\r\n");
    EXPECT_EQ(GetString("Snd", "Vol", "d", "cfg.ini"), 4);
    EXPECT_EQ(SlotText(0), "50 %");
    EXPECT_EQ(WriteInt("Snd", "Neg", -7, "cfg.ini"), 1);
    EXPECT_EQ(GetInt("Snd", "Neg", 0, "cfg.ini"), -7);

    // Once the save folder holds A.INI, the game folder's copy is no longer read.
    EXPECT_EQ(WriteInt("A", "Vol", 5, "a.ini"), 1);
    EXPECT_EQ(GetInt("A", "Vol", 0, "a.ini"), 5);
    // The files are not merged. The game folder's copy has BgmVol=7, but the new save file holds
    // only Vol, so the default 1 comes back.
    EXPECT_EQ(GetInt("A", "BgmVol", 1, "a.ini"), 1);
    EXPECT_EQ(testsupport::ReadText(root_ + "/A.INI").substr(0, 5), "[A]\r\n");
}

TEST_F(IniCommandsTest, AFileInTheGameDataIsRead) {
    // The relative name lands below root_, where the next line writes the file.
    ASSERT_TRUE(HostCreateDirectory("data"));
    ASSERT_TRUE(testsupport::WriteText(root_ + "/data/D.INI", "[X]\nY=11\n"));
    // D.INI is in neither the save folder nor the game folder itself, so 11 can only come through
    // the search path.
    KivSystemPathSet("data");
    EXPECT_EQ(GetInt("X", "Y", 0, "d.ini"), 11);
}

TEST_F(IniCommandsTest, NamesOutsideTheirFolderAreRefused) {
    // The file lies one level above the save folder, exactly where the two relative writes below
    // would point. Both kinds of separator are tried.
    ASSERT_TRUE(testsupport::WriteText(root_ + "/ESC.INI", "[A]\r\nVol=1\r\n"));
    EXPECT_EQ(WriteString("A", "Vol", "2", "..\\ESC.INI"), 0);
    EXPECT_EQ(WriteInt("A", "Vol", 2, "../ESC.INI"), 0);
    EXPECT_FALSE(testsupport::Exists(root_ + "/../ESC.INI"));
    EXPECT_EQ(testsupport::ReadText(root_ + "/ESC.INI"), "[A]\r\nVol=1\r\n");
    EXPECT_EQ(GetInt("A", "Vol", 9, "..\\save\\..\\ESC.INI"), 9);  // from the save folder: out
    // A full path is refused even though it names a file of the game folder, so the default comes
    // back.
    EXPECT_EQ(GetInt("A", "Vol", 9, (root_ + "/ESC.INI").c_str()), 9);
    ASSERT_TRUE(HostCreateDirectory("SUB"));
    // The name steps into SUB and out again but never above the game folder, so it is accepted and
    // Vol=1 is read.
    EXPECT_EQ(GetInt("A", "Vol", 9, "sub\\..\\ESC.INI"), 1);
}

}  // namespace
