// The action kinds, called as the driver calls them: CREATE at 0 ms, UPDATE at a later frame
// into a cleared frame block, END into the commit block; RELEASE of an entry that never started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "action_fixture.h"
#include "core/adv_startup.h"
#include "graphics/action_ease.h"
#include "story/script_info.h"
#include "support/sound_fixture.h"

namespace {

// Drives the action kinds by hand through the table that ActionKindGet returns: create makes a
// task from an entry, update writes the offsets of the present time into the node's frame block,
// end writes what remains into the commit block, and release does the same for an entry that never
// started. The clock is set directly, so expected values can be worked out from the frame number.
// Kinds that act at once on rectangles, visibility or sound have no running task, and the mask
// kinds write pixels instead of offsets.
constexpr uint32_t kNone = ADV_SPRITE_NODE_NONE;

// Negative parameters are stored as their 32-bit pattern, so -7 goes in as 0xFFFFFFF9. The cast
// also keeps the braced lists free of a narrowing conversion.
uint32_t U(int32_t v) { return uint32_t(v); }

class ActionKindTest : public ActionFixture {
  protected:
    void SetUp() override {
        ActionFixture::SetUp();
        node_ = Put(0, "#FFFFFFFF", 0, 0, 8, 4);
    }

    // Builds an entry outside any set, so that no driver touches it. Parameters that are not given
    // stay 0.
    static ActionEntry Entry(uint32_t kind, std::initializer_list<uint32_t> params, uint32_t ms) {
        ActionEntry e = {};
        uint32_t i = 0;
        for (uint32_t p : params) e.param[i++] = p;
        e.nKind = kind;
        e.dwTime = ms;
        return e;
    }

    // CREATE at frame 0, UPDATE at `frame` (the frame block cleared first); the task stays.
    void* Begin(const ActionEntry& e, uint32_t frame) {
        // The task takes its start time from the clock at creation, so setting frame 0 first makes
        // the later frame's time equal to the elapsed time.
        kiv::ClockSetFrame(0);
        void* task = ActionKindGet(e.nKind)->create(&e);
        kiv::ClockSetFrame(frame);
        // Cleared between the two calls, so the block holds just what this one update writes.
        AdvSpriteNodeClearFrame();
        // Not each kind has an update, so the pointer is tested first.
        if (ActionKindGet(e.nKind)->update) ActionKindGet(e.nKind)->update(task);
        return task;
    }
    // Finishes a task made by Begin. The frame block is emptied beforehand, so whatever a test
    // finds there afterwards was written by the end call itself.
    void End(const ActionEntry& e, void* task) {
        AdvSpriteNodeClearFrame();
        ActionKindGet(e.nKind)->end(task);
    }
    // Clears only the two offset blocks. The sprite and the node's standing position stay as they
    // are.
    void ResetNode() {
        node_->frame = SpriteFrameOffsets{};
        node_->commit = SpriteOffsetSet{};
    }

