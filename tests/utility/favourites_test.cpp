// Favourites: numbering and limits of the store, the cut and tag-free fields, the commands'
// results and lines, the file written and read back, and files that are not favourites files.
#include "utility/favourites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kiv/kiv_sound.h"
#include "story/backlog.h"
#include "support/game_fixture.h"
#include "support/sound_fixture.h"
#include "utility/utility_fixture.h"

namespace {

// Given to favinit in place of a text when a test wants the store emptied and needs no file.
constexpr uint32_t kNoFile = 0xFFFFFFFF;

// The store is one global, Favourites, so it is zeroed on both sides of a test and no record,
// maximum or file name carries over. A zeroed store has a maximum of 0, which is why tests call
// favsetmax before they add. The helpers put their texts into slots 1 to 3 and 5, leaving slot 0
// free as the target of favget.
class FavouritesTest : public UtilityFixture {
protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        std::memset(&Favourites, 0, sizeof Favourites);
    }
    void TearDown() override {
        std::memset(&Favourites, 0, sizeof Favourites);
        UtilityFixture::TearDown();
    }
    int32_t Add(int32_t number, const char* name, const char* voice, const char* text) {
        Call(AdvCmdFavadd, {uint32_t(number), Put(1, name), Put(2, voice), Put(3, text)});
        return Result();
    }
    // Field 0 is the number, 1 the flag, 2 the name, 3 the voice and 4 the text. With the default
    // dst of 0 the target is a number and not a string slot, which suits only the first two.
    int32_t Get(int32_t index, int32_t field, uint32_t dst = 0) {
        Call(AdvCmdFavget, {uint32_t(index), uint32_t(field), dst});
        return Result();
    }
    // Returns kUntouched when the handler sets no result, so a test can tell that from a result of
    // 0.
    int32_t Run(AdvCommandHandler handler, const std::vector<uint32_t>& args = {}) {
        Call(handler, args);
        return Result();
    }
    void SetFile(const char* name) { Call(AdvCmdFavinit, {Put(5, name)}); }
    // Lists the records in store order. A deleted record is still counted and shows up as -1.
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < Favourites.count; ++i) out.push_back(Favourites.records[i].number);
        return out;
    }
    std::string File(const char* name = "fav.txt") { return testsupport::ReadText(root_ + "/" + name); }
};

// An added record with number -1 gets the highest number in the store plus one. Deleting record 1
// leaves 0 and -1, so the next one is numbered 1 again.
TEST_F(FavouritesTest, NumbersFollowTheHighestInUseAndTheStoreIsBoundedByItsMaximum) {
    // Fresh: the maximum is 0, so nothing can be added.
    EXPECT_EQ(Add(-1, "Aya", "VO01", "hello"), -1);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{U8(u8"favadd : 追加出来ませんでした。")});

    Run(AdvCmdFavsetmax, {4});
    EXPECT_EQ(Add(-1, "Aya", "VO01", "hello"), 0);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"favadd [-1][Aya][VO01][hello]"});
    EXPECT_EQ(Add(-1, "Aya", "VO02", "again"), 1);
    EXPECT_EQ(Run(AdvCmdFavdel, {1}), 1);
    EXPECT_EQ(Add(-1, "Aya", "VO03", "third"), 1);  // the deleted record counts as -1
    EXPECT_EQ(Add(7, "Aya", "VO04", "fourth"), 7);  // a number given is taken as it is
    // Deletion does not free a place: with three live records and a deleted one, the count is 4
    // and the maximum of 4 is used up.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{0, -1, 1, 7}));
    EXPECT_EQ(Add(-1, "Aya", "VO05", "full"), -1);  // the maximum is reached

    // favinit keeps the maximum; a store of deleted records only numbers from 0 again.
    Call(AdvCmdFavinit, {kNoFile});
    EXPECT_EQ(Favourites.count, 0);
    EXPECT_EQ(Favourites.nMax, 4);
    Add(5, "a", "b", "c");
    Run(AdvCmdFavdel, {0});
    EXPECT_EQ(Add(-1, "a", "b", "c"), 0);

    Run(AdvCmdFavsetmax, {2000});
    // Empties the store first, so that the loop's 1,024 records are exactly what fills it.
    Call(AdvCmdFavinit, {kNoFile});
    for (int i = 0; i < 1024; ++i) Add(-1, "a", "b", "c");
    EXPECT_EQ(Add(-1, "a", "b", "c"), -1);  // 1,024 records at most, whatever the maximum
}

