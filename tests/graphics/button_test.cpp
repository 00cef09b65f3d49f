// Buttons on a live machine: KIV's button object (hit test, modes, cells), the per-frame reaction
// and its jumps, locks, run-skip, sliders, key triggers, and the button block of the snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/adv_script.h"
#include "core/adv_skip.h"
#include "core/adv_task.h"
#include "core/key_trigger.h"
#include "graphics/button.h"
#include "graphics/button_commands.h"
#include "layer_commands_fixture.h"
#include "platform/kiv/kiv_internal.h"
#include "save/snapshot.h"
#include "story/text_line_commands.h"
#include "story/text_window.h"

namespace {

constexpr uint32_t kCodeSize = 0x100;
constexpr uint32_t kPc = 0x80;
// Label numbers 1..3 and the code offsets "Point.dat" gives them.
constexpr uint32_t kClick = 1, kHover = 2, kLeave = 3;
constexpr uint32_t kClickAt = 0x10, kHoverAt = 0x20, kLeaveAt = 0x30;

KivInputEvent Event(KivInputEventType type, int32_t x = 0, int32_t y = 0, uint32_t bit = 0) {
    KivInputEvent e = {};
    e.type = type, e.x = x, e.y = y, e.bit = bit;
    return e;
}

}  // namespace

class ButtonTest : public LayerCommandsTest {
  protected:
    void SetUp() override {
        LayerCommandsTest::SetUp();
        code_.assign(kCodeSize, 0);
        m_->runner.lpCode = code_.data();
        m_->runner.dwCodeSize = kCodeSize;
        m_->runner.dwCodeBase = ADV_CODE_BASE;
        m_->runner.dwPc = kPc;
        // "Point.dat": a header, then the values from the last label to the first.
        points_.assign(16, 0);
        for (uint32_t v : {kLeaveAt, kHoverAt, kClickAt})
            for (int i = 0; i < 4; ++i) points_.push_back(uint8_t(v >> (8 * i)));
        m_->data.lpPointList = points_.data();
        m_->data.dwPointListSize = uint32_t(points_.size());
        ASSERT_EQ(AdvSaveBufferInit(&m_->save, kWidth, kHeight), 1);
        AdvSaveBufferReset(&m_->save);
    }
    void TearDown() override {
        AdvScriptReset(m_);
        KivButtonMode(0);
        m_->runner.lpCode = nullptr;
        m_->data.lpPointList = nullptr;
        LayerCommandsTest::TearDown();
    }