    SpriteNode* node_ = nullptr;
};

// (kind, params, duration, frame) -> a value of the frame block after UPDATE, the same value's
// commit after END, and the commit after RELEASE of an entry that never started.
TEST_F(ActionKindTest, OffsetKindsWriteTheFrameBlockAndCommitTheirWholeChange) {
    // The test runs each entry along both ways it can finish, end after running and release
    // without a start, and expects the same commit value from both.
    const uint32_t n = NodeOf(0);
    using Read = std::function<int32_t(const SpriteNode&)>;
    // Straight and eased moves are read from nPos1, circles from nPos2, so the two can be told
    // apart within one frame block.
    const Read posX = [](const SpriteNode& s) { return s.frame.nPos1[0]; };
    const Read commitX = [](const SpriteNode& s) { return s.commit.nPos[0]; };
    const Read rotZ = [](const SpriteNode& s) { return s.frame.nRotate1[2]; };
    const Read commitRotZ = [](const SpriteNode& s) { return s.commit.nRotate[2]; };
    const Read alpha = [](const SpriteNode& s) { return int32_t(s.frame.nColor1[ADV_COLOR_A]); };
    const Read commitAlpha = [](const SpriteNode& s) { return int32_t(s.commit.nColor[ADV_COLOR_A]); };
    const Read green = [](const SpriteNode& s) { return int32_t(s.frame.nColor1[ADV_COLOR_G]); };
    const Read commitGreen = [](const SpriteNode& s) { return int32_t(s.commit.nColor[ADV_COLOR_G]); };
    const Read right = [](const SpriteNode& s) { return s.frame.nRect[2]; };
    const Read commitRight = [](const SpriteNode& s) { return s.commit.nRect[2]; };
    // Read returns integers, so scales are compared in thousandths: 0.25 is read as 250.
    const Read scale2 = [](const SpriteNode& s) { return AdvTruncInt(s.frame.fScale2 * 1000.0f); };
    const Read scale1 = [](const SpriteNode& s) { return AdvTruncInt(s.frame.fScale1 * 1000.0f); };
    const Read commitScale = [](const SpriteNode& s) { return AdvTruncInt(s.commit.fScale * 1000.0f); };
    // The circle's frame offsets have a block of their own, but its end goes to the same commit
    // position as a move.
    const Read circleX = [](const SpriteNode& s) { return s.frame.nPos2[0]; };
    const Read circleY = [](const SpriteNode& s) { return s.frame.nPos2[1]; };
    const Read commitY = [](const SpriteNode& s) { return s.commit.nPos[1]; };
    // Frame 30 is 500 ms, half of the 1000 ms duration. Values are moved half a unit away from
    // zero before they are scaled and cut: 90 gives trunc(90.5 x 0.5) = 45, -20 gives trunc(-20.5
    // x 0.5) = -10. With the decelerating share 0.759176, 100 gives trunc(76.3) = 76. A scale
    // parameter counts hundredths, so 50 ends at 0.5, or 500 here.
    struct Case {
        const char* name;
        ActionEntry entry;
        uint32_t frame;
        Read during;
        int32_t duringValue;
        Read commit;
        int32_t endValue;
    } cases[] = {
        {"straight: trunc(100.5 x 0.5)", Entry(0, {n, 100, 0, 0}, 1000), 30, posX, 50, commitX, 100},
        {"straight back: trunc(-7.5 x 0.5)", Entry(0, {n, U(-7), 0, 0}, 1000), 30, posX, -3,
         commitX, -7},
        {"rotate", Entry(4, {n, 0, 0, 90}, 1000), 30, rotZ, 45, commitRotZ, 90},
        {"rotate eased by a sine", Entry(14, {n, 3, 0, 0, 100}, 1000), 30, rotZ, 71, commitRotZ,
         100},
        {"alpha", Entry(2, {n, U(-100)}, 1000), 30, alpha, -50, commitAlpha, -100},
        {"alpha in 16 bits", Entry(2, {n, 0x10064}, 1000), 30, alpha, 50, commitAlpha, 100},
        {"colour", Entry(17, {n, 40, U(-20), 0}, 1000), 30, green, -10, commitGreen, -20},
        {"scale, second frame set", Entry(5, {n, 50}, 1000), 30, scale2, 250, commitScale, 500},
        {"eased scale, first frame set", Entry(13, {n, 0, 50}, 1000), 30, scale1, 250, commitScale,
         500},
        // One ms ahead: t = 501.
        {"rectangle", Entry(16, {n, 0, 0, 0, 64, 0}, 1000), 30, right, 32, commitRight, 64},
        {"decelerating", Entry(7, {n, 100, 0, 0}, 1000), 30, posX, 76, commitX, 100},
        {"accelerating", Entry(8, {n, 100, 0, 0}, 1000), 30, posX, 16, commitX, 100},
        {"sine: trunc(100.5 x sin(pi / 4))", Entry(15, {n, 100, 0, 0}, 1000), 30, posX, 71,
         commitX, 100},
        // Radius 100 on both axes, a whole turn on both: the y term is the cosine.
        {"circle at the start", Entry(18, {n, 0, 0, 100, 100, 512, 512, 0, 0, 0, 1}, 1000), 0,
         circleY, 100, commitY, 100},
        {"circle a quarter on", Entry(18, {n, 0, 0, 100, 100, 512, 512, 0, 0, 0, 1}, 1000), 15,
         circleX, 100, commitX, 0},
    };
    for (const Case& c : cases) {
        ResetNode();
        void* task = Begin(c.entry, c.frame);
        EXPECT_EQ(c.during(*node_), c.duringValue) << c.name;
        End(c.entry, task);
        EXPECT_EQ(c.commit(*node_), c.endValue) << c.name;
        // The end must not add a last offset to the frame block as well, or the picture would show
        // the change twice.
        EXPECT_EQ(posX(*node_), 0) << c.name;  // END writes only the commit block
        // RELEASE gives an entry that never ran the same end.
        ResetNode();
        // Release gets the entry and not a task, since no task was ever created for it.
        ActionKindGet(c.entry.nKind)->release(&c.entry);
        EXPECT_EQ(c.commit(*node_), c.endValue) << c.name << " (release)";
    }
    // All the entries name a layer that has a picture, so none of them may report anything.
    EXPECT_TRUE(Texts("0").empty());
}

// Unlike the plain circle, this kind leaves no lasting change: its final offset goes to the frame
// block for one frame and the commit block stays 0. It is run through a set here because that
// single frame depends on the driver.
TEST_F(ActionKindTest, TheRevertingCircleShowsItsEndOnceAndKeepsNothing) {
    Add(0, 0, ADV_ACTION_CIRCLE_REVERT, {NodeOf(0), 0, 0, 100, 100, 512, 0, 0, 0, 0, 0}, 100);
    Start(0, ADV_ACTION_RUN, 1000);
    // Frame 6 is 100 ms, exactly the entry's duration.
    StepTo(6);  // the END frame
    // A whole turn on x brings the sine back to 0, while y has not turned at all and stays at 100
    // x cos(0) = 100.
    EXPECT_EQ(node_->frame.nPos2[0], 0);
    EXPECT_EQ(node_->frame.nPos2[1], 100);
    EXPECT_EQ(node_->commit.nPos[1], 0);
    // The next frame starts from a cleared block, and with the entry finished nothing writes the
    // offset again.
    Step(7);
    EXPECT_EQ(node_->frame.nPos2[1], 0);
    // Its RELEASE does nothing.
    const ActionEntry e = Set(0).lines[0].entries[0];
    ActionKindGet(e.nKind)->release(&e);
    EXPECT_EQ(node_->commit.nPos[1], 0);
}

// At the full duration the accelerating curve reaches log10(0). Both curves still have to give
// exactly 1, so that the last frame shows the 100 which the end then commits.
TEST_F(ActionKindTest, EasedMovesMeetAtTheEnd) {
    ResetNode();
    const ActionEntry accele = Entry(8, {NodeOf(0), 100, 0, 0}, 1000);
    const ActionEntry decele = Entry(7, {NodeOf(0), 100, 0, 0}, 1000);
    void* a = Begin(accele, 60);
    const int32_t accelEnd = node_->frame.nPos1[0];
    // Begin clears the frame block again, so this reading holds the second move alone although the
    // first task is still open.
    void* d = Begin(decele, 60);
    EXPECT_EQ(node_->frame.nPos1[0], accelEnd);
    EXPECT_EQ(accelEnd, 100);
    End(accele, a);
    End(decele, d);
}

// The shake draws random offsets, so the first part samples it many times at a fixed moment and
// checks the extremes; the later parts use cases with one possible outcome or a bound.
TEST_F(ActionKindTest, ShakesStayInsideTheirAmplitudeAndDieAway) {
    const uint32_t n = NodeOf(0);
    // Amplitude 10 at the start: offsets -5..5 on both axes.
    int32_t low = 0, high = 0;
    const ActionEntry both = Entry(1, {n, 2, 10}, 1000);
    void* task = Begin(both, 0);
    // The clock stands still, so the amplitude stays at 10. With two axes this makes 600 draws
    // from the eleven values -5 to 5, enough to expect both extremes.
    for (int i = 0; i < 300; ++i) {
        AdvSpriteNodeClearFrame();
        ActionKindGet(1)->update(task);
        for (int32_t v : node_->frame.nShake) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    EXPECT_EQ(low, -5);
    EXPECT_EQ(high, 5);
    kiv::ClockSetFrame(60);
    ActionKindGet(1)->update(task);
    EXPECT_EQ(node_->frame.nShake[0], 0);  // amplitude 0 at the end: range 1
    End(both, task);
    // One axis only: the other is set to 0.
    for (uint32_t direction : {0u, 1u}) {
        const ActionEntry one = Entry(1, {n, direction, 10}, 1000);
        node_->frame.nShake[0] = node_->frame.nShake[1] = 99;
        void* t = Begin(one, 0);
        // Direction 0 shakes the vertical axis, index 1, and direction 1 the horizontal, index 0.
        // The index left over has to stay 0.
        const int32_t still = node_->frame.nShake[direction == 0 ? 0 : 1];
        const int32_t moved = node_->frame.nShake[direction == 0 ? 1 : 0];
        EXPECT_EQ(still, 0) << direction;
        EXPECT_LE(std::abs(moved), 5) << direction;
        ActionKindGet(1)->end(t);
    }
    // Frame 15 is 250 ms. For a period of 1000 that is a quarter swing, where the sine is 1 and
    // the offset the full 10. The dying mode also scales by the time left: with a duration of 1000
    // it shows 10 x 0.75 = 7.5, cut to 7.
    struct Case {
        const char* name;
        ActionEntry entry;
        uint32_t frame;
        int32_t x, y;
    } cases[] = {
        {"amplitude 0: range 1, no offset", Entry(1, {n, 2, 0}, 1000), 0, 0, 0},
        {"another direction shakes nothing", Entry(1, {n, 7, 40}, 1000), 0, 0, 0},
        // A quarter of the period: the top of the swing.
        {"periodic, horizontal", Entry(10, {n, 1, 10, 1000}, 4000), 15, 10, 0},
        {"periodic, vertical", Entry(10, {n, 0, 10, 1000}, 4000), 15, 0, 10},
        {"periodic, dying away", Entry(10, {n, 2, 10, 1000}, 1000), 15, 0, 7},
        // Period 0 counts as 1 ms: every frame is past a whole swing.
        {"periodic, period 0", Entry(10, {n, 3, 10, 0}, 1000), 15, 0, 0},
        {"periodic, another mode", Entry(10, {n, 9, 10, 1000}, 1000), 15, 0, 0},
    };
    for (const Case& c : cases) {
        node_->frame.nShake[0] = node_->frame.nShake[1] = 99;
        void* t = Begin(c.entry, c.frame);
        EXPECT_EQ(node_->frame.nShake[0], c.x) << c.name;
        EXPECT_EQ(node_->frame.nShake[1], c.y) << c.name;
        // The kind's end is called directly here. End() would clear the block first and hide
        // whether the kind itself puts the shake back to 0.
        node_->frame.nShake[0] = 5;
        ActionKindGet(c.entry.nKind)->end(t);
        EXPECT_EQ(node_->frame.nShake[0], 0) << c.name;
    }
}

// The kind turns a position code into a screen position and moves the layer there from wherever it
// stands, so the committed change depends on the current position, but the place reached does not.
TEST_F(ActionKindTest, MoveposGoesToTheStandingPositionForBothGrids) {
    ScreenWidth = 1280;
    // The width of 400 enters each target: half of it, 200, centres the picture on its grid point,
    // and the whole of it takes the picture past the left edge.
    SpriteNode* wide = Put(1, "#FF00FF00", 0, 0, 400, 2);
    struct Case {
        uint32_t grid;
        int32_t code;
        int32_t target;
    } cases[] = {
        {1, 10, 440},   // 1280 / 20 x 10 - 200
        {1, -1, -400},  // off the left edge
        {0, 3, 120},    // 1280 / 8 x 2 - 200
        {0, 10, 1280},  // off the right edge
    };
    for (const Case& c : cases) {
        GraphicPositionOption = c.grid;
        // The position is held as an integer and as a float. Both go back to 0, so each case
        // starts from the same place in either form.
        wide->nPos[0] = 0;
        wide->fPos[0] = 0.0f;
        wide->frame = SpriteFrameOffsets{};
        wide->commit = SpriteOffsetSet{};
        const ActionEntry e = Entry(6, {NodeOf(1), uint32_t(c.code), 0}, 1000);
        void* task = Begin(e, 30);
        // Half way through, the target is moved half a unit away from zero and halved: 440 gives
        // trunc(220.25) = 220, -400 gives trunc(-200.25) = -200.
        EXPECT_EQ(wide->frame.nPos1[0], AdvTruncInt((float(c.target) + (c.target >= 0 ? 0.5f : -0.5f)) * 0.5f))
            << c.code;
        End(e, task);
        // Adds the committed offsets to the node's own position, which is where the final place
        // can be read.
        AdvSpriteNodeCommit();
        EXPECT_EQ(wide->nPos[0], c.target) << c.code;
        EXPECT_EQ(wide->fPos[0], float(c.target)) << c.code;
        // RELEASE from a moved layer lands on the same place.
        wide->nPos[0] = 17, wide->fPos[0] = 17.0f;
        // From 17 the change needed to reach 440 is 423. A release that committed the bare target
        // would land at 457.
        ActionKindGet(6)->release(&e);
        AdvSpriteNodeCommit();
        EXPECT_EQ(wide->nPos[0], c.target) << c.code;
    }
}

// Tells two cases apart: an entry whose node could not be resolved passes in silence, while a
// valid layer without a picture is reported by the update.
TEST_F(ActionKindTest, NoNodeIsSilentAndNoSpriteIsReported) {
    for (uint32_t kind = 0; kind < ADV_ACTION_KINDS; ++kind) {
        // The two animation kinds create no task, so the check for one below could not hold for
        // them.
        if (!ActionKindUsesNode(kind) || kind == ADV_ACTION_ANIMATION ||
            kind == ADV_ACTION_ANIMATION_EX)
            continue;
        ResetNode();
        const ActionEntry e = Entry(kind, {kNone, 5, 5, 5, 5, 5, 5, 5, 5, 5, 1}, 100);
        void* task = Begin(e, 3);
        ASSERT_NE(task, nullptr) << kind;
        ActionKindGet(kind)->end(task);
        // Release is optional, so it is tested before the call.
        if (ActionKindGet(kind)->release) ActionKindGet(kind)->release(&e);
    }
    const SpriteOffsetSet zero = {};
    // Layer 0 is not named by any of the entries; a stray write through the missing node's index
    // must not reach it.
    EXPECT_EQ(std::memcmp(&node_->commit, &zero, sizeof zero), 0);
    EXPECT_TRUE(Texts("0").empty());

    // Layer 3 has no picture: every update says so, the alpha kind excepted; END still commits.
    const std::string info = "name= / voice= / ";
    // The text names the kind whose layer is missing. Both circle kinds use the same name, and a
    // null message stands for a kind that says nothing.
    struct Case {
        uint32_t kind;
        const char8_t* message;
    } cases[] = {
        {0, u8"ActionStraightのレイヤーがない"}, {2, nullptr},
        {18, u8"ActionCircleのレイヤーがない"}, {19, u8"ActionCircleのレイヤーがない"},
        {16, u8"ActionMoveRectのレイヤーがない"}, {10, u8"ActionShake2のレイヤーがない"},
    };
    SpriteNode* empty = Node(3);
    for (const Case& c : cases) {
        const ActionEntry e = Entry(c.kind, {NodeOf(3), 4, 4, 4, 4, 4, 4, 4, 4, 4, 1}, 100);
        // Begin makes exactly one update, so one report is expected for each case, and the end
        // adds none.
        void* task = Begin(e, 3);
        ActionKindGet(c.kind)->end(task);
        std::vector<std::string> expected;
        // A report is two lines: the message, then the speaker line telling where in the story it
        // happened. The latter has empty fields here because the text window is empty.
        if (c.message) expected = {testsupport::U8(c.message), info};
        EXPECT_EQ(Texts("0"), expected) << c.kind;
    }
    EXPECT_EQ(empty->commit.nPos[0], 4);  // the straight's END
    *empty = SpriteNode{};
}

// ---------------------------------------------------------------------------------------------
// The kinds of their own: source rectangles, masks, show and hide, the sound effect.

TEST_F(ActionKindTest, RectangleKindsSetTheSpritesRectangleAtOnce) {
    // The parameters are left, top, width and height, so the right edge is 10 + 64 = 74 and the
    // bottom 20 + 32 = 52.
    const ActionEntry ex = Entry(ADV_ACTION_ANIMATION_EX, {NodeOf(0), 10, 20, 64, 32}, 0);
    EXPECT_EQ(ActionKindGet(ex.nKind)->create(&ex), nullptr);  // no task, started anyway
    KivRect rect;
    KivSpriteGetRect(node_->hSprite, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 74);
    EXPECT_EQ(rect.bottom, 52);
    // With a rectangle in force the commit block holds the difference; the push shows the sum.
    ResetNode();
    node_->bRect = 1;
    node_->rcRect = {2, 2, 6, 6};
    ActionKindGet(ex.nKind)->create(&ex);
    // The change is stored relative to the rectangle in force: 10 - 2 = 8 for the left edge and 52
    // - 6 = 46 for the bottom.
    EXPECT_EQ(node_->commit.nRect[0], 8);
    EXPECT_EQ(node_->commit.nRect[3], 46);
    // Applying the node adds the difference to its rectangle, which gives the same 74 and 52 as
    // the direct way above.
    AdvSpriteNodeApply(node_);
    KivSpriteGetRect(node_->hSprite, &rect);
    EXPECT_EQ(rect.right, 74);
    EXPECT_EQ(rect.bottom, 52);

    // The cell move keeps the size: 64 x 32 from (4, 8).
    ResetNode();
    node_->bRect = 0;
    // This kind gets only a corner. The size comes from the rectangle the sprite already shows, so
    // the right edge is 4 + 64 = 68 and the bottom 8 + 32 = 40.
    const ActionEntry cell = Entry(ADV_ACTION_ANIMATION, {NodeOf(0), 4, 8}, 0);
    EXPECT_EQ(ActionKindGet(cell.nKind)->create(&cell), nullptr);
    EXPECT_EQ(node_->commit.nRect[0], 4);
    EXPECT_EQ(node_->commit.nRect[2], 68);
    EXPECT_EQ(node_->commit.nRect[3], 40);

    const ActionEntry lost = Entry(ADV_ACTION_ANIMATION, {NodeOf(3), 4, 8}, 0);
    ActionKindGet(lost.nKind)->create(&lost);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{testsupport::U8(u8"ActionAnimationのレイヤーがない"),
                                                    "name= / voice= / "}));
}

