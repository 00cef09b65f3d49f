// The action commands on a live machine: what the adders append, the run commands under effects
// off, skips and the script thread, the sync runs' script points, and the control commands.
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "core/adv_thread.h"

using testsupport::TraceTexts;

namespace {

// Checks the action commands by calling their handlers on a live machine, with arguments pushed as
// a script pushes them. The adders fill lines of the current set; the run, sync, clear, push and
// pop commands then act on that set, on a numbered one or on all sixteen. Results are read back
// from the sets, the runner's stop flag and script points, the position of the picture on layer 0,
// and the trace, where channel 0 carries errors and channel 10 the commands. Later steps of a test
// build on the sets and positions left by earlier ones, so their order matters.
class ActionCommandTest : public ActionFixture {
  protected:
    void SetUp() override {
        ActionFixture::SetUp();
        node_ = Put(0, "#FFFF0000", 0, 0, 4, 4);
        // A known position in the script, so the sync tests can see that a command neither moved
        // it nor stored another value in its script point.
        m_->runner.dwPc = 100;
    }
    // A move of layer 0 by dx on a line of the current set.
    void Straight(uint32_t line, int32_t dx, uint32_t ms) {
        // Script arguments are raw 32-bit words, so dx is passed as its bit pattern. A failed
        // ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_EQ(Call(AdvCmdActionStraight, {line, 0, uint32_t(dx), 0, 0, ms}), 1);
    }
    // Pushes a return entry of the thread kind on the data list, which makes the sync commands
    // treat the next call as one from the script thread. The tests never pop it, so use it after
    // the steps meant for the main script.
    void FromThread() { ASSERT_EQ(AdvDataEntryPush(m_, ADV_LIST_RETURN, 40, ADV_RET_THREAD), 1); }
    SpriteNode* node_ = nullptr;
};

TEST_F(ActionCommandTest, AddersAppendTheirKindWithTheirValuesInOrder) {
    struct Case {
        AdvCommandHandler handler;
        std::vector<uint32_t> args;  // after the line, with the duration (and the circles' mode)
        uint32_t kind;
        std::vector<uint32_t> params;
        uint32_t ms;
    } cases[] = {
        {AdvCmdActionStraight, {2, 5, 6, 7, 300}, 0, {18, 5, 6, 7}, 300},
        {AdvCmdActionMovepos, {2, 10, 1, 300}, 6, {18, 10, 1}, 300},
        {AdvCmdActionShake, {0x01000003, 2, 9, 100}, 1, {3, 2, 9}, 100},  // a system node
        {AdvCmdActionAlpha, {0x02100005, 0xFF9C, 100}, 2, {144 + 128 + 5, 0xFF9C}, 100},
        {AdvCmdActionWait, {250}, 3, {0}, 250},
        {AdvCmdActionRotate, {1, 1, 2, 3, 10}, 4, {17, 1, 2, 3}, 10},
        {AdvCmdActionScale, {1, 50, 10}, 5, {17, 50}, 10},
        {AdvCmdActionDecele, {1, 1, 2, 3, 10}, 7, {17, 1, 2, 3}, 10},
        {AdvCmdActionAccele, {1, 1, 2, 3, 10}, 8, {17, 1, 2, 3}, 10},
        {AdvCmdActionSe, {4, 1, 1, 2000}, 9, {4, 1, 1}, 2000},  // the channel, not decoded
        {AdvCmdActionShake2, {1, 2, 10, 100, 1000}, 10, {17, 2, 10, 100}, 1000},
        {AdvCmdActionAnimation, {1, 8, 9, 0}, 11, {17, 8, 9}, 0},
        {AdvCmdActionAnimationEx, {1, 8, 9, 64, 32, 0}, 12, {17, 8, 9, 64, 32}, 0},
        {AdvCmdActionScaleEx, {1, 3, 50, 10}, 13, {17, 3, 50}, 10},
        {AdvCmdActionRotateEx, {1, 3, 1, 2, 3, 10}, 14, {17, 3, 1, 2, 3}, 10},
        {AdvCmdActionStraight2, {1, 1, 2, 3, 10}, 15, {17, 1, 2, 3}, 10},
        {AdvCmdActionMoveRect, {1, 2, 1, 2, 3, 4, 10}, 16, {17, 2, 1, 2, 3, 4}, 10},
        {AdvCmdActionColor, {1, 1, 2, 3, 10}, 17, {17, 1, 2, 3}, 10},
        // The duration comes before the mode; param 10 tells the two circles apart.
        {AdvCmdActionCircle, {0, 0, 0, 50, 50, 512, 0, 0, 0, 2000, 3}, 18,
         {16, 0, 0, 50, 50, 512, 0, 0, 0, 3, 1}, 2000},
        {AdvCmdActionCircleRevert, {0, 0, 0, 50, 50, 512, 0, 0, 0, 2000, 3}, 19,
         {16, 0, 0, 50, 50, 512, 0, 0, 0, 3, 0}, 2000},
        {AdvCmdActionSetMask, {1, 2, 3, 500}, 20, {1, 2, 3}, 500},
        {AdvCmdActionSetMaskOut, {1, 2, 3, 500}, 21, {1, 2, 3}, 500},
        {AdvCmdActionShow, {7, 0}, 22, {7}, 0},
        {AdvCmdActionHide, {7, 0}, 23, {7}, 0},
        // An image number that names no node.
        {AdvCmdActionStraight, {0x0F000000, 1, 1, 1, 10}, 0, {0xFFFFFFFF, 1, 1, 1}, 10},
    };
    // Since the rows share one line, the running count is both the expected nCount and, less one,
    // the index of the entry just appended.
    int32_t count = 0;
    for (const Case& c : cases) {
        std::vector<uint32_t> args = {5};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Pushed last to first, so that the handler takes the first script argument first. Call()
        // does the same but accepts only an initializer list, not a table row.
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        ASSERT_EQ(c.handler(m_), 1);
        // A handler must take exactly its own arguments; one left over would be read as an
        // argument by the next command.
        EXPECT_EQ(m_->nArgDepth, 0) << c.kind;
        ASSERT_EQ(Set(0).lines[5].nCount, ++count);
        const ActionEntry& e = Set(0).lines[5].entries[count - 1];
        EXPECT_EQ(e.nKind, c.kind);
        EXPECT_EQ(e.dwTime, c.ms) << c.kind;
        // Checks the whole parameter array, not just the given ones: the unused tail has to be 0.
        for (uint32_t i = 0; i < ADV_ACTION_PARAMS; ++i)
            EXPECT_EQ(e.param[i], i < c.params.size() ? c.params[i] : 0u) << c.kind << " " << i;
    }
    // Only the last row reports. Its entry is appended all the same, with 0xFFFFFFFF as its node.
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"fail original image no : 0x0F000000"});
    EXPECT_TRUE(Texts("10").empty());  // adders write no trace
}

