// The display queue and the run commands: each operation's action when the queue is applied,
// `run` with its whole-screen transition, the skip and the range error, the run-stack mode, the
// length that layer transitions get, and the black cover of a forced flush.
#include "layer_fixture.h"

namespace {

using testsupport::U8;

constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, K = 0xFF000000;

class DisplayOpTest : public LayerFixture {
  protected:
    void TearDown() override {
        AdvDisplaySetHooks(nullptr);
        AdvLayerSetAnimeStart(nullptr);
        LayerFixture::TearDown();
    }
    // A command with its arguments, pushed as the script pushes them (the last one first).
    int Command(int (*handler)(ScriptMachine*), std::vector<uint32_t> args) {
        for (size_t i = args.size(); i-- > 0;) AdvScriptPushArg(m_, args[i]);
        m_->runner.bStop = 0;
        return handler(m_);
    }
    static bool Visible(KivHandle sprite) {
        KivSpriteInfo info;
        KivSpriteGetInfo(sprite, &info);
        return info.bVisible != 0;
    }
};

std::vector<uint32_t> g_started;
int g_windowVisible = 1;
uint32_t g_blocked = 0;
int g_flushes = 0;

TEST_F(DisplayOpTest, FlushAppliesEveryOperationOldestFirst) {
    g_started.clear(), g_flushes = 0, g_windowVisible = 0;
    AdvLayerSetAnimeStart([](uint32_t slot) { g_started.push_back(slot); });
    AdvDisplayHooks hooks = {};
    hooks.lpWindowVisible = [](ScriptMachine*) { return g_windowVisible; };
    hooks.lpFlushDone = [](ScriptMachine*) { ++g_flushes; };
    AdvDisplaySetHooks(&hooks);

    SpriteNode* shown = Put(0, "#FFFF0000", 0, 0, 4, 4);
    shown->nAnime = 7;
    SpriteNode* face = Put(1, "#FF0000FF", 4, 0, 4, 4);
    m_->layers[1].pNode = face;
    KivHandle loose = KivSpriteCreate(0, 4, 4, 10);
    KivHandle gone = KivSpriteCreate(0, 4, 4, 10);
    KivSpriteViewCtrl(gone, 1);
    SpriteNode* button = AdvSpriteNodeAlloc(ADV_NODE_KIND_BUTTON, 128 * 2 + 3);
    button->hSprite = KivSpriteCreate(0, 4, 4, 10);
    m_->buttons.groups[2].slots[3].lpNode = button;  // the button module finds it by its slot
    Queue(ADV_DISPLAY_FACE, 1);
    Queue(ADV_DISPLAY_SHOW, loose, 1);
    Queue(ADV_DISPLAY_RELEASE, gone);
    Queue(ADV_DISPLAY_BUTTON_SET, 2, 3);
    Queue(ADV_DISPLAY_ANIME, 9);
    Queue(ADV_DISPLAY_SET, 50);  // a layer without a node
    // A staged transition whose layer lost its node: its pictures have no owner left.
    GraphicLayer& lost = m_->layers[51];
    lost.nTransState = ADV_TRANS_IMAGE;
    lost.hTransFrom = KivSpriteCreate(0, 4, 4, 10);
    lost.hTransTo = KivSpriteCreate(0, 4, 4, 10);
    Queue(ADV_DISPLAY_TRANSITION, 51);
    Queue(0x12345, 0);  // not an operation of the queue
    EXPECT_FALSE(Visible(shown->hSprite));
    RunForceFlag = 1;
    AdvDisplayOpFlush(m_);

    EXPECT_TRUE(Visible(shown->hSprite));
    EXPECT_FALSE(Visible(face->hSprite));  // a face shows only with the window
    EXPECT_TRUE(Visible(loose));
    EXPECT_EQ(KivSpriteGetWidth(gone), 0);
    EXPECT_TRUE(Visible(button->hSprite));
    EXPECT_EQ(g_started, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(RunForceFlag, 0u);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(lost.hTransFrom, 0u);
    EXPECT_EQ(lost.hTransTo, 0u);
    EXPECT_EQ(KivSpriteCount(), 4u);  // shown, face, loose, button
    EXPECT_EQ(Texts("0"),
              (std::vector<std::string>{
                  U8(u8"run error : 既に消されたレイヤーを表示しようとしています。drawlayer = 50"),
                  "name= / voice= / ",
                  U8(u8"run error : 既に消されたレイヤーを表示しようとしています。tran layer = 51"),
                  "name= / voice= / "}));
    Queue(ADV_DISPLAY_BUTTON_HIDE, 2, 3, 0);
    Queue(ADV_DISPLAY_HIDE, loose, 0);
    AdvDisplayOpFlush(m_);
    EXPECT_FALSE(Visible(button->hSprite));
    EXPECT_FALSE(Visible(loose));
    AdvSpriteNodeRelease(button);
    KivSpriteRelease(0, loose);
}

TEST_F(DisplayOpTest, ModulesRegisterTheirHooksWithoutClearingEachOthers) {
    g_blocked = 0, g_flushes = 0;
    AdvDisplayHooks window = {};
    window.lpFlushDone = [](ScriptMachine*) { ++g_flushes; };
    AdvDisplaySetHooks(&window);
    AdvDisplayHooks buttons = {};
    buttons.lpButtonBlock = [](ScriptMachine*, uint32_t ms) { g_blocked = ms; };
    AdvDisplaySetHooks(&buttons);
    Put(0, "#FFFF0000", 0, 0, 4, 4);
    EXPECT_EQ(Command(AdvCmdRun, {0, 500, 0}), 1);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(g_blocked, 100u);
}

TEST_F(DisplayOpTest, RunShowsTheQueueWithATransitionAndHoldsTheScript) {
    g_blocked = 0;
    AdvDisplayHooks hooks = {};
    hooks.lpButtonBlock = [](ScriptMachine*, uint32_t ms) { g_blocked = ms; };
    AdvDisplaySetHooks(&hooks);
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    Frame(0);
    EXPECT_EQ(Pixel(0, 0), K);  // the image shows only when the queue is applied
    EXPECT_EQ(Command(AdvCmdRun, {0, 500, 0}), 1);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(KivEffectIs(), 1);
    EXPECT_EQ(g_blocked, 100u);
    EXPECT_EQ(Pixel(0, 0), K);  // the old scene first
    kiv::ClockSetFrame(15);
    EXPECT_EQ(Pixel(0, 0), 0xFF800000u);
    kiv::ClockSetFrame(30);
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Pixel(0, 0), RED);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"run  0, 500"}));
}

