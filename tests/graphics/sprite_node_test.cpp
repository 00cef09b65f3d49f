// The sprite node table: allocation by kind, the live list, image numbers, the push of summed
// values (what the sprite holds afterwards), the commit and the per-frame clear.
#include "graphics/sprite_node.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/adv_task.h"
#include "core/script_machine.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"

namespace {

// Works only because a release unlinks the node it is given. Each pass then finds a new head,
// until the list is empty and the head is null.
void ReleaseAllNodes() {
    while (SpriteNode* node = AdvSpriteNodeHead()) AdvSpriteNodeRelease(node);
}

// Walks pNext from the head, so the result runs from the newest node to the oldest. The cap of
// 10000 is far above the highest node index used here, 2191. A list that loops back on itself
// therefore fails a comparison instead of hanging the run.
std::vector<uint32_t> LiveIndices() {
    std::vector<uint32_t> out;
    for (SpriteNode* n = AdvSpriteNodeHead(); n && out.size() < 10000; n = n->pNext)
        out.push_back(n->nIndex);
    return out;
}

// The node table, the two release hooks and g_b3D are globals that outlive a test, so the fixture
// resets them both before and after each one. The tests can then rely on exact indices, list order
// and sprite counts.
class SpriteNodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Nodes go before the sprite system because releasing a node also releases the sprite it
        // holds, and that handle must still mean something at that point.
        ReleaseAllNodes();
        KivSpriteSystemRelease();
        AdvSpriteNodeSetAnimeRelease(nullptr);
        AdvSpriteNodeSetQueueRelease(nullptr);
        g_b3D = 0;
    }
    void TearDown() override {
        ReleaseAllNodes();
        KivSpriteSystemRelease();
        AdvSpriteNodeSetAnimeRelease(nullptr);
        AdvSpriteNodeSetQueueRelease(nullptr);
        g_b3D = 0;
    }
    // A node of the given kind with an 8 x 8 sprite.
    SpriteNode* NodeWithSprite(uint32_t kind = ADV_NODE_KIND_LAYER, uint32_t n = 0) {
        // The node takes over the sprite, and AdvSpriteNodeRelease frees both. With the default
        // arguments every call asks for the same place, so a test that needs two nodes at once
        // must pass another kind or number.
        SpriteNode* node = AdvSpriteNodeAlloc(kind, n);
        node->hSprite = KivSpriteCreate(0, 8, 8, 100);
        return node;
    }
    // Pushes this one node and reads the values back from the sprite. The tests therefore judge
    // what arrived there, not the node's own fields.
    static KivSpriteInfo Pushed(const SpriteNode* node) {
        AdvSpriteNodeApply(node);
        KivSpriteInfo info;
        EXPECT_EQ(KivSpriteGetInfo(node->hSprite, &info), 1);
        return info;
    }
};

