// The system queries on a live machine: formatted debug output, the MB figures with their high
// words, the version fields, gestures calling into the script, the click recorder and the
// one-word settings.
#include "utility/system_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adv_command_handlers.h"
#include "core/adv_startup.h"
#include "utility/utility_fixture.h"

namespace {

// Calls the system query commands on the fixture's machine and compares their results with what
// the host functions report directly, or with fixed values where there is no host figure. Several
// commands work on state outside the machine, such as the debug switch, the user flag, the gesture
// callback and the touch mode, and TearDown puts that back. Gestures take another path: a command
// registers a label, a hand-built record goes straight to the callback, and the script position
// and further queries show the effect. The click recorder is tested with input injected between
// begin_skip and end_skip.
constexpr uint32_t kNone = 0xFFFFFFFF;  // no TempMemory word

class SystemQueriesTest : public UtilityFixture {
  protected:
    // These settings are not held in m_, so a new machine would not clear them and they would
    // carry over into the next test. They are reset before the base class takes the fixture down.
    void TearDown() override {
        kiv::DebugSetEnabled(false);
        AdvUserFlag = 0;
        KivSetGesture(nullptr);
        KivTouchMode(0);
        KivSetPow(0);
        UtilityFixture::TearDown();
    }
    // debug_output_trace with the format in slot 0 and up to seven values.
    // (Taking the trace sets the debug switch back to the device's option: set it after.)
    std::vector<std::string> Debug(const char* format, std::vector<uint32_t> values,
                                   bool debug = true) {
        // The format goes in front as the first of eight arguments. resize then fills the missing
        // values with 0, so the command finds all it pops.
        values.insert(values.begin(), Put(0, format));
        values.resize(8, 0);
        Trace();
        kiv::DebugSetEnabled(debug);
        EXPECT_EQ(Call(AdvCmdDebugOutputTrace, values), 1);
        EXPECT_EQ(m_->nArgDepth, 0) << "all eight values are taken";
        return Texts("10");
    }
};

TEST_F(SystemQueriesTest, DebugOutputFormatsItsDirectives) {
    Put(3, "name");
    // %x and %X both print eight upper-case digits here, so 255 becomes 000000FF, unlike wsprint's
    // %x. A width pads but does not cut: "%1d" of 123 stays 123. %t of the empty reference prints
    // nothing.
    struct Case {
        const char* format;
        std::vector<uint32_t> values;
        std::string out;
    } cases[] = {
        {"a%db%xc", {5, 255}, "a5b000000FFc"},
        {"%D|%X", {uint32_t(-7), 0xabc}, "-7|00000ABC"},
        {"[%4d][%1d]", {42, 123}, "[  42][123]"},
        {"%q%d", {9}, "9"},      // an unknown directive prints nothing and takes nothing
        {"%12x%d", {3}, "2x3"},  // a width directive only with d: "%1" is skipped
        {"%t/%T", {SlotRef(3), ADV_STRINGREF_EMPTY}, "name/"},
        {"%f", {File("BG012")}, "BG012"},
        {"%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7}, "12345670"},  // past the seventh: 0
        {"end%", {}, "end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Debug(c.format, c.values), std::vector<std::string>{c.out}) << c.format;

    // A piece that would pass 2,047 characters stops the formatting; what was formed is printed.
    const std::string wide(2040, 'a');
    // 2,040 characters and the seven digits of 1234567 make exactly 2,047, which still fits. The
    // piece after them does not, so it is dropped and reported at level 0.
    Put(0, (wide + "%d%2000d").c_str());
    Trace();
    kiv::DebugSetEnabled(true);
    Call(AdvCmdDebugOutputTrace, {SlotRef(0), 1234567, 1, 0, 0, 0, 0, 0});
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_EQ(testsupport::TraceTexts(trace, "10"), std::vector<std::string>{wide + "1234567"});
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"),
              std::vector<std::string>{"Error AdvDebugOutputCore szOut over size"});

    // With debugging off nothing is printed, yet Debug() still checks that the eight arguments
    // were popped.
    EXPECT_EQ(Debug("%d", {1}, false), std::vector<std::string>{});
}

TEST_F(SystemQueriesTest, MemoryFiguresAreMegabytesWithTheirHighWordsKept) {
    HostMemoryStatus status;
    ASSERT_TRUE(HostGlobalMemoryStatus(&status));
    // Primed so that a high word of 0 shows it was written and was not simply there before.
    m_->nTempMemory[5] = m_->nTempMemory[6] = kUntouched;
    Call(AdvCmdGetMemoryStatus, {0, 5});
    // The load can change between two readings, so only its range is checked. The totals below
    // stay the same and are compared exactly.
    EXPECT_GE(Result(), 0);
    EXPECT_LE(Result(), 100);
    EXPECT_EQ(m_->nTempMemory[5], 0) << "a percentage has no high word";
    Call(AdvCmdGetMemoryStatus, {1, 6});
    // The figure is 64 bits wide: the result takes its low word, the named TempMemory word its
    // high word. 16 GiB, for example, gives 16,384 and 0.
    EXPECT_EQ(uint32_t(Result()), uint32_t(status.ullTotalPhys >> 20));
    EXPECT_EQ(m_->nTempMemory[6], int32_t((status.ullTotalPhys >> 20) >> 32));
    // Primed again, because the next call passes kNone and must leave this word alone.
    m_->nTempMemory[6] = kUntouched;
    Call(AdvCmdGetMemoryStatus, {5, kNone});  // 128 TiB of address space: more than 32 bits of MB
    EXPECT_EQ(uint32_t(Result()), uint32_t(status.ullTotalVirtual >> 20));
    EXPECT_EQ(m_->nTempMemory[6], kUntouched);
    // Field 8 gives 0 and still writes the high word, so a script does not read an old one.
    Call(AdvCmdGetMemoryStatus, {8, 6});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(m_->nTempMemory[6], 0);

    // get_disk_free asks about the drive of SaveDir, so it needs a real folder here. SaveDir is a
    // global and is emptied again at the end of the test.
    AdvStrCopy(SaveDir, sizeof SaveDir, HostGameFolder());
    uint64_t free = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(HostDiskFreeSpace(SaveDir, &free, &total, &totalFree));
    Call(AdvCmdGetDiskFree, {1, kNone});
    EXPECT_EQ(uint32_t(Result()), uint32_t(total >> 20));
    // Field 3 is outside the known figures and gives 0.
    Call(AdvCmdGetDiskFree, {3, kNone});
    EXPECT_EQ(Result(), 0);
    SaveDir[0] = 0;
}

TEST_F(SystemQueriesTest, VersionFieldsAndOneWordSettings) {
    HostOsVersion version;
    ASSERT_TRUE(HostGetOsVersion(&version));
    struct Case {
        int32_t field;
        int32_t value;
    } cases[] = {{0, int32_t(version.dwMajorVersion)}, {3, 2}, {7, 1}, {8, 0}, {9, 0}, {-1, 0}};
    // Only field 0 is compared with the host. Fields 3 and 7 have fixed values, and numbers
    // outside the range, -1 included, give 0.
    for (const Case& c : cases) {
        Call(AdvCmdGetOsVersion, {uint32_t(c.field)});
        EXPECT_EQ(Result(), c.value) << c.field;
    }

    Call(AdvCmdSetUserFlag, {7});
    Call(AdvCmdGetUserFlag, {});
    // The flag was set to 7 but reads back as 1: the query answers whether it is set, not with its
    // value. is_touch_mode below does the same with 5.
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdSetPow, {0x1234});
    // Only the low byte of 0x1234 is kept.
    EXPECT_EQ(KivGetPow(), 0x34);
    Call(AdvCmdSetTouchMode, {5});
    Call(AdvCmdIsTouchMode, {});
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdIsTouch, {});
    EXPECT_EQ(Result(), 0);
    // The comparison covers the whole list, so it also shows that the setters and queries before
    // is_touch wrote no level 10 line.
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"is_touch Touch is not alive."});
    for (AdvCommandHandler query :
         {AdvCmdGetCoreValue, AdvCmdIsCoreFeature, AdvCmdGetVideoMemory}) {
        Call(query, {});
        EXPECT_EQ(Result(), 0) << "no 3D core";
    }

    struct Mosaic {
        uint32_t flag, all;
        int32_t result;
    } mosaics[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
    // Either flag alone is enough. One is kept in the machine's save data, the other in the task's
    // settings.
    for (const Mosaic& c : mosaics) {
        m_->save.bMosaic = c.flag;
        task_->settings.bAllMosaicThumbnail = c.all;
        Call(AdvCmdIsThumbnailMosaic, {});
        EXPECT_EQ(Result(), c.result);
    }
    m_->save.bMosaic = 0;
    task_->settings.bAllMosaicThumbnail = 0;
    kiv::ClockStart(true);  // on the wall clock sleep waits, but "for ever" (-1) does not
    Call(AdvCmdSleep, {uint32_t(-1)});
    Call(AdvCmdSleep, {1});
    kiv::ClockStart(false);
}

