// The first scene a player sees, through the real interpreter and frame step: a background and a
// character are put on layers, `run` applies them with a 500 ms cross-fade, and the screenshots
// of the start, the middle and the end show the old scene, the blend and the new scene; the
// command after `run` runs in the first frame after the 500 ms. Then a snapshot taken with the
// layers up and restored brings the same picture back. The core `reset` and the end of a
// history skip, which apply the queue on their own, are here too.
//
// The layers are set up by the test the way the layer commands do it (hidden, then queued), in
// the same process, while the script runs `run` and what follows it.
#include <algorithm>

#include "core/adv_tables.h"
#include "core/adv_task.h"
#include "graphics/layer_fixture.h"
#include "platform/host/host.h"
#include "save/save_buffer.h"
#include "save/snapshot.h"

using testsupport::GameFolder;

namespace {

constexpr uint32_t OLD = 0xFF0000FF, BACK = 0xFFFF0000, CHARA = 0xFF00FF00;

class RunEndToEnd : public LayerFixture {
  protected:
    void Load(const std::string& source) { LoadScript(source); }
    // One frame of the task: the frame step, then the device's end of frame (screenshots).
    void TaskFrame(uint32_t frame) {
        kiv::ClockSetFrame(frame);
        AdvScriptFrame(m_);
        ASSERT_TRUE(KivDeviceFrameDone(frame));
    }
    uint32_t Label(uint32_t number) {
        uint32_t value = 0;
        EXPECT_TRUE(AdvLabelValue(m_, number, &value));
        return ADV_CODE_BASE + value;
    }
    KivImage Shot(uint32_t frame) {
        std::vector<uint8_t> png;
        EXPECT_TRUE(testsupport::ReadBytes(ShotPath(frame), &png));
        KivImage image;
        std::string error;
        EXPECT_TRUE(KivImageDecode(png.data(), png.size(), &image, &error)) << error;
        return image;
    }
    std::string ShotPath(uint32_t frame) {
        return root_ + "/shot" + std::to_string(frame) + ".png";
    }
};

uint32_t At(const KivImage& image, int32_t x, int32_t y) {
    return image.pixels[size_t(y) * size_t(image.nWidth) + size_t(x)];
}

TEST_F(RunEndToEnd, RunCrossFadesToTheNewSceneAndTheScriptGoesOnAfterIt) {
    Load(
        "    call run 0, 500, 0\n"
        "    mov v1, 1\n");
    // The scene the player sees before.
    Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
    AdvDisplayOpFlush(m_);
    ASSERT_TRUE(KivDeviceFrameDone(0));
    // The new background replaces it on layer 0, a character stands at position 10 on layer 10.
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight, 1);
    const int32_t cx = AdvStandPosX(10, 8), cy = AdvStandPosY(2, 8);
    EXPECT_EQ(cx, 6);  // 32 / 20 x 10 - 8 / 2
    Put(10, "#FF00FF00", cx, cy, 8, 8, 2);

    // Frame 1 is at 16 ms: the transition runs from there to 516 ms.
    for (uint32_t f : {1u, 16u, 31u}) KivScreenshotRequest(f, ShotPath(f));
    uint32_t resumed = 0;
    for (uint32_t f = 1; f <= 40 && !resumed; ++f) {
        TaskFrame(f);
        if (m_->nVar[1] == 1) resumed = f;
    }
    EXPECT_EQ(resumed, 31u);  // 516 ms: the first frame after the 500 ms (frame 30 is 500 ms)

    KivImage start = Shot(1), middle = Shot(16), end = Shot(31);
    ASSERT_EQ(start.nWidth, kWidth);
    for (const KivImage* image : {&start, &middle, &end}) ASSERT_EQ(image->pixels.size(), 512u);
    EXPECT_EQ(start.pixels, std::vector<uint32_t>(512, OLD));
    EXPECT_EQ(At(middle, 0, 0), 0xFF800080u);            // background half way
    EXPECT_EQ(At(middle, cx + 1, cy + 1), 0xFF008080u);  // character half way
    EXPECT_EQ(At(end, 0, 0), BACK);
    EXPECT_EQ(At(end, cx, cy), CHARA);
    EXPECT_EQ(At(end, cx + 8, cy), BACK);
    EXPECT_EQ(KivSpriteCount(), 2u);  // the old background went at the flush
    // The trace names the run.
    std::vector<std::string> trace = Texts("10");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "run  0, 500"), trace.end());
}