// An error report is followed by the name, voice and text of the text window, so a script writer
// can find the spot. The straight move on empty layer 3 serves to trigger one.
TEST_F(ActionKindTest, TheSpeakerLineNamesWhatTheWindowShows) {
    std::strcpy(m_->textWindow.szName, "Ann");
    std::strcpy(m_->textWindow.szVoice, "V001");
    std::strcpy(m_->textWindow.szText, "Hello.");
    const ActionEntry e = Entry(ADV_ACTION_STRAIGHT, {NodeOf(3), 1, 0, 0}, 100);
    void* task = Begin(e, 1);
    End(e, task);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{testsupport::U8(u8"ActionStraightのレイヤーがない"),
                                                    "name=Ann / voice=V001 / Hello."}));
    // A field without its terminator is cut at its end.
    std::memset(m_->textWindow.szVoice, 'v', sizeof m_->textWindow.szVoice);
    AdvScriptInfoPrint(m_);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"name=Ann / voice=" + std::string(32, 'v') +
                                                   " / Hello."});
    m_->textWindow = TextWindow{};
    // The straight move's end committed an offset to layer 3, so the node is put back to its
    // initial state.
    SpriteNodeTable[NodeOf(3)] = SpriteNode{};
}

// Sets up the three pictures of a mask change on layers 1 to 3: the source, the mask that decides
// when a pixel changes, and the target that the kind writes into. The source is partly
// transparent, alpha 0xC0, so that a result copied from it differs from a plain opaque 0xFF.
class ActionMaskTest : public ActionKindTest {
  protected:
    // from on layer 1 (alpha 0xC0), the mask on layer 2, to on layer 3.
    void Pictures(const char* maskColour, int32_t toWidth = 4, int32_t toHeight = 4) {
        from_ = Put(1, "#C0102030", 0, 0, 4, 4);
        mask_ = Put(2, maskColour, 0, 0, 4, 4);
        to_ = Put(3, "#FF000000", 0, 0, toWidth, toHeight);
    }
    // Mask entries hold image numbers, not node indices, so the layers appear here as 1, 2 and 3
    // and not with the layer base added.
    ActionEntry Mask(uint32_t kind, uint32_t ms = 1000) {
        return Entry(kind, {1, 2, 3}, ms);  // image numbers of layers 1, 2, 3
    }
    // The alpha is the top byte of the pixel, and it is the part that the mask varies over time.
    uint32_t ToAlpha(int32_t x, int32_t y) { return KivGetPixel(to_->hSprite, x, y) >> 24; }
    SpriteNode *from_ = nullptr, *mask_ = nullptr, *to_ = nullptr;
};