// A gesture record with id, location, argument, instance and sequence.
std::vector<uint8_t> Gesture(uint32_t id, int16_t x, int16_t y, uint64_t argument) {
    std::vector<uint8_t> r(KIV_GESTURE_RECORD_BYTES, 0);
    // Writes the value low byte first: 0x0003FFFE becomes FE FF 03 00. The offsets below must stay
    // those at which the callback reads the record.
    auto put = [&](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) r[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 48, 4);
    put(8, id, 4);
    put(16, uint16_t(x), 2);
    put(18, uint16_t(y), 2);
    put(20, 77, 4);  // instance
    put(24, 88, 4);  // sequence
    put(32, argument, 8);
    return r;
}

TEST_F(SystemQueriesTest, GesturesCallTheirLabelsAndKeepTheirRecords) {
    Call(AdvCmdGestureCallSet, {2, 16});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{U8(u8"gesture_call_set : 未定義コード[2]")});
    // A refused code must not install the callback as a side effect.
    EXPECT_EQ(KivGetGesture(), nullptr);
    Call(AdvCmdGestureCallSet, {4, 4});  // the word after the code's first
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(KivGetGesture(), &AdvGestureCallback);

    const uint32_t pc = m_->runner.dwPc;
    for (uint32_t id : {2u, 3u}) {  // an unknown id and one without a label
        std::vector<uint8_t> r = Gesture(id, 10, 20, 5);
        AdvGestureCallback(r.data());
        EXPECT_EQ(m_->runner.dwPc, pc) << id;
    }
    std::vector<uint8_t> pan = Gesture(4, 10, 20, 0x0003FFFE);
    AdvGestureCallback(pan.data());
    // The label is an offset from the start of the code, so label 4 sends the script to
    // ADV_CODE_BASE + 4.
    EXPECT_EQ(m_->runner.dwPc, ADV_CODE_BASE + 4);
    // The gesture acts as a subroutine call: the interrupted position lies on the return list,
    // from where the script can go back to it.
    ASSERT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 1u);
    EXPECT_EQ(static_cast<DataEntry*>(KivListGetData(m_->hEngineList, ADV_LIST_RETURN, 0))->dwPc,
              pc);

    HostMonitor monitor;
    HostMonitorFromPoint(10, 20, &monitor);
    std::vector<int32_t> fields;
    for (uint32_t f = 0; f < 6; ++f) {
        Call(AdvCmdGetGestureInfo, {f});
        fields.push_back(Result());
    }
    // Field 0 is the argument less the monitor's left edge. The location comes back as it was
    // recorded, and the sequence (88) comes before the instance (77), the reverse of their order
    // in the record.
    EXPECT_EQ(fields, (std::vector<int32_t>{0x0003FFFE - monitor.left, 10, 20, 88, 77, 0}));
    // Code 7 has no label, but its record is kept all the same. For this code fields 1 and 2 come
    // from the two halves of the argument and not from the location: the low word FFFE is -2, the
    // high word is 3, each less the monitor's origin.
    std::vector<uint8_t> pressAndTap = Gesture(7, 10, 20, 0x0003FFFE);
    AdvGestureCallback(pressAndTap.data());
    Call(AdvCmdGetGestureInfo, {1});
    EXPECT_EQ(Result(), -2 - monitor.left);
    Call(AdvCmdGetGestureInfo, {2});
    EXPECT_EQ(Result(), 3 - monitor.top);

    Call(AdvCmdGestureCallSet, {5, 0x7FFFFFF0});  // a label outside the code is not taken
    const uint32_t here = m_->runner.dwPc;
    std::vector<uint8_t> rotate = Gesture(5, 0, 0, 0);
    AdvGestureCallback(rotate.data());
    EXPECT_EQ(m_->runner.dwPc, here);

    Call(AdvCmdGestureCallReset, {4});
    EXPECT_EQ(Result(), 1);
    // 8 is not a gesture code, so there is nothing to reset and the result is 0.
    Call(AdvCmdGestureCallReset, {8});
    EXPECT_EQ(Result(), 0);
}

TEST_F(SystemQueriesTest, TheClickRecorderKeepsAnAdvanceUntilEnded) {
    Call(AdvCmdBeginSkip, {});
    kiv::InputApply({0, KIV_INPUT_CLICK, 1, 1, 0, 0, 0});
    EXPECT_TRUE(AdvSkipIsOf(m_) & 8);
    // These two calls drop the click from the live input, so bit 8 can come only from the recorder
    // afterwards.
    kiv::InputBeginFrame();
    kiv::InputReset();
    EXPECT_TRUE(AdvSkipIsOf(m_) & 8) << "a later wait still sees the click";
    Call(AdvCmdGetBeginSkipKeystate, {});
    EXPECT_EQ(Result(), 8);
    Call(AdvCmdEndSkip, {});
    // Ending the recorder discards the kept click as well, so the key state query below falls back
    // to 0.
    EXPECT_FALSE(AdvSkipIsOf(m_) & 8);
    Call(AdvCmdGetBeginSkipKeystate, {});
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"begin_skip", "get_begin_skip_keystate 8",
                                                     "end_skip", "get_begin_skip_keystate 0"}));
}

}  // namespace
