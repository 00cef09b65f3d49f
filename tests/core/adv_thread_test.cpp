// The script thread and the script messages through the frame step: turns and their return
// entries, yielding routines, pausing and re-arming the thread, set_thread_start, the message
// slots, the dispatch frame, the reset and the thread's snapshot block.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adv_script_fixture.h"
#include "core/adv_task.h"
#include "core/adv_thread.h"
#include "save/snapshot.h"

namespace {

class ThreadTest : public ScriptFixture {
  protected:
    void TearDown() override {
        AdvSaveBufferRelease(&m_->save);
        ScriptFixture::TearDown();
    }

    // One frame of the task's frame step, with this frame's input.
    void Frame(bool windowModeKey = false) {
        kiv::InputBeginFrame();
        if (windowModeKey) {
            KivInputEvent key = {};
            key.type = KIV_INPUT_KEY;
            key.bit = KIV_KEYEX_WINDOWMODE;
            key.ex = 1;
            kiv::InputApply(key);
        }
        AdvScriptFrame(m_);
    }

    std::vector<DataEntry> Returns() {  // newest first
        std::vector<DataEntry> out;
        const uint32_t n = KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(
                *static_cast<DataEntry*>(KivListGetData(m_->hEngineList, ADV_LIST_RETURN, i)));
        return out;
    }

    static size_t Count(const std::vector<std::string>& texts, const std::string& prefix) {
        return size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.compare(0, prefix.size(), prefix) == 0;
        }));
    }
};

// The main script adds 1 to v10 each frame and yields with a transition of no time.
const char* const kMainLoop = R"(
main:
  add v10, 1
  call run 0, 0, 0
  jmp main
)";

TEST_F(ThreadTest, EachFrameOneTurnEnteredWithATypeThreeEntryAndLeftByItsRet) {
    Load(std::string(R"(
  call create_thread @routine
  jmp main
routine:
  call get_script_thread_id -> v1
  add v2, 1
  ret
)") + kMainLoop);
    Frame();  // the main script arms the thread
    EXPECT_EQ(m_->thread.bActive, 1u);
    EXPECT_EQ(m_->thread.dwStarted, 0u);
    EXPECT_EQ(m_->nVar[2], 0);
    Trace();
    for (int frame = 1; frame <= 3; ++frame) {
        Frame();
        EXPECT_EQ(m_->nVar[1], ADV_CONTEXT_THREAD);
        EXPECT_EQ(m_->nVar[2], frame);   // the routine ran once
        EXPECT_EQ(m_->nVar[10], frame + 1);  // and the main script went on from where it was
        EXPECT_EQ(m_->thread.dwStarted, 0u);
        EXPECT_TRUE(Returns().empty());
        const std::vector<std::string> texts = Texts("10");
        EXPECT_EQ(Count(texts, "[1] get_script_thread_id"), 1u);
        EXPECT_EQ(Count(texts, "ret ["), 0u);
    }
    EXPECT_EQ(ScriptContext.load(), ADV_CONTEXT_MAIN);
}

TEST_F(ThreadTest, RoutineThatYieldsGoesOnUntilItsRet) {
    Load(std::string(R"(
  call create_thread @routine
  jmp main
routine:
  add v2, 1
  call run 0, 0, 0    ; the turn yields: the main step runs on from here
  add v3, 1
  call run 0, 0, 0    ; and so does the next frame
  add v4, 1
  ret
)") + kMainLoop);
    Frame();
    const uint32_t mainPc = m_->runner.dwPc;
    Frame();  // the turn, then the main step, each up to a yield inside the routine
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->nVar[3], 1);
    EXPECT_EQ(m_->nVar[4], 0);
    EXPECT_EQ(m_->nVar[10], 1);
    EXPECT_EQ(m_->thread.dwStarted, 1u);
    std::vector<DataEntry> returns = Returns();
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].dwType, ADV_RET_THREAD);
    EXPECT_EQ(returns[0].dwPc, mainPc);
    EXPECT_EQ(AdvThreadIsRunning(m_), 1);

    Frame();  // no new turn: the routine reaches its ret, then the main script runs
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->nVar[4], 1);
    EXPECT_EQ(m_->nVar[10], 2);
    EXPECT_EQ(m_->thread.dwStarted, 0u);
    EXPECT_TRUE(Returns().empty());
    EXPECT_EQ(AdvThreadIsRunning(m_), 0);

    Frame();  // a new turn
    EXPECT_EQ(m_->nVar[2], 2);
}

