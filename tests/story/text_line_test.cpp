// The line commands on a live machine: the bounds of text_cat and get_text, set_history with a
// voice, a pending line dropped from a script thread's turn, and a scene skip that meets an
// unread line.
#include "story/text_line_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/adv_script.h"
#include "platform/kiv/kiv_internal.h"
#include "save/snapshot.h"
#include "story/text_reveal.h"
#include "story/text_wait.h"
#include "story/text_window_commands.h"
#include "story/voice.h"
#include "text_fixture.h"

namespace {

constexpr uint32_t kNone = ADV_TEXT_NO_STRING;
constexpr uint32_t kLinePc = 0x4C;  // just after the line's 12-byte call at 0x40

class TextLineTest : public TextFixture {
  protected:
    void SetUp() override {
        TextFixture::SetUp();
        StandInCode(kLinePc, 12);
        ASSERT_EQ(AdvSaveBufferInit(&m_->save, ScreenWidth, ScreenHeight), 1);
        ASSERT_EQ(Call(AdvCmdTextInit, {24, 0, 0, 560, 100, 0, 0, 0}), 1);
    }
    void TearDown() override {
        ScriptContext = ADV_CONTEXT_MAIN;
        m_->bSceneSkip = 0;
        KivMemoryFree(AdvTaskOf(m_)->lpReadText);
        AdvTaskOf(m_)->lpReadText = nullptr;
        AdvTaskOf(m_)->dwReadTextSize = 0;
        DropCode();
        AdvSaveBufferRelease(&m_->save);
        TextFixture::TearDown();
    }
    // Two-byte characters, so that a cut in the middle of one would show.
    static std::string Wide(size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "\x82\xa0";
        return text;
    }
};

TEST_F(TextLineTest, TextCatAppendsWhatFitsOnACharacterBoundary) {
    ASSERT_EQ(Call(AdvCmdTextA, {kNone, kNone, Slot(1, "x")}), 1);
    const std::string part = Wide(1000);  // 2,000 bytes
    for (int i = 0; i < 3; ++i) {
        m_->runner.dwScriptPointDepth = 0;
        ASSERT_EQ(Call(AdvCmdTextCat, {kNone, kNone, Slot(2, part.c_str()), 0}), 1);
    }
    // "x" and 2,047 characters would pass the 4,095 bytes: the last one stays out whole.
    EXPECT_EQ(std::strlen(W().szText), 1u + 2 * 2047);
    EXPECT_TRUE(std::string(W().szText) == "x" + Wide(2047));
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_TEXT_LINE_KIND_TEXT));
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 1u);
    EXPECT_EQ(W().dwDuration, AdvTextRevealDuration(0, W().nDrawWidth, 24,
                                                    AdvTaskOf(m_)->settings.dwTextSpeed));
}

TEST_F(TextLineTest, LinesGoToTheBacklogButTextNDoesNot) {
    ASSERT_EQ(Call(AdvCmdText, {kNone, Slot(1, "Aya"), Slot(2, "Hello"), 0}), 1);
    ASSERT_EQ(m_->backlog.dwCount, 1u);
    EXPECT_STREQ(m_->backlog.record[0].szName, "Aya");
    EXPECT_STREQ(m_->backlog.record[0].szText, "Hello");
    EXPECT_EQ(m_->backlog.record[0].dwPc, kLinePc - 12 - 12);  // the command's own pc, from the base
    m_->runner.dwScriptPointDepth = 0;
    W().dwLineFlags = 0;
    // Recording off: a line leaves no record; text_n switches recording on again.
    ASSERT_EQ(Call(AdvCmdTextHistoryEnable, {0}), 1);
    ASSERT_EQ(Call(AdvCmdText, {kNone, Slot(1, "Aya"), Slot(2, "Unrecorded"), 0}), 1);
    m_->runner.dwScriptPointDepth = 0;
    W().dwLineFlags = 0;
    EXPECT_EQ(m_->backlog.dwCount, 1u);
    EXPECT_STREQ(m_->backlog.record[0].szText, "Hello");
    ASSERT_EQ(Call(AdvCmdTextN, {kNone, kNone, Slot(3, "Quiet"), 0}), 1);
    EXPECT_EQ(m_->backlog.dwCount, 1u);
    EXPECT_EQ(m_->backlog.bDisabled, 0u);
    ASSERT_EQ(Call(AdvCmdTextHistoryEnable, {0}), 1);
    ASSERT_EQ(Call(AdvCmdTextHistoryEnable, {7}), 1);  // any non-zero value: on
    EXPECT_EQ(m_->backlog.bDisabled, 0u);
}