TEST_F(ActionCommandTest, AddersRefuseALineBeyond53AndAFullLine) {
    ASSERT_EQ(Call(AdvCmdActionStraight, {54, 0, 0, 100, 0, 1000}), 1);
    EXPECT_EQ(m_->nArgDepth, 0);  // all six taken
    // The line number is reported as signed, hence [-1] for 0xFFFFFFFF. For an adder this value is
    // an error; the run and clear commands read it as the current set.
    ASSERT_EQ(Call(AdvCmdActionCircle, {0xFFFFFFFF, 0, 0, 0, 1, 1, 0, 0, 0, 0, 100, 0}), 1);
    EXPECT_EQ(m_->nArgDepth, 0);
    // One call more than fits: the 121st leaves the count at 120 and adds the "section over"
    // report.
    for (int i = 0; i < 121; ++i) Straight(53, 1, 10);
    EXPECT_EQ(Set(0).lines[53].nCount, 120);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"action line over [54]", "action line over [-1]",
                                                    "action section over [120]"}));
    // The refused entries must not have landed in some other line.
    for (uint32_t line = 0; line < 53; ++line) EXPECT_EQ(Set(0).lines[line].nCount, 0);
}

TEST_F(ActionCommandTest, RunStartsAnIdleSetOnceAndEndsItAtOnceWithoutEffects) {
    Straight(0, 100, 1000);
    // Frame 3 is 50 ms on the headless clock, so a start time of 50 shows that the set takes the
    // time of the call, not 0.
    kiv::ClockSetFrame(3);
    // 0xFFFFFFFF stands for the current set, and the trace shows it already resolved to 0.
    ASSERT_EQ(Call(AdvCmdActionRun, {0xFFFFFFFF, 1000}), 1);
    EXPECT_EQ(Set(0).bActive, 1u);
    EXPECT_EQ(Set(0).nMode, 1u);
    EXPECT_EQ(Set(0).dwStartTime, 50u);
    ASSERT_EQ(Call(AdvCmdActionRun, {0, 5}), 1);  // already running: nothing
    // The second run asked for 5 ms; the 1000 still there shows that a running set is left alone.
    EXPECT_EQ(Set(0).dwTime, 1000u);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"action_run 0, 1000"});
    ASSERT_EQ(Call(AdvCmdActionRun, {16, 5}), 1);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"action_run count over [16]"});
    // Ends the set and puts the picture back at 0, so that each table row below starts from an
    // idle set and an unmoved node.
    ActionSetUninit(m_, &Set(0));
    node_->nPos[0] = 0;

    // The same condition can count for one command and not for another: a history skip ends the
    // run of all sets at once but lets the run of a single set proceed.
    struct Case {
        const char* name;
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        void (*condition)(ScriptMachine*);
        bool atOnce;
    } cases[] = {
        {"effects off", AdvCmdActionRun, {0, 1000}, [](ScriptMachine*) { KivEffectEnable(0); }, true},
        {"scene skip", AdvCmdActionRun, {0, 1000}, [](ScriptMachine* m) { m->bSceneSkip = 1; }, true},
        {"history skip", AdvCmdActionRun, {0, 1000}, [](ScriptMachine* m) { m->bHistorySkip = 1; },
         false},
        {"skip switch", AdvCmdActionRun, {0, 1000}, [](ScriptMachine* m) { m->bSkipSwitch = 1; },
         false},
        {"all, history skip", AdvCmdActionRunAll, {1000},
         [](ScriptMachine* m) { m->bHistorySkip = 1; }, true},
        {"all, effects off", AdvCmdActionRunAll, {1000}, [](ScriptMachine*) { KivEffectEnable(0); },
         true},
        // A loop set runs whatever the effects and skips.
        {"loop, scene skip", AdvCmdActionLoopRun, {0, 2},
         [](ScriptMachine* m) { m->bSceneSkip = 1; }, false},
    };
    for (const Case& c : cases) {
        Straight(0, 100, 1000);
        c.condition(m_);
        std::vector<uint32_t> args = c.args;
        for (auto it = args.rbegin(); it != args.rend(); ++it) AdvScriptPushArg(m_, *it);
        ASSERT_EQ(c.handler(m_), 1);
        EXPECT_EQ(Set(0).bActive, c.atOnce ? 0u : 1u) << c.name;
        // No frame is stepped here, so the position is either the whole move of 100, applied
        // inside the command, or still 0.
        EXPECT_EQ(node_->nPos[0], c.atOnce ? 100 : 0) << c.name;  // at its end state
        // All sets are cleared, not just set 0, because the run-all rows start the others too.
        for (ActionSet& set : m_->action.sets) ActionSetClear(m_, &set);
        // The effect switch and the skip flags outlive a row and would decide the outcome of the
        // next one.
        KivEffectEnable(1);
        m_->bSceneSkip = 0, m_->bHistorySkip = 0, m_->bSkipSwitch = 0;
        node_->nPos[0] = 0;
    }
}