// The kinds share one table, one range after the other: kind 0 has indices 0 to 15, kind 1 has 16
// to 143 and kind 2 has 144 to 2191. Kind 2 is further split into 16 banks of 128, so bank 3,
// place 5 is 144 + 3 * 128 + 5 = 533.
TEST_F(SpriteNodeTest, AllocatesByKindWithinRanges) {
    struct Case {
        uint32_t kind, n, index;
    } cases[] = {{0, 0, 0},   {0, 15, 15},           {1, 0, 16},     {1, 5, 21}, {1, 127, 143},
                 {2, 0, 144}, {2, 128 * 3 + 5, 533}, {2, 128 * 15 + 119, 2183},
                 {2, 2047, 2191}};
    for (const Case& c : cases) {
        SpriteNode* node = AdvSpriteNodeAlloc(c.kind, c.n);
        ASSERT_NE(node, nullptr) << c.kind << "," << c.n;
        EXPECT_EQ(node, &SpriteNodeTable[c.index]);
        EXPECT_EQ(node->nIndex, c.index);
        EXPECT_EQ(node->fScale, 1.0f);
        EXPECT_EQ(node->dwColor, 0xFFFFFFFFu);
        // A new node is linked at the front, so its predecessor is the sentinel and not null.
        EXPECT_EQ(AdvSpriteNodeHead(), node);
        EXPECT_EQ(node->pPrev, AdvSpriteNodeSentinel());
    }
    // Past a kind's range: refused.
    const uint32_t refused[][2] = {{0, 16}, {1, 128}, {2, 2048}, {2, 0xFFFF}, {3, 0}};
    // The first number past a range must be refused, since plain addition would give a neighbour's
    // node: kind 0, number 16 would land on index 16, the first node of kind 1.
    for (const auto& r : refused) EXPECT_EQ(AdvSpriteNodeAlloc(r[0], r[1]), nullptr);
    // The sentinel lies outside the table: the last ids of bank 15 are nodes of their own.
    const SpriteNode* sentinel = AdvSpriteNodeSentinel();
    EXPECT_TRUE(sentinel < SpriteNodeTable || sentinel >= SpriteNodeTable + ADV_SPRITE_NODES);
    // The refused calls linked nothing, so the head is still the node of the last good case.
    EXPECT_EQ(AdvSpriteNodeHead(), &SpriteNodeTable[2191]);
}

TEST_F(SpriteNodeTest, LiveListLinksAtTheFrontAndUnlinks) {
    SpriteNode* a = NodeWithSprite(1, 0);
    SpriteNode* b = NodeWithSprite(1, 1);
    SpriteNode* c = NodeWithSprite(1, 2);
    // Kind 1 starts at index 16 and the newest node comes first, so three allocations read back as
    // 18, 17, 16.
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{18, 17, 16}));
    EXPECT_EQ(KivSpriteCount(), 3u);

    // Releasing the head must make its successor the new head, with the sentinel before it, and
    // must clear the released node's index and link. The sprite goes with the node, so the count
    // drops from 3 to 2.
    AdvSpriteNodeRelease(c);  // the head
    EXPECT_EQ(AdvSpriteNodeHead(), b);
    EXPECT_EQ(b->pPrev, AdvSpriteNodeSentinel());
    EXPECT_EQ(c->nIndex, 0u);
    EXPECT_EQ(c->pNext, nullptr);
    EXPECT_EQ(KivSpriteCount(), 2u);

    // The list is now 3, 17, 16. Taking out 17 has to join its neighbours in both directions:
    // LiveIndices checks the pNext side, and the next check the pPrev side.
    SpriteNode* d = NodeWithSprite(0, 3);
    AdvSpriteNodeRelease(b);  // in the middle
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{3, 16}));
    EXPECT_EQ(a->pPrev, d);
    AdvSpriteNodeRelease(nullptr);
    AdvSpriteNodeRelease(b);  // already free
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{3, 16}));

    // Allocating a place still in use takes it out of the list first: no loop, no copy.
    AdvSpriteNodeAlloc(1, 0);
    // Index 16 was at the tail and has moved to the front, as a fresh allocation would.
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{16, 3}));

    // Unlink and LinkAfter, as the restore code uses them.
    AdvSpriteNodeUnlink(d);
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{16}));
    // Linking after the sentinel means linking at the front, so no separate case for the head is
    // needed.
    AdvSpriteNodeLinkAfter(AdvSpriteNodeSentinel(), d);
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{3, 16}));
}