// The brighter the mask, the sooner a pixel appears. White is the first to show and black is left
// until the end call.
TEST_F(ActionMaskTest, AWhiteMaskShowsThePictureAtOnceAndABlackOneOnlyAtTheEnd) {
    Pictures("#FFFFFFFF");
    const ActionEntry in = Mask(ADV_ACTION_MASK_IN);
    kiv::ClockSetFrame(0);
    void* task = ActionKindGet(in.nKind)->create(&in);
    ASSERT_NE(task, nullptr);
    // Creation already copies the source's colours into the target with alpha 0, so the updates
    // only need to raise the alpha.
    EXPECT_EQ(KivGetPixel(to_->hSprite, 1, 1), 0x00102030u);  // from's colours, invisible
    ActionKindGet(in.nKind)->update(task);                    // level 0: 31/32 in the band
    // At level 0 a white pixel is still inside the soft band, at 31 of 32 steps: 31 x 192 / 32 =
    // 186, just under the full 192.
    EXPECT_EQ(ToAlpha(2, 2), (31u * 0xC0) >> 5);
    // Frame 1 is 16 ms, and 16 x 255 / 1000 cut down gives level 4, which takes white beyond the
    // band.
    kiv::ClockSetFrame(1);  // level 4
    ActionKindGet(in.nKind)->update(task);
    EXPECT_EQ(ToAlpha(2, 2), 0xC0u);
    ActionKindGet(in.nKind)->end(task);
    // The end writes the source pixel whole, so the target has both its colours and its alpha.
    EXPECT_EQ(KivGetPixel(to_->hSprite, 3, 3), 0xC0102030u);

    Pictures("#FF000000");
    task = ActionKindGet(in.nKind)->create(&in);
    for (uint32_t f : {0u, 30u, 60u}) {
        kiv::ClockSetFrame(f);
        ActionKindGet(in.nKind)->update(task);
        EXPECT_EQ(ToAlpha(0, 0), 0u) << f;
    }
    // The updates never show a black pixel, so without the end call that part of the picture would
    // stay invisible.
    ActionKindGet(in.nKind)->end(task);
    EXPECT_EQ(ToAlpha(0, 0), 0xC0u);
    EXPECT_TRUE(Texts("0").empty());
}