TEST_F(ThreadTest, EnableThreadPausesBetweenTurnsAndGetThreadGivesTheLabel) {
    Load(std::string(R"(
  call create_thread @routine
  call run 0, 0, 0
  call run 0, 0, 0
  call enable_thread 0 -> v5
  call get_thread -> v6
  jmp main
routine:
  add v2, 1
  ret
)") + kMainLoop);
    Frame();
    Frame();
    Frame();  // two turns, then the thread is paused
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->nVar[5], 1);
    EXPECT_EQ(m_->nVar[6], 1);  // the label number, not its offset
    const std::vector<std::string> texts = Texts("10");
    EXPECT_EQ(Count(texts, "enable_thread 0"), 1u);
    EXPECT_EQ(Count(texts, "[1] get_thread"), 1u);
    Frame();
    Frame();
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->thread.bActive, 1u);
}

TEST_F(ThreadTest, CreateThreadZeroStartsTurnsAtCodeOffsetZero) {
    Load(std::string(R"(
.entry start
  add v2, 1           ; code offset 0
  ret
start:
  call create_thread 0
  jmp main
)") + kMainLoop);
    Frame();
    EXPECT_EQ(m_->thread.dwStartOffset, 0u);
    EXPECT_EQ(m_->thread.dwLabel, 0u);
    Frame();
    Frame();
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_TRUE(Returns().empty());
}

// exit_thread inside a turn clears the count before the routine's ret; create_thread there
// arms the new routine so that it runs from the next frame, once a frame.
TEST_F(ThreadTest, ExitThenCreateInsideATurnRunsTheNewRoutineFromTheNextFrame) {
    Load(std::string(R"(
  call create_thread @first
  jmp main
first:
  add v2, 1
  call exit_thread
  call create_thread @second
  ret
second:
  add v3, 1
  ret
)") + kMainLoop);
    Frame();
    Frame();
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->thread.dwStarted, 0u);
    EXPECT_EQ(m_->thread.dwLabel, 2u);
    Frame();
    Frame();
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->nVar[3], 2);
}

// The ret after set_thread_start comes back to the command after it and stops, without a
// trace; the next turn begins at the new offset.
TEST_F(ThreadTest, SetThreadStartAndTheRetAfterIt) {
    Load(std::string(R"(
  call create_thread @first
  jmp main
first:
  call set_thread_start v20
  add v2, 1
  ret
second:
  call get_script_thread_id -> v1
  add v3, 1
  ret
)") + kMainLoop);
    m_->nVar[20] = int32_t(Label(2) - ADV_CODE_BASE);  // the offset of `second`
    Frame();
    Trace();
    Frame();
    // The turn came back after set_thread_start, and the main step ran on from there into the
    // routine's ret, which took the turn's own entry.
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->thread.dwStartOffset, Label(2) - ADV_CODE_BASE);
    EXPECT_EQ(m_->thread.dwStarted, 0u);
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_THREAD), 0u);
    EXPECT_TRUE(Returns().empty());
    EXPECT_EQ(Count(Texts("10"), "ret ["), 0u);
    Frame();
    EXPECT_EQ(m_->nVar[3], 1);
    EXPECT_EQ(m_->nVar[1], ADV_CONTEXT_THREAD);
}