TEST_F(SpriteNodeTest, ReleaseHandsOnAnimationAndQueuedSprite) {
    // The hooks below are lambdas without captures, so what they record must be static. Statics
    // keep their contents when the test is repeated in one process, hence the clearing.
    static std::vector<uint32_t> animeReleased;
    static std::vector<KivHandle> queued;
    animeReleased.clear();
    queued.clear();

    SpriteNode* node = NodeWithSprite();
    KivHandle sprite = node->hSprite;
    AdvSpriteNodeReleaseQueued(node);  // no queue: the sprite goes at once
    EXPECT_EQ(KivSpriteGetWidth(sprite), 0);

    AdvSpriteNodeSetAnimeRelease([](SpriteNode* n) { animeReleased.push_back(n->nAnime); });
    AdvSpriteNodeSetQueueRelease([](KivHandle h) { queued.push_back(h); });
    node = NodeWithSprite();
    node->nAnime = 3;
    sprite = node->hSprite;
    // With a queue hook set, the node leaves the list at once but its sprite handle is handed to
    // the hook instead of being freed. This hook only records the handle, so the sprite lives on
    // until TearDown releases the sprite system.
    AdvSpriteNodeReleaseQueued(node);
    EXPECT_EQ(queued, std::vector<KivHandle>{sprite});
    EXPECT_EQ(animeReleased, std::vector<uint32_t>{3});
    EXPECT_EQ(KivSpriteGetWidth(sprite), 8);  // stays on the screen until the flush
    EXPECT_EQ(AdvSpriteNodeHead(), nullptr);

    node = NodeWithSprite();
    sprite = node->hSprite;
    // The plain release frees the sprite directly even though a queue hook is set. An nAnime of 0
    // means no animation, so that hook isn't called either.
    AdvSpriteNodeRelease(node);  // no animation slot: not asked
    EXPECT_EQ(animeReleased.size(), 1u);
    EXPECT_EQ(KivSpriteGetWidth(sprite), 0);
}

// An image number holds the kind in bits 24 to 27, the bank in bits 20 to 23 and the place in the
// low 16 bits. Its kinds are not numbered as in AdvSpriteNodeAlloc: here 0 is the layers, from
// index 16, and 1 the system nodes, from index 0. For 0x02300005 the sum is 144 + 3 * 128 + 5 =
// 533.
TEST_F(SpriteNodeTest, ImageNumbersDecodeWithinTheirKind) {
    struct Case {
        uint32_t imageNo, node;
    } cases[] = {
        {0x00000005, 21},
        {0x01000005, 5},
        {0x02300005, 533},
        {0x00300005, 21},  // the bank is ignored for layers
        {0xF00F0005, 21},  // bits 16..19 and 28..31 are ignored
        {0x0000007F, 143},
        {0x010F000F, 15},
        {0x02F00076, 2182},
        {0x02F00077, 2183},                  // bank 15, index 119: once the sentinel's place
        {0x02F0007F, 2191},                  // bank 15, index 127: the last node
        {0x03000005, ADV_SPRITE_NODE_NONE},  // no such kind
        {0x00000080, ADV_SPRITE_NODE_NONE},  // past the layers
        {0x01000010, ADV_SPRITE_NODE_NONE},  // past the system nodes
        {0x02000080, ADV_SPRITE_NODE_NONE},  // past a bank
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdvImageNoToNode(c.imageNo), c.node) << std::hex << c.imageNo;

    // The reverse direction, for kind 2 only. Bank 16 has to be refused because it would spill out
    // of its four bits and turn kind 2 into kind 3.
    EXPECT_EQ(AdvButtonImageNo(3, 5), 0x02300005u);
    EXPECT_EQ(AdvButtonImageNo(16, 0), ADV_SPRITE_NODE_NONE);
    EXPECT_EQ(AdvButtonImageNo(0, 128), ADV_SPRITE_NODE_NONE);
    EXPECT_EQ(AdvSpriteNodeFromIndex(2191), &SpriteNodeTable[2191]);
    EXPECT_EQ(AdvSpriteNodeFromIndex(ADV_SPRITE_NODES), nullptr);
    // The "none" value is outside the table too, so a failed decode can be passed straight on and
    // yields a null node.
    EXPECT_EQ(AdvSpriteNodeFromIndex(ADV_SPRITE_NODE_NONE), nullptr);
}