TEST_F(TextLineTest, GetTextCutsEachCopyToItsSlot) {
    // A 4,000-byte line (longer than a slot can bring in, as Text.dat can): the slot takes
    // 2,046 bytes, 1,023 whole characters.
    ASSERT_EQ(Call(AdvCmdTextWa, {kNone, Slot(1, "Name"), Slot(2, "short")}), 1);
    const std::string line = Wide(2000);
    std::memcpy(W().szText, line.c_str(), line.size() + 1);
    ASSERT_EQ(Call(AdvCmdGetText, {ADV_STRINGREF_SLOT | 3, ADV_STRINGREF_SLOT | 4,
                                   ADV_STRINGREF_SLOT | 5}),
              1);
    EXPECT_EQ(Result(), 1);
    EXPECT_STREQ(m_->szSlot[3], "Name");
    EXPECT_STREQ(m_->szSlot[4], "");
    EXPECT_EQ(std::strlen(m_->szSlot[5]), 2046u);
    EXPECT_TRUE(std::string(m_->szSlot[5]) == Wide(1023));

    // A destination that is no slot, or one past the sixteen, copies nothing.
    for (uint32_t bad : {7u, ADV_STRINGREF_SLOT | 16}) {
        SCOPED_TRACE(bad);
        Slot(6, "kept");
        EXPECT_EQ(Call(AdvCmdGetText, {ADV_STRINGREF_SLOT | 6, ADV_STRINGREF_SLOT | 6, bad}), 0);
        EXPECT_EQ(Result(), 0);
        EXPECT_STREQ(m_->szSlot[6], "kept");
    }
}

TEST_F(TextLineTest, SetHistoryKeepsTheVoiceAndTheSaveText) {
    ASSERT_EQ(Call(AdvCmdSetHistory, {Slot(3, "VOICE01"), Slot(1, "Name"), Slot(2, "Heard")}), 1);
    EXPECT_STREQ(W().szVoice, "VOICE01");
    EXPECT_STREQ(m_->save.szSaveText, "Heard");
    EXPECT_EQ(W().idHistoryText, ADV_STRINGREF_SLOT | 2);
    EXPECT_TRUE(Has(Texts("10"), "set_history Heard"));
    // Without a voice the last one stays.
    ASSERT_EQ(Call(AdvCmdSetHistorySavePoint, {kNone, kNone, Slot(2, "Again")}), 1);
    EXPECT_STREQ(W().szVoice, "VOICE01");
    EXPECT_STREQ(m_->save.szSaveText, "Again");
}

