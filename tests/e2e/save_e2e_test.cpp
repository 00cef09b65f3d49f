// Saving and loading as a player does it, in two runs of advrun: a save made inside three nested
// gosubs holds its header, its UserMemory and its return list; a new run loads it and returns
// through the three levels; slot bookkeeping; a missing slot changes nothing; music, buttons and a
// running action set through a slot; history_load with its music.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/picture_file.h"
#include "support/sound_fixture.h"

using namespace testsupport;

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

std::vector<std::string> Returns(const GameFolder::Run& run) {
    std::vector<std::string> found;
    for (const std::string& t : TraceTexts(run.trace, "10"))
        if (t.rfind("ret [", 0) == 0) found.push_back(t);
    return found;
}

TEST(SaveE2E, ASaveInsideNestedGosubsLoadsInANewRunAndReturnsThroughThem) {
    GameFolder game("SaveNested");
    game.WriteVersion();
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
    call is_save 1 -> v20
    jz first, v20
    call save_point 0
    call load 5
    call save 2, 0
    call load 1
    end
first:
    call save 0, 0
    li v2, 5
    mov u[v2], 77
    gosub a
    end
a:
    gosub b
    ret
b:
    gosub c
    ret
c:
    call save_point 0
    call save_set_text "ABC"
    call save 1, 1
    call get_new_savefile -> v10
    call copy_file 3, 1 -> v14
    call get_new_savefile -> v11
    call delete_file 3 -> v15
    call get_new_savefile -> v12
    call save 1000, 0
    li v2, 5
    mov v16, u[v2]
    ret
)", &output)) << output;

    GameFolder::Run first = game.Start({"--frames", "5"});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_FALSE(Exists(game.save() + "/save000.dat"));  // nothing before a save point
    std::vector<int64_t> var = DumpNumbers(first.dump, "var");
    EXPECT_EQ(var[10], 1);
    EXPECT_EQ(var[14], 1);
    EXPECT_EQ(var[11], 3);
    EXPECT_EQ(var[15], 1);
    EXPECT_EQ(var[12], -1);
    EXPECT_TRUE(TraceHas(first.trace, "0", "error : save file no [1000]"));

    std::vector<uint8_t> slot;
    ASSERT_TRUE(ReadBytes(game.save() + "/save001.dat", &slot));
    ASSERT_GT(slot.size(), 41020u);
    EXPECT_EQ(Word(slot, 0), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data() + 8)), "ABC");
    EXPECT_EQ(Word(slot, 4112), 0xFFFFFFFFu);
    EXPECT_EQ(Word(slot, 4116), 128u);
    EXPECT_EQ(Word(slot, 4120), 72u);
    EXPECT_EQ(Word(slot, 4124), 36864u);
    EXPECT_EQ(Word(slot, 4128), 1u);
    EXPECT_EQ(Word(slot, 41016), 77u);  // UserMemory word 5
    const size_t n = slot.size();
    EXPECT_EQ(Word(slot, n - 16), 3u);  // the return list: count, outermost first
    EXPECT_LT(Word(slot, n - 12), Word(slot, n - 8));
    EXPECT_LT(Word(slot, n - 8), Word(slot, n - 4));

    // The second run finds slot 1: a save point, a missing slot (nothing changes: the save after
    // it writes the snapshot held), then the real load returns through the three gosubs.
    GameFolder::Run second = game.Start({"--frames", "5"});
    ASSERT_EQ(second.status, 0) << second.output;
    bool missing = false;
    for (const std::string& t : TraceTexts(second.trace, "0"))
        missing |= t.rfind("load error [", 0) == 0 && t.find("save005.dat]") != std::string::npos;
    EXPECT_TRUE(missing);
    EXPECT_TRUE(Exists(game.save() + "/save002.dat"));  // the snapshot held is still there
    const std::vector<std::string> rets = Returns(second);
    ASSERT_EQ(rets.size(), 3u);
    for (const std::string& r : rets) EXPECT_NE(r.find("stack(0)"), std::string::npos) << r;
    EXPECT_EQ(DumpNumbers(second.dump, "var")[16], 77);
}

int64_t FrameOf(const GameFolder::Run& run, const std::string& target, const std::string& text) {
    for (const TraceLine& line : run.trace)
        if (line.target == target && line.text == text) return line.frame;
    return -1;
}

// The sound trace from the first line with `from` on.
std::vector<std::string> SoundFrom(const GameFolder::Run& run, const std::string& from) {
    std::vector<std::string> out;
    bool on = false;
    for (const TraceLine& line : run.trace) {
        on = on || line.text == from;
        if (on && line.target == "snd") out.push_back(line.text);
    }
    return out;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l == text) return true;
    return false;
}

// The left edge of the green run in row y of a screenshot, -1 when there is none.
int32_t GreenLeft(const std::string& path, int32_t y) {
    KivImage image;
    if (!LoadPng(path, &image)) return -2;
    for (int32_t x = 0; x < image.nWidth; ++x)
        if (At(image, x, y) == 0xFF00FF00) return x;
    return -1;
}