TEST_F(SpriteNodeTest, RefusedImageNumbersAreLogged) {
    const std::string dir = testsupport::MakeTempDir("spritenode");
    KivDeviceOptions options;
    options.traceFile = dir + "/trace.txt";
    options.errorLogFile = dir + "/error.log";
    ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
    // Three of the five numbers are bad. The last two decode, to nodes 2191 and 21, and must leave
    // no line in the log.
    for (uint32_t imageNo : {0x03000005u, 0x00000080u, 0x02000080u, 0x02F0007Fu, 0x00000005u})
        AdvImageNoToNode(imageNo);
    // The device is shut down before its trace is read, and the folder is removed only once the
    // text is in memory.
    KivDeviceShutdown();
    std::vector<std::string> log = testsupport::TraceTexts(
        testsupport::ParseTrace(testsupport::ReadText(options.traceFile)), "0");
    testsupport::RemoveTree(dir);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "fail original image no : 0x03000005",
                       "fail original image no : 0x00000080",
                       "fail original image no : 0x02000080",
                                          }));
}

// The aspect-position setting of the system data decides whether the push converts the
// position with the node's aspect type.
TEST_F(SpriteNodeTest, PushConvertsAspectOnlyWhenTheSettingIsOn) {
    // The push reads the setting from the current task's data, so the test makes a task whose body
    // does nothing and whose data block is an AdvTaskData, then makes that block current.
    void* data = nullptr;
    KivHandle task =
        KivTaskCreate([](void*) {}, nullptr, uint32_t(sizeof(AdvTaskData)), &data, 1, 0, "test");
    ASSERT_NE(data, nullptr);
    KivTaskSetTaskData(task);
    AdvTaskData* taskData = static_cast<AdvTaskData*>(data);
    for (uint32_t setting : {0u, 1u}) {
        taskData->settings.bAspectPosition = setting;
        // Each round uses a new sprite, so an aspect type pushed in one round can't be mistaken
        // for a result of the next.
        SpriteNode* node = NodeWithSprite();
        node->nAspectType = 3;
        EXPECT_EQ(Pushed(node).nAspectType, setting ? 3 : 0) << setting;
        AdvSpriteNodeRelease(node);
    }
    KivTaskFree(task);
}