    // Group g set up, button id: an 8 x 8 square of one colour at (x, y), shown.
    void Button(uint32_t g, uint32_t id, int32_t x, int32_t y, uint32_t click, uint32_t hover,
                uint32_t leave, const char* colour = "#FFFF0000") {
        if (!m_->buttons.groups[g].bInit) {
            ASSERT_EQ(Call(AdvCmdBtnInit, {g, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
        }
        ASSERT_EQ(Call(AdvCmdBtnSetEx, {g, id, Slot(id % 16, colour), click, hover, leave, 0,
                                        uint32_t(x), uint32_t(y), 0, 0, 8, 8}),
                  1);
        AdvDisplayOpFlush(m_);
        AdvSpriteNodeApplyAll();
    }

    // One frame of input, then KIV's button report.
    void Input(std::vector<KivInputEvent> events, uint32_t frame = 1) {
        kiv::ClockSetFrame(frame);
        kiv::InputBeginFrame();
        for (const KivInputEvent& e : events) kiv::InputApply(e);
        kiv::ButtonFrame();
    }

    std::vector<DataEntry> Returns() {
        std::vector<DataEntry> out;  // newest first
        const uint32_t n = KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(*static_cast<DataEntry*>(KivListGetData(m_->hEngineList, ADV_LIST_RETURN, i)));
        return out;
    }

    std::vector<uint8_t> code_, points_;
};

// ---------------------------------------------------------------------------------------------
// KIV's button object

TEST_F(ButtonTest, ObjectHitsTheFrontmostEnabledEntryAndFollowsTheClickMode) {
    const KivHandle obj = KivButtonCreateEx(0, 0, 0);
    const KivHandle back = KivSpriteCreate(0, 8, 8, 20), front = KivSpriteCreate(0, 8, 8, 10);
    const KivHandle hole = KivSpriteCreate(0, 8, 8, 5);  // transparent but for one pixel
    KivRect px = {0, 0, 1, 1};
    KivSpritePaint(back, nullptr, 0xFFFFFFFF);
    KivSpritePaint(front, nullptr, 0xFFFFFFFF);
    KivSpritePaint(hole, &px, 0xFFFFFFFF);
    for (KivHandle s : {back, front, hole}) KivSpriteViewCtrl(s, 1);
    KivSpriteSetPos(front, 4, 4, 0);
    KivSpriteSetScale(back, 2.0f);  // drawn from (-4, -4) to (12, 12) about its middle
    ASSERT_EQ(KivButtonEntry(obj, back), 1);
    ASSERT_EQ(KivButtonEntry(obj, front), 1);
    ASSERT_EQ(KivButtonEntryEx(obj, hole, 1), 1);
    uint32_t rep[3];

    Input({}, 1);  // no pointer position yet
    EXPECT_EQ(KivInputGetMouseX(), -1);
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);
    EXPECT_EQ(rep[1], 0u);

    struct Case {
        int32_t x, y;
        KivHandle under;
    } cases[] = {{6, 6, front}, {1, 1, back}, {0, 0, hole}, {11, 1, back}, {13, 13, 0}};
    for (const Case& c : cases) {
        Input({Event(KIV_INPUT_MOVE, c.x, c.y)});
        EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);
        EXPECT_EQ(rep[1], c.under) << c.x << "," << c.y;
    }
    KivButtonCtrl(obj, front, 0);  // a disabled entry lets the one behind it react
    Input({Event(KIV_INPUT_MOVE, 6, 6)});
    KivButtonGetReaction(obj, rep);
    EXPECT_EQ(rep[1], back);
    KivButtonCtrl(obj, front, 1);

    // Mode 0: the push reports the click.
    Input({Event(KIV_INPUT_HOLD, 6, 6, KIV_KEY_CLICK)});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), front);
    EXPECT_EQ(rep[2], 0u);
    Input({Event(KIV_INPUT_RELEASE, 6, 6, KIV_KEY_CLICK)});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);

    // Mode 1: busy while held, the click on the release over the same entry; not elsewhere.
    KivButtonMode(1);
    Input({Event(KIV_INPUT_MOVE, 0, 0), Event(KIV_INPUT_HOLD, 0, 0, KIV_KEY_CLICK)});
    Input({Event(KIV_INPUT_MOVE, 6, 6)});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);
    EXPECT_EQ(rep[2], 1u);  // held after a push on the hole
    Input({Event(KIV_INPUT_RELEASE, 6, 6, KIV_KEY_CLICK)});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);  // released on another entry
    Input({Event(KIV_INPUT_HOLD, 6, 6, KIV_KEY_CLICK)});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);
    EXPECT_EQ(rep[2], 1u);
    Input({});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);
    EXPECT_EQ(rep[2], 1u);
    Input({Event(KIV_INPUT_RELEASE, 6, 6, KIV_KEY_CLICK)});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), front);
    EXPECT_EQ(rep[2], 0u);
    Input({Event(KIV_INPUT_CLICK, 6, 6)});  // pushed and released in one frame
    EXPECT_EQ(KivButtonGetReaction(obj, rep), front);

    // A forced click comes in the next frame; a released sprite leaves the object.
    KivButtonSetReaction(obj, back);
    Input({});
    EXPECT_EQ(KivButtonGetReaction(obj, rep), back);
    KivSpriteRelease(0, front);
    Input({Event(KIV_INPUT_MOVE, 6, 6)});
    KivButtonGetReaction(obj, rep);
    EXPECT_EQ(rep[1], back);
    KivButtonRelease(obj);
    EXPECT_EQ(KivButtonGetReaction(obj, rep), 0u);
    KivSpriteRelease(0, back);
    KivSpriteRelease(0, hole);
}

std::vector<KivHandle> g_played, g_released;

TEST_F(ButtonTest, ObjectPlaysItsSoundsAndReleasesThemWithItself) {
    g_played.clear(), g_released.clear();
    kiv::ButtonSetSoundProcs([](KivHandle h) { g_played.push_back(h); },
                             [](KivHandle h) { g_released.push_back(h); });
    const KivHandle obj = KivButtonCreateEx(11, 22, 0);
    const KivHandle s = KivSpriteCreate(0, 8, 8, 10);
    KivSpritePaint(s, nullptr, 0xFFFFFFFF);
    KivSpriteViewCtrl(s, 1);
    KivButtonEntry(obj, s);
    Input({Event(KIV_INPUT_MOVE, 4, 4)});  // comes under the pointer: hover sound
    Input({Event(KIV_INPUT_MOVE, 5, 5)});  // stays: nothing
    Input({Event(KIV_INPUT_CLICK, 5, 5)});  // click sound
    EXPECT_EQ(g_played, (std::vector<KivHandle>{22, 11}));
    KivButtonRelease(obj);
    EXPECT_EQ(g_released, (std::vector<KivHandle>{11, 22}));
    kiv::ButtonSetSoundProcs(nullptr, nullptr);
    KivSpriteRelease(0, s);
}

