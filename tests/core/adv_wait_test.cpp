// The waits on a live machine: wait_clear against a running wait_sync, and wait_click handing its
// wait to the message window.
#include "core/adv_wait.h"

#include <gtest/gtest.h>

#include "core/adv_script.h"
#include "core/adv_skip.h"
#include "platform/kiv/kiv_internal.h"
#include "save/snapshot.h"
#include "story/text_line_commands.h"
#include "story/text_wait.h"
#include "story/text_window_commands.h"
#include "story/text_fixture.h"

namespace {

constexpr uint32_t kPc = 0x4C;  // just after the command's 12-byte call at 0x40

class WaitTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        StandInCode(kPc, 12);
    }
    void TearDown() override {
        DropCode();
        TextFixture::TearDown();
    }
};

// wait_clear cancels a running wait_sync: the interrupted command's next run goes on at once and
// leaves the argument stack alone.
TEST_F(WaitTest, WaitClearCancelsAWaitSync) {
    ASSERT_EQ(Call(AdvCmdWaitSyncBegin, {}), 1);
    ASSERT_EQ(Call(AdvCmdWaitSync, {100000}), 1);
    EXPECT_EQ(m_->runner.dwPc, kPc - 12);  // runs again
    m_->runner.dwPc = kPc;
    ASSERT_EQ(Call(AdvCmdWaitClear, {}), 1);
    AdvScriptPushArg(m_, 77);  // somebody else's argument
    ASSERT_EQ(AdvCmdWaitSync(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, kPc);
    EXPECT_EQ(m_->runner.bStop, 0u);
    ASSERT_EQ(m_->nArgDepth, 1);
    EXPECT_EQ(m_->dwArg[0], 77u);
    EXPECT_EQ(m_->wait.bCleared, 0u);
}

// wait_get_time gives the running wait's limit, not the time gone. A pushed wait leaves none
// running and resumes after the pop with the start it had, so the time in between counts.
TEST_F(WaitTest, APushedWaitResumesWithItsStart) {
    kiv::ClockSetFrame(6);  // 100 ms
    ASSERT_EQ(Call(AdvCmdWait, {500, 0}), 1);
    const uint32_t start = m_->wait.dwStart;
    kiv::ClockSetFrame(12);
    ASSERT_EQ(Call(AdvCmdWaitGetTime, {}), 1);
    EXPECT_EQ(Result(), 500);
    ASSERT_EQ(Call(AdvCmdWaitTimePush, {}), 1);
    ASSERT_EQ(Call(AdvCmdWaitGetTime, {}), 1);
    EXPECT_EQ(Result(), 0);
    kiv::ClockSetFrame(36);  // 600 ms
    ASSERT_EQ(Call(AdvCmdWaitTimePop, {}), 1);
    EXPECT_EQ(m_->wait.dwStart, start);
    m_->runner.dwPc = kPc;
    ASSERT_EQ(Call(AdvCmdWait, {}), 1);
    EXPECT_TRUE(Has(Texts("10"), "wait: is over 500, 0"));
    EXPECT_EQ(m_->runner.dwPc, kPc);  // over: not run again
    EXPECT_EQ(m_->nArgDepth, 0);
    kiv::ClockSetFrame(0);
}

// wait_click (-1) after a text_w line turns the line into one with a click wait and holds the
// script at a script point; with no line it starts the window's own click wait. A time limit
// makes it a timed click wait.
TEST_F(WaitTest, WaitClickHandsItsWaitToTheWindow) {
    ASSERT_EQ(Call(AdvCmdTextInit, {24, 0, 0, 560, 100, 0, 0, 0}), 1);
    ASSERT_EQ(Call(AdvCmdTextW, {ADV_TEXT_NO_STRING, ADV_TEXT_NO_STRING, Slot(1, "Run on"), 0}), 1);
    ASSERT_TRUE(W().dwLineFlags & ADV_LINE_NO_WAIT);
    m_->runner.dwScriptPointDepth = 0;
    ASSERT_EQ(Call(AdvCmdWaitClick, {0xFFFFFFFFu}), 1);
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_TEXT_LINE_KIND_W & ~ADV_LINE_NO_WAIT));
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 1u);
    EXPECT_EQ(m_->runner.dwPc, kPc);

    W().dwLineFlags = 0;
    m_->runner.dwScriptPointDepth = 0;
    ASSERT_EQ(Call(AdvCmdWaitClick, {0xFFFFFFFFu}), 1);
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_LINE_CLICK_WAIT));
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 1u);

    W().dwLineFlags = 0;
    m_->runner.dwScriptPointDepth = 0;
    ASSERT_EQ(Call(AdvCmdWaitClick, {0}), 1);
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_LINE_CLICK_WAIT | ADV_LINE_TIMED_WAIT));
    EXPECT_EQ(W().dwMinWait, 1u);
    EXPECT_EQ(m_->wait.dwDuration, 0u);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 1u);
}