TEST_F(FavouritesTest, FieldsAreCutToFitAndTheTextLosesItsTags) {
    Run(AdvCmdFavsetmax, {10});
    Add(-1, "Aya", "VO01", "a <c1>red</c> word");
    EXPECT_STREQ(Favourites.records[0].szText, "a red word");
    // A tag that reaches past the first 255 bytes is left out whole, and the text ends there.
    Add(-1, "Aya", "VO01", (std::string(250, 'x') + "<long tag>yy").c_str());
    EXPECT_EQ(std::string(Favourites.records[1].szText), std::string(250, 'x'));
    // 254 bytes at most; a two-byte character that would not fit whole is dropped.
    const std::string name = std::string(253, 'n') + "\x82\xA0";
    const std::string voice = std::string(30, 'v') + "\x82\xA0";
    Add(-1, name.c_str(), voice.c_str(), std::string(300, 't').c_str());
    EXPECT_EQ(std::string(Favourites.records[2].szName), std::string(253, 'n'));
    EXPECT_EQ(std::string(Favourites.records[2].szVoice), std::string(30, 'v'));
    EXPECT_EQ(std::string(Favourites.records[2].szText), std::string(254, 't'));

    // Name 0: the line the message window holds now.
    std::strcpy(m_->textWindow.szName, "Mio");
    std::strcpy(m_->textWindow.szVoice, "VO09_0001");
    std::strcpy(m_->textWindow.szText, "<r x>now</r>!");
    // The two texts passed along must not appear in the record: with name 0 the voice and the text
    // come from the window too, and the window's tags are removed like any others.
    Call(AdvCmdFavadd, {uint32_t(-1), 0, Put(2, "unused"), Put(3, "unused")});
    const FavRecord& r = Favourites.records[3];
    EXPECT_STREQ(r.szName, "Mio");
    EXPECT_STREQ(r.szVoice, "VO09_0001");
    EXPECT_STREQ(r.szText, "now!");
}

// Covers the commands that read or change a record by its index, each with a good index and one
// outside the store. Two records are added, so index 2 is the first one out of range.
TEST_F(FavouritesTest, RecordQueriesAndTheirErrors) {
    Run(AdvCmdFavsetmax, {10});
    Add(3, "Aya", "VO01", "one");
    Add(8, "Mio", "VO02", "two");
    // Drops the lines the two favadd calls wrote, as the lists compared below hold favget lines
    // only.
    Trace();

    EXPECT_EQ(Get(1, 0), 8);
    EXPECT_EQ(Get(1, 1), 0);
    // An old text in the slot shows that favget replaces it.
    Put(0, "old");
    EXPECT_EQ(Get(1, 2, SlotRef(0)), 1);
    EXPECT_EQ(SlotText(0), "Mio");
    EXPECT_EQ(Get(1, 3, SlotRef(0)), 1);
    EXPECT_EQ(SlotText(0), "VO02");
    EXPECT_EQ(Get(0, 4, SlotRef(0)), 1);
    EXPECT_EQ(SlotText(0), "one");
    EXPECT_EQ(Get(0, 0, SlotRef(0)), 3);  // a number into a slot: the slot is emptied
    EXPECT_EQ(SlotText(0), "");
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"favget 1 num [8]", "favget 1 flag [0]",
                                                     "favget 1 name [Mio]", "favget 1 voice [VO02]",
                                                     "favget 0 text [one]", "favget 0 num [3]"}));
    Put(0, "kept");
    EXPECT_EQ(Get(2, 2, SlotRef(0)), -1);  // out of range: the slot stays
    EXPECT_EQ(SlotText(0), "kept");
    EXPECT_EQ(Get(0, 5, SlotRef(0)), -1);
    EXPECT_EQ(Get(0, 2), kUntouched);  // a text into a number: the result is left alone
    // Each failure has its own line: a bad index names the index alone, a bad field names both,
    // and a wrong target type names the index with the reason.
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{
                              "favget error [2]", "favget error [0][5]",
                              U8(u8"favget[0] : string型以外の型を指定しました。")}));

    // The flag keeps the value's low byte and reads back signed.
    EXPECT_EQ(Run(AdvCmdFavsetflag, {1, 0x1FF}), 1);
    EXPECT_EQ(Run(AdvCmdFavgetflag, {1}), -1);
    EXPECT_EQ(Run(AdvCmdFavsetflag, {2, 1}), 0);
    // The result for a bad index is 0, which is also the flag of a new record, so only the trace
    // tells the two apart.
    EXPECT_EQ(Run(AdvCmdFavgetflag, {uint32_t(-1)}), 0);
    EXPECT_EQ(Run(AdvCmdFavswap, {0, 1}), 1);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{8, 3}));
    EXPECT_EQ(Favourites.records[0].flag, -1);  // the record moved whole
    EXPECT_EQ(Run(AdvCmdFavswap, {0, 2}), 0);
    // The result is an index and not a number: after the swap, number 3 sits at index 1.
    EXPECT_EQ(Run(AdvCmdFavsearchno, {3}), 1);
    EXPECT_EQ(Run(AdvCmdFavsearchno, {4}), -1);
    EXPECT_EQ(Run(AdvCmdFavdel, {2}), 0);
    // Taken once and asked twice, because taking the trace empties it and a second call would find
    // no lines for the other channel.
    const auto trace = Trace();
    EXPECT_EQ(testsupport::TraceTexts(trace, "10"), (std::vector<std::string>{"favsetflag [1, 511]", "favgetflag [1]",
                                                     "favswap [0][1]", "favsearchno [3,$d]"}));
    EXPECT_EQ(testsupport::TraceTexts(trace, "0"), (std::vector<std::string>{
                              U8(u8"favsetflag [2, 1]: 削除出来ませんでした。"),
                              U8(u8"favgetflag [-1]: 削除出来ませんでした。"),
                              U8(u8"favswap [0][2] : 入替え出来ませんでした。"),
                              "favsearchno not found [4]", U8(u8"favdel : 削除出来ませんでした。")}));
}

