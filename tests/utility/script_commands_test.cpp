// The text-input dialog, the posting commands, and the script, window and access commands on a
// live machine.
#include "utility/script_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/adv_command_handlers.h"
#include "save/snapshot.h"
#include "utility/edit_dialog.h"
#include "utility/utility_fixture.h"

namespace {

// Tests call handlers directly or, in the last one, through a loaded script. The host's answer to
// dialogs and the window title outlive a machine, so the tear-down resets both before the base
// class takes the machine down.
class ScriptCommandsTest : public UtilityFixture {
  protected:
    void TearDown() override {
        HostSetAnswer(HOST_ANSWER_DEFAULT);
        KivWindowSetTitle("");
        UtilityFixture::TearDown();
    }
};

TEST_F(ScriptCommandsTest, TheEditCounterFollowsTheWidthAgainstTheLimit) {
    // The limit is 10 throughout. The first text counts 5 + 1 + 4 = 10 and just fits; one more
    // digit gives 11 and switches OK off. An empty text is within the limit, yet OK stays off.
    struct Case {
        std::string text;
        std::string counter;
        bool ok;
    } cases[] = {
        {"12345\r\n6789", "10/10", true},  // a line break counts 1
        {"12345\r\n67890", "11/10(over 1)", false},
        {"", "0/10", false},
        {"\x82\xa0\x82\xa2", "4/10", true},  // full-width characters count 2
        {"\xb1", "2/10", true},              // so does a half-width one, by its high bit
    };
    for (const Case& c : cases) {
        AdvEditCounter count = AdvEditCount(c.text.c_str(), 10);
        EXPECT_EQ(count.text, c.counter) << c.text;
        EXPECT_EQ(count.okEnabled, c.ok) << c.text;
    }
    // Only \n is turned into a line break; \t stays as two characters.
    EXPECT_EQ(AdvEditInitialText("12345\\n6789"), "12345\r\n6789");
    EXPECT_EQ(AdvEditInitialText("a\\tb\x95\\n"), "a\\tb\x95\\n");  // a kanji's trail byte
}

TEST_F(ScriptCommandsTest, EditTakesTheTextOnOkOnly) {
    // The slot holds a text beforehand, so a cancelled dialog can be told from one that stored
    // something.
    Put(2, "old");
    // The arguments are the target slot, the title, the first text and the limit. The text has
    // width 10 after its \n becomes one line break, so the default answer can press OK.
    Call(AdvCmdEdit, {SlotRef(2), Put(0, "Title"), Put(1, "12345\\n6789"), 10});
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(SlotText(2), "12345\r\n6789");
    std::vector<testsupport::TraceLine> trace = Trace();
    // The box line holds the title, then the text with its counter, then the answer; line breaks
    // show as \n.
    EXPECT_TRUE(testsupport::TraceHas(trace, "box", "Title\t12345\\n6789\\n10/10\tok"));
    EXPECT_TRUE(testsupport::TraceHas(trace, "10", "edit 12345"));
    EXPECT_TRUE(testsupport::TraceHas(trace, "dbg",
                                      "************************* tweet string **************"));

    struct Case {
        HostAnswer answer;
        const char* text;
        int32_t limit;
    } cancels[] = {
        {HOST_ANSWER_CANCEL, "abc", 10},
        {HOST_ANSWER_NO, "abc", 10},
        {HOST_ANSWER_OK, "abcdef", 3},  // over the limit: OK cannot be pressed
        {HOST_ANSWER_OK, "", 3},        // nor on an empty text
    };
    // The answer and the slot are set anew in each round. Whether the player cancels or OK is off,
    // the result is 0, the slot keeps "old" and the same line is logged.
    for (const Case& c : cancels) {
        HostSetAnswer(c.answer);
        Put(2, "old");
        Call(AdvCmdEdit, {SlotRef(2), Put(0, "T"), Put(1, c.text), uint32_t(c.limit)});
        EXPECT_EQ(Result(), 0) << c.text;
        EXPECT_EQ(SlotText(2), "old");
        EXPECT_EQ(Texts("10"), std::vector<std::string>{"cansel edit"});
    }
    // 5 is no string slot, so the command is refused with 0.
    Call(AdvCmdEdit, {5, Put(0, "T"), Put(1, "x"), 3});
    EXPECT_EQ(Result(), 0);
    // The arguments are taken off even on a refusal; left behind, they would be read by the next
    // command.
    EXPECT_EQ(m_->nArgDepth, 0);
    EXPECT_EQ(Texts("0"),
              std::vector<std::string>{"edit" + U8(u8" : string型以外の型を指定しました。")});
}

TEST_F(ScriptCommandsTest, PostingIsNotSupported) {
    // kUntouched marks the commands that set no result. The other two answer a fixed value, 0 or
    // -1, that a script can test.
    struct Case {
        AdvCommandHandler handler;
        std::vector<uint32_t> args;
        int32_t result;
        const char* log;
    } cases[] = {
        {AdvCmdIsTweet, {}, 0, "is_tweet : NOT SUPPORT"},
        {AdvCmdTwitter, {1, 2}, kUntouched, "twitter : NOT SUPPORT"},
        {AdvCmdResultTweet, {}, -1, "result_tweet : NOT SUPPORT"},
        {AdvCmdGetTweetKey, {1, 2}, kUntouched, "get_tweet_key : NOT SUPPORT"},
        {AdvCmdSetTweetKey, {1, 2}, kUntouched, "set_tweet_key : NOT SUPPORT"},
        {AdvCmdTweetAuthorize, {}, kUntouched, "tweet_authorize : NOT SUPPORT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.handler, c.args), 0) << c.log;
        EXPECT_EQ(Result(), c.result) << c.log;
        // The arguments must be consumed although nothing is done with them.
        EXPECT_EQ(m_->nArgDepth, 0) << c.log;
        EXPECT_EQ(Texts("0"), std::vector<std::string>{c.log});
    }
}

TEST_F(ScriptCommandsTest, FileFlagsOfRecordsAndOfNamesOutsideTheList) {
    // One byte of map is enough for the single record used here, BG012. Names without a record are
    // kept in the list instead.
    task_->lpAccessMap = static_cast<uint8_t*>(KivMemoryAlloc(1, 1));
    task_->dwAccessMapSize = 1;
    task_->hAccessList = KivListCreate();
    const uint32_t bg = File("BG012");
    // The command takes eight names at a time, so the unused places are filled with the empty
    // reference.
    auto access = [&](std::vector<uint32_t> names) {
        names.resize(8, ADV_STRINGREF_EMPTY);
        Call(AdvCmdGetAccess, names);
        return Result();
    };
    EXPECT_EQ(access({}), 0);
    Call(AdvCmdSetAccess, {bg});
    // 3 is bit 1, seen, plus bit 2, new.
    EXPECT_EQ(access({bg}), 3);
    // Clearing bit 2 by hand leaves 1, the state of a file that was seen earlier.
    task_->lpAccessMap[0] &= uint8_t(~2);
    Call(AdvCmdSetAccess, {bg});  // seen already: not new again
    EXPECT_EQ(access({bg}), 1);
    // The name is matched without case and leads to the same record, so its flags stay at 1 and no
    // list entry is needed.
    Call(AdvCmdSetAccess, {Put(0, "bg012")});  // a slot's name finds the record
    Call(AdvCmdUpdateAccess, {bg});
    EXPECT_EQ(access({bg}), 1);

    // The name is not in the list yet, so the update only logs that. The set that follows adds it
    // as seen and new, giving 3.
    Call(AdvCmdUpdateAccess, {Put(0, "voice01")});
    Call(AdvCmdSetAccess, {Put(0, "voice01")});
    EXPECT_EQ(access({SlotRef(0)}), 3);
    // Now the name is known and the update takes its new bit away: 3 becomes 1.
    Call(AdvCmdUpdateAccess, {SlotRef(0)});
    // A record and a listed name can be asked for together; both stand at 1 here.
    EXPECT_EQ(access({SlotRef(0), bg}), 1);
    Call(AdvCmdResetAccess, {SlotRef(0)});
    Call(AdvCmdResetAccess, {bg});
    EXPECT_EQ(access({SlotRef(0), bg}), 0);
    Call(AdvCmdSetAccess, {99});  // no such record
    // A record is logged by its number and a listed name in upper case. The set and reset calls
    // leave no line on this channel.
    EXPECT_EQ(Texts("10"),
              (std::vector<std::string>{"update_access 0", "update_access entry not file 'VOICE01'",
                                        "update_access 'VOICE01'"}));
}

TEST_F(ScriptCommandsTest, MachineAndWindowCommands) {
    Load("  end\nexit:\n  end\n");
    Call(AdvCmdSetLastProcess, {1});
    // The exit label is kept as an offset from ADV_CODE_BASE, not as the label's address. Passing
    // 0 below removes it.
    EXPECT_EQ(m_->runner.dwExitLabel, Label(1) - ADV_CODE_BASE);
    Call(AdvCmdSetLastProcess, {0});
    EXPECT_EQ(m_->runner.dwExitLabel, 0u);

    // A work-thread run does not start while skipping or advancing, nor a second time.
    m_->bSkipSwitch = 1;
    Call(AdvCmdStartWorkProcess, {});
    EXPECT_EQ(m_->runner.bWorkThread, 0u);
    m_->bSkipSwitch = 0;
    m_->runner.bWorkThread = 1;
    // A run is already marked as active, so this call changes nothing and leaves bStop at 0.
    Call(AdvCmdStartWorkProcess, {});
    EXPECT_EQ(m_->runner.bStop, 0u);
    Call(AdvCmdEndWorkProcess, {});
    EXPECT_EQ(m_->runner.bWorkThread, 0u);

    ASSERT_TRUE(AdvSaveBufferInit(&m_->save, 64, 36));
    m_->runner.dwPc = Label(1);
    // A leftover value is planted so that its return to 0 shows the command clears it.
    m_->save.dwHistoryReserved[0] = 5;
    // The current position becomes the history point and a snapshot is taken at the same address,
    // which is why the save buffer had to be set up first.
    Call(AdvCmdSetHistoryPoint, {});
    EXPECT_EQ(m_->dwHistoryPoint, Label(1));
    EXPECT_EQ(m_->save.dwHistoryReserved[0], 0u);
    EXPECT_EQ(m_->save.bValid, 1u);
    EXPECT_EQ(m_->save.dwSnapshotPc, Label(1));
    Call(AdvCmdClearHistoryPoint, {});
    EXPECT_EQ(m_->dwHistoryPoint, 0u);
    AdvSaveBufferRelease(&m_->save);

    kiv::ClockSetFrame(60);  // 1,000 ms
    Call(AdvCmdGetTick, {});
    // The tick counts in steps of 10 ms, so 1,000 ms read as 100.
    EXPECT_EQ(Result(), 100);
    // The clock is shared, so it goes back to frame 0 for the tests that follow.
    kiv::ClockSetFrame(0);

    Call(AdvCmdSetWindowTitle, {Put(0, "Chapter 1")});
    EXPECT_STREQ(KivWindowGetTitle(), "Chapter 1");
    // Setting a title also stops the current run; the last test shows what a script sees of that.
    EXPECT_EQ(m_->runner.bStop, 1u);
    // An empty reference leaves the title as it is.
    Call(AdvCmdSetWindowTitle, {ADV_STRINGREF_EMPTY});
    EXPECT_STREQ(KivWindowGetTitle(), "Chapter 1");
}

TEST_F(ScriptCommandsTest, OnlyWebAddressesAndFilesOfTheGameAreOpened) {
    ASSERT_TRUE(HostCreateDirectory((root_ + "/Manual").c_str()));
    ASSERT_TRUE(testsupport::WriteText(root_ + "/Manual/index.html", "x"));
    // NOT_SHOWN is the result for a target that was accepted, REFUSED for one that was not. Web
    // addresses pass whatever the case of their scheme; other targets must name an existing file
    // inside the game folder.
    struct Case {
        const char* target;
        int result;
    } cases[] = {
        {"https://example.com/", HOST_OPEN_NOT_SHOWN},
        {"HTTP://EXAMPLE.COM/", HOST_OPEN_NOT_SHOWN},
        {"MANUAL\\INDEX.HTML", HOST_OPEN_NOT_SHOWN},  // found without case, as game files are
        {"MANUAL\\NONE.HTML", HOST_OPEN_REFUSED},
        {"MANUAL", HOST_OPEN_REFUSED},  // a folder
        {"file:///etc/passwd", HOST_OPEN_REFUSED},
        {"/etc/passwd", HOST_OPEN_REFUSED},
        {"..\\outside.txt", HOST_OPEN_REFUSED},
        {"-h", HOST_OPEN_REFUSED},
        {"", HOST_OPEN_REFUSED},
    };
    for (const Case& c : cases) EXPECT_EQ(HostShellOpen(c.target), c.result) << c.target;
    Call(AdvCmdAppExec, {Put(0, "manual\\index.html")});
    // The command logs the name in upper case, whatever case the script used.
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"app_exec  MANUAL\\INDEX.HTML"});
}

TEST_F(ScriptCommandsTest, ScriptsReachTheCommandsThroughTheInterpreter) {
    // v1 and v2 take results through the arrow. The mov after the title call is there to show
    // whether the script gets that far in one run.
    Load(R"(
    call result_tweet -> v1
    call text_file_save "log.txt", "ab" -> v2
    call set_window_title "T"
    mov v3, 1
    end
)");
    AdvScriptRun(m_);
    EXPECT_EQ(m_->nVar[1], -1);
    // "ab" is two bytes, and the command's result is the number of bytes written.
    EXPECT_EQ(m_->nVar[2], 2);
    EXPECT_EQ(m_->nVar[3], 0) << "the run yields after the window title";
    EXPECT_EQ(testsupport::ReadText(root_ + "/log.txt"), "ab");
    std::vector<std::string> t0 = Texts("0");
    ASSERT_EQ(t0.size(), 2u);
    EXPECT_EQ(t0[0], "result_tweet : NOT SUPPORT");
    // Only the code is searched for, so the rest of the message may change without breaking the
    // test.
    EXPECT_NE(t0[1].find(U8(u8"内部エラー code = [0x0012004A]")), std::string::npos) << t0[1];
}

}  // namespace