// The mask falls from 255 to 0 in steps of 85. The kind compares the inverse, m = 255 - mask, with
// the level, so the white column has m = 0 and goes first.
TEST_F(ActionMaskTest, TheWipeOutClearsFromTheWhiteSide) {
    Pictures("#FFFFFFFF");
    // Left to right from white to black.
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 4; ++y) KivSetPixel(mask_->hSprite, x, y, 0xFF000000u | (255 - 85 * x) * 0x010101u);
    const ActionEntry out = Mask(ADV_ACTION_MASK_OUT);
    kiv::ClockSetFrame(0);
    void* task = ActionKindGet(out.nKind)->create(&out);
    EXPECT_EQ(ToAlpha(0, 0), 0xC0u);  // the whole picture to begin with
    // 500 of 1000 ms gives 127.5, cut to level 127. That is past m = 0 and 85 but short of 170, so
    // two columns are gone and the third is untouched.
    kiv::ClockSetFrame(30);           // level 127
    ActionKindGet(out.nKind)->update(task);
    EXPECT_EQ(ToAlpha(0, 1), 0u);     // m = 0
    EXPECT_EQ(ToAlpha(1, 1), 0u);     // m = 85
    EXPECT_EQ(ToAlpha(2, 1), 0xC0u);  // m = 170, beyond the band
    ActionKindGet(out.nKind)->end(task);
    // The end clears what the level had not yet reached.
    EXPECT_EQ(ToAlpha(2, 1), 0u);
    EXPECT_EQ(ToAlpha(3, 3), 0u);
}