TEST_F(ButtonTest, EntryWithACellStepShowsItsRowByState) {
    const KivHandle obj = KivButtonCreateEx(0, 0, 0);
    const KivHandle s = KivSpriteCreate(0, 8, 24, 10), plain = KivSpriteCreate(0, 8, 24, 10);
    for (KivHandle h : {s, plain}) {
        KivSpritePaint(h, nullptr, 0xFFFFFFFF);
        KivSpriteViewCtrl(h, 1);
        const KivRect cell = {0, 0, 8, 8};
        KivSpriteSetRect(h, &cell);
        KivButtonEntry(obj, h);
    }
    KivSpriteSetPos(plain, 16, 0, 0);
    KivSpriteSetOffsetRect(s, 0, 8);
    auto top = [](KivHandle h) {
        KivRect r;
        KivSpriteGetRect(h, &r);
        return r.top;
    };
    Input({Event(KIV_INPUT_MOVE, 20, 20)});
    EXPECT_EQ(top(s), 0);
    Input({Event(KIV_INPUT_MOVE, 4, 4)});
    EXPECT_EQ(top(s), 8);  // under the pointer
    Input({Event(KIV_INPUT_HOLD, 4, 4, KIV_KEY_CLICK)});
    EXPECT_EQ(top(s), 16);  // the key held on it
    Input({Event(KIV_INPUT_MOVE, 20, 20), Event(KIV_INPUT_RELEASE, 20, 20, KIV_KEY_CLICK)});
    EXPECT_EQ(top(s), 0);
    KivButtonSetPos(obj, s, 1);
    EXPECT_EQ(top(s), 8);
    KivButtonCtrl(obj, s, 0);
    Input({Event(KIV_INPUT_MOVE, 4, 4)});
    EXPECT_EQ(top(s), 8);  // disabled: its base row, not hit
    Input({Event(KIV_INPUT_MOVE, 18, 4)});
    EXPECT_EQ(top(plain), 0);  // no step: the rectangle stays
    // Without a step KivSpriteRectSetPos counts pixels; with one it counts cells.
    KivSpriteRectSetPos(plain, 0, 3);
    EXPECT_EQ(top(plain), 3);
    KivSpriteRectSetPos(s, 0, 2);
    EXPECT_EQ(top(s), 16);
    KivButtonRelease(obj);
    KivSpriteRelease(0, s);
    KivSpriteRelease(0, plain);
}

// ---------------------------------------------------------------------------------------------
// The reaction

TEST_F(ButtonTest, ReactionJumpsToTheLabelsInOrder) {
    struct Case {
        const char* name;
        uint32_t click, hover, leave;
        bool disabled, hoveredBefore;
        KivInputEvent input;
        int result;
        std::vector<DataEntry> returns;  // newest first
        uint32_t pc;
        uint32_t invalid;
        std::string trace;
    } cases[] = {
        {"hover", kClick, kHover, kLeave, false, false, Event(KIV_INPUT_MOVE, 4, 4), 0,
         {{kPc, ADV_RET_GOSUB}}, 12 + kHoverAt, 50,
         "on btn[0][5] [32] ret / 128 / stack(0)"},
        {"hover without a label", kClick, 0, kLeave, false, false, Event(KIV_INPUT_MOVE, 4, 4), 0,
         {}, kPc, 0, ""},
        {"disabled", kClick, kHover, kLeave, true, false, Event(KIV_INPUT_MOVE, 4, 4), 0, {}, kPc,
         0, ""},
        {"click", kClick, 0, 0, false, false, Event(KIV_INPUT_CLICK, 4, 4), 1,
         {{kPc, ADV_RET_CLICK}}, 12 + kClickAt, 0, "click btn[0][5] [16] ret / 128"},
        {"click without a label swallows it", 0, kHover, kLeave, false, true,
         Event(KIV_INPUT_CLICK, 4, 4), 1, {{kPc, ADV_RET_GOSUB}}, 12 + kHoverAt, 0, ""},
        {"click while hovered: leave, then click", kClick, kHover, kLeave, false, true,
         Event(KIV_INPUT_CLICK, 4, 4), 1,
         {{12 + kClickAt, ADV_RET_GOSUB}, {12 + kHoverAt, ADV_RET_CLICK}, {kPc, ADV_RET_GOSUB}},
         12 + kLeaveAt, 0, "click btn[0][5] [16] ret / 44"},
        {"pointer off", kClick, kHover, kLeave, false, true, Event(KIV_INPUT_MOVE, 20, 4), 0,
         {{12 + kHoverAt, ADV_RET_GOSUB}, {kPc, ADV_RET_GOSUB}}, 12 + kLeaveAt, 50,
         "off btn[48] ret / 44 / stack(0)"},
    };
    for (const Case& c : cases) {
        Button(0, 5, 0, 0, c.click, c.hover, c.leave);
        if (c.disabled) {
            ASSERT_EQ(Call(AdvCmdBtnEnable, {0, 5, 0}), 1);
        }
        if (c.hoveredBefore) {
            Input({Event(KIV_INPUT_MOVE, 4, 4)}, 1);
            ASSERT_EQ(AdvButtonUpdate(m_), 0) << c.name;
            m_->buttons.dwInvalidTime = 0;
        }
        Trace();
        Input({c.input}, 2);
        EXPECT_EQ(AdvButtonUpdate(m_), c.result) << c.name;
        const std::vector<DataEntry> returns = Returns();
        ASSERT_EQ(returns.size(), c.returns.size()) << c.name;
        for (size_t i = 0; i < returns.size(); ++i) {
            EXPECT_EQ(returns[i].dwPc, c.returns[i].dwPc) << c.name << " " << i;
            EXPECT_EQ(returns[i].dwType, c.returns[i].dwType) << c.name << " " << i;
        }
        EXPECT_EQ(m_->runner.dwPc, c.pc) << c.name;
        EXPECT_EQ(m_->buttons.dwInvalidTime, c.invalid) << c.name;
        const std::vector<std::string> texts = TraceTexts(Trace(), "10");
        if (!c.trace.empty()) {
            EXPECT_TRUE(Has(texts, c.trace)) << c.name;
        }
        // Reset for the next case.
        AdvScriptReset(m_);
        m_->runner.dwPc = kPc;
        m_->buttons.dwInvalidTime = 0;  // the reset leaves it
    }
}