// The pushed script point keeps the script from going on, and the end of the set pops it, so the
// depth has to return to 0 on each way the set can end: by time, at once, or from the thread.
TEST_F(ActionCommandTest, SyncRunHoldsTheScriptWithAPointItsEndPops) {
    Straight(0, 100, 1000);
    ASSERT_EQ(Call(AdvCmdActionSyncRun, {0xFFFFFFFF, 500}), 1);
    // bStop ends the script's work for this frame. The position stays at 100, and the same 100 is
    // kept in the script point.
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(m_->runner.dwPc, 100u);  // no repeat
    ASSERT_EQ(m_->runner.dwScriptPointDepth, 1u);
    EXPECT_EQ(m_->runner.dwScriptPoint[0], 100u);
    EXPECT_TRUE(ActionSyncRunning(m_));
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"action_sync_run 0, 500"});
    StepTo(30);  // 500 ms: its time is over before the line is
    EXPECT_FALSE(ActionSyncRunning(m_));
    // The line lasts 1000 ms but the set only 500. Running out of time still applies the whole
    // move, 100 and not 50.
    EXPECT_EQ(node_->nPos[0], 100);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 0u);

    // Time 0: ended at once, the point pushed and popped; the command yields the frame.
    Straight(0, 10, 1000);
    ASSERT_EQ(Call(AdvCmdActionSyncRun, {0, 0}), 1);
    EXPECT_EQ(Set(0).bActive, 0u);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 0u);
    // 100 from the first run plus the 10 of this one.
    EXPECT_EQ(node_->nPos[0], 110);

    // From the script thread: reported, and run with time 0.
    FromThread();
    Straight(0, 10, 1000);
    // Empties the trace, so that the comparison below sees only the report of the thread call.
    Texts("0");
    ASSERT_EQ(Call(AdvCmdActionSyncRun, {0, 500}), 1);
    EXPECT_EQ(Set(0).bActive, 0u);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 0u);
    EXPECT_EQ(Texts("0"),
              std::vector<std::string>{"** error action_sync_run method from thread call 0, 500"});
}

