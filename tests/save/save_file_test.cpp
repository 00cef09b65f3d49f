// Slot files in-process: names, the move that never loses a file, the lock that keeps the date,
// the date and time texts, and a damaged slot that changes nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "core/adv_format.h"
#include "core/adv_startup.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "save/save_commands.h"
#include "save/save_file.h"
#include "save/snapshot.h"
#include "utility/utility_fixture.h"

namespace {

class SaveFileTest : public UtilityFixture {
  protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        save_ = root_ + "/save";
        HostCreateDirectory(save_.c_str());
        AdvFormat(SaveDir, sizeof SaveDir, "%s", save_.c_str());
        ASSERT_TRUE(AdvSaveBufferInit(&m_->save, 1280, 720));
        task_->settings.nLastSaveSlot = -1;
    }
    void TearDown() override {
        AdvSaveBufferRelease(&m_->save);
        UtilityFixture::TearDown();
    }
    std::string Slot(int n) {
        char name[16];
        std::snprintf(name, sizeof name, "/save%03d.dat", n);
        return save_ + name;
    }
    std::string save_;
};

TEST_F(SaveFileTest, SlotAndHistoryNames) {
    char path[ADV_SAVE_PATH_BYTES];
    ASSERT_TRUE(AdvSaveSlotPath(7, path, sizeof path));
    EXPECT_EQ(std::string(path), save_ + "\\save007.dat");
    ASSERT_TRUE(AdvSaveSlotPath(-1, path, sizeof path));
    EXPECT_EQ(std::string(path), save_ + "\\continue.dat");
    EXPECT_FALSE(AdvSaveSlotPath(1000, path, sizeof path));
    EXPECT_FALSE(AdvSaveSlotPath(-2, path, sizeof path));
    ASSERT_TRUE(AdvHistoryPath(255, path, sizeof path));
    EXPECT_EQ(std::string(path), save_ + "\\hist000000ff.dat");
    Call(AdvCmdSave, {uint32_t(-2), 0});  // no snapshot: nothing at all
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    Call(AdvCmdSave, {uint32_t(-2), 0});
    EXPECT_EQ(Texts("0").back(), "error : save file no [-2]");
}

TEST_F(SaveFileTest, MovesSwapAndNeverLoseAFile) {
    ASSERT_TRUE(testsupport::WriteText(Slot(2), "two"));
    ASSERT_TRUE(testsupport::WriteText(Slot(5), "five"));
    task_->settings.nLastSaveSlot = 5;
    Call(AdvCmdMoveFile, {2, 5});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(testsupport::ReadText(Slot(2)), "five");
    EXPECT_EQ(testsupport::ReadText(Slot(5)), "two");
    EXPECT_EQ(task_->settings.nLastSaveSlot, 2);
    EXPECT_FALSE(testsupport::Exists(save_ + "/save_tmp.dat"));
    // With an empty slot: a move.
    Call(AdvCmdMoveFile, {9, 2});
    EXPECT_EQ(Result(), 1);
    EXPECT_FALSE(testsupport::Exists(Slot(2)));
    EXPECT_EQ(testsupport::ReadText(Slot(9)), "five");
    EXPECT_EQ(task_->settings.nLastSaveSlot, 9);
    // A slot outside 0..999 is refused and nothing moves.
    Call(AdvCmdMoveFile, {2, 1000});
    EXPECT_EQ(Result(), 0);
    Call(AdvCmdCopyFile, {1000, 5});
    EXPECT_EQ(Result(), 0);
}

TEST_F(SaveFileTest, TheLockKeepsTheDateAndTheTextsReadIt) {
    ASSERT_TRUE(testsupport::WriteText(Slot(2), std::string(5000, '\0')));
    // 2026-12-20 (a Sunday) 09:05:07 UTC, read in UTC.
    const uint64_t filetime = (uint64_t(1797757507) + 11644473600ull) * 10000000ull;
    ASSERT_TRUE(HostFileSetWriteTime(Slot(2).c_str(), filetime));
    setenv("TZ", "UTC", 1);
    tzset();
    Call(AdvCmdSaveLock, {2, 7});
    EXPECT_EQ(HostFileWriteTime(Slot(2).c_str()), filetime);
    Call(AdvCmdIsSaveLock, {2});
    EXPECT_EQ(Result(), 7);
    Call(AdvCmdSaveGetDateValue, {2, 10, 11, 12, 13});
    EXPECT_EQ(m_->nTempMemory[10], 2026);
    EXPECT_EQ(m_->nTempMemory[11], 12);
    EXPECT_EQ(m_->nTempMemory[12], 20);
    EXPECT_EQ(m_->nTempMemory[13], 0);
    Call(AdvCmdSaveGetTimeValue, {2, 14, 15, 4096});  // an index outside stores nothing
    EXPECT_EQ(m_->nTempMemory[14], 9);
    EXPECT_EQ(m_->nTempMemory[15], 5);
    Call(AdvCmdSaveGetDate, {3, 2, 0, 0, 1});
    Call(AdvCmdSaveGetTime, {4, 2, 0, 0, 1});
    ASSERT_NE(AdvLayerNode(m_, 3), nullptr);
    ASSERT_NE(AdvLayerNode(m_, 4), nullptr);
    unsetenv("TZ");
    tzset();
    Call(AdvCmdSaveLock, {6, 1});  // missing
    EXPECT_EQ(Texts("0").back(), "save_lock not open SaveFileNo(6)");
}