TEST_F(ButtonTest, LocksInvalidTimeAndRunSkipKeepButtonsDeaf) {
    Button(0, 5, 0, 0, kClick, 0, 0);
    ASSERT_EQ(Call(AdvCmdBtnLock, {0, 0}), 1);
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 1);
    EXPECT_EQ(AdvButtonUpdate(m_), 0);  // locked until btn_unlock
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 600);
    EXPECT_EQ(AdvButtonUpdate(m_), 0);

    // A timed lock ends in the first frame after its time and reacts from the next.
    ASSERT_EQ(Call(AdvCmdBtnLock, {0, 100}), 1);  // at 10,000 ms (frame 600)
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 605);   // 10,083 ms
    EXPECT_EQ(AdvButtonUpdate(m_), 0);
    EXPECT_EQ(m_->buttons.groups[0].bLocked, 1);
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 607);  // 10,116 ms: the lock ends, no reaction yet
    EXPECT_EQ(AdvButtonUpdate(m_), 0);
    EXPECT_EQ(m_->buttons.groups[0].bLocked, 0);
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 608);
    EXPECT_EQ(AdvButtonUpdate(m_), 1);

    // An invalid time holds every group until the step clears it.
    ASSERT_EQ(Call(AdvCmdBtnSetInvalidTime, {100}), 1);
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 610);
    AdvButtonInvalidTimeStep(m_);
    EXPECT_EQ(AdvButtonUpdate(m_), 0);
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 615);
    AdvButtonInvalidTimeStep(m_);
    EXPECT_EQ(m_->buttons.dwInvalidTime, 0u);
    EXPECT_EQ(AdvButtonUpdate(m_), 1);

    // Run-skip: the script step asks neither the buttons nor the key triggers.
    ASSERT_EQ(Call(AdvCmdBtnRunSkip, {1}), 1);
    ASSERT_EQ(Call(AdvCmdSystemBtnSet, {21, kLeave, 0}), 1);
    m_->runner.dwPc = kCodeSize;  // the code end: the run does nothing
    while (void* e = KivListPop(m_->hEngineList, ADV_LIST_RETURN)) KivMemoryFree(e);
    Input({Event(KIV_INPUT_CLICK, 4, 4)}, 630);
    AdvScriptStep(m_);
    EXPECT_EQ(m_->runner.dwPc, kCodeSize);
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 0u);
    std::memset(m_->systemButtons, 0, sizeof m_->systemButtons);
}

