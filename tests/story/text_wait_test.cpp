// The text task frame by frame on the clock: each kind of line with the settings and input that
// decide when it ends, whether its script point goes, and what the click latch holds after it;
// read marking, and the scene skip's stop at unread text.
#include "story/text_wait.h"

#include <gtest/gtest.h>

#include "core/adv_bytes.h"
#include "graphics/action.h"
#include "platform/kiv/kiv_device.h"
#include "save/snapshot.h"
#include "story/text_reveal.h"
#include "story/sound_settings.h"
#include "story/text_window_commands.h"
#include "story/voice.h"
#include "support/game_fixture.h"
#include "support/sound_fixture.h"
#include "text_fixture.h"

namespace {

constexpr uint32_t kLinePc = 0x4C;  // just after the line's 12-byte call at 0x40
constexpr int kHorizon = 150;       // frames a case runs; -1 = the line has not ended by then

class TextWaitTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        std::vector<uint32_t> icon(4 * 4, 0xFFFFFFFFu);
        std::string error;
        ASSERT_TRUE(KivImageWritePng(root_ + "/ICON.png", icon.data(), 4, 4, &error)) << error;
        ASSERT_EQ(Call(AdvCmdTextInit, {24, 0, 0, 560, 100, 0, 0, 0}), 1);
        ASSERT_EQ(Call(AdvCmdTextSetIcon, {0, Slot(1, "ICON"), 0, 0}), 1);
        Call(AdvCmdTextShow, {0});
        AdvTaskOf(m_)->settings.dwAutoSpeed = 50;
    }
    void TearDown() override {
        bClickThrough = 0;
        AdvClickLatchReset();
        m_->bSkipSwitch = 0;
        m_->dwAutoSwitch = 0;
        AdvTaskOf(m_)->settings.bSkipUnread = 0;
        AdvTaskOf(m_)->settings.dwTextSpeed = 0;
        KivMemoryFree(AdvTaskOf(m_)->lpReadText);
        AdvTaskOf(m_)->lpReadText = nullptr;
        AdvTaskOf(m_)->dwReadTextSize = 0;
        m_->runner.lpCode = nullptr;
        m_->runner.dwCodeSize = 0;
        TextFixture::TearDown();
    }

    // A drawn line of reveal extent 544 (22 glyphs of 24), as the text commands leave it.
    void Start(uint32_t kind) {
        TextWindow& w = W();
        w.dwLineFlags = kind | ADV_LINE_REVEALING;
        w.nDrawWidth = 544;
        w.dwLineTime = 0;
        w.dwTimeOffset = 0;
        w.dwStartTime = KivtimeGetTime();
        w.dwDuration =
            AdvTextRevealDuration(0, 544, 24, AdvTaskOf(m_)->settings.dwTextSpeed);
        const bool runsAhead = kind & (ADV_LINE_NO_WAIT | ADV_LINE_REVEAL_ONLY);
        AdvClickLatchArm(runsAhead);
        m_->runner.dwScriptPointDepth = 0;
        m_->runner.dwPc = kLinePc;
        if (!(kind & ADV_LINE_NO_WAIT)) AdvScriptPointPush(m_);
    }
    void Frame(uint32_t frame, const std::vector<uint32_t>& clicks) {
        kiv::InputBeginFrame();
        for (uint32_t c : clicks)
            if (c == frame) kiv::InputApply({frame, KIV_INPUT_CLICK, 1, 1, 0, 0, 0});
        kiv::ClockSetFrame(frame);
        AdvTextTask(m_);
    }
    // Runs frames from 0 until the line ends; the frame it ended in, or -1.
    int RunLine(const std::vector<uint32_t>& clicks) {
        for (int f = 0; f < kHorizon; ++f) {
            Frame(uint32_t(f), clicks);
            if (W().dwLineFlags == 0) return f;
        }
        return -1;
    }
};

