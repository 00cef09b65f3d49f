// The action sets' snapshot block: its bytes, the restore that starts every line again, and
// damaged blocks refused before anything is applied.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "action_fixture.h"
#include "save/snapshot.h"

namespace {

struct FreeMachine {
    void operator()(ScriptMachine* m) const { std::free(m); }
};
using StagedMachine = std::unique_ptr<ScriptMachine, FreeMachine>;

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
    ByteReader r(b.data(), b.size(), at);
    return r.U32();
}
void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    ByteWriter w(b.data(), b.size(), at);
    w.U32(v);
}

// Offsets in the block written by Fill: set 2 is the first active one.
constexpr size_t kSet2 = 4 + 64 + 2 * 4;  // its active word
constexpr size_t kSet2Mode = kSet2 + 4 + 5 * 4;
constexpr size_t kFirstLine = kSet2 + 4 + 6 * 4;  // the line index of its first line
constexpr size_t kLineBytes = 8 + 120 * 72;

class ActionSaveTest : public ActionFixture {
  protected:
    void SetUp() override {
        ActionFixture::SetUp();
        node_ = Put(0, "#FFFF0000", 0, 0, 4, 4);
    }

    // Set 2 runs (line 1: two moves, line 40: a wait), set 9 loops; the current set is 5.
    void Fill() {
        ActionManager& am = m_->action;
        am.nCurrentSet = 5;
        am.bClearReserve[3] = 1;
        Add(2, 1, ADV_ACTION_STRAIGHT, {NodeOf(0), 10, 0, 0}, 100);
        Add(2, 1, ADV_ACTION_STRAIGHT, {NodeOf(0), 20, 0, 0}, 100);
        Add(2, 40, ADV_ACTION_WAIT, {}, 900);
        Start(2, ADV_ACTION_RUN, 1000);
        Add(9, 0, ADV_ACTION_SE, {3, 1, 0}, 50);
        Start(9, ADV_ACTION_LOOP_RUN, 40);
        Add(11, 0, ADV_ACTION_WAIT, {}, 50);  // idle: not saved
    }

    std::vector<uint8_t> Save() {
        std::vector<uint8_t> out;
        ByteWriter w(&out);
        AdvActionSave(*m_, w);
        return out;
    }

    // Parses the block into a fresh stage; the reason, or 0 with the stage kept for Apply.
    const char* Parse(const std::vector<uint8_t>& bytes) {
        staged_.reset(static_cast<ScriptMachine*>(std::calloc(1, sizeof(ScriptMachine))));
        stage_ = SnapshotStage{};
        stage_.lpLive = m_;
        stage_.lpMachine = staged_.get();
        ByteReader r(bytes);
        const char* reason = AdvActionLoad(r, stage_);
        if (!reason && !r.AtEnd()) reason = "not at the end";
        return reason;
    }

    SpriteNode* node_ = nullptr;
    StagedMachine staged_;
    SnapshotStage stage_ = {};
};

TEST_F(ActionSaveTest, TheBlockHoldsTheActiveSetsAndTheirNonEmptyLines) {
    Fill();
    StepTo(9);  // 150 ms: set 2 is on its second entry
    const std::vector<uint8_t> b = Save();
    ASSERT_EQ(b.size(), 4 + 64 + 16 * 4 + 2 * 24 + 3 * (4 + kLineBytes) + 2 * 4);
    EXPECT_EQ(WordAt(b, 0), 5u);
    EXPECT_EQ(WordAt(b, 4 + 3 * 4), 1u);  // the reserved clear of set 3
    EXPECT_EQ(WordAt(b, 68), 0u);         // set 0 inactive
    EXPECT_EQ(WordAt(b, kSet2), 1u);
    EXPECT_EQ(WordAt(b, kSet2 + 8), 1u);  // line mark
    EXPECT_EQ(WordAt(b, kSet2 + 20), 1000u);
    EXPECT_EQ(WordAt(b, kSet2Mode), 1u);
    EXPECT_EQ(WordAt(b, kFirstLine), 1u);  // line 1
    EXPECT_EQ(WordAt(b, kFirstLine + 4), 2u);
    EXPECT_EQ(WordAt(b, kFirstLine + 8), 0u);  // the task word
    EXPECT_EQ(WordAt(b, kFirstLine + 12), NodeOf(0));
    EXPECT_EQ(WordAt(b, kFirstLine + 12 + 4), 10u);
    EXPECT_EQ(WordAt(b, kFirstLine + 12 + 64), 0u);    // kind
    EXPECT_EQ(WordAt(b, kFirstLine + 12 + 68), 100u);  // duration
    EXPECT_EQ(WordAt(b, kFirstLine + 12 + 72 + 4), 20u);
    const size_t second = kFirstLine + 4 + kLineBytes;
    EXPECT_EQ(WordAt(b, second), 40u);
    EXPECT_EQ(WordAt(b, second + 4 + kLineBytes), 0xFFFFFFFFu);
    for (uint32_t set = 0; set < 16; ++set) ActionSetClear(m_, &Set(set));
}

