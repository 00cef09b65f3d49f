// "system.dat": its byte layout, the defaults of a fresh file, and that a damaged file changes
// nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/adv_bytes.h"
#include "core/adv_startup.h"
#include "core/adv_system_data.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"

using namespace testsupport;

namespace {

// Encodes task records into the bytes of "system.dat" and checks the offsets, the way back, and
// the refusal of cut or oversized input. The fixture tests then go through a real folder: create
// takes its sizes from three table files and writes the first file, while save and load carry
// settings between that file and the running device. TaskPtr owns a record together with its two
// flag blocks, whether SetFlags or the code under test filled them in. Reading the trace means
// shutting the device down and configuring it again.
struct TaskDeleter {
    void operator()(AdvTaskData* t) const {
        KivMemoryFree(t->lpReadText);
        KivMemoryFree(t->lpAccessMap);
        std::free(t);
    }
};
using TaskPtr = std::unique_ptr<AdvTaskData, TaskDeleter>;

// calloc leaves every field zero, so both flag pointers start null, which the damaged-file test
// relies on. It also means the record must go back through std::free, not delete.
TaskPtr NewTask() { return TaskPtr(static_cast<AdvTaskData*>(std::calloc(1, sizeof(AdvTaskData)))); }

// Meant for a task without flag blocks: the pointers are overwritten, not freed. The sizes are in
// bytes.
void SetFlags(AdvTaskData* task, uint32_t readSize, uint32_t mapSize) {
    task->lpReadText = static_cast<uint8_t*>(KivMemoryAlloc(readSize, 1));
    task->dwReadTextSize = readSize;
    task->lpAccessMap = static_cast<uint8_t*>(KivMemoryAlloc(mapSize, 1));
    task->dwAccessMapSize = mapSize;
}

}  // namespace

TEST(SystemData, DefaultLayoutByteForByte) {
    TaskPtr task = NewTask();
    AdvSystemSettingsDefault(task.get());
    task->settings.dwScriptStamp = 0x11223344;
    // The first and last of the 1024 words, to pin both ends of the block: 3762 + 4 * 1023 = 7854,
    // and the next field starts at 7858. The negative value must come out as 0xFFFFFFFE.
    task->machine.nSystemMemory[0] = -2;
    task->machine.nSystemMemory[1023] = 77;
    SetFlags(task.get(), 3, 2);
    task->lpReadText[2] = 0x80;
    task->lpAccessMap[1] = 0x03;

    std::vector<uint8_t> file = AdvSystemDataEncode(task.get());
    // 7866 is everything but the flags: 7858 bytes up to the first size, plus two sizes of 4 bytes
    // each. With 3 and 2 flag bytes the file has 7871.
    ASSERT_EQ(file.size(), 7866u + 3 + 2);
    ByteReader at(file);
    // Each call makes a new reader at an absolute offset, so the checks below do not depend on
    // each other's order.
    auto u32 = [&](size_t offset) { return ByteReader(file.data() + offset, 4).U32(); };
    EXPECT_EQ(at.U16(), 26u);
    // Settings at 2.
    EXPECT_EQ(u32(2 + 0), 0x11223344u);
    EXPECT_EQ(u32(2 + 16), 1u);           // effects
    EXPECT_EQ(u32(2 + 20), 1u);           // aspect position
    EXPECT_EQ(u32(2 + 24), 0xFFFFFFFFu);  // last saved slot -1
    EXPECT_EQ(u32(2 + 28), 50u);          // auto speed
    EXPECT_EQ(u32(2 + 32), 50u);          // text speed
    EXPECT_EQ(u32(2 + 40), 0xFFFFFFFFu);  // window base image
    EXPECT_EQ(u32(2 + 44), 0xFFFFFFFFu);  // window alpha
    // Sound settings at 818: background-voice volume before the voice volume.
    const uint32_t sound[] = {5000, 5000, 0, 5000, 5000, 5000, 5000, 1, 1, 1, 1, 1, 1, 1,
                              0,    5000, 0, 0,    0};
    // Twenty words in a row; the index printed on failure gives the offset, for example 7 means
    // 818 + 28 = 846, the first of the 1s.
    for (size_t i = 0; i < sizeof sound / 4; ++i) EXPECT_EQ(u32(818 + 4 * i), sound[i]) << i;
    EXPECT_EQ(u32(818 + 2936), 0u);
    // SystemMemory at 3762, then the two flag blocks with their sizes.
    EXPECT_EQ(u32(3762), 0xFFFFFFFEu);
    EXPECT_EQ(u32(3762 + 4092), 77u);
    EXPECT_EQ(u32(7858), 3u);
    EXPECT_EQ(file[7862 + 2], 0x80);
    // This offset moves with the first block: its 3 bytes fill 7862 to 7864 and the second size
    // follows without padding.
    EXPECT_EQ(u32(7865), 2u);
    EXPECT_EQ(file[7869 + 1], 0x03);
}