// Each case changes a fresh node and states all that the sprite should hold afterwards, so a term
// that leaks into another value is caught as well.
TEST_F(SpriteNodeTest, PushSendsSummedAndClampedValues) {
    struct Case {
        const char* what;
        std::function<void(SpriteNode*)> set;
        float x, y, z;
        uint32_t color;
        float scale;
        KivRect rect;
    };
    const KivRect whole = {0, 0, 8, 8};
    const Case cases[] = {
        {"fresh node", [](SpriteNode*) {}, 0, 0, 0, 0xFFFFFFFF, 1.0f, whole},
        {"every position term",
         [](SpriteNode* n) {
             // Each term has its own decimal digit, so a missing or doubled one shows at its
             // place. For x the terms make 111111, and the shake adds 5. The shake has no z part,
             // so z stays 333333.
             for (int i = 0; i < 3; ++i) {
                 n->nPos[i] = 1 + i;
                 n->nPosOffset[i] = 10 * (1 + i);
                 n->frame.nPos1[i] = 100 * (1 + i);
                 n->frame.nPos2[i] = 1000 * (1 + i);
                 n->commit.nPos[i] = 10000 * (1 + i);
                 n->anime.nPos[i] = 100000 * (1 + i);
                 n->fPos[i] = 0.5f;  // the float position is never pushed
             }
             n->frame.nShake[0] = 5;
             n->frame.nShake[1] = 6;
         },
         111116, 222228, 333333, 0xFFFFFFFF, 1.0f, whole},
        {"channel driven below 0",
         [](SpriteNode* n) {
             // Red is 128 - 300 = -172 and clamps to 0. The other channels keep 0x80.
             n->dwColor = 0xFF808080;
             n->nColorOffset[ADV_COLOR_R] = -300;
         },
         0, 0, 0, 0xFF008080, 1.0f, whole},
        {"channel driven above 255",
         [](SpriteNode* n) {
             // Green is 128 + 200 = 328 and clamps to 255. Blue is 128 - 28 = 100, or 0x64.
             n->dwColor = 0xFF808080;
             n->frame.nColor1[ADV_COLOR_G] = 200;
             n->frame.nColor2[ADV_COLOR_B] = -28;
         },
         0, 0, 0, 0xFF80FF64, 1.0f, whole},
        {"every colour term",
         [](SpriteNode* n) {
             // The terms before the animation give 16 + 1 + 2 + 4 + 8 = 31, or 0x1F, in each
             // channel. The animation then adds 16, 32, 48 and 64 for alpha, red, green and blue,
             // so swapped channels would show.
             n->dwColor = 0x10101010;
             for (int k = 0; k < 4; ++k) {
                 n->nColorOffset[k] = 1;
                 n->frame.nColor1[k] = 2;
                 n->frame.nColor2[k] = 4;
                 n->commit.nColor[k] = 8;
                 n->anime.nColor[k] = int16_t(16 * (k + 1));
             }
         },
         0, 0, 0, 0x2F3F4F5F, 1.0f, whole},
        {"16-bit sum wraps",
         [](SpriteNode* n) {
             // The sum is held in 16 bits and clamped only at the end: 33022 becomes -32514, one
             // more makes -32513, and the clamp gives 0. A wider sum would have given 255.
             n->nColorOffset[ADV_COLOR_A] = 32767;  // 255 + 32767 wraps below 0
             n->frame.nColor1[ADV_COLOR_A] = 1;
         },
         0, 0, 0, 0x00FFFFFF, 1.0f, whole},
        {"every scale term",
         [](SpriteNode* n) {
             // 1 + 0.5 + 0.25 + 0.125 + 1 + 0.0625 = 2.9375. All are sums of powers of two, so the
             // float comparison can be exact.
             n->fScaleOffset = 0.5f;
             n->frame.fScale1 = 0.25f;
             n->frame.fScale2 = 0.125f;
             n->commit.fScale = 1.0f;
             n->anime.fScale = 0.0625f;
         },
         0, 0, 0, 0xFFFFFFFF, 2.9375f, whole},
        {"rectangle in force",
         [](SpriteNode* n) {
             // Each edge gets 10 + 100 - 1 = 109 on top of its own value, so left is 110. The
             // result is not cut to the 8 x 8 sprite.
             n->bRect = 1;
             n->rcRect = {1, 2, 3, 4};
             for (int i = 0; i < 4; ++i) {
                 n->frame.nRect[i] = 10;
                 n->commit.nRect[i] = 100;
                 n->anime.nRect[i] = -1;
             }
         },
         0,
         0,
         0,
         0xFFFFFFFF,
         1.0f,
         {110, 111, 112, 113}},
        {"rectangle not in force",
         [](SpriteNode* n) {
             // With bRect 0 both the rectangle and its offsets are ignored, and the sprite keeps
             // its full size.
             n->rcRect = {1, 2, 3, 4};
             n->frame.nRect[2] = 10;
         },
         0, 0, 0, 0xFFFFFFFF, 1.0f, whole},
    };
    for (const Case& c : cases) {
        SpriteNode* node = NodeWithSprite();
        c.set(node);
        KivSpriteInfo info = Pushed(node);
        EXPECT_EQ(info.fX, c.x) << c.what;
        EXPECT_EQ(info.fY, c.y) << c.what;
        EXPECT_EQ(info.fZ, c.z) << c.what;
        EXPECT_EQ(info.dwColor, c.color) << c.what << std::hex << " " << info.dwColor;
        EXPECT_EQ(info.fScale, c.scale) << c.what;
        KivRect rect;
        KivSpriteGetRect(node->hSprite, &rect);
        EXPECT_EQ(rect.left, c.rect.left) << c.what;
        EXPECT_EQ(rect.top, c.rect.top) << c.what;
        EXPECT_EQ(rect.right, c.rect.right) << c.what;
        EXPECT_EQ(rect.bottom, c.rect.bottom) << c.what;
        AdvSpriteNodeRelease(node);
    }
}

