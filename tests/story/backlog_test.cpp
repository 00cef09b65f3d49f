/*
 * Checks the backlog store and the commands that read it. Line() passes one spoken line to
 * AdvBacklogWrite as a fixed series of modes, and S() opens the store inside the machine so that
 * raw records can be compared with what the commands return. Index 0 is the newest record, so an
 * index means another line once something new is recorded. The code position and
 * nSystemMemory[509] are copied into the record, so a test sets them before it calls Line().
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/adv_bytes.h"
#include "story/backlog.h"
#include "story/backlog_commands.h"
#include "text_fixture.h"

namespace {

class BacklogTest : public TextFixture {
  protected:
    // Records one line the way the text commands do.
    void Line(const char* name, const char* text, const char* voice = "", uint32_t commit = 5) {
        AdvBacklogWrite(m_, nullptr, 0, ADV_BACKLOG_NEW);
        // A null name stands for a line without a speaker; strlen must not see it, so its length
        // is given as 0.
        AdvBacklogWrite(m_, name, name ? std::strlen(name) : 0, ADV_BACKLOG_NAME);
        AdvBacklogWrite(m_, text, std::strlen(text), ADV_BACKLOG_TEXT);
        AdvBacklogWrite(m_, voice, std::strlen(voice), ADV_BACKLOG_VOICE);
        // The commit mode picks where the record's code position comes from: the default takes the
        // runner's dwPc, ADV_BACKLOG_COMMIT_SAVE takes save.dwSnapshotPc.
        AdvBacklogWrite(m_, nullptr, 0, commit);
    }
    BacklogStore& S() { return m_->backlog; }
};

TEST_F(BacklogTest, LinesAreRecordedNewestFirstAndTheOldestDropsAtTheCap) {
    m_->runner.dwCodeBase = ADV_CODE_BASE;
    m_->nSystemMemory[509] = 7;
    for (int i = 0; i < 129; ++i) {
        m_->runner.dwPc = ADV_CODE_BASE + 4u * uint32_t(i);
        Line("Aya", ("line " + std::to_string(i)).c_str(), "VO01_0001");
    }
    EXPECT_EQ(S().dwCount, 128u);
    EXPECT_STREQ(S().record[0].szText, "line 128");
    EXPECT_STREQ(S().record[127].szText, "line 1");  // line 0 was dropped
    EXPECT_EQ(S().record[0].dwPc, 4u * 128);         // a code offset
    EXPECT_EQ(S().record[0].dwSaveId, 7u);
    EXPECT_STREQ(S().record[0].szVoice, "VO01_0001");

    // The runner still stands at offset 512 here, so 0x40 can come only from the snapshot
    // position.
    m_->save.dwSnapshotPc = ADV_CODE_BASE + 0x40;
    Line("Aya", "at the save point", "", ADV_BACKLOG_COMMIT_SAVE);
    EXPECT_EQ(S().record[0].dwPc, 0x40u);
}

TEST_F(BacklogTest, FieldsAreCutToTheirSizeOnACharacterBoundary) {
    // One byte of a field is kept for the terminator: 63 of 64 for the name, 383 of 384 for the
    // text, 31 of 32 for the voice. In the text case 384 bytes come in, the cut at 383 leaves 0x93
    // alone at the end, and 382 remain.
    struct Case {
        std::string in;
        uint32_t mode;
        std::string stored;
    } cases[] = {
        // 62 bytes, then a lead byte at the 63rd place: the half character goes.
        {std::string(62, 'a') + "\x82\xA0" "b", ADV_BACKLOG_NAME, std::string(62, 'a')},
        {std::string(61, 'a') + "\x82\xA0" "b", ADV_BACKLOG_NAME, std::string(61, 'a') + "\x82\xA0"},
        {std::string(70, 'n'), ADV_BACKLOG_NAME, std::string(63, 'n')},
        {std::string(382, 't') + "\x93\xFA", ADV_BACKLOG_TEXT, std::string(382, 't')},
        {std::string(40, 'v'), ADV_BACKLOG_VOICE, std::string(31, 'v')},
        {"\x81\x40\x81", ADV_BACKLOG_TEXT, "\x81\x40"},  // a lead byte cut off at the given end
        // A byte that cannot follow a lead byte ends the scan: the bytes stay as written.
        {std::string(61, 'a') + "\x82\x20" "\x82", ADV_BACKLOG_NAME, std::string(61, 'a') + "\x82\x20"},
    };
    for (const Case& c : cases) {
        AdvBacklogWrite(m_, nullptr, 0, ADV_BACKLOG_NEW);
        const size_t length = c.in == "\x81\x40\x81" ? 3 : c.in.size();
        AdvBacklogWrite(m_, c.in.c_str(), length, c.mode);
        const BacklogRecord& r = S().record[0];
        const char* field = c.mode == ADV_BACKLOG_NAME ? r.szName
                            : c.mode == ADV_BACKLOG_TEXT ? r.szText
                                                         : r.szVoice;
        EXPECT_EQ(std::string(field), c.stored) << c.in.size() << " bytes, mode " << c.mode;
    }
}

TEST_F(BacklogTest, NoSpeakerMarkerDisabledStoreAndUnknownModes) {
    Line(nullptr, "narration");
    // The null name is stored as 0x00 0x81: it reads as an empty string, and the second byte tells
    // it from other empty names.
    EXPECT_EQ(uint8_t(S().record[0].szName[0]), 0x00);
    EXPECT_EQ(uint8_t(S().record[0].szName[1]), 0x81);

    m_->backlogSwitches.dwFaceMark = 1;
    Line("Aya", "with face");
    EXPECT_EQ(S().record[0].dwFace, 1u);

    S().bDisabled = 1;
    Line("Aya", "not recorded");
    AdvBacklogWrite(m_, "x", 1, 0);
    AdvBacklogWrite(m_, "x", 1, 7);
    EXPECT_EQ(S().dwCount, 2u);
    EXPECT_STREQ(S().record[0].szText, "with face");
}

// The two lines differ in position and save id, so a result shows which record answered: 1 is
// "hello", 0 is "later".
TEST_F(BacklogTest, DataCommands) {
    m_->runner.dwCodeBase = ADV_CODE_BASE;
    m_->runner.dwPc = ADV_CODE_BASE + 0x80;
    m_->nSystemMemory[509] = 3;
    Line("Aya", "hello", "VO02_0003");
    m_->runner.dwPc = ADV_CODE_BASE + 0x90;
    m_->nSystemMemory[509] = 4;
    Line(nullptr, "later");

    ASSERT_EQ(Call(AdvCmdHistoryGetCount, {}), 1);
    EXPECT_EQ(Result(), 2);

    // The destinations are name, voice, text in that order, and the result is the record's code
    // offset.
    ASSERT_EQ(Call(AdvCmdHistoryGetText, {1, ADV_STRINGREF_SLOT | 2, ADV_STRINGREF_SLOT | 3,
                                          ADV_STRINGREF_SLOT | 4}),
              1);
    EXPECT_EQ(Result(), 0x80);
    EXPECT_STREQ(m_->szSlot[2], "Aya");
    EXPECT_STREQ(m_->szSlot[3], "VO02_0003");
    EXPECT_STREQ(m_->szSlot[4], "hello");
    EXPECT_TRUE(Has(Texts("10"), "history_get_text Aya VO02_0003 hello"));

    ASSERT_EQ(Call(AdvCmdHistoryGetSaveId, {0}), 1);
    EXPECT_EQ(Result(), 4);

    // A destination that is not a string slot, and a record outside the store.
    std::strcpy(m_->szSlot[2], "kept");
    // The first destination is valid, yet slot 2 keeps its text: the bad second one is noticed
    // before anything is copied.
    EXPECT_EQ(Call(AdvCmdHistoryGetText, {0, ADV_STRINGREF_SLOT | 2, 5, ADV_STRINGREF_SLOT | 4}),
              0);
    EXPECT_EQ(Result(), 0);
    EXPECT_STREQ(m_->szSlot[2], "kept");
    EXPECT_TRUE(Has(Texts("0"), testsupport::U8(u8"history_get_text : string型以外の型を指定しました。")));
    EXPECT_EQ(Call(AdvCmdHistoryGetText, {128, ADV_STRINGREF_SLOT | 2, ADV_STRINGREF_SLOT | 3,
                                          ADV_STRINGREF_SLOT | 4}),
              0);
    EXPECT_EQ(Call(AdvCmdHistoryGetSaveId, {0xFFFFFFFF}), 0);
    EXPECT_EQ(Result(), 0);

    S().bDisabled = 1;
    m_->save.dwHistoryReserved[0] = m_->save.dwHistoryReserved[1] = 9;
    ASSERT_EQ(Call(AdvCmdHistoryClear, {}), 1);
    EXPECT_EQ(S().dwCount, 0u);
    EXPECT_EQ(S().bDisabled, 0u);
    EXPECT_EQ(S().record[0].szText[0], 0);
    EXPECT_EQ(m_->save.dwHistoryReserved[0] + m_->save.dwHistoryReserved[1], 0u);
    EXPECT_TRUE(Has(Texts("10"), "history_clear"));

    Line("Aya", "again");
    // The line must be recorded before the store is disabled, or the reset would have no record to
    // clear.
    S().bDisabled = 1;
    AdvScriptReset(m_);
    EXPECT_EQ(S().dwCount, 0u);
    EXPECT_EQ(S().bDisabled, 0u);
    EXPECT_EQ(S().record[0].szText[0], 0);
}

TEST_F(BacklogTest, SnapshotChunkRoundTripsAndRefusesBadStores) {
    Line("Aya", "first", "VO01_0001");
    Line(nullptr, "second");
    std::vector<uint8_t> chunk;
    ByteWriter w(&chunk);
    AdvBacklogSave(*m_, w);
    // The size is fixed: a 4-byte count and then 128 records, used or not.
    ASSERT_EQ(chunk.size(), 4u + 128 * 492);

    auto staged = std::make_unique<ScriptMachine>();
    // Parsing fills a separate zeroed machine, and the result is applied to the real one only when
    // no reason comes back, so a refused chunk changes nothing in m_.
    auto parse = [&](const std::vector<uint8_t>& bytes) {
        std::memset(static_cast<void*>(staged.get()), 0, sizeof(ScriptMachine));
        SnapshotStage stage = {};
        stage.lpMachine = staged.get();
        ByteReader r(bytes);
        const char* reason = AdvBacklogParse(r, stage);
        if (!reason) AdvBacklogApply(*m_, stage);
        return reason;
    };
    const BacklogStore before = S();
    AdvBacklogClear(m_);
    ASSERT_EQ(parse(chunk), nullptr);
    EXPECT_EQ(std::memcmp(&S().dwCount, &before.dwCount, sizeof before.dwCount), 0);
    EXPECT_EQ(std::memcmp(S().record, before.record, sizeof before.record), 0);

    std::vector<uint8_t> bad = chunk;
    bad[0] = 129;
    EXPECT_NE(parse(bad), nullptr);
    bad = chunk;
    // The voice follows the 4-byte count, 64 bytes of name and 384 of text in the first record.
    std::memset(bad.data() + 4 + 448, 'v', 32);  // voice field without a terminator
    EXPECT_NE(parse(bad), nullptr);
    bad = chunk;
    bad.pop_back();
    EXPECT_NE(parse(bad), nullptr);
}

}  // namespace