// Targets outside the code are refused where they are given, so no turn or dispatch ever jumps
// outside it with its entry left behind.
TEST_F(ThreadTest, BadLabelsAndStartOffsetsChangeNothing) {
    Load(R"(
  call create_thread 99
  call create_message 99
  call set_thread_start v20
  call set_thread_start v21
  end
)");
    m_->thread = {1, 0, 0, 0, 0};
    m_->message.dwHandlerOffset = 4;
    m_->message.bPending = 1;
    m_->nVar[20] = int32_t(m_->runner.dwCodeSize);  // code base + this passes the code end
    m_->nVar[21] = 2;                                // not a word boundary
    AdvScriptRun(m_);
    EXPECT_EQ(m_->thread.bActive, 1u);
    EXPECT_EQ(m_->thread.bEnabled, 0u);
    EXPECT_EQ(m_->thread.dwStartOffset, 0u);
    EXPECT_EQ(m_->message.dwHandlerOffset, 4u);
    EXPECT_EQ(m_->message.bPending, 1u);
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_THREAD), 0u);
    const std::vector<std::string> errors = Texts("0");
    const std::string end = "[60]jump out of the code: set_thread_start " +
                            std::to_string(m_->runner.dwCodeSize);
    EXPECT_EQ(errors, (std::vector<std::string>{"[20]label number out of range 99",
                                                "[40]label number out of range 99", end,
                                                "[80]jump out of the code: set_thread_start 2"}));
}

TEST_F(ThreadTest, MessagesAreFetchedLowestFirstAndKeepTheirLastParameter) {
    Load(R"(
  call get_message -> v1
  call get_message_param 0 -> v2
  call get_message -> v3
  call get_message_param 2 -> v4
  call get_message -> v5
  call get_message_param 8 -> v6
  call get_message_param -1 -> v7
  end
)");
    AdvMessagePost(m_, 2, 5);
    AdvMessagePost(m_, 0, 3);
    AdvMessagePost(m_, 2, 6);  // posted again before it was fetched: the parameter is the last
    AdvMessagePost(m_, 8, 1);  // there is no slot 8
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nVar[2], 3);
    EXPECT_EQ(m_->nVar[3], 2);
    EXPECT_EQ(m_->nVar[4], 6);
    EXPECT_EQ(m_->nVar[5], -1);
    EXPECT_EQ(m_->nVar[6], 0);
    EXPECT_EQ(m_->nVar[7], 0);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{
                               "get_message  0x0000", "get_message_param  0x00000003",
                               "get_message  0x0002", "get_message_param  0x00000006",
                               "get_message_param  0x00000000", "get_message_param  0x00000000"}));
    EXPECT_EQ(m_->message.slot[0].dwParam, 3u);  // a fetch clears the flag, not the parameter
}

TEST_F(ThreadTest, WindowModeKeyWithoutAHandlerLeavesItsMessageInTheSlot) {
    Load(std::string(R"(
  call create_thread @routine
  jmp main
routine:
  add v2, 1
  ret
)") + kMainLoop);
    Frame(true);  // window mode 0: the game runs in a window
    EXPECT_EQ(m_->message.bPending, 1u);
    EXPECT_EQ(m_->message.slot[0].bPosted, 1u);
    EXPECT_EQ(m_->message.slot[0].dwParam, 1u);
    task_->settings.dwWindowMode = 1;
    Frame(true);  // pressed again before any fetch: one message with the second parameter
    EXPECT_EQ(m_->message.slot[0].dwParam, 0u);
    EXPECT_EQ(m_->message.slot[1].bPosted, 0u);
    // The frames went on as usual.
    EXPECT_EQ(m_->nVar[10], 2);
    EXPECT_EQ(m_->nVar[2], 1);
}

// A pending message with a handler armed takes the whole frame: no thread turn, no main script.
TEST_F(ThreadTest, DispatchFrameRunsOnlyTheHandler) {
    Load(std::string(R"(
  call create_thread @routine
  call create_message @handler
  jmp main
routine:
  add v2, 1
  ret
handler:
  call get_message -> v3
  call get_message_param v3 -> v4
  call get_message -> v5
  ret
)") + kMainLoop);
    Frame();
    Frame();
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->nVar[10], 2);
    EXPECT_EQ(m_->message.dwHandlerOffset, Label(2) - ADV_CODE_BASE);
    Trace();
    const uint32_t back = m_->runner.dwPc;
    Frame(true);
    EXPECT_EQ(m_->nVar[3], 0);
    EXPECT_EQ(m_->nVar[4], 1);
    EXPECT_EQ(m_->nVar[5], -1);
    EXPECT_EQ(m_->nVar[2], 1);   // no turn
    EXPECT_EQ(m_->nVar[10], 2);  // no main script
    EXPECT_EQ(m_->runner.dwPc, back);
    EXPECT_EQ(m_->message.bPending, 0u);
    EXPECT_TRUE(Returns().empty());
    char ret[64];
    std::snprintf(ret, sizeof ret, "ret [%u] stack(0)", back);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"get_message  0x0000",
                                                     "get_message_param  0x00000001", ret, ""}));
    Frame();  // nothing pending: the frame runs as usual
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->nVar[10], 3);
}