TEST_F(ButtonTest, InitTwiceOnlyLogsAndUninitDropsTheSoundNames) {
    ASSERT_EQ(Call(AdvCmdBtnInit, {0, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
    const KivHandle obj = m_->buttons.groups[0].hButton;
    Trace();
    ASSERT_EQ(Call(AdvCmdBtnInit, {0, 0x0FFFFFFF, 0x0FFFFFFF}), 1);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{Str(u8"btn_init[0] : 既に初期化されています。")}));
    EXPECT_EQ(m_->buttons.groups[0].hButton, obj);
    m_->buttons.groups[0].dwClickSound = Slot(3, "CLICK");
    ASSERT_EQ(Call(AdvCmdBtnUninit, {0}), 1);
    EXPECT_EQ(m_->buttons.groups[0].dwClickSound, 0u);
    // Both error forms.
    Trace();
    EXPECT_EQ(Call(AdvCmdBtnShow, {16, 0}), 1);
    EXPECT_EQ(Call(AdvCmdBtnShow, {0, 128}), 1);
    EXPECT_EQ(Call(AdvCmdBtnGetTips, {16, 0}), 0);
    EXPECT_EQ(Call(AdvCmdBtnGetTips, {0, 128}), 0);
    EXPECT_EQ(Call(AdvCmdBtnExpansion, {0, 1, 6}), 0);
    EXPECT_EQ(Texts("0"),
              (std::vector<std::string>{"btn_show  16, 0 over ID", "btn_show  0, 128 over NO",
                                        "btn group over error : 16", "btn count over error : 128",
                                        "error : btn_expansion"}));
}

TEST_F(ButtonTest, SliderAndTempMemoryQueries) {
    Button(0, 5, 0, 0, 0, 0, 0);
    Input({}, 1);
    m_->nVar[kOut] = 0;
    ASSERT_EQ(Call(AdvCmdBtnSlideGet, {0, 5, 300, 1, 1}), 1);  // no pointer yet: the offset
    EXPECT_EQ(Result(), 0);
    // Pointer y = 155: 155 - 8 / 2 - 0 = 151; snapped 151 + 151 mod 3 = 152.
    Input({Event(KIV_INPUT_MOVE, 4, 155)}, 2);
    ASSERT_EQ(Call(AdvCmdBtnSlideGet, {0, 5, 300, 1, 1}), 1);
    EXPECT_EQ(Result(), 151);
    EXPECT_EQ(m_->buttons.groups[0].slots[5].lpNode->nPosOffset[1], 152);
    ASSERT_EQ(Call(AdvCmdBtnSlideSet, {0, 5, 50, 0, 30}), 1);
    EXPECT_EQ(m_->buttons.groups[0].slots[5].lpNode->nPosOffset[0], 15);

    // btn_get_wh: six words; an index past 120 writes nothing; a negative one is refused.
    m_->nTempMemory[121] = 7;
    ASSERT_EQ(Call(AdvCmdBtnGetWh, {0, 5, 121}), 1);
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(m_->nTempMemory[121], 7);
    ASSERT_EQ(Call(AdvCmdBtnGetWh, {0, 5, uint32_t(-3)}), 1);
    EXPECT_EQ(Result(), 0);
    ASSERT_EQ(Call(AdvCmdBtnGetWh, {0, 5, 10}), 1);
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(std::vector<int32_t>(m_->nTempMemory + 10, m_->nTempMemory + 16),
              (std::vector<int32_t>{0, 0, 8, 8, kWidth, kHeight}));
    // btn_get_pos: base + offset; -1 skips; an index outside TempMemory is refused.
    m_->nTempMemory[20] = m_->nTempMemory[21] = 99;
    ASSERT_EQ(Call(AdvCmdBtnGetPos, {0, 5, 20, uint32_t(-1)}), 1);
    EXPECT_EQ(m_->nTempMemory[20], 15);
    EXPECT_EQ(m_->nTempMemory[21], 99);
    ASSERT_EQ(Call(AdvCmdBtnGetPos, {0, 5, 21, 4096}), 1);
    EXPECT_EQ(m_->nTempMemory[21], 99);
}

// ---------------------------------------------------------------------------------------------
// Key triggers

TEST_F(ButtonTest, KeyTriggersFireByTheirSlotsInput) {
    ASSERT_EQ(Call(AdvCmdSystemBtnSet, {5, kClick, 0}), 1);    // key 0x1000
    ASSERT_EQ(Call(AdvCmdSystemBtnSet, {6, kHover, 0}), 1);    // key 0x2000
    ASSERT_EQ(Call(AdvCmdSystemBtnSet, {2, kLeave, 0}), 1);    // wheel forward
    Input({Event(KIV_INPUT_KEY, 0, 0, 0x1000 | 0x2000)}, 1);
    ASSERT_EQ(AdvSystemButtonCheck(m_), 1);  // the lower slot wins
    EXPECT_EQ(m_->runner.dwPc, 12 + kClickAt);
    EXPECT_EQ(m_->buttons.dwInvalidTime, 50u);
    EXPECT_EQ(AdvSystemButtonCheck(m_), 0);  // the invalid time holds it
    m_->buttons.dwInvalidTime = 0;
    Input({Event(KIV_INPUT_HOLD, 0, 0, 0x1000)}, 2);
    EXPECT_EQ(AdvSystemButtonCheck(m_), 0);  // a key held: nothing fires
    Input({Event(KIV_INPUT_RELEASE, 0, 0, 0x1000)}, 3);
    KivInputEvent wheel = Event(KIV_INPUT_WHEEL);
    wheel.wheel = 1;
    Input({wheel}, 4);
    ASSERT_EQ(AdvSystemButtonCheck(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, 12 + kLeaveAt);
    m_->buttons.dwInvalidTime = 0;
    ASSERT_EQ(Call(AdvCmdSystemBtnEnable, {65535, 0}), 1);
    Input({Event(KIV_INPUT_KEY, 0, 0, 0x1000)}, 5);
    EXPECT_EQ(AdvSystemButtonCheck(m_), 0);
    ASSERT_EQ(Call(AdvCmdSystemBtnEnable, {65535, 1}), 1);
    ASSERT_EQ(Call(AdvCmdSystemBtnSet, {4, 0, 0}), 1);  // key 0x800, no label: ends the search
    Input({Event(KIV_INPUT_KEY, 0, 0, 0x800 | 0x1000)}, 6);
    EXPECT_EQ(AdvSystemButtonCheck(m_), 0);
    ASSERT_EQ(Call(AdvCmdSystemBtnRelease, {65535}), 1);
    EXPECT_EQ(m_->systemButtons[5].bInit, 0u);
    EXPECT_EQ(TraceTexts(Trace(), "10").at(3), "system btn[5][16] ret / 128");
}

// ---------------------------------------------------------------------------------------------
// The snapshot block

TEST_F(ButtonTest, SnapshotBringsGroupsZeroToThreeBackAndRefusesBadBlocks) {
    Button(0, 5, 4, 2, kClick, kHover, kLeave);
    Button(3, 127, 8, 0, kClick, 0, 0, "#FF00FF00");
    Button(5, 1, 0, 8, kClick, 0, 0);
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {0, 5, 1}), 1);
    ASSERT_EQ(AdvSavePointTake(m_, kPc), 1);
    const size_t size = m_->save.dwPosition;
    const std::vector<uint8_t> good(m_->save.lpState, m_->save.lpState + size);

    kiv::ClockSetFrame(60);
    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    const ButtonGroup& g0 = m_->buttons.groups[0];
    ASSERT_NE(g0.slots[5].lpNode, nullptr);
    EXPECT_EQ(g0.slots[5].dwClickLabel, kClickAt);
    EXPECT_EQ(g0.slots[5].dwLeaveLabel, kLeaveAt);
    EXPECT_EQ(g0.nStyle[ADV_BTN_STYLE_SLOT_SKIP], 5);
    KivSpriteInfo info;
    ASSERT_EQ(KivSpriteGetInfo(g0.slots[5].lpNode->hSprite, &info), 1);
    EXPECT_EQ(info.fX, 4.0f);
    EXPECT_EQ(info.nDispWidth, 8);
    EXPECT_NE(m_->buttons.groups[3].slots[127].lpNode, nullptr);
    EXPECT_EQ(m_->buttons.groups[5].bInit, 0);
    EXPECT_EQ(m_->buttons.groups[5].slots[1].lpNode, nullptr);
    EXPECT_EQ(m_->buttons.dwInvalidTime, 100u);  // no button reacts for 100 ms
    AdvSpriteNodeApplyAll();
    Input({Event(KIV_INPUT_CLICK, 6, 4)}, 61);
    AdvButtonInvalidTimeStep(m_);
    EXPECT_EQ(AdvButtonUpdate(m_), 0);
    Input({Event(KIV_INPUT_CLICK, 6, 4)}, 68);
    AdvButtonInvalidTimeStep(m_);
    EXPECT_EQ(AdvButtonUpdate(m_), 1);

    // Group 0's words; its first entry is button 5.
    const size_t block = [&] {
        // Find the group-0 words: initialised 1, two sound names 0, style slots 5, -1 x 5.
        const uint8_t pattern[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
        for (size_t i = 0; i + sizeof pattern < good.size(); ++i)
            if (std::memcmp(good.data() + i, pattern, sizeof pattern) == 0) return i;
        return size_t(0);
    }();
    ASSERT_NE(block, 0u);
    const size_t entry5 = block + 36 + 5 * 4;  // after ids 0..4's zero words
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"style id", block + 16, 128},
        {"image", entry5, 0x00FFFFFF},
        {"label not a word", entry5 + 8, 0x11},
        {"label outside the code", entry5 + 12, kCodeSize},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        put(image, c.at, c.value);
        std::memcpy(m_->save.lpState, image.data(), image.size());
        m_->save.dwEnd = uint32_t(image.size());
        m_->save.dwPosition = 0;
        Trace();
        EXPECT_EQ(AdvStateLoad(m_), 0) << c.name;
        EXPECT_TRUE(Has(Texts("0"), "snapshot refused: buttons : " +
                                        std::string(c.name == std::string("style id")
                                                        ? "button style id"
                                                        : c.name == std::string("image")
                                                              ? "button image"
                                                              : "button label") +
                                        " (offset " + std::to_string(block) + ")"))
            << c.name;
        EXPECT_NE(m_->buttons.groups[0].slots[5].lpNode, nullptr) << c.name;  // untouched
    }
}