// A size mismatch is reported but the change still runs, whereas a missing picture means no task
// at all.
TEST_F(ActionMaskTest, MissingPicturesAndSizesAreReported) {
    Pictures("#FFFFFFFF", 2, 3);
    const std::string info = "name= / voice= / ";
    const ActionEntry in = Mask(ADV_ACTION_MASK_IN);
    void* task = ActionKindGet(in.nKind)->create(&in);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"action_set_mask size error w=[4]!=[2] h=[4]!=[3]",
                                                    info}));
    // Only the pixels the three share change.
    kiv::ClockSetFrame(5);
    ActionKindGet(in.nKind)->update(task);
    // Pixel (1, 2) is the last one the 2 x 3 target shares with the 4 x 4 pictures, so it has to
    // be covered.
    EXPECT_EQ(ToAlpha(1, 2), 0xC0u);
    ActionKindGet(in.nKind)->end(task);
    // Layer 9 has no picture, and 0x0F000000 names no node at all. Each of the three roles is left
    // out once.
    struct Case {
        ActionEntry entry;
        const char* message;
    } cases[] = {
        {Entry(ADV_ACTION_MASK_IN, {9, 2, 3}, 100), "action_set_mask not [from] Image"},
        {Entry(ADV_ACTION_MASK_OUT, {1, 9, 3}, 100), "action_set_mask not [msak] Image"},
        {Entry(ADV_ACTION_MASK_IN, {1, 2, 0x0F000000}, 100), "action_set_mask not [to] Image"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionKindGet(c.entry.nKind)->create(&c.entry), nullptr) << c.message;
        std::vector<std::string> lines = Texts("0");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), info) << c.message;
        // Read from the back, because an image number that cannot be resolved can add a line of
        // its own before these two.
        EXPECT_EQ(lines[lines.size() - 2], c.message);
    }
}