// The table has 4,096 words, so 4095 is the last valid index. favsetmem leaves the result alone
// when it succeeds and sets 0 when the index is out of range. favgetmem gives 0 out of range, the
// same as for a word never set, so the trace is checked as well.
TEST_F(FavouritesTest, FreeWordsStayInsideTheirTable) {
    Call(AdvCmdFavsetmem, {4095, 77});
    EXPECT_EQ(Result(), kUntouched);
    EXPECT_EQ(Run(AdvCmdFavgetmem, {4095}), 77);
    EXPECT_EQ(Run(AdvCmdFavsetmem, {4096, 1}), 0);
    EXPECT_EQ(Run(AdvCmdFavgetmem, {4096}), 0);
    EXPECT_EQ(Run(AdvCmdFavgetmem, {uint32_t(-1)}), 0);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{U8(u8"favsetmem : 範囲オーバーです[4096]"),
                                                    U8(u8"favgetmem : 範囲オーバーです[4096]"),
                                                    U8(u8"favgetmem : 範囲オーバーです[-1]")}));
    // favinit clears the words along with the records: the 77 stored above is gone.
    Call(AdvCmdFavinit, {kNoFile});
    EXPECT_EQ(Run(AdvCmdFavgetmem, {4095}), 0);
}

// Walks one store through saving, loading and syncing. Numbers are written with at least six
// digits and grow beyond that when needed, so 0 becomes 000000 and 1234568 keeps its seven digits.
TEST_F(FavouritesTest, TheFileHoldsTheLiveRecordsAndReadsBack) {
    // Without a file name nothing is written or read.
    EXPECT_EQ(Run(AdvCmdFavsave), 0);
    EXPECT_EQ(Run(AdvCmdFavload), -1);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"favsave error []"});

    SetFile("fav.txt");
    Run(AdvCmdFavsetmax, {10});
    Add(-1, "Aya", "VO01_0001", "one, two");
    // Raises the highest number, so the record after it gets 1234568. That record keeps its number
    // although this one is deleted before the save.
    Add(1234567, "", "", "");
    Add(-1, "Mio", "VO02_0001", "three");
    Run(AdvCmdFavsetflag, {2, uint32_t(-3)});
    Run(AdvCmdFavdel, {1});
    Trace();
    EXPECT_EQ(Run(AdvCmdFavsave), 1);
    EXPECT_EQ(File(), "000000,0,\"Aya\",\"VO01_0001\",\"one, two\"\r\n"
                      "1234568,-3,\"Mio\",\"VO02_0001\",\"three\"\r\n");
    // The result is the number of records read. Loading replaces the store, so Mio's record moves
    // from index 2 to index 1.
    EXPECT_EQ(Run(AdvCmdFavload), 2);  // the deleted record is gone and the indexes shift
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{0, 1234568}));
    EXPECT_EQ(Favourites.records[1].flag, -3);
    EXPECT_STREQ(Favourites.records[1].szText, "three");
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"favsave [fav.txt]", "favload [fav.txt]"}));

    // favsync writes, then reads back.
    Run(AdvCmdFavdel, {0});
    Call(AdvCmdFavsync, {});
    EXPECT_EQ(Numbers(), std::vector<int32_t>{1234568});
    EXPECT_EQ(File(), "1234568,-3,\"Mio\",\"VO02_0001\",\"three\"\r\n");

    // favsetfile changes the name only; an empty file reads no record.
    ASSERT_TRUE(testsupport::WriteText(root_ + "/empty.txt", ""));
    Call(AdvCmdFavsetfile, {Put(5, "empty.txt")});
    // The record loaded earlier is still there, since a new file name alone reads nothing.
    EXPECT_EQ(Favourites.count, 1);
    // An empty file gives 0, the count of its records, and not the -1 of a file that cannot be
    // read.
    EXPECT_EQ(Run(AdvCmdFavload), 0);
    Call(AdvCmdFavsetfile, {Put(5, "missing.txt")});
    EXPECT_EQ(Run(AdvCmdFavload), -1);
    EXPECT_EQ(Texts("10"), (std::vector<std::string>{"favdel [0]", "favload error [empty.txt]",
                                                     "favload [missing.txt]"}));
}