// ---------------------------------------------------------------------------------------------
// The group bound to the message window

TEST_F(ButtonTest, TheWindowShowsItsGroupAndItsNameButtonFollowsTheLine) {
    m_->textWindow.nBtnGroup = 1;
    Button(1, 3, 0, 0, 0, 0, 0);  // the flush leaves it hidden: the window shows it
    Button(1, 4, 8, 0, 0, 0, 0);
    KivSpriteInfo info;
    KivSpriteGetInfo(m_->buttons.groups[1].slots[3].lpNode->hSprite, &info);
    EXPECT_EQ(info.bVisible, 0u);
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {1, 4, 4}), 1);  // BTN_STYLE_NAME
    KivSpriteGetInfo(m_->buttons.groups[1].slots[4].lpNode->hSprite, &info);
    EXPECT_EQ(info.nPriority, 4870);

    // Shown without a name line: the group shows, its name button does not.
    AdvTextWindowView(m_, 1);
    KivSpriteGetInfo(m_->buttons.groups[1].slots[3].lpNode->hSprite, &info);
    EXPECT_EQ(info.bVisible, 1u);
    KivSpriteGetInfo(m_->buttons.groups[1].slots[4].lpNode->hSprite, &info);
    EXPECT_EQ(info.bVisible, 0u);
    std::strcpy(m_->textWindow.szName, "A");
    m_->textWindow.dwLineParts = 1;
    AdvTextWindowView(m_, 1);
    KivSpriteGetInfo(m_->buttons.groups[1].slots[4].lpNode->hSprite, &info);
    EXPECT_EQ(info.bVisible, 1u);
    AdvTextWindowView(m_, 0);
    KivSpriteGetInfo(m_->buttons.groups[1].slots[3].lpNode->hSprite, &info);
    EXPECT_EQ(info.bVisible, 0u);
}

