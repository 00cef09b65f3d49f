// The tips dictionary: the CSV field rules, the kana rows, the commands' results and lines, the
// sort, and the access file through a sort and a new read.
#include "utility/tips_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/utility_fixture.h"

namespace {

// Checks the tips dictionary from its parser up to its commands. The plain tests call the CSV
// parser and the kana row function directly, and the fixture's tests go through the script
// commands on files in the test's folder. The commands share the global TipsDic: a read fills it,
// sort reorders it, and get, search and the access flags then work on the current order. Saving
// writes the flags back in the order of the CSV, so they find their records again on a new read.
// The six records here are deliberately out of order, so a sort has to move them.
const char kCsv[] =
    "さくら,さくら,x,y\r\n"
    "あめ,あめ,a b,\"c d\"\r\n"
    "かさ,がさ,x,y\r\n"
    "漢字,漢字,x,y\r\n"
    "ン,ン,x,y\r\n"
    "氏,氏,x,y\r\n";

class TipsDictionaryTest : public UtilityFixture {
protected:
    void SetUp() override {
        UtilityFixture::SetUp();
        // Written in upper case because the read command converts the name it is given: "tips.csv"
        // opens TIPS.CSV. The name of the access file is used as it stands.
        ASSERT_TRUE(testsupport::WriteText(root_ + "/TIPS.CSV", kCsv));
    }

    int32_t ReadCsv(const char* name, const char* access = "acc.txt") {
        // The names go into slots 5 and 6, away from slots 0 and 1, whose texts the tests compare.
        Call(AdvCmdTipsCsvRead, {Put(5, name), Put(6, access)});
        return Result();
    }
    // Fields 0 to 3 append a text to dst, 4 is the kana row, 5 and 6 are the access flags and 7 is
    // the record's number in the CSV. The default dst of 0 names no slot, so nothing is appended.
    int32_t Get(int32_t index, int32_t field, uint32_t dst = 0) {
        Call(AdvCmdTipsCsvGet, {uint32_t(index), uint32_t(field), dst});
        return Result();
    }
    // Reads one field from all records in their current order, so a call after the sort shows the
    // sorted order.
    std::vector<int32_t> Column(int32_t field, uint32_t dst = 0) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < TipsDic.count; ++i) out.push_back(Get(i, field, dst));
        return out;
    }
};

std::vector<std::vector<std::string>> Fields(const std::string& csv) {
    std::vector<std::vector<std::string>> out;
    for (const TipsRecord& r : AdvTipsParse(csv.data(), csv.size()))
        out.push_back({r.key, r.reading, r.text1, r.text2});
    return out;
}