// The flag picks one of two separate sets of fields and they never mix. The integer terms give 10
// + 1 + 2 + 3 + 4 + 5 = 25 for x, the float terms 0.5 + 0.25 + 0.125 = 0.875.
TEST_F(SpriteNodeTest, PushRotationFormFollowsThe3DFlag) {
    SpriteNode* node = NodeWithSprite();
    for (int i = 0; i < 3; ++i) {
        node->nRotate[i] = 10 * (i + 1);
        node->nRotateOffset[i] = 1;
        node->frame.nRotate1[i] = 2;
        node->frame.nRotate2[i] = 3;
        node->commit.nRotate[i] = 4;
        node->anime.nRotate[i] = 5;
        node->fRotate[i] = 0.5f * float(i + 1);
        node->fRotateOffset[i] = 0.25f;
        node->frame.fRotate1[i] = 0.125f;
    }
    KivSpriteInfo info = Pushed(node);
    EXPECT_EQ(info.fRotateX, 25.0f);
    EXPECT_EQ(info.fRotateY, 35.0f);
    EXPECT_EQ(info.fRotateZ, 45.0f);
    g_b3D = 1;
    info = Pushed(node);
    EXPECT_EQ(info.fRotateX, 0.875f);
    EXPECT_EQ(info.fRotateZ, 1.875f);
}

// The two nodes are of different kinds, so the push has to follow the live list across the table's
// ranges.
TEST_F(SpriteNodeTest, ApplyAllPushesEveryLiveNode) {
    SpriteNode* a = NodeWithSprite(1, 0);
    SpriteNode* b = NodeWithSprite(2, 7);
    a->nPos[0] = 12;
    b->nPos[1] = 34;
    AdvSpriteNodeApplyAll();
    KivSpriteInfo info;
    KivSpriteGetInfo(a->hSprite, &info);
    EXPECT_EQ(info.fX, 12.0f);
    KivSpriteGetInfo(b->hSprite, &info);
    EXPECT_EQ(info.fY, 34.0f);
}

// The push adds the base and the commit block together, so folding one into the other must also
// zero the block. Otherwise the next push would count it twice and x would be 21 instead of 11.
TEST_F(SpriteNodeTest, CommitFoldsTheBlockIntoTheBase) {
    SpriteNode* node = NodeWithSprite();
    node->nPos[0] = 1;
    node->commit.nPos[0] = 10, node->commit.nPos[1] = 20, node->commit.nPos[2] = 5;
    node->commit.nRotate[2] = 90;
    node->commit.fScale = 0.5f;
    node->commit.fPos[0] = 1.5f;
    node->commit.fRotate[1] = 2.0f;
    node->dwColor = 0xF0F01010;
    node->commit.nColor[ADV_COLOR_A] = 100;   // clamps at 255
    node->commit.nColor[ADV_COLOR_B] = -100;  // clamps at 0
    node->commit.nColor[ADV_COLOR_G] = 5;
    node->commit.nRect[0] = 7;  // no rectangle in force: stays
    node->rcRect = {1, 1, 2, 2};
    SpriteNode* other = NodeWithSprite(1, 1);
    other->bRect = 1;
    other->commit.nRect[3] = 9;

    AdvSpriteNodeCommit();
    EXPECT_EQ(node->nPos[0], 11);
    EXPECT_EQ(node->nPos[1], 20);
    EXPECT_EQ(node->nPos[2], 5);
    EXPECT_EQ(node->nRotate[2], 90);
    EXPECT_EQ(node->fScale, 1.5f);
    EXPECT_EQ(node->fPos[0], 1.5f);
    EXPECT_EQ(node->fRotate[1], 2.0f);
    // Alpha is 240 + 100, clamped to 255; red stays 0xF0; green is 0x10 + 5 = 0x15; blue is 16 -
    // 100, clamped to 0.
    EXPECT_EQ(node->dwColor, 0xFFF01500u);
    // Without a rectangle in force the offset of 7 is dropped, not kept for later: the edge stays
    // 1, yet the block is zeroed below.
    EXPECT_EQ(node->rcRect.left, 1);
    EXPECT_EQ(other->rcRect.bottom, 9);
    const SpriteOffsetSet zero = {};
    EXPECT_EQ(std::memcmp(&node->commit, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&other->commit, &zero, sizeof zero), 0);
}