// Five of the sixteen sets already run in mode 1. The command may take only the idle eleven, gives
// them mode 2 and pushes one script point for each.
TEST_F(ActionCommandTest, SyncRunAllHoldsOnTheSetsThatWereIdle) {
    for (uint32_t set = 0; set < 5; ++set) {
        ASSERT_EQ(Call(AdvCmdSetActiveAction, {set}), 1);
        // No line is filled in any set, so from here on only the sets' own times, 10000 and 300
        // ms, decide when they end.
        ASSERT_EQ(Call(AdvCmdActionRun, {0xFFFFFFFF, 10000}), 1);
    }
    ASSERT_EQ(Call(AdvCmdActionSyncRunAll, {300}), 1);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 11u);
    for (uint32_t set = 0; set < 16; ++set) EXPECT_EQ(Set(set).nMode, set < 5 ? 1u : 2u) << set;
    StepTo(18);  // 300 ms: the eleven end, each popping its point
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 0u);
    EXPECT_FALSE(ActionSyncRunning(m_));
    // A set that was running before keeps its own 10000 ms and is not cut short by the sync run.
    EXPECT_EQ(Set(4).bActive, 1u);

    FromThread();
    Texts("0");
    ASSERT_EQ(Call(AdvCmdActionSyncRunAll, {300}), 1);
    // The eleven sets are idle again by now, yet from the thread they leave no sync run and no
    // script point behind.
    EXPECT_FALSE(ActionSyncRunning(m_));
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 0u);
    EXPECT_EQ(Texts("0"),
              std::vector<std::string>{"** error action_sync_run_all(300) method from thread call"});
}

// Setting the current set returns the one before it, so a script can restore it later: from 0 to 3
// gives 0, from 3 to 7 gives 3.
TEST_F(ActionCommandTest, TheCurrentSetAndTheQueries) {
    ASSERT_EQ(Call(AdvCmdSetActiveAction, {16}), 1);
    // Call() fills the result with 0x5A5A5A5A beforehand. Finding it unchanged shows that a
    // refused set number writes no result at all.
    EXPECT_EQ(Result(), 0x5A5A5A5A);
    EXPECT_EQ(m_->action.nCurrentSet, 0u);
    ASSERT_EQ(Call(AdvCmdSetActiveAction, {3}), 1);
    EXPECT_EQ(Result(), 0);
    ASSERT_EQ(Call(AdvCmdSetActiveAction, {7}), 1);
    EXPECT_EQ(Result(), 3);
    ASSERT_EQ(Call(AdvCmdGetActiveAction, {}), 1);
    EXPECT_EQ(Result(), 7);
    Straight(0, 10, 100);
    // The adders take no set number; what they append goes to whichever set is current.
    EXPECT_EQ(Set(7).lines[0].nCount, 1);
    ASSERT_EQ(Call(AdvCmdActionLoopRun, {0xFFFFFFFF, 3}), 1);
    ASSERT_EQ(Call(AdvCmdIsActionRun, {0xFFFFFFFF}), 1);
    EXPECT_EQ(Result(), 1);
    ASSERT_EQ(Call(AdvCmdIsActionRun, {6}), 1);
    EXPECT_EQ(Result(), 0);
    ASSERT_EQ(Call(AdvCmdIsActionRun, {20}), 1);
    // A number past the last set answers 0 like an idle set, but is reported as well.
    EXPECT_EQ(Result(), 0);
    // The trace is taken once and then filtered twice, so both channels are read from the same run
    // of calls.
    const std::vector<testsupport::TraceLine> trace = trace_.Take();
    EXPECT_EQ(TraceTexts(trace, "0"),
              (std::vector<std::string>{"action count over [16][old=0]", "is_action_run [20]"}));
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"set_active_action 3", "set_active_action 7",
                                                     "[7]get_active_action", "action_loop_run 7, 3"}));
}