TEST_F(ButtonTest, AFailedSetEmptiesTheSlotAndReleaseOfTheHoveredButtonRunsItsLeave) {
    Button(0, 5, 0, 0, kClick, kHover, kLeave);
    Input({Event(KIV_INPUT_MOVE, 4, 4)}, 1);
    ASSERT_EQ(AdvButtonUpdate(m_), 0);  // hovered: pc at the hover label
    m_->runner.dwPc = kPc;
    ASSERT_EQ(Call(AdvCmdBtnRelease, {0, uint32_t(-1)}), 1);
    EXPECT_EQ(m_->runner.dwPc, 12 + kLeaveAt);
    EXPECT_EQ(m_->buttons.groups[0].nLastLeft, 5);
    EXPECT_EQ(m_->buttons.groups[0].lpHoverSlot, nullptr);
    EXPECT_EQ(m_->buttons.groups[0].slots[5].lpNode, nullptr);

    Button(0, 6, 0, 0, kClick, 0, 0);
    EXPECT_EQ(Call(AdvCmdBtnSet, {0, 6, Slot(2, "NOFILE"), kClick, 0, 0, 0}), 0);
    EXPECT_EQ(m_->buttons.groups[0].slots[6].lpNode, nullptr);
    // Group 15 has all its ids.
    Button(15, 127, 0, 0, kClick, 0, 0);
    EXPECT_EQ(m_->buttons.groups[15].slots[127].lpNode, &SpriteNodeTable[2191]);
}

TEST_F(ButtonTest, ReleaseModeAdvancesOnTheKeyLetGo) {
    for (uint32_t mode : {0u, 1u}) {
        ASSERT_EQ(Call(AdvCmdBtnMode, {mode}), 1);
        Input({Event(KIV_INPUT_HOLD, 0, 0, KIV_KEY_ENTER)}, 1);
        EXPECT_EQ(AdvSkipIsOf(m_) & 8, mode ? 0u : 8u) << mode;
        Input({Event(KIV_INPUT_RELEASE, 0, 0, KIV_KEY_ENTER)}, 2);
        EXPECT_EQ(AdvSkipIsOf(m_) & 8, mode ? 8u : 0u) << mode;
    }
}

