// The player-name entry: what a check accepts, what the end keeps, the direct set, the resize,
// the refusals of names too long, and the name's snapshot block.
#include "utility/player_name.h"

#include "platform/kiv/device/text_box.h"
#include "save/snapshot.h"
#include "utility/utility_fixture.h"

namespace {

class PlayerNameTest : public UtilityFixture {
  protected:
    void TearDown() override {
        AdvPlayerNameReset(m_);
        UtilityFixture::TearDown();
    }
    // Opens the entry with the default name and a limit of 8 characters.
    void Open(const char* name) {
        ASSERT_EQ(Call(AdvCmdPlayerNameSetBegin, {Put(1, name), 8, 100, 200, 300, 40, 24}), 1);
        ASSERT_NE(HostTextEntryCurrent(), nullptr);
    }
    void Type(const char* text) { HostTextEntrySetText(HostTextEntryCurrent(), text); }
    std::string Name() const { return m_->playerName.szName; }
};

TEST_F(PlayerNameTest, ACheckTakesOnlyFullWidthTextThatIsNotAllBlanks) {
    const std::string name = "太郎";
    struct Case {
        std::string typed;
        int accepted;
    } cases[] = {
        {"", 0},
        {"　　", 0},        // full-width blanks only
        {"花子a", 0},       // one ASCII letter among kanji
        {"ﾊﾅｺ", 0},         // half-width katakana
        {"花　子", 1},
    };
    for (const Case& c : cases) {
        Open(name.c_str());
        Type(c.typed.c_str());
        Trace();
        Call(AdvCmdPlayerNameSetCheck, {});
        EXPECT_EQ(Result(), c.accepted) << c.typed;
        if (!c.accepted) {
            char text[64];
            HostTextEntryGetText(HostTextEntryCurrent(), text, sizeof text);
            EXPECT_EQ(std::string(text), name) << "the default comes back";
            EXPECT_TRUE(testsupport::TraceHas(Trace(), "box", "beep\t\t"));
        }
        Call(AdvCmdPlayerNameSetEnd, {});
        EXPECT_EQ(HostTextEntryCurrent(), nullptr);
        EXPECT_EQ(Name(), c.accepted ? c.typed : name);
    }
}

TEST_F(PlayerNameTest, TheDefaultAcceptedUnchangedIsNoNewName) {
    Open("太郎");
    Call(AdvCmdPlayerNameSetCheck, {});
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdIsPlayerName, {});
    EXPECT_EQ(Result(), 0);
    Call(AdvCmdPlayerNameSetCheck, {});  // accepted already: the check does not run again
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Texts("10").back(), "player_name_set_check not run");
    Call(AdvCmdPlayerNameSetEnd, {});
    Call(AdvCmdPlayerNameSetEnd, {});
    EXPECT_EQ(Texts("10").back(), "player_name_set_end not run");

    Open("太郎");
    Type("次郎");
    Call(AdvCmdPlayerNameSetCheck, {});
    Call(AdvCmdPlayerNameSetEnd, {});
    Call(AdvCmdIsPlayerName, {});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(Name(), "次郎");
}

// The player types into the entry's box: the default comes first, the box takes no more than
// the maximum characters (here 3: 6 bytes), and the check and the end take what was typed.
TEST_F(PlayerNameTest, WhatThePlayerTypesIsTheNameWithinTheMaximum) {
    ASSERT_EQ(Call(AdvCmdPlayerNameSetBegin, {Put(1, "太郎"), 3, 100, 200, 300, 40, 24}), 1);
    kiv::TextBox* box = HostTextEntryBox(HostTextEntryCurrent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), "太郎");
    for (int i = 0; i < 2; ++i)
        box->Apply({kiv::TextBoxEvent::Key, kiv::TextBoxKey::Backspace, false, ""});
    // 花子さん: ん would pass the 6 bytes.
    box->Apply({kiv::TextBoxEvent::Text, kiv::TextBoxKey::Enter, false,
                "\xE8\x8A\xB1\xE5\xAD\x90\xE3\x81\x95\xE3\x82\x93"});
    EXPECT_EQ(box->Text(), "花子さ");
    Call(AdvCmdPlayerNameSetCheck, {});
    EXPECT_EQ(Result(), 1);
    Call(AdvCmdPlayerNameSetEnd, {});
    EXPECT_EQ(Name(), "花子さ");
}

TEST_F(PlayerNameTest, DirectNamesAndNamesTooLong) {
    Call(AdvCmdPlayerNameSetDirect, {Put(2, "Alexis")});
    uint32_t length = 0;
    EXPECT_STREQ(AdvPlayerNameGet(m_, &length), "Alexis");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(Texts("10").back(), "player_name_set_direct Alexis");
    const std::string longName(33, 'x');
    Trace();
    Call(AdvCmdPlayerNameSetDirect, {Put(2, longName.c_str())});
    Call(AdvCmdPlayerNameSetBegin, {Put(1, longName.c_str()), 8, 0, 0, 10, 10, 10});
    EXPECT_EQ(HostTextEntryCurrent(), nullptr);
    EXPECT_EQ(Name(), "Alexis");
    std::vector<testsupport::TraceLine> trace = Trace();
    EXPECT_TRUE(testsupport::TraceHas(trace, "box", U8(u8"player_name_set_direct\tバッファオーバー\tok")));
    EXPECT_TRUE(testsupport::TraceHas(trace, "box", U8(u8"player_name_set_begin\tバッファオーバー\tok")));
    // A 32-byte name fits the check of the command but not the field: cut to 31 bytes.
    Call(AdvCmdPlayerNameSetDirect, {Put(2, std::string(32, 'y').c_str())});
    EXPECT_EQ(Name(), std::string(31, 'y'));
}

TEST_F(PlayerNameTest, TheNameTravelsInTheSnapshotAndTheResetClosesTheEntry) {
    ASSERT_TRUE(AdvSaveBufferInit(&m_->save, 1280, 720));
    Call(AdvCmdPlayerNameSetDirect, {Put(2, "未来")});
    m_->playerName.bSet = 1;
    ASSERT_EQ(AdvSavePointTake(m_, ADV_CODE_BASE), 1);
    Call(AdvCmdPlayerNameSetDirect, {Put(2, "other")});
    Open("abc");
    ASSERT_EQ(AdvSavePointRestore(m_), 1);
    EXPECT_EQ(HostTextEntryCurrent(), nullptr);
    EXPECT_EQ(Name(), "未来");
    EXPECT_EQ(m_->playerName.dwLength, 4u);
    EXPECT_EQ(m_->playerName.bSet, 1u);
    AdvSaveBufferRelease(&m_->save);
}

}  // namespace