// These kinds take a layer number and switch the sprite's visibility inside create. With nothing
// left to update they return the shared marker in place of a task, and null where the layer could
// not be used.
TEST_F(ActionKindTest, ShowAndHideActAtOnceOrWaitForTheirLayer) {
    // Hidden first, so that the visible flag read after the show comes from the action.
    KivSpriteViewCtrl(node_->hSprite, 0);
    const ActionEntry show = Entry(ADV_ACTION_SHOW, {0}, 0);
    EXPECT_EQ(ActionKindGet(show.nKind)->create(&show), &ActionStartedMarker);
    KivSpriteInfo info;
    KivSpriteGetInfo(node_->hSprite, &info);
    EXPECT_EQ(info.bVisible, 1u);
    const ActionEntry hide = Entry(ADV_ACTION_HIDE, {0}, 0);
    EXPECT_EQ(ActionKindGet(hide.nKind)->create(&hide), &ActionStartedMarker);
    KivSpriteGetInfo(node_->hSprite, &info);
    EXPECT_EQ(info.bVisible, 0u);
    Texts("0");

    // Layers run from 0 to 127, so 128 is the first number out of range.
    const ActionEntry range = Entry(ADV_ACTION_SHOW, {128}, 0);
    const ActionEntry emptyShow = Entry(ADV_ACTION_SHOW, {4}, 0);
    const ActionEntry emptyHide = Entry(ADV_ACTION_HIDE, {4}, 0);
    EXPECT_EQ(ActionKindGet(range.nKind)->create(&range), nullptr);
    EXPECT_EQ(ActionKindGet(emptyShow.nKind)->create(&emptyShow), nullptr);
    EXPECT_EQ(ActionKindGet(emptyHide.nKind)->create(&emptyHide), nullptr);
    // Three entries but two lines: hiding an empty layer fails without a word, while showing one
    // is reported.
    EXPECT_EQ(Texts("0"),
              (std::vector<std::string>{
                  testsupport::U8(u8"graph error : 範囲外の値を指定しています。no = 128"),
                  testsupport::U8(u8"action_show(4) : レイヤーがありません")}));
}

