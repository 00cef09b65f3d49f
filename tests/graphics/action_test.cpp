// The action driver: entries started, updated and ended frame by frame, the three modes, early
// ends, reserved clears, the push buffer and the listing.
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "platform/kiv/kiv_device.h"

namespace {

class ActionDriverTest : public ActionFixture {
  protected:
    void SetUp() override {
        ActionFixture::SetUp();
        node_ = Put(0, "#FFFF0000", 0, 0, 4, 4);
    }
    // A move of the layer by dx.
    void Move(uint32_t set, uint32_t line, int32_t dx, uint32_t ms) {
        Add(set, line, ADV_ACTION_STRAIGHT, {NodeOf(0), uint32_t(dx), 0, 0}, ms);
    }
    SpriteNode* node_ = nullptr;
};

TEST_F(ActionDriverTest, ThreeEntriesRunOneAfterAnotherInsideTheSetsTime) {
    for (int i = 0; i < 3; ++i) Move(0, 0, 10, 100);
    Start(0, ADV_ACTION_RUN, 1000);
    struct Expect {
        uint32_t frame;
        int32_t current;   // the line's current entry after the pass
        int32_t commit;    // the ended entries' moves
        int32_t inFrame;   // the running entry's move in this frame
    } expected[] = {
        {0, 0, 0, 0},    // created; its first update comes a frame later
        {3, 0, 0, 5},    // 50 ms: trunc(10.5 x 0.5)
        {6, 1, 10, 0},   // 100 ms: the first ends and the second starts in the same pass
        {9, 1, 10, 5},
        {18, 3, 30, 0},  // the line has run out
        {59, 3, 30, 0},
    };
    for (const Expect& e : expected) {
        StepTo(e.frame);
        EXPECT_EQ(Set(0).state[0].nCurrent, e.current) << e.frame;
        EXPECT_EQ(node_->commit.nPos[0], e.commit) << e.frame;
        EXPECT_EQ(node_->frame.nPos1[0], e.inFrame) << e.frame;
        EXPECT_EQ(Set(0).bActive, 1u) << e.frame;
    }
    StepTo(60);  // 1000 ms: the set ends and the commit is folded into the position
    EXPECT_EQ(Set(0).bActive, 0u);
    EXPECT_EQ(node_->nPos[0], 30);
    EXPECT_EQ(node_->commit.nPos[0], 0);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"action_uninit"});
}

TEST_F(ActionDriverTest, ARunShorterThanItsLineEndsWhereTheLineWould) {
    Move(0, 0, 10, 300);
    Move(0, 0, 20, 200);
    Add(0, 1, ADV_ACTION_ALPHA, {NodeOf(0), uint32_t(-100)}, 500);
    Start(0, ADV_ACTION_RUN, 200);
    StepTo(11);
    EXPECT_EQ(Set(0).bActive, 1u);
    StepTo(12);  // 200 ms: END of the running entries, RELEASE of the one not started
    EXPECT_EQ(Set(0).bActive, 0u);
    EXPECT_EQ(node_->nPos[0], 30);
    EXPECT_EQ(node_->dwColor, 0x9BFFFFFFu);  // 255 - 100 alpha
}

TEST_F(ActionDriverTest, ZeroLengthEntriesStartAndEndInOnePass) {
    Move(0, 0, 5, 0);
    Move(0, 0, 7, 0);
    Move(0, 0, 10, 100);
    Start(0, ADV_ACTION_RUN, 1000);
    Step(0);
    EXPECT_EQ(Set(0).state[0].nCurrent, 2);
    EXPECT_EQ(node_->commit.nPos[0], 12);
    EXPECT_EQ(node_->frame.nPos1[0], 0);  // no update for either
    Step(3);
    EXPECT_EQ(node_->frame.nPos1[0], 5);
}