TEST_F(RunEndToEnd, RestoredSnapshotBringsTheSamePictureBack) {
    Load("    nop\n");
    ASSERT_TRUE(AdvSaveBufferInit(&m_->save, kWidth, kHeight));
    Put(0, "#FFFF0000", 0, 0, kWidth, kHeight, 1);
    SpriteNode* chara = Put(10, "#C000FF00", 4, 2, 8, 8, 2);
    chara->fScale = 1.5f;
    chara->dwColor = 0xFFFFFF80;
    AdvDisplayOpFlush(m_);
    TaskFrame(0);
    std::vector<uint32_t> before = Screen();

    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    // The game goes on and changes the screen.
    Put(0, "#FF0000FF", 0, 0, kWidth, kHeight);
    AdvLayerRelease(m_, 10);
    AdvDisplayOpFlush(m_);
    TaskFrame(1);
    ASSERT_NE(Screen(), before);
    // A release still queued when the load comes is carried out, not dropped.
    Put(5, "#FF00FFFF", 0, 0, 4, 4);
    AdvLayerRelease(m_, 5);

    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    TaskFrame(2);
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(KivSpriteCount(), 2u);
    ASSERT_NE(AdvLayerNode(m_, 10), nullptr);
    EXPECT_EQ(AdvLayerNode(m_, 10)->fScale, 1.5f);
}

// The core `reset`: the display queue is applied first (what it shows stays shown), then the
// machine is reset and the script goes on after it.
TEST_F(RunEndToEnd, ResetAppliesTheDisplayQueueThenResetsTheMachine) {
    Load(
        "    li v1, 5\n"
        "    reset\n"
        "    mov v2, 2\n");
    KivHandle loose = KivSpriteCreate(0, 4, 4, 10);
    Queue(ADV_DISPLAY_SHOW, loose, 1);
    AdvDataEntryPush(m_, ADV_LIST_RETURN, ADV_CODE_BASE, ADV_RET_GOSUB);
    m_->thread.bActive = 1;
    AdvScriptRun(m_);
    KivSpriteInfo info;
    KivSpriteGetInfo(loose, &info);
    EXPECT_EQ(info.bVisible, 1u);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(m_->nVar[1], 0);
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), 0u);
    EXPECT_EQ(m_->thread.bActive, 0u);
    KivSpriteRelease(0, loose);
}

// With a save buffer the end of a history skip takes a snapshot at the target, drops the
// previous one, covers the screen in black and makes the after-load jump.
TEST_F(RunEndToEnd, HistorySkipEndTakesASnapshotCoversTheScreenAndJumps) {
    Load(R"(
  mov v1, 1
target:
  mov v2, 2
  end
after:
  mov v3, 3
  ret
)");
    ASSERT_EQ(AdvSaveBufferInit(&m_->save, kWidth, kHeight), 1);
    struct Case {
        int32_t afterLoad;  // -1: none
        uint32_t pc;        // where the script stands afterwards
        uint32_t stop;
        uint32_t returns;
    } cases[] = {
        {-1, Label(1), 1, 0},
        {int32_t(Label(2) - ADV_CODE_BASE), Label(2), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterLoad);
        AdvScriptReset(m_);
        m_->save.dwPrevRawSize = 100;  // a previous snapshot is held
        m_->save.nAfterLoadLabel = c.afterLoad;
        m_->save.bAutoThumbnail = 0;
        m_->bHistorySkip = 1;
        m_->dwHistoryTarget = Label(1);
        m_->runner.dwPc = m_->runner.dwEntryPc;
        ASSERT_EQ(AdvScriptRun(m_), 1);
        EXPECT_EQ(m_->nVar[1], 1);
        EXPECT_EQ(m_->nVar[2], 0);
        EXPECT_EQ(m_->bHistorySkip, 0u);
        EXPECT_EQ(m_->save.bValid, 1u);
        EXPECT_EQ(m_->save.dwSnapshotPc, Label(1));
        EXPECT_GT(m_->save.dwPosition, 0u);
        EXPECT_EQ(m_->save.dwPrevRawSize, 0u);
        SpriteNode* cover = AdvLayerNode(m_, ADV_COVER_LAYER);
        ASSERT_NE(cover, nullptr);
        EXPECT_STREQ(cover->szName, "#FF000000");
        EXPECT_EQ(m_->runner.dwPc, c.pc);
        EXPECT_EQ(m_->runner.bStop, c.stop);
        ASSERT_EQ(KivListGetDataCount(m_->hEngineList, ADV_LIST_RETURN), c.returns);
        if (c.returns) {
            // The label runs, then returns to the target and the script goes on from there.
            AdvScriptRun(m_);
            EXPECT_EQ(m_->nVar[3], 3);
            EXPECT_EQ(m_->nVar[2], 2);
        }
        const std::vector<std::string> texts = Texts("10");
        EXPECT_NE(std::find(texts.begin(), texts.end(), "force run_no_wait"), texts.end());
    }
}