// Pixels of `image` in the box (x, y, w, h) that are not black, and those that are `colour`.
struct BoxCount {
    int lit = 0, exact = 0;
};
BoxCount CountIn(const KivImage& image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    BoxCount n;
    for (int32_t j = y; j < y + h; ++j)
        for (int32_t i = x; i < x + w; ++i) {
            const uint32_t p = At(image, i, j);
            n.lit += (p & 0xFFFFFF) != 0;
            n.exact += p == colour;
        }
    return n;
}

std::vector<uint8_t> ButtonImage() {
    std::vector<uint32_t> px(100 * 150, 0xFFFF0000);
    std::vector<uint8_t> png;
    EXPECT_TRUE(KivImageEncodePng(px.data(), 100, 150, &png));
    return png;
}

std::vector<uint8_t> Music() { return WavConstant(22050, 2, 22050 * 4, 0.1); }

}  // namespace

// A slot saved while music plays, a button waits and an action set moves a layer: a new run's
// load brings all three back. The music restarts looping with its 3000 ms fade-in, the button
// reacts to the pointer, and the set moves the layer on to its end. (The run before the save point
// shows the button and the layer: a snapshot keeps sprites as they are shown; the script ends on
// run_no_wait, since a script held in a run gives the buttons no turn.)
TEST(SaveE2E, MusicButtonsAndRunningActionSetsComeBackInANewRun) {
    GameFolder game("SaveRoundTrip");
    game.WriteVersion("VGA");
    ASSERT_TRUE(WriteBytes(game.path("B.png"), ButtonImage()));
    ASSERT_TRUE(WriteBytes(game.path("M1.wav"), Music()));
    std::string output;
    // A name operand 0 stands for "none" in a snapshot: the first name of the sorted "File.dat"
    // is one that is never shown.
    ASSERT_TRUE(game.Assemble(R"(
.file "#00000000"
.scratch v200
    call is_save 1 -> v20
    jz first, v20
    call load 1
    end
H:
    ret
C:
    ret
L:
    ret
first:
    call btn_init 0, 0x0FFFFFFF, 0x0FFFFFFF
    call btn_set 0, 5, file("B"), @C, @H, @L, 0
    call btn_set_rect 0, 5, 100, 50, 0, 50
    call btn_set_pos 0, 5, 200, 300
    call sp_create 0, file("#FF00FF00"), 0, 100, 100, 100
    call run 0, 0, 0
    call bgm_play 0, file("M1"), 1, 0, 0, 0, 0
    call action_straight 0, 0, 100, 0, 0, 1000
    call action_run -1, 1000
    call save_point 0
    call save 1, 1
    call run_no_wait
)",
                              &output))
        << output;
    GameFolder::Run first = game.Start({"--frames", "3"});
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_TRUE(Exists(game.save() + "/save001.dat"));

    const std::string input = game.root() + "/input.txt", early = game.root() + "/early.png",
                      late = game.root() + "/late.png";
    ASSERT_TRUE(WriteText(input, "20 move 250 325\n"));
    GameFolder::Run second = game.Start({"--frames", "90", "--input", input, "--screenshot",
                                         "10:" + early, "--screenshot", "85:" + late});
    ASSERT_EQ(second.status, 0) << second.output;
    bool loaded = false;
    for (const std::string& t : TraceTexts(second.trace, "10"))
        loaded |= t.rfind("load ", 0) == 0 && t.find("save001.dat") != std::string::npos;
    ASSERT_TRUE(loaded);
    const std::vector<std::string> snd = SoundFrom(second, "bgm_play  0, M1, 1, 0, 0, 0, 0");
    EXPECT_TRUE(snd.empty());  // the music is not played again by the script: the load restores it
    std::vector<std::string> all = TraceTexts(second.trace, "snd");
    auto at = std::find(all.begin(), all.end(), "KivSoundLoad M1.wav, 3, {0, 0, 0, 0} = 1");
    ASSERT_NE(at, all.end());
    ASSERT_NE(at + 1, all.end());
    EXPECT_EQ(*(at + 1), "KivSoundSetVolumeChannel 1, 10000");
    EXPECT_TRUE(Contains(all, "KivSoundPlayFade 1, 1, 3000"));
    // The button: the pointer over it runs its hover label.
    bool hovered = false;
    for (const TraceLine& line : second.trace)
        hovered |= line.frame == 20 && line.text.rfind("on btn[0][5] ", 0) == 0;
    EXPECT_TRUE(hovered);
    // The set runs on from the snapshot and ends where it ends.
    const int32_t moving = GreenLeft(early, 150);
    EXPECT_GE(moving, 0);
    EXPECT_LT(moving, 100);
    EXPECT_EQ(GreenLeft(late, 150), 100);
    for (const std::string& t : TraceTexts(second.trace, "0")) ADD_FAILURE() << t;
}