// A command that drops a pending line in a thread's turn takes the line's script point with it;
// in the main script the text task's own end is left to pop it.
TEST_F(TextLineTest, DroppedLineLosesItsScriptPointOutsideTheMainScript) {
    struct Case {
        AdvCommandHandler line;
        bool dropBySetHistory;
        int context;
        uint32_t depth;
    } cases[] = {
        {AdvCmdText, true, ADV_CONTEXT_THREAD, 0},  {AdvCmdText, false, ADV_CONTEXT_THREAD, 0},
        {AdvCmdTextA, true, ADV_CONTEXT_THREAD, 0}, {AdvCmdText, true, ADV_CONTEXT_MAIN, 1},
        {AdvCmdText, false, ADV_CONTEXT_MAIN, 1},   {AdvCmdTextW, true, ADV_CONTEXT_THREAD, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        m_->runner.dwScriptPointDepth = 0;
        const uint32_t text = Slot(1, "Line");
        if (c.line == AdvCmdTextA)
            ASSERT_EQ(Call(c.line, {kNone, kNone, text}), 1);
        else
            ASSERT_EQ(Call(c.line, {kNone, kNone, text, 0}), 1);
        ASSERT_NE(W().dwLineFlags, 0u);
        ScriptContext = c.context;
        if (c.dropBySetHistory)
            ASSERT_EQ(Call(AdvCmdSetHistory, {kNone, kNone, Slot(2, "Other")}), 1);
        else
            ASSERT_EQ(Call(AdvCmdTextClear, {}), 1);
        ScriptContext = ADV_CONTEXT_MAIN;
        EXPECT_EQ(W().dwLineFlags, 0u);
        EXPECT_EQ(m_->runner.dwScriptPointDepth, c.depth);
    }
}

// A scene skip without target stops at an unread line: the snapshot at the command is restored
// with the line's arguments pushed back, so that the command runs again from its own pc.
TEST_F(TextLineTest, SceneSkipAtAnUnreadLineRunsTheCommandAgain) {
    AdvTaskData* task = AdvTaskOf(m_);
    task->lpReadText = static_cast<uint8_t*>(KivMemoryAlloc(2, 1));
    task->dwReadTextSize = 2;
    m_->bSceneSkip = 1;
    m_->dwSceneSkipTarget = 0;
    const uint32_t name = Slot(2, "Name"), text = Slot(1, "Unread");
    ASSERT_EQ(Call(AdvCmdText, {kNone, name, text, 250}), 1);
    EXPECT_EQ(m_->bSceneSkip, 0u);
    EXPECT_EQ(m_->runner.dwPc, kLinePc - 12);
    ASSERT_EQ(m_->nArgDepth, 4);
    EXPECT_EQ(m_->dwArg[0], 250u);
    EXPECT_EQ(m_->dwArg[1], text);
    EXPECT_EQ(m_->dwArg[2], name);
    EXPECT_EQ(m_->dwArg[3], kNone);
}

// The asynchronous road's load: while skipping only the voice's name is taken; otherwise the work
// thread loads the voice between frames and the script step's hook finishes the line once the
// load is done (here without a voice: there is no such file).
TEST_F(TextLineTest, TheVoiceLoadWaitsForTheWorkThreadUnlessSkipping) {
    m_->bSceneSkip = 1;
    m_->dwSceneSkipTarget = 1;
    EXPECT_EQ(AdvTextVoiceLoadAsync(m_, Slot(3, "V1")), 1);
    EXPECT_STREQ(szTextVoicePlayed, "V1");
    m_->bSceneSkip = 0;
    m_->dwSceneSkipTarget = 0;

    ASSERT_EQ(Call(AdvCmdTextSetVoiceAsync, {1}), 1);
    ASSERT_EQ(Call(AdvCmdText, {Slot(3, "V1"), Slot(2, "Aya"), Slot(1, "Later"), 0}), 1);
    EXPECT_EQ(AdvAsyncHook.load(), &AdvTextVoiceLoadDone);
    EXPECT_EQ(bVoiceLoading.load(), 1);
    EXPECT_EQ(W().dwLineFlags, 0u);  // nothing drawn while the voice loads
    AdvTextVoiceLoadDone(m_);        // not done yet: the hook waits
    EXPECT_EQ(AdvAsyncHook.load(), &AdvTextVoiceLoadDone);
    kiv::WorkTurn();
    AdvTextVoiceLoadDone(m_);
    EXPECT_EQ(AdvAsyncHook.load(), nullptr);
    EXPECT_EQ(bVoiceLoading.load(), 0);
    EXPECT_EQ(W().dwLineFlags, uint32_t(ADV_TEXT_LINE_KIND_TEXT));
    EXPECT_STREQ(W().szText, "Later");
    EXPECT_STREQ(W().szVoice, "");
    EXPECT_EQ(m_->runner.dwScriptPointDepth, 1u);
    Call(AdvCmdTextSetVoiceAsync, {0});
}

}  // namespace