TEST(SystemData, RoundTrip) {
    TaskPtr task = NewTask();
    AdvSystemSettingsDefault(task.get());
    task->settings.dwTextSpeed = 73;
    task->settings.nameColour[15].dwColour2 = 0xFF00FF00;
    std::snprintf(task->settings.nameColour[15].szName, 32, "%s", "名前");
    task->machine.soundSettings.volume.dwVoice = 1234;
    task->machine.soundSettings.volume.dwBgv = 4321;
    std::snprintf(task->machine.soundSettings.voiceInfo[63].szPrefix, 32, "VO_B");
    task->machine.soundSettings.nAutoPanRange = -300;
    task->machine.nSystemMemory[509] = 9;
    SetFlags(task.get(), 5, 4);
    task->lpReadText[4] = 0x55;
    std::vector<uint8_t> file = AdvSystemDataEncode(task.get());

    TaskPtr back = NewTask();
    ASSERT_TRUE(AdvSystemDataDecode(file, back.get()));
    // Comparing the bytes covers the fields without a check of their own, such as the name, the
    // voice prefix and the pan range of -300. The direct checks below also notice a value absent
    // from both encodings.
    EXPECT_EQ(AdvSystemDataEncode(back.get()), file);
    EXPECT_EQ(back->settings.dwTextSpeed, 73u);
    EXPECT_EQ(back->machine.soundSettings.volume.dwVoice, 1234u);
    EXPECT_EQ(back->machine.soundSettings.volume.dwBgv, 4321u);
    EXPECT_EQ(back->dwReadTextSize, 5u);
    EXPECT_EQ(back->lpReadText[4], 0x55);
}

TEST(SystemData, DamagedFileIsRefusedWithoutChange) {
    TaskPtr task = NewTask();
    AdvSystemSettingsDefault(task.get());
    SetFlags(task.get(), 5, 4);
    std::vector<uint8_t> good = AdvSystemDataEncode(task.get());

    TaskPtr target = NewTask();
    // Differs from the default of 50, so a decoder that wrote settings before finding the damage
    // would be noticed.
    target->settings.dwTextSpeed = 99;
    // Cut anywhere: in the settings, in the sound block, before and inside each flag block.
    for (size_t size : {size_t(0), size_t(100), size_t(2000), size_t(7860), size_t(7864),
                        good.size() - 1}) {
        SCOPED_TRACE(size);
        // The whole file has 7866 + 5 + 4 = 7875 bytes. A cut at 7860 splits the first size field
        // (7858 to 7861), 7864 splits the first block, and 7874 drops the last byte, when the
        // first block could already be read in full.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(size));
        EXPECT_FALSE(AdvSystemDataDecode(cut, target.get()));
        EXPECT_EQ(target->settings.dwTextSpeed, 99u);
        EXPECT_EQ(target->lpReadText, nullptr);
    }
    // A flag size beyond the file.
    std::vector<uint8_t> big = good;
    // The size is little-endian, so 5 becomes 0x7F0000FF, far more than the bytes that follow.
    big[7858] = 0xFF;
    big[7861] = 0x7F;
    EXPECT_FALSE(AdvSystemDataDecode(big, target.get()));
}

namespace {

// A game folder holding the three tables' headers, with the save folder inside and a trace.
class SystemDataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTempDir("systemdata");
        HostSetGameFolder(root_);
        KivSystemPathClear();
        std::snprintf(savedDir_, sizeof savedDir_, "%s", SaveDir);
        std::snprintf(SaveDir, sizeof SaveDir, "%s/save", root_.c_str());
        // Writing a file brings the save folder into being before system.dat has to go there.
        ASSERT_TRUE(WriteText(root_ + "/save/keep", ""));
        Configure();
    }
    void TearDown() override {
        KivDeviceShutdown();
        // Mode, effects and cursor time belong to the device, not to a task, so what a load
        // applied would otherwise carry over into later tests.
        KivWindowChangeMode(0);
        KivEffectEnable(1);
        KivCursorSetAutoHideTime(0);
        std::snprintf(SaveDir, sizeof SaveDir, "%s", savedDir_);
        RemoveTree(root_);
    }
    void Configure() {
        KivDeviceOptions options;
        options.traceFile = root_ + "/trace.txt";
        options.errorLogFile = root_ + "/error.log";
        ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
    }
    // A table whose data begins at 0: `word` at `offset`.
    void Table(const char* name, uint32_t offset, uint32_t word) {
        // Zeros up to the offset, then the word, and nothing after it: a count at 12 makes a file
        // of 16 bytes.
        std::vector<uint8_t> bytes(offset);
        ByteWriter(&bytes).U32(word);
        ASSERT_TRUE(WriteBytes(root_ + "/" + name, bytes));
    }
    // The lines are read while the device is down; configuring it again afterwards keeps the rest
    // of the test traced.
    std::vector<TraceLine> Trace() {
        KivDeviceShutdown();
        std::vector<TraceLine> lines = ParseTrace(ReadText(root_ + "/trace.txt"));
        Configure();
        return lines;
    }

    std::string root_;
    char savedDir_[ADV_PATH_BYTES] = {};
};

}  // namespace