TEST_F(DisplayOpTest, RunWhileSkippingAppliesTheQueueAtOnce) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    Frame(0);
    m_->bSceneSkip = 1;
    EXPECT_EQ(Command(AdvCmdRun, {0, 500, 0}), 1);
    m_->bSceneSkip = 0;
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Pixel(0, 0), RED);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"run  skip"}));
}

// The highest transition type is a run like any other.
TEST_F(DisplayOpTest, RunWithTheLastTypeStartsItsTransition) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    EXPECT_EQ(Command(AdvCmdRun, {100, 500, 0}), 1);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(KivEffectIs(), 1);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"run  100, 500"}));
    EXPECT_TRUE(Texts("0").empty());
}

// run_no_wait applies the queue, lets staged layer transitions play their own time, and the
// script goes on.
TEST_F(DisplayOpTest, RunNoWaitAppliesTheQueueAndTheScriptGoesOn) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    AdvDisplayOpFlush(m_);
    Frame(0);
    AdvLayerCopyImage(m_, 0);
    Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
    ASSERT_EQ(AdvLayerStageTransition(m_, 0, 1, 500), ADV_STAGE_STAGED);
    Put(1, "#FF00FF00", 0, 0, 2, 2);
    EXPECT_EQ(Command(AdvCmdRunNoWait, {}), 1);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(m_->runner.bStop, 0u);
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(RunForceFlag, 0u);
    EXPECT_TRUE(Visible(AdvLayerNode(m_, 1)->hSprite));
    EXPECT_EQ(m_->layers[0].nTransTime, 500u);
    Frame(15);
    EXPECT_EQ(Pixel(4, 4), 0xFF800080u);  // the layer's transition half way
    Frame(30);
    EXPECT_EQ(Pixel(4, 4), BLUE);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"run_no_wait"}));
}

TEST_F(DisplayOpTest, RunOutOfRangeChangesNothing) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    EXPECT_EQ(Command(AdvCmdRun, {101, 500, 0}), 0);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(m_->runner.bStop, 0u);
    EXPECT_EQ(m_->nArgDepth, 0);
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Texts("0"),
              (std::vector<std::string>{U8(u8"run error : 範囲外の値を指定しています。no = 101")}));
}