// The same scene as advrun plays it: the layer commands put the pictures up, `run` fades them
// in, and the screenshots and the trace come from the run.
TEST(RunAdvrun, FirstSceneFadesInAndTheScriptWaitsForIt) {
    testsupport::GameFolder game("RunFirstScene");
    game.WriteVersion("VGA");
    std::vector<uint32_t> chara(size_t(64) * 128, CHARA);
    std::vector<uint8_t> png;
    ASSERT_TRUE(KivImageEncodePng(chara.data(), 64, 128, &png));
    ASSERT_TRUE(testsupport::WriteBytes(game.path("CHARA.png"), png));
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    call sp_set file("#FF0000FF"), 0, 10, 0
    call run 0, 0, 0
    call sp_set file("#FFFF0000"), 0, 10, 0
    call sp_set file("CHARA"), 10, 10, 2
    call run 0, 500, 0
    call run 1, 0, 0
idle:
    call run 0, 1000, 0
    jmp idle
)",
                              &output))
        << output;
    const std::string shot = game.root() + "/shot";
    // Frame 0 starts the machine; the script shows the old scene in frame 1 and runs the 500 ms
    // transition from frame 2 (33 ms) to 533 ms.
    GameFolder::Run run =
        game.Start({"--frames", "40", "--screenshot", "2:" + shot + "2.png", "--screenshot",
                    "17:" + shot + "17.png", "--screenshot", "32:" + shot + "32.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(testsupport::TraceTexts(run.trace, "0").empty())
        << testsupport::TraceTexts(run.trace, "0").front();
    // The command after the 500 ms run, in the first frame after them.
    uint32_t resumed = 0;
    for (const testsupport::TraceLine& line : run.trace)
        if (line.target == "10" && line.text == "run  1, 0") resumed = line.frame;
    EXPECT_EQ(resumed, 32u);  // 533 ms: the first frame after the 500 ms (frame 31 is 516 ms)

    auto load = [](const std::string& path) {
        std::vector<uint8_t> bytes;
        KivImage image;
        std::string error;
        EXPECT_TRUE(testsupport::ReadBytes(path, &bytes)) << path;
        EXPECT_TRUE(KivImageDecode(bytes.data(), bytes.size(), &image, &error)) << error;
        return image;
    };
    KivImage start = load(shot + "2.png"), middle = load(shot + "17.png"),
             end = load(shot + "32.png");
    ASSERT_EQ(start.nWidth, 640);
    const int32_t cx = 640 / 20 * 10 - 32, cy = 480 - 128;
    EXPECT_EQ(start.pixels, std::vector<uint32_t>(size_t(640) * 480, OLD));
    EXPECT_EQ(At(middle, 0, 0), 0xFF800080u);
    EXPECT_EQ(At(middle, cx + 10, cy + 10), 0xFF008080u);
    EXPECT_EQ(At(end, 0, 0), BACK);
    EXPECT_EQ(At(end, cx, cy), CHARA);
    EXPECT_EQ(At(end, cx - 1, cy), BACK);
}

}  // namespace