TEST_F(SystemDataFileTest, CreateSizesTheFlagsFromTheTablesAndWarnsAboveTheirLimits) {
    // The trace writes the line end inside a box as \n.
    const std::string textWarning =
        U8(u8"テキストワード数が基準値をオーバーしました。\\n管理者に報告してください。");
    const std::string fileWarning =
        U8(u8"画像ファイル数が基準値をオーバーしました。\\n管理者に報告してください。");
    struct Case {
        uint32_t texts, files;
        // Read flags take one bit per text and the access map two bits per file, each plus one
        // byte: 200000 / 8 + 1 = 25001, 65535 / 4 + 1 = 16384, 65536 / 4 + 1 = 16385. The second
        // case sits exactly on both limits and gives no warning, the third is one above each.
        uint32_t readSize, mapSize;
        std::vector<std::string> warnings;
    } cases[] = {
        {3, 2, 1, 1, {}},
        {200000, 65535, 25001, 16384, {}},
        {200001, 65536, 25001, 16385, {textWarning, fileWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts);
        Table("Script.src", 4, 0xABCD1234);
        Table("Text.dat", 12, c.texts);
        Table("File.dat", 12, c.files);
        TaskPtr task = NewTask();
        // Going over a limit warns but does not fail: the third case returns 1 as well and writes
        // its file.
        ASSERT_EQ(AdvSystemDataCreate(task.get()), 1);
        EXPECT_EQ(task->settings.dwScriptStamp, 0xABCD1234u);
        EXPECT_EQ(task->dwReadTextSize, c.readSize);
        EXPECT_EQ(task->dwAccessMapSize, c.mapSize);
        std::vector<std::string> warnings;
        bool created = false;
        for (const TraceLine& t : Trace()) {
            if (t.target == "box" && t.fields.size() == 3 && t.fields[0] == U8(u8"警告"))
                warnings.push_back(t.fields[1]);
            if (t.target == "err" && t.text == U8(u8"システムファイルを作成。")) created = true;
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_TRUE(created);
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadBytes(root_ + "/save/system.dat", &file));
        EXPECT_EQ(file.size(), 7866u + c.readSize + c.mapSize);
    }
}

TEST_F(SystemDataFileTest, CreateFailsOnAMissingTableWithItsLine) {
    struct Case {
        const char* missing;
        std::string line;
    } cases[] = {
        {"Script.src", U8(u8"システムファイルの作成に失敗。[Script.rc]")},
        {"Text.dat", U8(u8"システムファイルの作成に失敗。[Text.dat]")},
        {"File.dat", U8(u8"システムファイルの作成に失敗。[File.dat]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // All three are written again for each case because the previous one removed a table;
        // exactly one is missing at the call.
        Table("Script.src", 4, 1);
        Table("Text.dat", 12, 1);
        Table("File.dat", 12, 1);
        std::remove((root_ + "/" + c.missing).c_str());
        TaskPtr task = NewTask();
        EXPECT_EQ(AdvSystemDataCreate(task.get()), 0);
        bool logged = false;
        for (const TraceLine& t : Trace())
            logged = logged || (t.target == "err" && t.text == c.line);
        EXPECT_TRUE(logged);
        EXPECT_FALSE(Exists(root_ + "/save/system.dat"));
    }
}

TEST_F(SystemDataFileTest, SaveWritesTheCurrentWindowModeAndLoadAppliesTheSettings) {
    TaskPtr task = NewTask();
    AdvSystemSettingsDefault(task.get());
    SetFlags(task.get(), 1, 1);
    task->settings.bEffect = 0;
    task->settings.dwCursorHideTime = 3000;
    for (uint32_t mode : {1u, 0u}) {
        // The setting is the opposite of the device's mode, so the value found at offset 10
        // (settings at 2, mode at 8 within them) must have come from the device. The second pass
        // leaves mode 0 in the file.
        task->settings.dwWindowMode = 1 - mode;
        KivWindowChangeMode(mode);
        ASSERT_EQ(AdvSystemDataSave(task.get()), 1);
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadBytes(root_ + "/save/system.dat", &file));
        EXPECT_EQ(ByteReader(file.data() + 2 + 8, 4).U32(), mode);
    }

    // The file now says: windowed, effects off, cursor hidden after 3 s.
    KivWindowChangeMode(1);
    KivEffectEnable(1);
    TaskPtr back = NewTask();
    ASSERT_EQ(AdvSystemDataLoad(back.get()), 1);
    EXPECT_EQ(KivCheckWindowMode(), 0u);
    EXPECT_EQ(KivEffectEnableIs(), 0u);
    EXPECT_EQ(back->settings.dwCursorHideTime, 3000u);
}