TEST_F(ActionDriverTest, ASyncSetEndsAtTheFirstInputOfAnyKind) {
    struct Case {
        const char* name;
        void (*input)(ScriptMachine*);
        bool pops;  // a scene or history skip leaves the script points alone
    } cases[] = {
        {"skip switch", [](ScriptMachine* m) { m->bSkipSwitch = 1; }, true},
        {"modifier", [](ScriptMachine*) { kiv::InputApply({0, KIV_INPUT_HOLD, 0, 0, 0, KIV_KEY_CTRL, 0}); },
         true},
        {"click", [](ScriptMachine*) { kiv::InputApply({0, KIV_INPUT_CLICK, 1, 1, 0, 0, 0}); }, true},
        {"wheel", [](ScriptMachine*) { kiv::InputApply({0, KIV_INPUT_WHEEL, 0, 0, 1, 0, 0}); }, true},
        {"latched click",
         [](ScriptMachine*) {
             ClickLatch.bArmed = 1;
             ClickLatch.dwBits = 8;
         },
         true},
        {"scene skip", [](ScriptMachine* m) { m->bSceneSkip = 1; }, false},
        {"history skip", [](ScriptMachine* m) { m->bHistorySkip = 1; }, false},
    };
    for (const Case& c : cases) {
        kiv::InputReset();
        kiv::InputBeginFrame();
        Move(0, 0, 40, 500);
        m_->runner.dwPc = 24;
        ASSERT_EQ(Call(AdvCmdActionSyncRun, {0, 5000}), 1);
        ASSERT_EQ(m_->runner.dwScriptPointDepth, 1u) << c.name;
        Step(frame_ + 1);
        Step(frame_ + 1);
        ASSERT_EQ(Set(0).bActive, 1u) << c.name;
        c.input(m_);
        Step(frame_ + 1);
        EXPECT_EQ(Set(0).bActive, 0u) << c.name;
        EXPECT_EQ(node_->nPos[0], 40) << c.name;
        EXPECT_EQ(m_->runner.dwScriptPointDepth, c.pops ? 0u : 1u) << c.name;
        m_->runner.dwScriptPointDepth = 0;
        node_->nPos[0] = 0;
        m_->bSkipSwitch = 0, m_->bSceneSkip = 0, m_->bHistorySkip = 0;
        AdvClickLatchReset();
    }
    kiv::InputReset();
}

TEST_F(ActionDriverTest, LoopCountsAndTheEndlessLoop) {
    struct Case {
        uint32_t count;
        int32_t cycles;  // that end the set; -1 endless
    } cases[] = {{1, 1}, {3, 3}, {0, -1}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        Move(0, 0, 10, 100);
        Start(0, ADV_ACTION_LOOP_RUN, c.count);
        int32_t finished = 0, frames = 0;
        for (; frames < 200 && Set(0).bActive; ++frames) {
            Step(frame_ + 1);
            finished += int32_t(Set(0).bFinished);
        }
        if (c.cycles > 0) {
            EXPECT_EQ(Set(0).bActive, 0u) << c.count;
            EXPECT_EQ(node_->nPos[0], 10 * c.cycles) << c.count;
            EXPECT_EQ(finished, 0) << c.count;
        } else {
            EXPECT_EQ(Set(0).bActive, 1u) << c.count;
            EXPECT_EQ(Set(0).dwTime, 0xFFFFFFFFu) << c.count;
            // A cycle of 100 ms and a frame to start the next: 200 frames hold more than 25.
            EXPECT_GT(finished, 25) << c.count;
            EXPECT_LT(finished, 200) << c.count;
            ActionSetUninit(m_, &Set(0));
        }
        node_->nPos[0] = 0;
    }
}

TEST_F(ActionDriverTest, ALoopCycleWaitsForItsLongestLine) {
    Move(0, 0, 10, 100);
    Move(0, 1, 1, 300);
    Start(0, ADV_ACTION_LOOP_RUN, 2);
    StepTo(12);
    EXPECT_EQ(Set(0).state[0].nCurrent, 1);  // the short line stays at its end
    EXPECT_EQ(Set(0).state[1].nCurrent, 0);
    StepTo(18);  // 300 ms: the cycle is over and every line starts again
    EXPECT_EQ(Set(0).dwTime, 1u);
    EXPECT_EQ(Set(0).state[0].nCurrent, 0);
    EXPECT_EQ(Set(0).state[0].bRunning, 0u);
    EXPECT_EQ(node_->commit.nPos[0], 11);
    Step(19);
    EXPECT_EQ(Set(0).state[0].bRunning, 1u);
}

TEST_F(ActionDriverTest, AnEntryAppendedToARunOutLineContinuesItsTime) {
    Move(0, 0, 10, 100);
    Start(0, ADV_ACTION_RUN, 1000);
    StepTo(29);
    EXPECT_EQ(Set(0).state[0].nCurrent, 1);
    Move(0, 0, 10, 100);  // ends at 200 ms, long past
    Step(30);
    EXPECT_EQ(Set(0).state[0].nCurrent, 1);
    EXPECT_EQ(Set(0).state[0].bRunning, 1u);
    EXPECT_EQ(Set(0).state[0].dwEndTime, 200u);
    Step(31);
    EXPECT_EQ(Set(0).state[0].nCurrent, 2);
    EXPECT_EQ(node_->frame.nPos1[0], 0);  // ended without an update
    EXPECT_EQ(node_->commit.nPos[0], 20);
}