// The kind starts a sound already loaded into its channel. It keeps no task, so it returns the
// marker like show and hide.
TEST_F(ActionKindTest, TheSoundKindStartsItsChannel) {
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/SE.wav", testsupport::WavConstant(48000, 1, 4800, 0.5)));
    HostSetGameFolder(root_);
    KivSystemPathClear();
    SeChannel& fade = m_->sound.se[3];
    SeChannel& plain = m_->sound.se[4];
    fade.hSound = KivSoundLoad("SE.wav", 1, nullptr);
    plain.hSound = KivSoundLoad("SE.wav", 1, nullptr);
    ASSERT_NE(fade.hSound, 0u);
    // Drops what the loading wrote to the sound trace, leaving only the play calls to compare.
    Texts("snd");
    // With both switches set, the entry's duration becomes the fade time: the 2000 shows up again
    // in the KivSoundPlayFade line. The entry without them plays plainly, and its 100 is not
    // passed on.
    const ActionEntry withFade = Entry(ADV_ACTION_SE, {3, 1, 1}, 2000);
    const ActionEntry once = Entry(ADV_ACTION_SE, {4, 0, 0}, 100);
    // 16 is the first number past the channels 0 to 15.
    const ActionEntry outside = Entry(ADV_ACTION_SE, {16, 1, 1}, 500);
    EXPECT_EQ(ActionKindGet(withFade.nKind)->create(&withFade), &ActionStartedMarker);
    EXPECT_EQ(fade.dwFlags, uint32_t(ADV_SE_LOOP | ADV_SE_FADE));
    EXPECT_EQ(ActionKindGet(once.nKind)->create(&once), &ActionStartedMarker);
    EXPECT_EQ(plain.dwFlags, 0u);
    // A channel outside the 16 plays nothing; the entry still takes its time.
    EXPECT_EQ(ActionKindGet(outside.nKind)->create(&outside), &ActionStartedMarker);
    const std::vector<testsupport::TraceLine> trace = trace_.Take();
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"), std::vector<std::string>{"action_se channel error [16]"});
    EXPECT_EQ(testsupport::TraceTexts(trace, "snd"),
              (std::vector<std::string>{"KivSoundPlayFade " + std::to_string(fade.hSound) + ", 1, 2000",
                                        "KivSoundPlay " + std::to_string(plain.hSound) + ", 0"}));
}

}  // namespace