// A clear treats running and idle sets differently: a running one is ended and its whole change
// applied, an idle one only loses its entries.
TEST_F(ActionCommandTest, ClearsEndTheirSetsNowOrAtTheNextTextAdvance) {
    Straight(0, 10, 1000);
    ASSERT_EQ(Call(AdvCmdActionRun, {0, 1000}), 1);
    ASSERT_EQ(Call(AdvCmdSetActiveAction, {1}), 1);
    Straight(0, 20, 1000);  // set 1, idle
    ASSERT_EQ(Call(AdvCmdSetActiveAction, {2}), 1);
    Straight(0, 40, 1000);
    ASSERT_EQ(Call(AdvCmdActionRun, {2, 1000}), 1);
    Texts("10");
    ASSERT_EQ(Call(AdvCmdActionClearAll, {}), 1);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"action_uninit", "action_uninit", "action_clear_all"}));
    // 10 from set 0 and 40 from set 2, the two that ran. The 20 of idle set 1 is dropped, which
    // also explains why only two action_uninit lines appear.
    EXPECT_EQ(node_->nPos[0], 50);
    for (const ActionSet& set : m_->action.sets) EXPECT_EQ(set.lines[0].nCount, 0);
    EXPECT_EQ(m_->action.nCurrentSet, 2u);

    Straight(0, 1, 1000);
    ASSERT_EQ(Call(AdvCmdActionClear, {0xFFFFFFFF}), 1);  // idle: emptied without its change
    EXPECT_EQ(Set(2).lines[0].nCount, 0);
    EXPECT_EQ(node_->nPos[0], 50);
    Straight(0, 1, 1000);
    // The reservation is made while set 2 is idle and survives the run that follows. Neither the
    // start nor a stepped frame carries it out, only ActionClearReserved.
    ASSERT_EQ(Call(AdvCmdSetActionClear, {0xFFFFFFFF}), 1);
    ASSERT_EQ(Call(AdvCmdActionRun, {2, 1000}), 1);
    Step(0);
    EXPECT_EQ(Set(2).bActive, 1u);
    ActionClearReserved(m_);
    EXPECT_EQ(Set(2).bActive, 0u);
    // 50 from before plus the 1 of the reserved set, which is ended as a running one.
    EXPECT_EQ(node_->nPos[0], 51);
    ASSERT_EQ(Call(AdvCmdActionClear, {17}), 1);
    ASSERT_EQ(Call(AdvCmdSetActionClear, {16}), 1);
    const std::vector<testsupport::TraceLine> trace = trace_.Take();
    EXPECT_EQ(TraceTexts(trace, "0"), (std::vector<std::string>{"action_clear count over [17]",
                                                               "set_action_clear count over [16]"}));
    EXPECT_EQ(TraceTexts(trace, "10"), (std::vector<std::string>{"action_clear 2", "set_action_clear 2",
                                                     "action_run 2, 1000", "action_uninit"}));
}

// A plain wait only gives up the frame and lets the set run on. From the thread it reports an
// error and ends the set instead.
TEST_F(ActionCommandTest, SyncWaitGivesUpTheFrameAndEndsTheSetOnlyFromTheThread) {
    Straight(0, 10, 1000);
    ASSERT_EQ(Call(AdvCmdActionRun, {0, 1000}), 1);
    ASSERT_EQ(Call(AdvCmdActionSyncWait, {0xFFFFFFFF}), 1);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(m_->runner.dwPc, 100u);
    EXPECT_EQ(Set(0).bActive, 1u);
    EXPECT_EQ(m_->action.bSyncWaiting, 0u);

    m_->bSkipSwitch = 1;  // any input: no stop
    ASSERT_EQ(Call(AdvCmdActionSyncWait, {0}), 1);
    // Call() sets bStop to 0 before each command, so a 0 here means that the skip kept the command
    // from stopping the script.
    EXPECT_EQ(m_->runner.bStop, 0u);
    m_->bSkipSwitch = 0;

    FromThread();
    ASSERT_EQ(Call(AdvCmdActionSyncWait, {0}), 1);
    EXPECT_EQ(Set(0).bActive, 0u);
    // The set was ended with its whole move applied, though no frame was stepped.
    EXPECT_EQ(node_->nPos[0], 10);
    ASSERT_EQ(Call(AdvCmdActionSyncWait, {99}), 1);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"** error action_sync_wait(0) method from thread call",
                                                    "action_sync_wait count over [99]"}));
}

// The push leaves set 0 idle and the pop makes it active again. The trace shows the push ending
// the set after its own line is written.
TEST_F(ActionCommandTest, PushAndPopCommands) {
    Straight(0, 10, 1000);
    ASSERT_EQ(Call(AdvCmdActionRun, {0, 1000}), 1);
    ASSERT_EQ(Call(AdvCmdActionPush, {}), 1);
    EXPECT_EQ(Set(0).bActive, 0u);
    ASSERT_EQ(Call(AdvCmdActionPop, {}), 1);
    EXPECT_EQ(Set(0).bActive, 1u);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"action_run 0, 1000", "action_push",
                                                     "action_uninit", "action_pop"}));
}

}  // namespace