TEST_F(ActionSaveTest, ARestoredSetStartsEveryLineAgainWithItsTimeOrTheLoopsLeft) {
    Fill();
    StepTo(9);
    const std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(Parse(bytes), nullptr);
    AdvScriptReset(m_);  // as a load does before it applies
    node_ = Put(0, "#FFFF0000", 0, 0, 4, 4);
    kiv::ClockSetFrame(120);
    AdvActionApply(*m_, stage_);
    const ActionManager& am = m_->action;
    EXPECT_EQ(am.nCurrentSet, 5u);
    EXPECT_EQ(am.bClearReserve[3], 1u);
    EXPECT_EQ(Set(2).bActive, 1u);
    EXPECT_EQ(Set(2).dwStartTime, 2000u);
    EXPECT_EQ(Set(2).dwTime, 1000u);
    EXPECT_EQ(Set(2).state[1].nCurrent, 0);
    EXPECT_EQ(Set(2).lines[1].pTask, nullptr);
    EXPECT_EQ(Set(9).nMode, 3u);
    EXPECT_EQ(Set(9).dwTime, 37u);  // three of its 40 cycles ran before the save
    EXPECT_EQ(Set(11).lines[0].nCount, 0);
    frame_ = 119;
    StepTo(120 + 12);  // 200 ms after the restore both moves are done
    EXPECT_EQ(node_->commit.nPos[0], 30);
    // The same block again, now from the restored state.
    EXPECT_EQ(Save().size(), bytes.size());
    for (uint32_t set = 0; set < 16; ++set) ActionSetClear(m_, &Set(set));
}

TEST_F(ActionSaveTest, DamagedBlocksAreRefusedWhole) {
    Fill();
    const std::vector<uint8_t> good = Save();
    for (uint32_t set = 0; set < 16; ++set) ActionSetClear(m_, &Set(set));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;  // 0: cut short
    } cases[] = {
        {"current set 16", [](std::vector<uint8_t>& b) { PutWord(b, 0, 16); }, "current set"},
        {"mode 0", [](std::vector<uint8_t>& b) { PutWord(b, kSet2Mode, 0); }, "set mode"},
        {"mode 4", [](std::vector<uint8_t>& b) { PutWord(b, kSet2Mode, 4); }, "set mode"},
        {"line 54", [](std::vector<uint8_t>& b) { PutWord(b, kFirstLine, 54); }, "line index"},
        {"count 121", [](std::vector<uint8_t>& b) { PutWord(b, kFirstLine + 4, 121); },
         "entry count"},
        {"count -1", [](std::vector<uint8_t>& b) { PutWord(b, kFirstLine + 4, 0xFFFFFFFF); },
         "entry count"},
        {"kind 24", [](std::vector<uint8_t>& b) { PutWord(b, kFirstLine + 12 + 72 + 64, 24); },
         "entry kind"},
        {"node past the table",
         [](std::vector<uint8_t>& b) { PutWord(b, kFirstLine + 12, ADV_SPRITE_NODE_SENTINEL); },
         "entry node"},
        {"no end mark", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }, nullptr},
        {"cut inside a line", [](std::vector<uint8_t>& b) { b.resize(kFirstLine + 100); }, nullptr},
        {"cut in the flags", [](std::vector<uint8_t>& b) { b.resize(20); }, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const char* reason = Parse(bytes);
        if (c.reason) {
            ASSERT_NE(reason, nullptr) << c.name;
            EXPECT_STREQ(reason, c.reason) << c.name;
        } else {
            EXPECT_EQ(reason, std::string("not at the end")) << c.name;  // cut short
        }
    }
    // Values that look odd but harm nothing pass: an unused entry's kind, a node none.
    std::vector<uint8_t> odd = good;
    PutWord(odd, kFirstLine + 12 + 2 * 72 + 64, 99);
    PutWord(odd, kFirstLine + 12, ADV_SPRITE_NODE_NONE);
    EXPECT_EQ(Parse(odd), nullptr);
}

}  // namespace
