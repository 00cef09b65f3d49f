// The debug and window-text commands on a live machine: output only in debug runs, the window
// title, the scene start's save point, the stack words and the machine dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/adv_debug_commands.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "graphics/layer_commands_fixture.h"
#include "platform/kiv/kiv_internal.h"

class DebugCommandsTest : public LayerCommandsTest {
  protected:
    void SetUp() override {
        LayerCommandsTest::SetUp();
        StandInCode(0x40, ADV_CODE_BASE);
        ASSERT_EQ(AdvSaveBufferInit(&m_->save, kWidth, kHeight), 1);
        AdvSaveBufferReset(&m_->save);
        AdvStrCopy(g_szProductName, sizeof g_szProductName, "Game");
    }
    void TearDown() override {
        // The debug switch is not part of the machine, so left on it would carry over into the
        // next test.
        kiv::DebugSetEnabled(false);
        DropCode();
        LayerCommandsTest::TearDown();
    }
};

TEST_F(DebugCommandsTest, WindowTextTitlesDebugRunsAndMarksEverySceneStart) {
    for (bool debug : {false, true}) {
        KivWindowSetTitle("Game");
        // The flag starts cleared and the skip fields start non-zero, so the checks below pass
        // only if the command changes them in this pass.
        m_->save.bValid = 0;
        m_->bBeginSkipEnable = 1;
        m_->dwBeginSkipBits = 8;
        Trace();  // (the capture sets the device up afresh: debug off)
        kiv::DebugSetEnabled(debug);
        // The %d must come through unchanged in the title, the output and the trace: the text is
        // not used as a format.
        ASSERT_EQ(Call(AdvCmdSetWindowText, {Slot(0, "Scene %d"), 0}), 1);
        ASSERT_EQ(Call(AdvCmdDebugPrint, {Slot(1, "100%d")}), 1);
        const std::vector<testsupport::TraceLine> trace = Trace();
        EXPECT_EQ(m_->save.bValid, 1u) << debug;  // the save point
        EXPECT_EQ(m_->save.dwSnapshotPc, 0x40u);
        EXPECT_EQ(m_->bBeginSkipEnable, 0u);
        EXPECT_EQ(m_->dwBeginSkipBits, 0u);
        EXPECT_EQ(std::string(KivWindowGetTitle()), debug ? "Game - Scene %d" : "Game");
        std::vector<std::string> output;
        // The count is read after the calls, so the expected line matches only while it is still
        // what it was when the command printed it.
        if (debug) output = {"-- Scene %d -- / mem_cnt=" + std::to_string(KivGetAllocCount()), "100%d"};
        EXPECT_EQ(TraceTexts(trace, "16"), output) << debug;
        EXPECT_EQ(TraceHas(trace, "10", "set_window_text Game - Scene %d"), debug);
    }
    // The empty text and mode 1.
    kiv::DebugSetEnabled(true);
    // The title still reads "Game - Scene %d" from the debug pass; an empty text brings back the
    // bare product name, and mode 1 then replaces the whole title.
    ASSERT_EQ(Call(AdvCmdSetWindowText, {ADV_STRINGREF_EMPTY, 0}), 1);
    EXPECT_EQ(std::string(KivWindowGetTitle()), "Game");
    ASSERT_EQ(Call(AdvCmdSetWindowText, {Slot(0, "Alone"), 1}), 1);
    EXPECT_EQ(std::string(KivWindowGetTitle()), "Alone");
}

TEST_F(DebugCommandsTest, StackWordsAndTheDump) {
    AdvScriptPushArg(m_, 5);
    AdvScriptPushArg(m_, 6);
    m_->dwResultIndex = kOut;
    ASSERT_EQ(AdvCmdGetEsp(m_), 1);
    EXPECT_EQ(Result(), 2);
    ASSERT_EQ(Call(AdvCmdSetEsp, {65}), 1);  // outside the stack: refused
    EXPECT_EQ(m_->nArgDepth, 2);
    ASSERT_EQ(Call(AdvCmdSetEbp, {512}), 1);
    EXPECT_EQ(m_->nFrameBase, 0);
    ASSERT_EQ(Call(AdvCmdSetEbp, {7}), 1);
    ASSERT_EQ(Call(AdvCmdGetEbp, {}), 1);
    EXPECT_EQ(Result(), 7);
    ASSERT_EQ(Call(AdvCmdSetDebugWindowState, {3}), 1);
    EXPECT_EQ(Result(), 0);
    ASSERT_EQ(Call(AdvCmdGetDebugWindowState, {}), 1);
    EXPECT_EQ(Result(), 3);
    KivDebugWindowSetState(0);

    m_->systemButtons[1].bInit = 1;
    AdvDataEntryPush(m_, ADV_LIST_RETURN, 0x30, ADV_RET_GOSUB);
    m_->buttons.dwInvalidTime = 50;
    Trace();
    ASSERT_EQ(AdvCmdDebugBreak(m_), 1);
    const std::vector<std::string> dump = Texts("10");
    // Five header lines (0 to 4), 32 buttons (5 to 36), the two stack words from the top down (37,
    // 38), one return entry and a closing line. Button i is at 5 + i, so button 1 is dump[6].
    ASSERT_EQ(dump.size(), 5u + 32u + 2u + 1u + 1u);
    EXPECT_EQ(dump[0], "-- debug_break --");
    EXPECT_EQ(dump[1], "scrpt point: 0x40");
    EXPECT_EQ(dump[2], "stack point: 0x2 (2 / MAX 64)");
    EXPECT_EQ(dump[3], "ebp : 0x00000007 (7)");
    EXPECT_EQ(dump[4], "btn dwInvalidTime=50");
    EXPECT_EQ(dump[6], "btn [1] bInit=1 / bEnable=0");
    EXPECT_EQ(dump[37], "stack -- 1[6 (0x00000006)] --");
    EXPECT_EQ(dump[38], "stack -- 0[5 (0x00000005)] --");
    EXPECT_EQ(dump[39], "ret stack 00000030 1/1");
    EXPECT_EQ(dump[40], "-----------------");
    while (void* e = KivListPop(m_->hEngineList, ADV_LIST_RETURN)) KivMemoryFree(e);
}