TEST_F(TextWaitTest, EachKindOfLineEndsByItsRules) {
    const uint32_t TEXT = ADV_LINE_TEXT, W_ = ADV_LINE_NO_WAIT,
                   WA = ADV_LINE_NO_WAIT | ADV_LINE_AT_ONCE, N = ADV_LINE_REVEAL_ONLY;
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t textSpeed;
        bool autoOn, skip, read, skipUnread, clickThrough, modifier, shown;
        uint32_t latched;  // click bits already in the latch
        std::vector<uint32_t> clicks;
        int end;
        bool popped;
        uint32_t latchAfter;
        bool noWaitMark;
    } cases[] = {
        // Text speed 0: the reveal is whole at once; auto holds 544 / 24 x 50 + 500 = 1,600 ms.
        {"auto after the hold", TEXT, 0, true, false, false, false, false, false, true, 0, {},
         96, true, 0, false},
        {"click completes the reveal, a second ends the line", TEXT, 50, false, false, false,
         false, false, false, true, 0, {10, 20}, 20, true, 0, false},
        {"click-through ends both", TEXT, 50, false, false, false, false, true, false, true, 0,
         {10}, 10, true, 0, false},
        {"reveal at its speed, then a click", TEXT, 50, false, false, false, false, false, false,
         true, 0, {80}, 80, true, 0, false},
        // text_w: only a click held in the latch shortens it; the latch keeps it.
        {"text_w click held", W_, 50, false, false, false, false, false, false, true, 0, {10}, 10,
         false, 8, false},
        {"text_w after a latched click", W_, 50, false, false, false, false, false, false, true,
         8, {}, 0, false, 8, false},
        {"text after a latched click starts clean", TEXT, 50, false, false, false, false, false,
         false, true, 8, {80}, 80, true, 0, false},
        {"skip does not shorten text_w", W_, 50, false, true, true, false, false, false, true, 0,
         {}, 67, false, 0, true},
        {"text_wa at once", WA, 50, false, false, false, false, false, false, true, 0, {}, 0,
         false, 0, true},
        {"text_n ends with its reveal", N, 50, false, false, false, false, false, false, true, 0,
         {}, 67, true, 0, false},
        // Skip and unread text.
        {"skip passes a read line", TEXT, 50, false, true, true, false, false, false, true, 0, {},
         1, true, 0, false},
        {"skip stops at an unread line", TEXT, 50, false, true, false, false, false, false, true,
         0, {}, -1, false, 0, false},
        {"the modifier passes it anyway", TEXT, 50, false, true, false, false, false, true, true,
         0, {}, 1, true, 0, false},
        {"skip-unread lets skip pass it", TEXT, 50, false, true, false, true, false, false, true,
         0, {}, 1, true, 0, false},
        {"a hidden window holds its line", TEXT, 50, true, false, false, false, false, false,
         false, 0, {5, 10, 100}, -1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv::InputReset();
        kiv::ClockSetFrame(0);
        AdvClickLatchReset();
        AdvTaskOf(m_)->settings.dwTextSpeed = c.textSpeed;
        AdvTaskOf(m_)->settings.bSkipUnread = c.skipUnread;
        m_->dwAutoSwitch = c.autoOn;
        m_->bSkipSwitch = c.skip;
        bClickThrough = c.clickThrough;
        W().bRead = c.read;
        W().bShow = c.shown;
        if (c.modifier) kiv::InputApply({0, KIV_INPUT_HOLD, 0, 0, 0, KIV_KEY_CTRL, 0});
        if (c.latched) {
            ClickLatch.bArmed = 1;
            ClickLatch.dwBits = c.latched;
        }
        Start(c.kind);
        trace_.Take();
        EXPECT_EQ(RunLine(c.clicks), c.end);
        EXPECT_EQ(m_->runner.dwScriptPointDepth == 0 && !(c.kind & ADV_LINE_NO_WAIT),
                  c.popped);
        EXPECT_EQ(AdvClickLatchRead(), c.latchAfter);
        EXPECT_EQ(AdvNoWaitEndIs() != 0, c.noWaitMark);
        if (c.popped && c.kind == TEXT) {
            EXPECT_TRUE(Has(Texts("10"), "*action_clear_reserve()"));
        }
        W().dwLineFlags = 0;
        AdvNoWaitEndClear();
    }
}

TEST_F(TextWaitTest, TheLineEndEndsTheReservedActionSets) {
    AdvTaskOf(m_)->settings.dwTextSpeed = 50;
    ActionLine& line = m_->action.sets[4].lines[0];
    line.entries[0].nKind = ADV_ACTION_WAIT;
    line.entries[0].dwTime = 100;
    line.nCount = 1;
    m_->action.bClearReserve[4] = 1;
    W().bShow = 1;
    Start(ADV_LINE_TEXT);
    EXPECT_EQ(RunLine({80}), 80);
    EXPECT_EQ(line.nCount, 0);
    EXPECT_EQ(m_->action.bClearReserve[4], 0u);
}