// A copy of a slot saved while M1 played, kept as the history snapshot 1: history_load brings the
// game back with its music restarted as a load does; a history snapshot that is not there is
// refused and changes nothing.
TEST(SaveE2E, HistoryLoadRestartsTheMusic) {
    GameFolder game("HistoryLoad");
    game.WriteVersion();
    ASSERT_TRUE(WriteBytes(game.path("M1.wav"), Music()));
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
.file "A"
    call is_save 1 -> v20
    jz first, v20
    call history_load 2 -> v2
    call history_load 1 -> v1
    end
first:
    call bgm_play 0, file("M1"), 1, 0, 0, 0, 0
    call save_point 0
    call save 1, 0
    end
)",
                              &output))
        << output;
    GameFolder::Run first = game.Start({"--frames", "3"});
    ASSERT_EQ(first.status, 0) << first.output;
    std::vector<uint8_t> slot;
    ASSERT_TRUE(ReadBytes(game.save() + "/save001.dat", &slot));
    ASSERT_TRUE(WriteBytes(game.save() + "/hist00000001.dat", slot));

    GameFolder::Run second = game.Start({"--frames", "5"});
    ASSERT_EQ(second.status, 0) << second.output;
    std::string missing, ok;
    for (const std::string& t : TraceTexts(second.trace, "0"))
        if (t.rfind("history_load [", 0) == 0) missing = t;
    for (const std::string& t : TraceTexts(second.trace, "10"))
        if (t.rfind("history_load ok [", 0) == 0) ok = t;
    EXPECT_NE(missing.find("hist00000002.dat] - path not enough length or not found"),
              std::string::npos)
        << missing;
    ASSERT_NE(ok.find("hist00000001.dat]"), std::string::npos) << ok;
    const std::string path = ok.substr(17, ok.size() - 18);
    const std::vector<std::string> snd = SoundFrom(second, "history_load [" + path + "]");
    auto at = std::find(snd.begin(), snd.end(), "KivSoundLoad M1.wav, 3, {0, 0, 0, 0} = 1");
    ASSERT_NE(at, snd.end());
    EXPECT_TRUE(Contains(snd, "KivSoundPlayFade 1, 1, 3000"));
    EXPECT_EQ(FrameOf(second, "snd", "KivSoundPlayFade 1, 1, 3000"),
              FrameOf(second, "10", ok));
    EXPECT_EQ(DumpNumbers(second.dump, "var")[1], -1);
}

// What a save menu draws from a slot: the save text, the date and the title as text sprites of the
// save font on their layers, and the stored thumbnail (the red screen at the save point) copied
// into a layer of its own; nothing of it lies outside the places the commands name.
TEST(SaveE2E, ASaveMenuDrawsTheSlotsTextsAndThumbnail) {
    GameFolder game("SaveMenu");
    game.WriteVersion("VGA");
    std::string output;
    ASSERT_TRUE(game.Assemble(R"(
.file "#00000000"
    call sp_create 0, file("#FFFF0000"), 0, 0, 640, 480
    call run 0, 0, 0
    call save_set_title "Chapter"
    call save_point 0
    call save_set_text "Slot text"
    call save 1, 0
    call sp_cls 0
    call save_set_font_color 0xFFFFFF, 0
    call save_set_font_size 24
    call save_set_text_rect 400, 30
    call get_save_text 10, 1, 20, 300
    call save_get_date 11, 1, 20, 350, 1
    call save_get_title 12, 1, 20, 400
    call thumbnail_set 13, 1, 300, 100
    call run 0, 0, 0
    call run_no_wait
)",
                              &output))
        << output;
    const std::string shot = game.root() + "/menu.png";
    GameFolder::Run run = game.Start({"--frames", "8", "--screenshot", "6:" + shot});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& t : TraceTexts(run.trace, "0")) ADD_FAILURE() << t;
    KivImage image;
    ASSERT_TRUE(LoadPng(shot, &image));
    ASSERT_EQ(image.nWidth, 640);
    // The thumbnail: the red screen at its stored size, at (300, 100) and nowhere else.
    std::vector<uint8_t> slot;
    ASSERT_TRUE(ReadBytes(game.save() + "/save001.dat", &slot));
    const int32_t w = int32_t(Word(slot, 4116)), h = int32_t(Word(slot, 4120));
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(CountIn(image, 300, 100, w, h, 0xFFFF0000).exact, w * h);
    EXPECT_EQ(CountIn(image, 300 + w, 100, 100, h, 0xFFFF0000).lit, 0);
    EXPECT_EQ(CountIn(image, 300, 100 + h, w, 50, 0xFFFF0000).lit, 0);
    // The three texts in white on their rows, from x = 20 on.
    for (int32_t y : {300, 350, 400}) {
        SCOPED_TRACE(y);
        const BoxCount text = CountIn(image, 20, y, 260, 26, 0xFFFFFFFF);
        EXPECT_GT(text.exact, 20);
        EXPECT_EQ(CountIn(image, 0, y, 20, 26, 0xFFFFFFFF).lit, 0);
    }
    EXPECT_EQ(CountIn(image, 0, 440, 640, 40, 0xFFFFFFFF).lit, 0);
    EXPECT_EQ(CountIn(image, 0, 0, 640, 100, 0xFFFFFFFF).lit, 0);
}