// Calls the parser directly on text in memory. The first line ends in a bare newline and the last
// has no line end at all, and the flag may carry a plus sign. Long fields are cut to the same 254
// and 31 bytes as in favadd.
TEST_F(FavouritesTest, TheReaderCutsLongFieldsAndTakesLinesWithoutCarriageReturn) {
    const std::string name(300, 'n');
    const std::string file = "1,0,\"" + name + "\",\"" + std::string(40, 'v') + "\",\"t\"\n" +
                             "2,+1,\"b\",\"\",\"last\"";
    ASSERT_EQ(AdvFavParse(file.data(), file.size(), "test"), 2);
    EXPECT_EQ(std::string(Favourites.records[0].szName), std::string(254, 'n'));
    EXPECT_EQ(std::string(Favourites.records[0].szVoice), std::string(31, 'v'));
    EXPECT_EQ(Favourites.records[1].flag, 1);
    EXPECT_STREQ(Favourites.records[1].szText, "last");

    // Past 1,024 records the rest of the file is not read.
    std::string many;
    // Six lines more than the store holds: reading stops at 1,024 and still counts as a success.
    for (int i = 0; i < 1030; ++i) many += "000001,0,\"a\",\"b\",\"c\"\r\n";
    EXPECT_EQ(AdvFavParse(many.data(), many.size(), "test"), 1024);
}

// The load must be all or nothing. In the last case the first line is valid, yet it must not
// replace the record already in the store when the second line turns out to be bad.
TEST_F(FavouritesTest, AFileThatIsNotAFavouritesFileChangesNothing) {
    SetFile("fav.txt");
    Run(AdvCmdFavsetmax, {10});
    Add(-1, "Aya", "VO01", "kept");
    Trace();
    const struct {
        const char* what;
        std::string bytes;
        int line;
    } cases[] = {
        {"no comma after the number", "000001", 1},
        {"a number of eight characters", "00000001,0,\"a\",\"b\",\"c\"\r\n", 1},
        {"a number that is not one", "12a,0,\"a\",\"b\",\"c\"\r\n", 1},
        {"an empty flag", "1,,\"a\",\"b\",\"c\"\r\n", 1},
        {"a field without its closing quote", "1,0,\"a\",\"b\",\"c", 1},
        {"a field without quotes", "1,0,a,\"b\",\"c\"\r\n", 1},
        {"something after the last field", "1,0,\"a\",\"b\",\"c\"x\r\n", 1},
        {"a bad second line", "1,0,\"a\",\"b\",\"c\"\r\n2,0,\"a\",\"b\"\r\n", 2},
    };
    // The record added above is the same for each case, because a refused load leaves it in place.
    // Reading the trace at the end of a pass also empties it, so the next pass sees only its own
    // line.
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::WriteText(root_ + "/fav.txt", c.bytes));
        EXPECT_EQ(Run(AdvCmdFavload), -1) << c.what;
        EXPECT_EQ(Numbers(), std::vector<int32_t>{0}) << c.what;
        EXPECT_STREQ(Favourites.records[0].szText, "kept") << c.what;
        EXPECT_EQ(Texts("0"), std::vector<std::string>{"favourites file error [fav.txt] line " +
                                                       std::to_string(c.line)})
            << c.what;
    }
}