TEST_F(TextWaitTest, ClickWaitShowsTheIconAndHoldsForTheAutoTime) {
    AdvTaskOf(m_)->settings.dwTextSpeed = 50;
    Start(ADV_LINE_TEXT);
    SpriteNode* icon = W().Icon[0].lpNode;
    Frame(0, {});
    EXPECT_FALSE(Visible(icon));
    Frame(10, {10});
    EXPECT_EQ(W().dwLineFlags, ADV_LINE_TEXT | ADV_LINE_CLICK_WAIT);
    EXPECT_TRUE(Visible(icon));
    EXPECT_EQ(W().dwDuration, 22u * 50 + 500);
    EXPECT_EQ(W().dwStartTime, KivtimeGetTime());
    Frame(11, {11});
    EXPECT_EQ(W().dwLineFlags, 0u);
    EXPECT_FALSE(Visible(icon));
    // A font size of 0 divides by nothing: the reveal is complete at once, the hold is 500 ms.
    W().nFontSize = 0;
    W().dwLineFlags = ADV_LINE_TEXT | ADV_LINE_REVEALING;
    W().dwDuration = AdvTextRevealDuration(0, 544, 0, 50);
    W().dwStartTime = KivtimeGetTime();
    Frame(12, {});
    EXPECT_EQ(W().dwLineFlags, ADV_LINE_TEXT | ADV_LINE_CLICK_WAIT);
    Start(ADV_LINE_TEXT);
    W().dwLineFlags = ADV_LINE_TEXT | ADV_LINE_CLICK_WAIT;
    AdvTextClickWaitBegin(m_);
    EXPECT_EQ(W().dwDuration, 500u);
}

// The line's voice: in auto mode an audible voice holds the line until it ends, a muted one only
// for the hold time; the voice-call end hook runs once the voice has gone silent; with voice cut
// on, advancing an ordinary line silences its voice while a text_w line keeps its own.
TEST_F(TextWaitTest, TheLineVoiceHoldsAutoModeAndEndsWithItsLine) {
    KivSoundSystemReset();
    AdvSoundSettingsDefault(&m_->soundSettings);
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/V1.wav",
                                        testsupport::WavConstant(48000, 1, 48 * 5000, 0.25)));
    VoiceChannel& voice = m_->sound.voice[0];
    m_->dwAutoSwitch = 1;
    kiv::ClockSetFrame(0);
    Start(ADV_LINE_TEXT);
    ASSERT_EQ(AdvVoicePlay(m_, 0, "V1", 0, 0, 1), 2);
    EXPECT_EQ(RunLine({}), -1);  // the hold time (96 frames) has long passed
    KivSoundRender(nullptr, 48 * 5000);
    Frame(kHorizon, {});
    EXPECT_EQ(W().dwLineFlags, 0u);  // silent now: auto moves on

    m_->soundSettings.volume.bVoice = 0;  // muted: the hold time alone
    kiv::ClockSetFrame(0);
    Start(ADV_LINE_TEXT);
    ASSERT_EQ(AdvVoicePlay(m_, 0, "V1", 0, 0, 1), 2);
    const int muted = RunLine({});
    EXPECT_GT(muted, 90);
    EXPECT_LT(muted, 100);
    m_->soundSettings.volume.bVoice = 1;
    m_->dwAutoSwitch = 0;

    // The end hook: the slot of the line's voice is told the voice has ended.
    std::strcpy(W().szVoice, "V1");
    m_->sound.voiceCall[0] = {1, 4, 0, "V1"};
    kiv::ClockSetFrame(0);
    Start(ADV_LINE_TEXT);
    ASSERT_EQ(AdvVoicePlay(m_, 0, "V1", 0, 0, 1), 2);
    Frame(0, {});
    EXPECT_EQ(m_->sound.voiceCall[0].bStarted, 1u);  // still speaking
    KivSoundRender(nullptr, 48 * 5000);
    Frame(1, {});
    EXPECT_EQ(m_->sound.voiceCall[0].bStarted, 0u);
    m_->sound.voiceCall[0] = {};
    W().szVoice[0] = 0;
    Frame(2, {2});
    EXPECT_EQ(W().dwLineFlags, 0u);

    m_->soundSettings.bVoiceCut = 1;
    kiv::ClockSetFrame(0);
    Start(ADV_LINE_NO_WAIT);
    ASSERT_EQ(AdvVoicePlay(m_, 0, "V1", 0, 0, 1), 2);
    EXPECT_EQ(RunLine({}), 0);
    EXPECT_NE(voice.hSound, 0u);  // text_w keeps its voice
    kiv::ClockSetFrame(0);
    Start(ADV_LINE_TEXT);
    EXPECT_EQ(RunLine({1}), 1);
    EXPECT_EQ(voice.hSound, 0u);
    m_->soundSettings.bVoiceCut = 0;
    AdvVoiceRelease(m_);
    KivSoundSystemReset();
}