TEST_F(ActionDriverTest, APendingEntryBlocksOnlyItsLine) {
    Add(0, 0, ADV_ACTION_SHOW, {5}, 0);  // layer 5 is empty
    Move(0, 0, 10, 0);
    Move(0, 1, 20, 0);
    Start(0, ADV_ACTION_RUN, 1000);
    Step(0);
    Step(1);
    EXPECT_EQ(Set(0).state[0].nCurrent, 0);
    EXPECT_EQ(Set(0).state[1].nCurrent, 1);
    EXPECT_EQ(node_->commit.nPos[0], 20);
    // One try a frame, its message each time.
    const std::string missing = testsupport::U8(u8"action_show(5) : レイヤーがありません");
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{missing, missing}));
    SpriteNode* five = Put(5, "#FF00FF00", 0, 0, 2, 2);
    Step(2);
    EXPECT_EQ(Set(0).state[0].nCurrent, 2);
    EXPECT_EQ(node_->commit.nPos[0], 30);
    KivSpriteInfo info;
    KivSpriteGetInfo(five->hSprite, &info);
    EXPECT_EQ(info.bVisible, 1u);
}

TEST_F(ActionDriverTest, ReservedClearsEndActiveSetsAndEmptyIdleOnes) {
    Move(0, 0, 10, 500);
    Start(0, ADV_ACTION_RUN, 1000);
    Move(1, 0, 100, 500);  // queued, never run
    m_->action.bClearReserve[0] = m_->action.bClearReserve[1] = 1;
    Step(0);
    Texts("10");
    ActionClearReserved(m_);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"action_uninit"});  // only the active one
    EXPECT_EQ(node_->nPos[0], 10);
    EXPECT_EQ(Set(0).lines[0].nCount, 0);
    EXPECT_EQ(Set(1).lines[0].nCount, 0);  // discarded without its change
    EXPECT_EQ(m_->action.bClearReserve[0], 0u);
    EXPECT_EQ(m_->action.bClearReserve[1], 0u);
}

TEST_F(ActionDriverTest, PushAndPopPutTheSetAsideWithItsTimeRunning) {
    Move(0, 0, 100, 1000);
    Start(0, ADV_ACTION_RUN, 1000);
    Step(0);
    ASSERT_EQ(ActionPush(m_), 1);
    EXPECT_EQ(Set(0).bActive, 0u);
    EXPECT_EQ(m_->action.nPushedSet, 0u);
    StepTo(30);
    EXPECT_EQ(node_->frame.nPos1[0], 0);  // aside, nothing moves
    // A second push while set 0 runs again puts the first copy back before it copies, so the
    // copy's tasks are ended only once.
    Add(0, 0, ADV_ACTION_WAIT, {}, 100);
    Start(0, ADV_ACTION_RUN, 100);
    Texts("10");
    ASSERT_EQ(ActionPush(m_), 1);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"action_uninit", "action_pop", "action_push"}));
    ActionPop(m_);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"action_uninit", "action_pop"}));
    Step(31);  // its time went on while it was held
    EXPECT_EQ(node_->frame.nPos1[0], 51);
    StepTo(60);
    EXPECT_EQ(Set(0).bActive, 0u);
    EXPECT_EQ(node_->nPos[0], 100);
    // Nothing held: a pop does nothing; an inactive current set is not pushed.
    ActionPop(m_);
    EXPECT_EQ(ActionPush(m_), 1);
    EXPECT_EQ(m_->action.pPushedSet, nullptr);
}

TEST_F(ActionDriverTest, TheReleaseEndsAHeldCopysTasks) {
    const int32_t before = KivGetAllocCount();
    Move(0, 0, 100, 1000);
    Start(0, ADV_ACTION_RUN, 1000);
    Step(0);
    ASSERT_EQ(ActionPush(m_), 1);
    Texts("10");
    ActionManagerRelease(m_);
    EXPECT_EQ(KivGetAllocCount(), before);
    EXPECT_EQ(Texts("10"), std::vector<std::string>(16, "action_uninit"));
    EXPECT_EQ(m_->action.pPushedSet, nullptr);
}

TEST_F(ActionDriverTest, TheListingNamesTheActiveSets) {
    ActionManagerDump(m_);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"<action list>", "  nothing..."}));
    Start(2, ADV_ACTION_RUN, 300);
    Start(5, ADV_ACTION_SYNC_RUN, 400);
    Start(9, ADV_ACTION_LOOP_RUN, 0xFFFFFFFF);
    ActionManagerDump(m_);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"<action list>", "  2) run(300)",
                                                    "  5) sync_run(400)", "  9) loop_run(-1)"}));
}

TEST_F(ActionDriverTest, TheLineMarkComparesLineNumbersWithCounts) {
    // A line becomes the mark when the mark so far is below its count.
    for (int i = 0; i < 2; ++i) Move(0, 3, 1, 10);
    for (int i = 0; i < 5; ++i) Move(0, 9, 1, 10);
    for (int i = 0; i < 4; ++i) Move(0, 20, 1, 10);
    kiv::ClockSetFrame(3);
    Start(0, ADV_ACTION_RUN, 100);
    EXPECT_EQ(Set(0).nLineMark, 9);
    EXPECT_EQ(Set(0).dwStartTime, 50u);
    EXPECT_EQ(Set(0).bActive, 1u);
}

}  // namespace
