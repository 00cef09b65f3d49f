// A choice on a live machine, driven command by command: the rows and colours the wait gives each
// option (locked and not), an option that cannot be chosen, the window hiding the options, and
// the configuration commands' refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adv_command_handlers.h"
#include "graphics/layer_commands_fixture.h"
#include "story/select.h"

namespace {

// `run` is label 1: A (selectable, row offset 4) over IMG at (10, 10), B (shown only) at (40, 10).
const char kScript[] =
    ".file \"IMG\"\n"
    "    call select_begin 1\n"
    "run:\n"
    "    call select \"A\", @LA, 10, 10, 3, 4\n"
    "    call select \"B\", @LB, 40, 10, 1, 0\n"
    "wait:\n"
    "    call end_select\n"
    "LA: end\n"
    "LB: end\n";

std::string ScriptDir() {
    static const std::string dir = [] {
        std::string d = testsupport::MakeTempDir("advselect");
        testsupport::WriteText(d + "/script.asm", kScript);
        testsupport::RunProcess({ADVASM_PATH, "-o", d, d + "/script.asm"});
        return d;
    }();
    return dir;
}

class SelectTest : public LayerCommandsTest {
  protected:
    void SetUp() override {
        LayerCommandsTest::SetUp();
        LoadAssembled(ScriptDir());
        ASSERT_EQ(Call(AdvCmdSelectInit, {0, 0x112233, 0x445566, 0x778899}), 1);
        ASSERT_TRUE(AdvScriptLabelTarget(m_, 1, &run_));
        ASSERT_TRUE(AdvScriptLabelTarget(m_, 2, &wait_));
        m_->runner.dwPc = run_;
        ASSERT_EQ(Call(AdvCmdSelectBegin, {1}), 1);
        ASSERT_EQ(m_->select.nCount, 2);
        ASSERT_EQ(m_->runner.dwPc, wait_);  // on the end_select call
        // Give A's back rows one pixel apart, so that the row it shows can be read.
        KivSpriteSetOffsetRect(m_->select.hBack[0], 0, 1);
    }

    // One frame of the wait with the pointer at (x, y).
    void Wait(int32_t x, int32_t y) {
        KivCursorSetPos(x, y);
        m_->runner.dwPc = wait_ + 12;
        ASSERT_EQ(AdvCmdEndSelect(m_), 1);
        EXPECT_EQ(m_->runner.dwPc, wait_);
    }

    KivSpriteInfo Info(KivHandle sprite) {
        KivSpriteInfo info;
        KivSpriteGetInfo(sprite, &info);
        return info;
    }
    int32_t RowOfA() { return Info(m_->select.hBack[0]).nRectTop; }
    uint32_t Colour(KivHandle sprite) { return Info(sprite).dwColor; }

    uint32_t run_ = 0, wait_ = 0;
};

}  // namespace

TEST_F(SelectTest, RowsFollowThePointerAndTheLock) {
    const SelectBlock& s = m_->select;
    Wait(0, 0);
    EXPECT_EQ(RowOfA(), 4);
    EXPECT_EQ(Colour(s.hBack[0]), 0xFF112233u);
    EXPECT_EQ(Colour(s.hText[0]), 0xFF112233u);
    Wait(12, 12);
    EXPECT_EQ(RowOfA(), 5);
    EXPECT_EQ(Colour(s.hBack[0]), 0xFF445566u);
    EXPECT_EQ(Colour(s.hText[0]), 0xFF445566u);
    EXPECT_EQ(s.dwState, 1u);
    ASSERT_EQ(Call(AdvCmdSelectLock, {1}), 1);
    Wait(12, 12);
    EXPECT_EQ(RowOfA(), 1);
    EXPECT_EQ(s.dwState, 0x10001u);
    Wait(0, 0);
    EXPECT_EQ(RowOfA(), 0);
    EXPECT_EQ(s.dwState, 0x10000u);
}

TEST_F(SelectTest, AnOptionThatCannotBeChosenIsHalfTransparentAndNeverReacts) {
    const SelectBlock& s = m_->select;
    EXPECT_EQ(Colour(s.hBack[1]), 0x7F112233u);
    EXPECT_EQ(Colour(s.hText[1]), 0x7FFFFFFFu);
    Wait(42, 12);
    EXPECT_EQ(s.dwState, 0u);
    EXPECT_EQ(Colour(s.hBack[1]), 0x7F112233u);
    EXPECT_EQ(Colour(s.hText[1]), 0x7FFFFFFFu);
}

TEST_F(SelectTest, AHiddenWindowHidesTheOptionsAndTakesNoInput) {
    const SelectBlock& s = m_->select;
    ASSERT_EQ(Call(AdvCmdTextInit, {24, 40, 360, 557, 100, 40, 330, 10}), 1);
    ASSERT_EQ(Call(AdvCmdTextHide, {0}), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Colour(s.hBack[i]), 0u);
        EXPECT_EQ(Colour(s.hText[i]), 0u);
    }
    Wait(12, 12);  // still waiting, but nothing reacts
    EXPECT_EQ(s.dwState, 0u);
    EXPECT_EQ(Colour(s.hBack[0]), 0u);
    ASSERT_EQ(Call(AdvCmdTextShow, {0}), 1);
    EXPECT_EQ(Colour(s.hBack[0]), 0xFF112233u);
    EXPECT_EQ(Colour(s.hText[0]), 0xFFFFFFFFu);
    EXPECT_EQ(Colour(s.hBack[1]), 0x7F112233u);
    EXPECT_EQ(Colour(s.hText[1]), 0x7FFFFFFFu);
    Wait(12, 12);
    EXPECT_EQ(s.dwState, 1u);
}

TEST_F(SelectTest, ClearAndOffsetsAndTheirRefusals) {
    SelectBlock& s = m_->select;
    ASSERT_EQ(Call(AdvCmdSelectSetOffset, {1, 2}), 1);
    EXPECT_EQ(s.nRow[1], 6);
    for (uint32_t bad : {16u, 0xFFFFFFFFu}) {
        ASSERT_EQ(Call(AdvCmdSelectSetOffset, {bad, 2}), 1);
        EXPECT_TRUE(Has(trace_.Texts("0"), "[" + std::to_string(m_->runner.dwPc) +
                                               "]select_set_offset : invalid option " +
                                               std::to_string(int32_t(bad))));
    }
    const uint32_t live = KivSpriteCount();
    ASSERT_EQ(Call(AdvCmdSelectClear, {}), 1);
    EXPECT_EQ(KivSpriteCount(), live - 4);
    EXPECT_EQ(s.nCount, 0);
    // With nothing left to wait for, the script goes on past end_select.
    m_->runner.dwPc = wait_ + 12;
    ASSERT_EQ(AdvCmdEndSelect(m_), 1);
    EXPECT_EQ(m_->runner.dwPc, wait_ + 12);
}