// Switching the icon (skip, auto, back to the click wait) runs the voice-call end hook, also
// when there is no current icon to switch: a slot whose voice is over is told so.
TEST_F(TextWaitTest, AnIconChangeRunsTheVoiceCallEndHook) {
    std::strcpy(W().szVoice, "V1");
    for (uint32_t current : {0u, uint32_t(ADV_TEXT_ICONS)}) {
        W().nIcon = current;
        m_->sound.voiceCall[0] = {1, 4, 0, "V1"};
        AdvTextIconChange(m_, 1);
        EXPECT_EQ(m_->sound.voiceCall[0].bStarted, 0u) << current;
    }
    m_->sound.voiceCall[0] = {};
    W().nIcon = 0;
    W().szVoice[0] = 0;
}

TEST_F(TextWaitTest, ReadMarkingStaysInsideTheBitmap) {
    AdvTaskData* task = AdvTaskOf(m_);
    task->lpReadText = static_cast<uint8_t*>(KivMemoryAlloc(2, 1));
    task->dwReadTextSize = 2;
    AdvTextLineRead(m_, 11);
    EXPECT_EQ(W().bRead, 0u);
    EXPECT_EQ(task->lpReadText[1], 1u << 3);
    AdvTextLineRead(m_, 11);
    EXPECT_EQ(W().bRead, 1u);
    // Past the bitmap: unread, nothing marked.
    AdvTextLineRead(m_, 16);
    EXPECT_EQ(W().bRead, 0u);
    EXPECT_EQ(task->lpReadText[0], 0u);
    // Skip reaching unread text drops a forced advance and posts message 1.
    EXPECT_EQ(m_->message.bPending, 0u);
    m_->bSkipSwitch = 1;
    W().bForceNext = 1;
    AdvTextLineRead(m_, 2);
    EXPECT_EQ(W().bForceNext, 0u);
    EXPECT_EQ(m_->message.bPending, 1u);
    EXPECT_EQ(m_->message.slot[1].bPosted, 1u);
    EXPECT_EQ(m_->message.slot[1].dwParam, 0u);
}

TEST_F(TextWaitTest, SceneSkipStopsAtUnreadTextOrGoesOnWhenItCannotRewind) {
    std::vector<uint8_t> code(0x100, 0);
    m_->runner.lpCode = code.data();
    m_->runner.dwCodeSize = uint32_t(code.size());
    m_->runner.dwCodeBase = 12;
    ASSERT_EQ(AdvSaveBufferInit(&m_->save, ScreenWidth, ScreenHeight), 1);
    AdvTaskData* task = AdvTaskOf(m_);
    task->lpReadText = static_cast<uint8_t*>(KivMemoryAlloc(2, 1));
    task->dwReadTextSize = 2;
    auto arm = [&] {
        m_->bSceneSkip = 1;
        m_->dwSceneSkipTarget = 0;
        m_->runner.dwPc = kLinePc;
        m_->nArgDepth = 0;
        W().idText = Slot(1, "line");  // a slot's read index is 0
        W().idName = ADV_TEXT_NO_STRING;
        W().idVoice = ADV_TEXT_NO_STRING;
        W().dwLineTime = 250;
    };

    // Save points locked: no snapshot to go back to; the skip ends and the line goes on.
    arm();
    m_->save.bLock = 1;
    EXPECT_EQ(AdvSceneSkipCancel(m_, 1), 0);
    EXPECT_EQ(m_->bSceneSkip, 0u);
    EXPECT_EQ(m_->nArgDepth, 0);
    EXPECT_EQ(m_->runner.dwPc, kLinePc);
    m_->save.bLock = 0;

    // Otherwise the command runs again from a snapshot at itself, its arguments pushed back.
    arm();
    ASSERT_EQ(AdvSceneSkipCancel(m_, 1), 1);
    EXPECT_EQ(m_->bSceneSkip, 0u);
    EXPECT_EQ(m_->runner.dwPc, kLinePc - 12);
    ASSERT_EQ(m_->nArgDepth, 4);
    EXPECT_EQ(m_->dwArg[0], 250u);
    EXPECT_EQ(m_->dwArg[1], ADV_STRINGREF_SLOT | 1);
    EXPECT_EQ(m_->dwArg[3], ADV_TEXT_NO_STRING);

    // Read text, or a skip to a target label, pass on.
    arm();
    task->lpReadText[0] = 1;
    EXPECT_EQ(AdvSceneSkipCancel(m_, 1), 0);
    EXPECT_EQ(m_->bSceneSkip, 1u);
    task->lpReadText[0] = 0;
    m_->dwSceneSkipTarget = 7;
    EXPECT_EQ(AdvSceneSkipCancel(m_, 1), 0);
    EXPECT_EQ(m_->nArgDepth, 0);
    m_->bSceneSkip = 0;
}