// history_skip only sets the skip: the interpreter ends it where the position is fetched. With
// save points locked a cancel neither takes a snapshot nor rewinds to an older one: the skip ends
// and the script goes on where it is.
TEST_F(WaitTest, HistorySkipAndACancelWithSavePointsLocked) {
    ASSERT_EQ(AdvSaveBufferInit(&m_->save, ScreenWidth, ScreenHeight), 1);
    ASSERT_EQ(Call(AdvCmdHistorySkip, {0x80}), 1);
    EXPECT_EQ(m_->bHistorySkip, 1u);
    EXPECT_EQ(m_->dwHistoryTarget, 0x80u);
    EXPECT_EQ(AdvSkipIsOf(m_), uint32_t(ADV_SKIP_HISTORY));
    EXPECT_TRUE(Has(Texts("10"), "history_skip 80"));

    ASSERT_EQ(AdvSavePointTake(m_, 0x40), 1);  // an older snapshot that must stay unused
    m_->save.bLock = 1;
    m_->nVar[5] = 5;
    ASSERT_EQ(Call(AdvCmdCancelHistorySkip, {}), 1);
    EXPECT_EQ(m_->bHistorySkip, 0u);
    EXPECT_EQ(m_->runner.dwPc, kPc);
    EXPECT_EQ(m_->nVar[5], 5);
    EXPECT_EQ(m_->save.dwSnapshotPc, 0x40u);
    // Without a running skip the cancel does nothing.
    ASSERT_EQ(Call(AdvCmdCancelSceneSkip, {}), 1);
    EXPECT_FALSE(Has(Texts("10"), "cancel scene skip"));
    m_->save.bLock = 0;
    AdvSaveBufferRelease(&m_->save);
}

}  // namespace

namespace {

// skip_set and auto_set show their state on the window group's SKIP and AUTO buttons, or warn
// when the button has no sprite.
TEST_F(WaitTest, SkipAndAutoShowTheirStateOnTheWindowsButtons) {
    m_->textWindow.nBtnGroup = 0;
    m_->buttons.groups[0].nStyle[ADV_BTN_STYLE_SLOT_SKIP] = 5;  // a button id with no sprite
    m_->buttons.groups[0].nStyle[ADV_BTN_STYLE_SLOT_AUTO] = 6;
    AdvTaskOf(m_)->settings.bSkipUnread = 1;
    ASSERT_EQ(Call(AdvCmdSkipSet, {1}), 1);
    ASSERT_EQ(Call(AdvCmdAutoSet, {1}), 1);
    const std::vector<std::string> warnings = Texts("16");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "*Warnning skip_set SpriteIcon is NULL !!");
    EXPECT_EQ(warnings[1], "*Warnning auto_set SpriteIcon is NULL !!");
    m_->textWindow.nBtnGroup = ADV_TEXT_NO_GROUP;
    m_->buttons.groups[0].nStyle[ADV_BTN_STYLE_SLOT_SKIP] = -1;
    m_->buttons.groups[0].nStyle[ADV_BTN_STYLE_SLOT_AUTO] = -1;
}

}  // namespace