// The window group's style buttons: skip_set and auto_set show state cell 3 x switch on their
// SKIP and AUTO buttons; set_history lets the VOICE and REC buttons react on row 0 for a voiced
// line and leaves them deaf on row 3 for one without a voice. Other buttons are left alone.
TEST_F(ButtonTest, TheWindowGroupsStyleButtonsFollowSkipAutoAndTheHistoryLine) {
    const uint32_t ids[] = {1, 2, 3, 4, 5};  // skip, auto, voice, rec, none
    for (uint32_t i = 0; i < 5; ++i) Button(2, ids[i], int32_t(16 * i), 0, kClick, 0, 0);
    for (uint32_t id : ids) KivSpriteSetOffsetRect(m_->buttons.groups[2].slots[id].lpNode->hSprite, 0, 8);
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {2, 1, 1}), 1);  // BTN_STYLE_SKIP
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {2, 2, 3}), 1);  // BTN_STYLE_AUTO
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {2, 3, 2}), 1);  // BTN_STYLE_VOICE
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {2, 4, 8}), 1);  // BTN_STYLE_REC
    m_->textWindow.nBtnGroup = 2;
    AdvTaskOf(m_)->settings.bSkipUnread = 1;
    auto top = [&](uint32_t id) {
        KivRect r;
        KivSpriteGetRect(m_->buttons.groups[2].slots[id].lpNode->hSprite, &r);
        return r.top / 8;
    };
    // The row a frame later, with the pointer elsewhere: what the object keeps showing.
    auto rows = [&] {
        Input({Event(KIV_INPUT_MOVE, 200, 200)}, 2);
        std::vector<int32_t> out;
        for (uint32_t id : ids) out.push_back(top(id));
        return out;
    };
    Trace();
    ASSERT_EQ(Call(AdvCmdSkipSet, {1}), 1);
    ASSERT_EQ(Call(AdvCmdAutoSet, {2}), 1);
    EXPECT_EQ(rows(), (std::vector<int32_t>{3, 6, 0, 0, 0}));
    EXPECT_EQ(TraceTexts(Trace(), "10"), (std::vector<std::string>{"skip_set 1", "auto_set 2"}));
    ASSERT_EQ(Call(AdvCmdSkipSet, {0}), 1);
    ASSERT_EQ(Call(AdvCmdAutoSet, {0}), 1);
    EXPECT_EQ(rows(), (std::vector<int32_t>{0, 0, 0, 0, 0}));

    auto clicked = [&](uint32_t id) {
        const KivHandle s = m_->buttons.groups[2].slots[id].lpNode->hSprite;
        Input({Event(KIV_INPUT_CLICK, int32_t(16 * (id - 1) + 4), 4)}, 3);
        uint32_t rep[3];
        return KivButtonGetReaction(m_->buttons.groups[2].hButton, rep) == s;
    };
    ASSERT_EQ(Call(AdvCmdSetHistory, {ADV_TEXT_NO_STRING, ADV_TEXT_NO_STRING, Slot(9, "Line")}), 1);
    EXPECT_EQ(rows(), (std::vector<int32_t>{0, 0, 3, 3, 0}));
    EXPECT_FALSE(clicked(3));
    EXPECT_FALSE(clicked(4));
    EXPECT_TRUE(clicked(5));
    ASSERT_EQ(Call(AdvCmdSetHistory, {Slot(10, "VOICE01"), ADV_TEXT_NO_STRING, Slot(9, "Line")}), 1);
    EXPECT_EQ(rows(), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_TRUE(clicked(3));
    EXPECT_TRUE(clicked(4));
    m_->textWindow.nBtnGroup = ADV_TEXT_NO_GROUP;
}

// With SystemMemory word 510 set, the voice buttons follow every line the window shows: a voiced
// named line lets the VOICE button react on row 0, and narration after it resets the button to
// row 3 instead of leaving the voiced line's state on it.
TEST_F(ButtonTest, WithVoiceModeTheVoiceButtonsFollowNarrationToo) {
    Button(2, 1, 0, 0, kClick, 0, 0);
    KivSpriteSetOffsetRect(m_->buttons.groups[2].slots[1].lpNode->hSprite, 0, 8);
    ASSERT_EQ(Call(AdvCmdBtnExpansion, {2, 1, 2}), 1);  // BTN_STYLE_VOICE
    m_->textWindow.nBtnGroup = 2;
    m_->nSystemMemory[510] = 1;
    auto row = [&] {
        Input({Event(KIV_INPUT_MOVE, 200, 200)}, 2);
        KivRect r;
        KivSpriteGetRect(m_->buttons.groups[2].slots[1].lpNode->hSprite, &r);
        return r.top / 8;
    };
    TextWindow& w = m_->textWindow;
    w.nMode = 0;
    std::strcpy(w.szName, "A");
    std::strcpy(w.szVoice, "V1");
    w.dwLineParts = 3;
    AdvTextWindowButtons(m_);
    EXPECT_EQ(row(), 0);
    w.szName[0] = 0;
    w.szVoice[0] = 0;
    w.dwLineParts = 0;
    AdvTextWindowButtons(m_);
    EXPECT_EQ(row(), 3);
    m_->nSystemMemory[510] = 0;
    m_->textWindow.nBtnGroup = ADV_TEXT_NO_GROUP;
}