TEST_F(SaveFileTest, ADamagedSlotLeavesTheGameAndTheSnapshotAlone) {
    m_->nUserMemory[3] = 41;
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    const uint32_t held = m_->save.dwPosition;
    std::vector<uint8_t> bytes(m_->save.lpState, m_->save.lpState + held);
    bytes[held - 4] ^= 0x7F;  // the last return position no longer in the code
    ASSERT_TRUE(testsupport::WriteBytes(Slot(4), bytes));
    ASSERT_TRUE(testsupport::WriteText(Slot(8), "short"));
    m_->nUserMemory[3] = 42;
    Call(AdvCmdLoad, {4});
    Call(AdvCmdLoad, {8});
    EXPECT_EQ(m_->nUserMemory[3], 42);
    EXPECT_EQ(m_->save.bValid, 1u);
    EXPECT_EQ(m_->save.dwPosition, held);
    // The snapshot held is still the one written by a save.
    Call(AdvCmdSave, {1, 1});
    std::vector<uint8_t> written;
    ASSERT_TRUE(testsupport::ReadBytes(Slot(1), &written));
    EXPECT_EQ(written.size(), size_t(held));
    EXPECT_EQ(task_->settings.nLastSaveSlot, 1);
    Call(AdvCmdHistoryLoad, {2});
    EXPECT_EQ(Result(), 0);
    // A damaged history snapshot is refused the same way.
    ASSERT_TRUE(testsupport::WriteBytes(save_ + "/hist00000009.dat", bytes));
    Texts("0");
    Call(AdvCmdHistoryLoad, {9});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("0").back(), "load error [" + save_ + "\\hist00000009.dat]");
    EXPECT_EQ(m_->nUserMemory[3], 42);
    EXPECT_EQ(m_->save.dwPosition, held);
}