TEST_F(TextWaitTest, ClickThroughCommandsSetAndReadTheSwitch) {
    ASSERT_EQ(Call(AdvCmdTextSetClickThrough, {5}), 1);
    EXPECT_EQ(bClickThrough, 1u);
    ASSERT_EQ(Call(AdvCmdTextGetClickThrough, {}), 1);
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdTextSetClickThrough, {0});
    Call(AdvCmdTextGetClickThrough, {});
    EXPECT_EQ(Result(), 0);
}

TEST_F(TextWaitTest, LatchOperationsActOnlyInTheMainContext) {
    AdvClickLatchArm(1);
    EXPECT_EQ(ClickLatch.bArmed, 1u);
    ClickLatch.dwBits = 8;
    EXPECT_EQ(AdvClickLatchRead(), 8u);
    ScriptContext = ADV_CONTEXT_BUTTON;
    AdvClickLatchArm(0);
    EXPECT_EQ(ClickLatch.bArmed, 1u);
    EXPECT_EQ(AdvClickLatchRead(), 0u);
    ScriptContext = ADV_CONTEXT_MAIN;
    ClickLatch.bReport = 0;
    EXPECT_EQ(AdvClickLatchRead(), 0u);
    AdvClickLatchReset();
    AdvNoWaitEndSet();
    EXPECT_EQ(ClickLatch.bNoWaitEnd[1], 1);
    AdvNoWaitEndClear();
    EXPECT_EQ(AdvNoWaitEndIs(), 0);
}

}  // namespace

namespace {

TEST_F(TextWaitTest, TipsCallbacksRunTheirLabelsOncePerLine) {
    std::vector<uint8_t> code(0x100, 0);
    m_->runner.lpCode = code.data();
    m_->runner.dwCodeSize = uint32_t(code.size());
    m_->runner.dwCodeBase = 12;
    // Point.dat: a header, then label 2 = 0x40 and label 1 = 0x20 (the last label first).
    std::vector<uint8_t> points(16 + 8, 0);
    points[16] = 0x40;
    points[20] = 0x20;
    m_->data.lpPointList = points.data();
    m_->data.dwPointListSize = uint32_t(points.size());
    TipsBlock& t = m_->tips;
    t.dwLabel1 = 1;
    t.dwLabel2 = 2;
    m_->runner.dwPc = kLinePc;

    AdvTipsCallBegin(m_);  // no tips word in the line yet
    EXPECT_EQ(m_->runner.dwPc, kLinePc);
    t.bWordInLine = 1;
    AdvTipsCallBegin(m_);
    EXPECT_EQ(m_->runner.dwPc, 12u + 0x20);
    EXPECT_EQ(t.bPause, 1);
    const DataEntry* back =
        static_cast<const DataEntry*>(KivListGetData(m_->hEngineList, ADV_LIST_RETURN, 0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->dwPc, kLinePc);
    m_->runner.dwPc = kLinePc;
    AdvTipsCallBegin(m_);  // paused: once per line
    EXPECT_EQ(m_->runner.dwPc, kLinePc);
    AdvTipsCallEnd(m_);  // no word ended
    EXPECT_EQ(m_->runner.dwPc, kLinePc);
    EXPECT_EQ(t.bPause, 0);
    t.bEndPending = 1;
    AdvTipsCallEnd(m_);
    EXPECT_EQ(m_->runner.dwPc, 12u + 0x40);
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 2u);
    m_->data.lpPointList = nullptr;
    m_->data.dwPointListSize = 0;
    t = TipsBlock();
}

}  // namespace