TEST(TipsCsv, FieldsFollowTheTableRules) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        std::string csv;
        Rows rows;
    };
    // Four fields make a record, wherever the lines end: "a,b" and "c,d,e" give one record, and
    // the "e" is dropped. A // comment runs through its line end, so the field goes on in the next
    // line ("r" and "ead"). Blanks outside quotes are dropped, but the one straight after あ stays.
    // The last row ends in a lead byte without its second byte, which must not make the parser
    // read past the end.
    const std::vector<Case> cases = {
        {"blanks go outside quotes", "a b,\"c d\",あ b, \b x\r\n", {{"ab", "c d", "あ b", "x"}}},
        {"a comment inside a field", "k,r//note\r\nead,t1,t2\r\n", {{"k", "read", "t1", "t2"}}},
        {"a line feed alone is copied", "k,r,a\nb,t\r\n", {{"k", "r", "a\nb", "t"}}},
        {"fields run on across lines", "a,b\r\nc,d,e\r\n", {{"a", "b", "c", "d"}}},
        {"a short last group is dropped", "a,b,c,d\r\ne,f,g\r\n", {{"a", "b", "c", "d"}}},
        {"empty fields", ",,,x\r\n", {{"", "", "", "x"}}},
        {"a comma before a line end takes the line end with it", "a,b,c,\r\nd,e,f,g\r\n",
         {{"a", "b", "c", "d"}}},
        {"no line end at the end", "a,b,c,d", {{"a", "b", "c", "d"}}},
        {"a lead byte at the very end", std::string("a,b,c,\x82", 7), {{"a", "b", "c", "\x82"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Fields(c.csv), c.rows) << c.what;
}

TEST(TipsCsv, KanaRowsCompareWholeCells) {
    struct Case {
        const char* reading;
        int32_t row;
    };
    // Only the first character decides. Voiced, small and katakana forms belong to the row of
    // their plain kana. 宴 is 89 83 in Shift-JIS, bytes that also occur across ラリ (83 89 83 8A), so
    // a search that ignored character boundaries would find a row for it.
    const std::vector<Case> cases = {
        {"あめ", 0}, {"を", 9}, {"が", 1}, {"ぱ", 5}, {"ゃ", 7}, {"ゎ", 9}, {"ん", 9},
        {"ヴ", 0}, {"ヲ", 9}, {"ン", 9}, {"ョ", 7}, {"ぢ", 3}, {"氏", -1}, {"宴", -1},
        {"＜", -1}, {"　あ", -1}, {"a", -1}, {"", -1}, {"\xB1", -1}, {"漢字", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(AdvTipsKanaRow(c.reading), c.row) << c.reading;
}

TEST_F(TipsDictionaryTest, ReadGetSearchSortAndAccessFlags) {
    EXPECT_EQ(ReadCsv("tips.csv"), 6);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"tips_csv_read [TIPS.CSV] 6"});

    Put(0, "<");
    Put(1, "");
    EXPECT_EQ(Get(1, 2, SlotRef(0)), 1);
    EXPECT_EQ(Get(1, 3, SlotRef(0)), 1);
    // Both calls append: "<", then "ab", whose blank the parser dropped, then the quoted "c d".
    EXPECT_EQ(SlotText(0), "<abc d");
    EXPECT_EQ(Get(2, 0, 0x10000010), 2);  // no slot: nothing appended anywhere
    Put(0, std::string(2043, 'a').c_str());
    Get(0, 0, SlotRef(0));  // さくら: only さ fits
    EXPECT_EQ(SlotText(0), std::string(2043, 'a') + "さ");
    EXPECT_EQ(m_->szSlot[1][0], 0);
    EXPECT_EQ(Column(4), (std::vector<int32_t>{2, 0, 1, -1, 9, -1}));
    EXPECT_EQ(Get(1, 4, SlotRef(0)), 0);
    // An index out of range gives 0, the same as a valid row 0 just above. Only the level 0 trace
    // tells the two apart.
    EXPECT_EQ(Get(6, 0), 0);
    EXPECT_EQ(Get(-1, 1, 3), 0);
    EXPECT_EQ(Texts("0"), (std::vector<std::string>{"tips_csv_get error : 6 0 0",
                                                    "tips_csv_get error : -1 1 3"}));

    // The search compares the whole key: this record's reading is がさ, and さく does not find さくら.
    Call(AdvCmdTipsCsvSearch, {Put(1, "かさ")});
    EXPECT_EQ(Result(), 2);
    EXPECT_EQ(Texts("10"), std::vector<std::string>{U8(u8"tips_csv_search 2 [かさ]")});
    Call(AdvCmdTipsCsvSearch, {Put(1, "さく")});
    EXPECT_EQ(Result(), -1);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{U8(u8"tips_csv_search not found [さく]")});

    Call(AdvCmdTipsCsvSort, {});
    // The sort goes by the readings: あめ, がさ, さくら, ン, and then the two kanji, which have no kana
    // row.
    EXPECT_EQ(Column(7, SlotRef(0)), (std::vector<int32_t>{1, 2, 0, 4, 3, 5}));
    EXPECT_EQ(Texts("10")[1], "tips_csv_get dic_no 1 [2]");
    EXPECT_EQ(Column(7), (std::vector<int32_t>{1, 2, 0, 4, 3, 5}));

    // The index counts in the sorted order, so 0 and 1 mean records 1 and 2 of the CSV. Flag 0 is
    // the first digit of a record's pair and 6 the second, which gives 00 10 01 and zeros in the
    // saved file.
    Call(AdvCmdTipsAccSet, {0, 0, 1});
    EXPECT_EQ(Result(), 0);
    Call(AdvCmdTipsAccSet, {1, 6, 1});
    Call(AdvCmdTipsAccSet, {2, 3, 1});  // no such flag: nothing changes
    Call(AdvCmdTipsAccSave, {});
    EXPECT_EQ(testsupport::ReadText(root_ + "/acc.txt"), "001001000000");
    EXPECT_EQ(Texts("10"), std::vector<std::string>{"tips_acc_save [acc.txt]"});
    Call(AdvCmdTipsAccSet, {9, 0, 1});
    EXPECT_EQ(Result(), -1);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{U8(u8"tips_acc_set : 範囲オーバーです[9]")});

    // A new run reads the flags back onto the records they belong to.
    TipsDic = TipsDictionary{};
    EXPECT_EQ(ReadCsv("tips.csv"), 6);
    EXPECT_EQ(Column(5), (std::vector<int32_t>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Column(6), (std::vector<int32_t>{0, 0, 1, 0, 0, 0}));
}

TEST_F(TipsDictionaryTest, ShortAccessFilesAndLargeDictionaries) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/short.txt", "12"));
    ReadCsv("tips.csv", "short.txt");
    // The file covers only the first record: its two digits become the two flags, as values and
    // not just as on or off. The records after it start at 0.
    EXPECT_EQ(Column(5), (std::vector<int32_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Column(6), (std::vector<int32_t>{2, 0, 0, 0, 0, 0}));

    std::string big;
    for (int i = 0; i < 4100; ++i) big += "k,r,a,b\r\n";
    ASSERT_TRUE(testsupport::WriteText(root_ + "/BIG.CSV", big));
    EXPECT_EQ(ReadCsv("big.csv", "big.txt"), 4100);
    Call(AdvCmdTipsAccSet, {4099, 5, 1});
    Call(AdvCmdTipsAccSave, {});
    std::string saved = testsupport::ReadText(root_ + "/big.txt");
    ASSERT_EQ(saved.size(), 8200u);
    // Two digits for each record, so the last four belong to records 4,098 and 4,099. Flag 5 is
    // the first digit of the pair, as flag 0 is.
    EXPECT_EQ(saved.substr(8196), "0010");
}

TEST_F(TipsDictionaryTest, ReadFailures) {
    ASSERT_TRUE(testsupport::WriteText(root_ + "/E.CSV", "a,,x,y\r\nb,,x,y\r\n"));
    EXPECT_EQ(ReadCsv("e.csv"), 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"tips_csv error line 0 : E.CSV"});
    // The read reports 0 because of the empty reading, but both records are loaded, and only the
    // first bad line is named.
    EXPECT_EQ(TipsDic.count, 2);
    EXPECT_EQ(Column(4), (std::vector<int32_t>{-1, -1}));

    for (const char* name : {"none.csv", "..\\tips.csv"}) {
        EXPECT_EQ(ReadCsv(name), 0);
        std::string upper = name;
        AdvStringToUpper(upper.data());
        EXPECT_EQ(Texts("0"), std::vector<std::string>{"tips_csv_read error : " + upper});
    }
    // Three fields do not make a record, so the file counts as unreadable, with the same message
    // as a missing one.
    ASSERT_TRUE(testsupport::WriteText(root_ + "/S.CSV", "a,b,c\r\n"));
    EXPECT_EQ(ReadCsv("s.csv"), 0);
    EXPECT_EQ(Texts("0"), std::vector<std::string>{"tips_csv_read error : S.CSV"});
    // An empty dictionary: tips_acc_set writes no result.
    Call(AdvCmdTipsAccSet, {0, 0, 1});
    EXPECT_EQ(Result(), kUntouched);
}

}  // namespace