// The date and time texts of a slot file, from its last-write time in the local time zone (pinned
// here to nine hours east of UTC, so the day and the weekday can differ from UTC's).
TEST_F(SaveFileTest, DateAndTimeTextsInEveryStyle) {
    struct Case {
        int64_t utc;  // seconds since 1970
        bool date;
        uint32_t style;
        const char* text;  // nullptr: the style has no text
    } cases[] = {
        {1797757507, true, 0, "2026/12/20"},  // 18:05:07 local, a Sunday
        {1797757507, true, 1, "2026/12/20 (日)"},
        {1797757507, false, 0, "18:05:07"},
        {1797757507, false, 1, "18時05分07秒"},
        {1797757507, false, 2, "18:05"},
        {1797757507, false, 3, "18時05分"},
        {1797757507, true, 2, nullptr},
        {1797757507, false, 4, nullptr},
        {1797710400, true, 1, "2026/12/20 (日)"},  // 20:00 on the 19th in UTC
        {1797710400, false, 0, "05:00:00"},
        {1797402645, true, 1, "2026/12/16 (水)"},
        {1798815599, true, 1, "2027/01/01 (金)"},
        {1798815599, false, 1, "23時59分59秒"},
    };
    setenv("TZ", "JST-9", 1);
    tzset();
    ASSERT_TRUE(testsupport::WriteText(Slot(3), "x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "none");
        const uint64_t filetime = (uint64_t(c.utc) + 11644473600ull) * 10000000ull;
        ASSERT_TRUE(HostFileSetWriteTime(Slot(3).c_str(), filetime));
        HostLocalTime t;
        ASSERT_TRUE(AdvSaveFileTime(Slot(3).c_str(), &t));
        char text[64] = "untouched";
        EXPECT_EQ(AdvSaveTimeText(t, c.date, c.style, text, sizeof text), c.text != nullptr);
        if (c.text) {
            EXPECT_STREQ(text, c.text);
        }
    }
    unsetenv("TZ");
    tzset();
}

// thumbnail_set draws only a stored thumbnail whose size is its sides' (and within the screen),
// and copies into a layer's existing sprite only what lies inside it.
TEST_F(SaveFileTest, ThumbnailSetTrustsNoStoredSize) {
    auto slot = [&](int n, uint32_t w, uint32_t h, uint32_t size) {
        std::vector<uint8_t> bytes(ADV_SAVE_HEADER_BYTES + 8 * 8 * 4, 0x7F);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
        put(4116, w), put(4120, h), put(4124, size);
        ASSERT_TRUE(testsupport::WriteBytes(Slot(n), bytes));
    };
    const uint32_t screen[2] = {ScreenWidth, ScreenHeight};
    ScreenWidth = 64, ScreenHeight = 48;
    slot(1, 8, 8, 256);
    slot(2, 8, 8, 100);                        // size not its sides'
    slot(3, ScreenWidth + 1, 1, (ScreenWidth + 1) * 4);  // wider than the screen
    slot(4, 0x40000000, 4, 0);                 // sides whose product wraps
    Texts("0");
    for (int n : {2, 3, 4}) {
        SCOPED_TRACE(n);
        Call(AdvCmdThumbnailSet, {20, uint32_t(n), 0, 0});
        EXPECT_EQ(Texts("0"), std::vector<std::string>{"open error SaveFileNo(" + std::to_string(n) + ")"});
        EXPECT_EQ(AdvLayerNode(m_, 20), nullptr);
    }
    Call(AdvCmdThumbnailSet, {20, 1, 50, 60});
    SpriteNode* node = AdvLayerNode(m_, 20);
    ASSERT_NE(node, nullptr);
    KivSpriteInfo info;
    ASSERT_TRUE(KivSpriteGetInfo(node->hSprite, &info));
    EXPECT_EQ(info.nWidth, 8);
    EXPECT_EQ(info.nHeight, 8);
    // Into the 8 x 8 sprite at (5, -3): the part that falls outside is left out.
    Call(AdvCmdThumbnailSet, {20, 1, 5, uint32_t(-3)});
    EXPECT_TRUE(Texts("0").empty());
    ScreenWidth = screen[0], ScreenHeight = screen[1];
}

// load_thumbnail makes the thumbnail from a picture and stops the automatic one; a picture that
// is not there leaves a black thumbnail; the empty name turns the automatic thumbnail back on.
TEST_F(SaveFileTest, LoadThumbnailTakesAPicture) {
    const uint32_t screen[2] = {ScreenWidth, ScreenHeight};
    ScreenWidth = 64, ScreenHeight = 48;
    SaveBuffer& sb = m_->save;
    const uint32_t* px = reinterpret_cast<const uint32_t*>(sb.lpThumbnail);
    const size_t n = sb.dwThumbnailSize / 4;
    const int32_t blocks = KivGetAllocCount();
    Call(AdvCmdLoadThumbnail, {Put(4, "#FF0000FF")});
    EXPECT_EQ(sb.bAutoThumbnail, 0u);
    EXPECT_EQ(std::count(px, px + n, 0xFF0000FFu), std::ptrdiff_t(n));
    EXPECT_EQ(KivGetAllocCount(), blocks);  // the picture and its copy are gone again
    Call(AdvCmdLoadThumbnail, {Put(4, "NOPE")});
    EXPECT_EQ(std::count(px, px + n, 0u), std::ptrdiff_t(n));
    Call(AdvCmdLoadThumbnail, {ADV_STRINGREF_EMPTY});
    EXPECT_EQ(sb.bAutoThumbnail, 1u);
    ScreenWidth = screen[0], ScreenHeight = screen[1];
}

// A slot that cannot be made is logged without a box; a write that falls short (here the
// file-size limit of a child process) shows the player the box without the log line. Neither
// touches the slot held before or the last saved slot.
TEST_F(SaveFileTest, AFailedSaveTellsWhyAndKeepsTheOldSlot) {
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    Call(AdvCmdSave, {1, 0});
    std::vector<uint8_t> old;
    ASSERT_TRUE(testsupport::ReadBytes(Slot(1), &old));
    ASSERT_GT(old.size(), 8192u);
    task_->settings.nLastSaveSlot = 7;
    Texts("0");

    AdvFormat(SaveDir, sizeof SaveDir, "%s", (save_ + "/gone").c_str());
    Call(AdvCmdSave, {1, 1});
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"save error [" + save_ + "/gone\\save001.dat]"});
    EXPECT_TRUE(Texts("box").empty());
    EXPECT_EQ(task_->settings.nLastSaveSlot, 7);
    AdvFormat(SaveDir, sizeof SaveDir, "%s", save_.c_str());

    m_->nUserMemory[0] = 99;  // a different snapshot that must not reach the slot
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t cap = old.size() - 100;  // room for the trace, not for the slot
        struct rlimit limit = {cap, cap};
        setrlimit(RLIMIT_FSIZE, &limit);
        Call(AdvCmdSave, {1, 1});
        const std::vector<std::string> boxes = Texts("box"), logged = Texts("0");
        int code = 0;
        if (boxes.size() != 1 || boxes[0].find(U8(u8"セーブに失敗しました。")) == std::string::npos)
            code |= 1;
        if (!logged.empty()) code |= 2;
        if (task_->settings.nLastSaveSlot != 7) code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 no box, 2 a log line, 4 the last slot changed";
    std::vector<uint8_t> after;
    ASSERT_TRUE(testsupport::ReadBytes(Slot(1), &after));
    EXPECT_EQ(after, old);
}

}  // namespace