TEST_F(ThreadTest, CreateMessageDropsWhatIsPending) {
    Load(R"(
  call create_message @handler
  call get_message -> v1
  call create_message 0
  end
handler:
  ret
)");
    AdvMessagePost(m_, 0, 1);
    AdvMessagePost(m_, 3, 9);
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], -1);
    EXPECT_EQ(m_->message.dwHandlerOffset, 0u);  // label 0: no handler
    const std::vector<std::string> texts = Texts("10");
    EXPECT_EQ(Count(texts, "create_message  1"), 1u);
    EXPECT_EQ(Count(texts, "create_message  0"), 1u);
}

TEST_F(ThreadTest, ResetClearsTheThreadAndTheMessagesButKeepsTheHandler) {
    m_->thread = {1, 1, 1, 8, 2};
    m_->message.dwHandlerOffset = 40;
    AdvMessagePost(m_, 0, 1);
    AdvMessagePost(m_, 7, 2);
    AdvScriptReset(m_);
    EXPECT_EQ(m_->thread.bActive | m_->thread.bEnabled | m_->thread.dwStarted |
                  m_->thread.dwStartOffset | m_->thread.dwLabel,
              0u);
    EXPECT_EQ(m_->message.bPending, 0u);
    for (const MessageSlot& slot : m_->message.slot) {
        EXPECT_EQ(slot.bPosted, 0u);
        EXPECT_EQ(slot.dwParam, 0u);
    }
    EXPECT_EQ(m_->message.dwHandlerOffset, 40u);
}

// A snapshot taken in the middle of a turn: after the restore the turn's entry is a plain return
// and the routine begins afresh from the next frame.
TEST_F(ThreadTest, SnapshotTakenMidTurnRunsTheRoutineAgainFromTheNextFrame) {
    Load(std::string(R"(
  call create_thread @routine
  jmp main
routine:
  add v2, 1
  call run 0, 0, 0
  call run 0, 0, 0
  ret
)") + kMainLoop);
    ASSERT_EQ(AdvSaveBufferInit(&m_->save, 1280, 720), 1);
    AdvSaveBufferReset(&m_->save);
    m_->save.bAutoThumbnail = 0;
    Frame();
    const uint32_t mainPc = m_->runner.dwPc;
    Frame();  // the routine yields twice: the turn is in progress
    ASSERT_EQ(m_->thread.dwStarted, 1u);
    ASSERT_EQ(AdvSavePointTake(m_, m_->runner.dwPc), 1);
    const uint32_t size = m_->save.dwPosition;

    m_->save.dwEnd = size;
    m_->save.dwPosition = 0;
    ASSERT_EQ(AdvStateLoad(m_), 1);
    EXPECT_EQ(m_->thread.bActive, 1u);
    EXPECT_EQ(m_->thread.dwStarted, 0u);
    std::vector<DataEntry> returns = Returns();
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].dwPc, mainPc);
    EXPECT_EQ(returns[0].dwType, ADV_RET_GOSUB);

    // The next frame begins a turn; its ret ends it silently, and the restored plain return
    // then takes the script back to the main loop.
    m_->nVar[2] = 0;
    m_->nVar[10] = 0;
    Trace();
    Frame();
    EXPECT_EQ(m_->nVar[2], 1);
    EXPECT_EQ(m_->thread.dwStarted, 1u);
    Frame();
    EXPECT_EQ(m_->thread.dwStarted, 0u);
    EXPECT_TRUE(Returns().empty());
    EXPECT_EQ(m_->nVar[10], 1);
    char ret[64];
    std::snprintf(ret, sizeof ret, "ret [%u] stack(0)", mainPc);
    const std::vector<std::string> texts = Texts("10");
    EXPECT_EQ(Count(texts, "ret ["), 1u);
    EXPECT_EQ(Count(texts, ret), 1u);
    Frame();
    EXPECT_EQ(m_->nVar[2], 2);
}

}  // namespace