TEST_F(DisplayOpTest, RunStackCarriesOutTheLastRunHeldBack) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    Frame(0);
    EXPECT_EQ(Command(AdvCmdRunStack, {1}), 1);
    EXPECT_EQ(Command(AdvCmdRun, {1, 300, 0}), 1);
    EXPECT_EQ(Command(AdvCmdRun, {2, 600, 5}), 1);
    EXPECT_EQ(m_->runner.bStop, 0u);
    EXPECT_EQ(Queued(), 1u);  // only recorded
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Command(AdvCmdRunStack, {0}), 1);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(m_->runner.bStop, 1u);
    EXPECT_EQ(KivEffectIs(), 1);
    kiv::ClockSetFrame(35);  // 583 ms: still the 600 ms run
    EXPECT_EQ(KivEffectIs(), 1);
    kiv::ClockSetFrame(36);
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"run_stack[1][2][600][5]"}));
    EXPECT_EQ(m_->runStack.dwPendingKind, uint32_t(ADV_RUN_PENDING_NONE));
    // Without a held run, leaving the mode does nothing.
    EXPECT_EQ(Command(AdvCmdRunStack, {0}), 1);
    EXPECT_EQ(m_->runner.bStop, 0u);
    // Entering the mode again forgets the run held back before it.
    Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
    const uint32_t queued = Queued();
    Command(AdvCmdRunStack, {1});
    Command(AdvCmdRun, {0, 300, 0});
    Command(AdvCmdRunStack, {1});
    EXPECT_EQ(Command(AdvCmdRunStack, {0}), 1);
    EXPECT_EQ(m_->runner.bStop, 0u);
    EXPECT_EQ(Queued(), queued);  // left for the next run
    EXPECT_EQ(KivEffectIs(), 0);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{});
}

TEST_F(DisplayOpTest, LayerTransitionsGetTheirTimeOnlyWithoutAScreenTransition) {
    // A run, then a run_no_wait, held back: the queue is applied with full-length layer
    // transitions and no whole-screen effect. A plain run gives them time 0.
    for (bool noWait : {true, false}) {
        SCOPED_TRACE(noWait);
        Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
        AdvDisplayOpFlush(m_);
        Frame(0);
        AdvLayerCopyImage(m_, 0);
        Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
        EXPECT_EQ(AdvLayerStageTransition(m_, 0, 1, 500), ADV_STAGE_STAGED);
        if (noWait) {
            Command(AdvCmdRunStack, {1});
            Command(AdvCmdRun, {0, 300, 0});
            Command(AdvCmdRunNoWait, {});
            Command(AdvCmdRunStack, {0});
            EXPECT_EQ(m_->runner.bStop, 0u);
            EXPECT_EQ(KivEffectIs(), 0);
            EXPECT_EQ(m_->layers[0].nTransTime, 500u);
            Frame(15);
            EXPECT_EQ(Pixel(0, 0), 0xFF800080u);  // half way
            Frame(30);
            EXPECT_EQ(Texts("10"), (std::vector<std::string>{"run_stack[2]"}));
        } else {
            Command(AdvCmdRun, {0, 0, 0});  // a run without a screen transition
            EXPECT_EQ(m_->layers[0].nTransTime, 0u);
            Frame(1);
        }
        EXPECT_EQ(Pixel(0, 0), BLUE);
        EXPECT_EQ(m_->layers[0].nTransState, uint32_t(ADV_TRANS_NONE));
        EXPECT_EQ(KivSpriteCount(), 1u);  // the old picture went with its transition
        AdvLayerReleaseNow(m_, 0);
    }
}

TEST_F(DisplayOpTest, ForcedFlushShowsTheQueueBehindABlackCover) {
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight);
    AdvRunNoWaitForce(m_);
    EXPECT_EQ(Queued(), 0u);
    SpriteNode* cover = AdvLayerNode(m_, ADV_COVER_LAYER);
    ASSERT_NE(cover, nullptr);
    KivSpriteInfo info;
    KivSpriteGetInfo(cover->hSprite, &info);
    EXPECT_EQ(info.nPriority, 0);
    EXPECT_EQ(info.nWidth, kWidth);
    EXPECT_EQ(info.bVisible, 1u);
    EXPECT_STREQ(cover->szName, "#FF000000");
    EXPECT_TRUE(Visible(AdvLayerNode(m_, 0)->hSprite));
    EXPECT_EQ(Pixel(0, 0), K);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"force run_no_wait"}));
    // Once the script takes the cover away, the scene is there.
    AdvLayerRelease(m_, ADV_COVER_LAYER);
    AdvDisplayOpFlush(m_);
    EXPECT_EQ(Pixel(0, 0), RED);
    // A second cover replaces the first.
    AdvRunNoWaitForce(m_);
    AdvRunNoWaitForce(m_);
    EXPECT_EQ(KivSpriteCount(), 2u);
}

}  // namespace