// Follows AdvHisFavAdd through its outcomes in one run, each step building on the store and the
// file left by the one before. The backlog index counts back from the newest line, so 0 is the
// latest and 1 the one before it.
TEST_F(FavouritesTest, ABacklogLineBecomesAFavouriteOrTellsThePlayerItCannot) {
    auto line = [&](int index, const char* name, const char* voice, const char* text) {
        BacklogRecord& r = m_->backlog.record[index];
        std::strcpy(r.szName, name);
        std::strcpy(r.szVoice, voice);
        std::strcpy(r.szText, text);
    };
    line(0, "Aya", "VO01_0002", "newest");
    line(1, "Mio", "VO02_0001", "older");
    SetFile("fav.txt");
    // The store is empty here while the file holds number 4. The new record gets 5, which shows
    // that the file was loaded before the number was chosen.
    ASSERT_TRUE(testsupport::WriteText(root_ + "/fav.txt", "000004,0,\"x\",\"y\",\"z\"\r\n"));
    Run(AdvCmdFavsetmax, {2});

    // The file is read first and written after.
    EXPECT_EQ(AdvHisFavAdd(m_, 1), 1);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(File(), "000004,0,\"x\",\"y\",\"z\"\r\n000005,0,\"Mio\",\"VO02_0001\",\"older\"\r\n");
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"his_favadd [-1][Mio][older][VO02_0001]"});

    // Full: the sound of history_set_face_btn plays, the player is told, nothing is written.
    ASSERT_TRUE(testsupport::WriteBytes(root_ + "/FULL.WAV",
                                        testsupport::WavConstant(48000, 1, 48000, 0.5)));
    // One second of sound, 48,000 frames at 48,000 per second, so that it is still playing when
    // the check below asks.
    m_->backlog.window.hSound[2] = KivSoundLoad("FULL.WAV", 5, nullptr);
    ASSERT_NE(m_->backlog.window.hSound[2], 0u);
    EXPECT_EQ(AdvHisFavAdd(m_, 0), 0);
    EXPECT_TRUE(KivSoundPlayIs(m_->backlog.window.hSound[2]));
    const auto trace = Trace();
    EXPECT_TRUE(testsupport::TraceHas(trace, "0", U8(u8"his_favadd : 追加出来ませんでした。")));
    EXPECT_TRUE(testsupport::TraceHas(trace, "box", U8(u8"エラー\tお気に入り音声の登録がいっぱいです。\tok")));
    EXPECT_EQ(Favourites.count, 2);
    // The sound is released and its handle set to 0, so that the refusals further down do not use
    // a handle that is gone.
    KivSoundRelease(m_->backlog.window.hSound[2]);
    m_->backlog.window.hSound[2] = 0;

    // A file that is not a favourites file is neither added to nor written over.
    Run(AdvCmdFavsetmax, {10});
    ASSERT_TRUE(testsupport::WriteText(root_ + "/fav.txt", "not favourites"));
    EXPECT_EQ(AdvHisFavAdd(m_, 0), 0);
    EXPECT_EQ(File(), "not favourites");
    EXPECT_EQ(Favourites.count, 2);
    EXPECT_EQ(AdvHisFavAdd(m_, 128), 0);
    EXPECT_TRUE(testsupport::TraceHas(Trace(), "0", "his_favadd : invalid param 128"));

    // Without a file the line is only added to the store.
    Call(AdvCmdFavsetfile, {Put(5, "")});
    // With an empty file name the load and the save are left out, and the line becomes the third
    // record, at index 2.
    EXPECT_EQ(AdvHisFavAdd(m_, 0), 1);
    EXPECT_STREQ(Favourites.records[2].szVoice, "VO01_0002");
}

}  // namespace