// Only the frame block is rebuilt each frame. Commit values wait for AdvSpriteNodeCommit and
// animation values stay, so clearing either here would lose movement.
TEST_F(SpriteNodeTest, ClearFrameZeroesOnlyTheFrameBlock) {
    SpriteNode* node = NodeWithSprite();
    node->frame.nShake[0] = 3;
    node->frame.fScale2 = 1.0f;
    node->frame.nColor2[1] = 4;
    node->commit.nPos[0] = 8;
    node->anime.nPos[0] = 9;
    AdvSpriteNodeClearFrame();
    const SpriteFrameOffsets zero = {};
    EXPECT_EQ(std::memcmp(&node->frame, &zero, sizeof zero), 0);
    EXPECT_EQ(node->commit.nPos[0], 8);
    EXPECT_EQ(node->anime.nPos[0], 9);
}

// The position terms are distinct powers of two, so each sum tells exactly which terms a reader
// took.
TEST_F(SpriteNodeTest, ReadersAndCopy) {
    SpriteNode* node = NodeWithSprite();
    node->nPos[0] = 1;
    node->nPosOffset[0] = 2;
    node->frame.nPos1[0] = 4;
    node->frame.nPos2[0] = 8;
    node->frame.nShake[0] = 16;
    node->commit.nPos[0] = 32;
    node->anime.nPos[0] = 64;
    node->fPos[0] = 0.5f;
    node->frame.fPos2[0] = 0.25f;
    int32_t pos[3];
    float fpos[3];
    AdvSpriteNodeLayerPos(node, pos, fpos);
    // The layer position leaves out the second frame offset (8), the shake (16) and the animation
    // (64). The float position likewise leaves out fPos2.
    EXPECT_EQ(pos[0], 1 + 2 + 4 + 32);
    EXPECT_EQ(fpos[0], 0.5f);
    // The second argument says whether the shake counts. Without it the sum is 111; with it 127,
    // and the shake is added to the float position too: 0.5 + 0.25 + 16 = 16.75.
    AdvSpriteNodeSumPos(node, 0, pos, fpos);
    EXPECT_EQ(pos[0], 127 - 16);
    AdvSpriteNodeSumPos(node, 1, pos, fpos);
    EXPECT_EQ(pos[0], 127);
    EXPECT_EQ(fpos[0], 16.75f);
    node->dwColor = 0x80402010;
    node->anime.nColor[ADV_COLOR_R] = 1;
    EXPECT_EQ(AdvSpriteNodeSumColorChannel(node, ADV_COLOR_R), 0x41u);
    EXPECT_EQ(AdvSpriteNodeSumColor(node), 0x80412010u);

    SpriteNode* to = NodeWithSprite(1, 9);
    KivHandle keep = to->hSprite;
    to->attr.dwFlags = 7;
    // The copy takes over the values but not what makes the target its own node: sprite, index,
    // list links and attr stay. A copied handle would leave two nodes releasing one sprite.
    AdvSpriteNodeCopyState(to, node);
    EXPECT_EQ(to->hSprite, keep);
    EXPECT_EQ(to->nIndex, 25u);
    EXPECT_EQ(to->attr.dwFlags, 7u);
    EXPECT_EQ(to->pPrev, AdvSpriteNodeSentinel());
    EXPECT_EQ(to->nPos[0], 1);
    EXPECT_EQ(to->frame.nShake[0], 16);
    EXPECT_EQ(to->anime.nColor[ADV_COLOR_R], 1);
    EXPECT_EQ(to->dwColor, 0x80402010u);
}

}  // namespace
