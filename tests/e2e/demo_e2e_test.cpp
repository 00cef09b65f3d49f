// The demo game played through by its input script (examples/demo-input.txt), headless, as a
// player would: the steps of the trace at their frames, the dump, screenshots against stored
// references, the save file of slot 1 field by field, and a fresh run that loads it.
//
// This is the suite a game's developer copies for their own game (README, "Writing a game").
// The references are the screenshots at half size in tests/data/demo; after a change that moves
// what the screen shows, remake them with
//
//   ADV_UPDATE_REFERENCES=1 build-test/advtests --gtest_filter='DemoE2E.*'
//
// and look at the pictures before committing them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/kiv/compositor.h"
#include "support/game_fixture.h"
#include "support/picture_file.h"

using namespace testsupport;

namespace {

const std::string kReferences = std::string(ADV_SOURCE_DIR) + "/tests/data/demo/";
const std::string kInput = std::string(ADV_SOURCE_DIR) + "/examples/demo-input.txt";

// A copy of the built demo in the test's folder, so that its saves land there.
std::string DemoCopy(const GameFolder& home) {
    const std::string demo = home.root() + "/demo";
    std::filesystem::copy(ADV_DEMO_DIR, demo, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(demo + "/save");
    return demo;
}

struct Play {
    ProcessResult result;
    std::vector<TraceLine> trace;
    std::string dump;
};

// advrun headless on the demo with `args`, its trace and dump in the test's folder; the clock of
// the save files' dates is UTC.
Play PlayDemo(const GameFolder& home, const std::string& demo, const std::string& tag,
         std::vector<std::string> args) {
    const std::string trace = home.root() + "/" + tag + ".trace", dump = home.root() + "/" + tag + ".json";
    std::vector<std::string> argv = {ADVRUN_PATH, "--headless", "--trace", trace, "--dump", dump};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(demo);
    std::vector<std::string> environment = home.Environment();
    environment.push_back("TZ=UTC");
    Play play;
    play.result = RunProcess(argv, environment);
    play.trace = ParseTrace(ReadText(trace));
    play.dump = ReadText(dump);
    return play;
}

std::vector<std::string> Screenshot(const GameFolder& home, const std::string& tag, uint32_t frame) {
    return {"--screenshot", std::to_string(frame) + ":" + home.root() + "/" + tag + ".png"};
}

// The texts of target 10 in one frame.
std::vector<std::string> TextsAt(const Play& play, uint32_t frame) {
    std::vector<std::string> texts;
    for (const TraceLine& line : play.trace)
        if (line.frame == frame && line.target == "10") texts.push_back(line.text);
    return texts;
}

// Whether frame `frame` has a target-10 line that starts with `prefix`.
bool HasAt(const Play& play, uint32_t frame, const std::string& prefix) {
    for (const std::string& text : TextsAt(play, frame))
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Screenshots: compared at half size (2 x 2 averages), channel by channel.

KivImage Half(const KivImage& full) {
    KivImage half;
    half.nWidth = full.nWidth / 2;
    half.nHeight = full.nHeight / 2;
    half.pixels.resize(size_t(half.nWidth) * size_t(half.nHeight));
    for (int32_t y = 0; y < half.nHeight; ++y)
        for (int32_t x = 0; x < half.nWidth; ++x) {
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        sum += full.pixels[size_t(2 * y + dy) * size_t(full.nWidth) + size_t(2 * x + dx)] >> shift & 0xFF;
                out |= (sum + 2) / 4 << shift;
            }
            half.pixels[size_t(y) * size_t(half.nWidth) + size_t(x)] = out;
        }
    return half;
}

// What differs between two pictures of one size: the mean difference of a channel and the
// share of pixels with a channel more than 32 apart.
struct Difference {
    double mean = 0, far = 0;
};

Difference Compare(const KivImage& a, const KivImage& b) {
    Difference d;
    uint64_t sum = 0, far = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        bool isFar = false;
        for (int shift = 0; shift < 24; shift += 8) {
            const int32_t u = int32_t(a.pixels[i] >> shift & 0xFF), v = int32_t(b.pixels[i] >> shift & 0xFF);
            sum += uint64_t(std::abs(u - v));
            isFar |= std::abs(u - v) > 32;
        }
        far += isFar;
    }
    d.mean = double(sum) / double(a.pixels.size() * 3);
    d.far = double(far) / double(a.pixels.size());
    return d;
}

// Small differences (a rounding in a fade, a pixel of a glyph's edge) pass; a missing or moved
// picture, button or word does not: 46 pixels of a half-size screenshot may be far apart, about
// the ink of one short word of the bar's labels.
constexpr double kMeanTolerance = 0.5, kFarTolerance = 0.0002;

void ExpectLike(const KivImage& a, const KivImage& b, const std::string& what) {
    ASSERT_EQ(a.nWidth, b.nWidth) << what;
    ASSERT_EQ(a.nHeight, b.nHeight) << what;
    const Difference d = Compare(a, b);
    EXPECT_LE(d.mean, kMeanTolerance) << what;
    EXPECT_LE(d.far, kFarTolerance) << what;
}

// The screenshot `tag` against its reference (or, with ADV_UPDATE_REFERENCES set, made the
// reference).
void ExpectReference(const GameFolder& home, const std::string& tag) {
    KivImage shot;
    ASSERT_TRUE(LoadPng(home.root() + "/" + tag + ".png", &shot)) << tag;
    ASSERT_EQ(shot.nWidth, 1280) << tag;
    const KivImage half = Half(shot);
    const std::string reference = kReferences + tag + ".png";
    if (std::getenv("ADV_UPDATE_REFERENCES")) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(KivImageEncodePng(half.pixels.data(), half.nWidth, half.nHeight, &png));
        std::filesystem::create_directories(kReferences);
        ASSERT_TRUE(WriteBytes(reference, png)) << reference;
        return;
    }
    KivImage expected;
    ASSERT_TRUE(LoadPng(reference, &expected)) << "no reference " << reference;
    ExpectLike(half, expected, tag);
}

// ---------------------------------------------------------------------------------------------
// Save files

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The values of "Point.dat": the code offsets of the labels.
std::vector<uint32_t> LabelOffsets(const std::string& demo) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ReadBytes(demo + "/Point.dat", &b));
    std::vector<uint32_t> offsets;
    for (size_t at = 16; at + 4 <= b.size(); at += 4) offsets.push_back(Word(b, at));
    return offsets;
}

// The CP932 text of a "Text.dat" reference: the offset of its record (a read index, then the
// text) in the file.
std::string Literal(const std::string& demo, uint32_t ref) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ReadBytes(demo + "/Text.dat", &b));
    if (size_t(ref) + 4 >= b.size() || b.back() != 0) return "";
    return reinterpret_cast<const char*>(b.data() + ref + 4);
}

// The frames at which the input script plays its steps (examples/demo-input.txt).
constexpr uint32_t kTitle = 55, kRuby = 280, kBacklog = 580, kAuto = 1100, kSaveScreen = 2230,
                   kAfterSave = 2330, kChoice = 2445, kChoiceHover = 2745, kEnding = 2890,
                   kTitleAgain = 3040;
// The text the window shows when slot 1 is saved (the line before the save screen).
const char* const kSavedLine = "メロンパン、半分こしてさ。";

}  // namespace

// The whole game as the input script plays it: the title's button under the pointer and clicked,
// lines advanced by click and by key, the backlog, auto mode, a save, a skip, the choice by the
// keyboard, a load, a skip by the bar's button, the choice's other branch by a click, the
// ending, the title again and Quit by the keyboard.
TEST(DemoE2E, PlaysThroughFromTheTitleToQuit) {
    GameFolder home("DemoPlay");
    const std::string demo = DemoCopy(home);
    std::vector<std::string> args = {"--frames", "4000", "--input", kInput};
    for (auto [tag, frame] : {std::pair{"title", kTitle}, {"ruby", kRuby}, {"backlog", kBacklog},
                              {"auto", kAuto}, {"save_screen", kSaveScreen}, {"after_save", kAfterSave},
                              {"choice", kChoice}, {"choice_hover", kChoiceHover}, {"ending", kEnding}, {"title_again", kTitleAgain}}) {
        std::vector<std::string> shot = Screenshot(home, tag, frame);
        args.insert(args.end(), shot.begin(), shot.end());
    }
    const Play play = PlayDemo(home, demo, "play", args);
    ASSERT_EQ(play.result.status, 0) << play.result.output;
    for (const std::string& text : TraceTexts(play.trace, "0")) ADD_FAILURE() << text;

    // The title: the hover sound as the pointer comes onto Start (the button reacts once the
    // title's fade is over), its click sound and label.
    EXPECT_TRUE(TraceHas(play.trace, "snd", "KivSoundPlay 2, 0"));
    EXPECT_TRUE(HasAt(play, 49, "on btn[0][0] "));
    EXPECT_TRUE(HasAt(play, 60, "click btn[0][0] "));
    // Scene 1: the first line after the fade, a line with ruby; the backlog's button and Esc.
    EXPECT_TRUE(HasAt(play, 169, U8(u8"text  丘の上に、風が吹いていた。")));
    EXPECT_TRUE(HasAt(play, 246, U8(u8"text  <rたそがれ>黄昏</r>の空が")));
    EXPECT_TRUE(HasAt(play, 540, "click btn[1][2] "));
    EXPECT_TRUE(HasAt(play, 541, "history_begin"));
    EXPECT_TRUE(HasAt(play, 600, "history_end"));
    // Auto mode by its button: the next lines come without a click, until F4 switches it off.
    EXPECT_TRUE(HasAt(play, 650, "[0]auto_is"));
    EXPECT_TRUE(HasAt(play, 881, U8(u8"text  ……ユイらしいね。")));
    EXPECT_TRUE(HasAt(play, 1189, U8(u8"text  二人で並んで")));
    EXPECT_TRUE(HasAt(play, 1200, "system btn[7]["));
    EXPECT_TRUE(HasAt(play, 1200, "[1]auto_is"));
    // The scene's end: the music fades, a timed pause, the next scene's music.
    EXPECT_TRUE(HasAt(play, 1850, "wait 1000, 1"));
    EXPECT_TRUE(HasAt(play, 1910, "wait: is over 1000, 1"));
    EXPECT_TRUE(HasAt(play, 1911, "bgm_play  1, BGM_DAY, 5, 400, 0, 0, 0"));
    // The save screen and slot 1.
    EXPECT_TRUE(HasAt(play, 2200, "click btn[1][0] "));
    EXPECT_TRUE(HasAt(play, 2251, "save  "));
    EXPECT_TRUE(HasAt(play, 2300, "click btn[2][0] "));
    // Ctrl held (from 2420): the next line at once, then the choice, which waits for the player.
    EXPECT_TRUE(HasAt(play, 2421, U8(u8"text  ねえ、ユイ。")));
    EXPECT_TRUE(HasAt(play, 2423, U8(u8"select[0] 川へ行こう　To the river, 340, 230")));
    EXPECT_TRUE(HasAt(play, 2423, U8(u8"select[1] 丘へ戻ろう　Back to the hill, 340, 310")));
    // The second option by Down, Down and Enter: its branch of three lines.
    EXPECT_TRUE(TraceHas(play.trace, "16", U8(u8"SELECT[丘へ戻ろう　Back to the hill]")));
    EXPECT_TRUE(HasAt(play, 2472, U8(u8"text  丘へ戻ろう。")));
    EXPECT_TRUE(HasAt(play, 2561, U8(u8"text  ……ううん。今日は川がいいな。")));
    // The load screen by F2, slot 1 by Enter: the saved line again.
    EXPECT_TRUE(HasAt(play, 2600, "system btn[5]["));
    EXPECT_TRUE(HasAt(play, 2640, "load "));
    EXPECT_TRUE(HasAt(play, 2640, U8(u8"text  メロンパン、半分こしてさ。")));
    // The bar's SKIP button skips to the choice; its first option by a click, and the skip goes
    // on through the river's lines and the pause to the ending, where skip ends; a click goes
    // back to the title, and Quit (Down, Down, Enter) ends the game there.
    EXPECT_TRUE(HasAt(play, 2700, "click btn[1][4] "));
    EXPECT_TRUE(HasAt(play, 2700, "[0]skip_is"));
    EXPECT_TRUE(HasAt(play, 2706, U8(u8"select[0] 川へ行こう　To the river, 340, 230")));
    EXPECT_TRUE(TraceHas(play.trace, "16", U8(u8"SELECT[川へ行こう　To the river]")));
    EXPECT_TRUE(HasAt(play, 2752, U8(u8"text  川へ行こう。")));
    EXPECT_TRUE(HasAt(play, 2754, U8(u8"text  いいね。星、きっときれいだよ。")));
    EXPECT_TRUE(HasAt(play, 2781, "wait: isAdvSkipIs 1000, 1"));
    EXPECT_TRUE(HasAt(play, 2788, U8(u8"text  おかえり、ミサキ！")));
    EXPECT_TRUE(HasAt(play, 2790, "run  0, 1500"));
    EXPECT_TRUE(HasAt(play, 2901, "bgm_play  0, BGM_TITLE, 5, 400, 0, 0, 0"));
    EXPECT_TRUE(HasAt(play, 3070, "se_play_ex [0]ch  SE_CLICK, 0, 0, 0"));
    EXPECT_EQ(play.trace.back().frame, 3071u);

    // The dump when Quit ended it: back at the title (scene 0), the title's button 2 taken, the
    // river the last choice.
    EXPECT_EQ(DumpNumbers(play.dump, "user").at(0), 0);
    EXPECT_EQ(DumpNumbers(play.dump, "user").at(1), 1);
    const std::vector<int64_t> var = DumpNumbers(play.dump, "var");
    ASSERT_GT(var.size(), 15u);
    EXPECT_EQ(var[10], 2);
    EXPECT_EQ(var[11], 3);
    EXPECT_EQ(var[15], 0);

    for (const char* tag : {"title", "ruby", "backlog", "auto", "save_screen", "after_save", "choice",
                            "choice_hover", "ending", "title_again"})
        ExpectReference(home, tag);
}

// The first half of the play, to the save in scene 2: the dump then, the save file of slot 1
// field by field; then a fresh run that takes Continue on the title and loads slot 1 shows the
// screen that was saved.
TEST(DemoE2E, SlotOneHoldsTheSaveAndAFreshRunLoadsIt) {
    GameFolder home("DemoSave");
    const std::string demo = DemoCopy(home);
    std::vector<std::string> args = {"--frames", std::to_string(kAfterSave + 1), "--input", kInput};
    std::vector<std::string> shot = Screenshot(home, "saved", kAfterSave);
    args.insert(args.end(), shot.begin(), shot.end());
    const Play first = PlayDemo(home, demo, "first", args);
    ASSERT_EQ(first.result.status, 0) << first.result.output;

    // The dump: scene 2 in UserMemory word 0, no choice yet in word 1 (it comes later in the
    // scene), the window shown, the last save point at the saved line.
    const std::vector<int64_t> user = DumpNumbers(first.dump, "user");
    ASSERT_GT(user.size(), 1u);
    EXPECT_EQ(user[0], 2);
    EXPECT_EQ(user[1], 0);
    EXPECT_EQ(DumpNumbers(first.dump, "var").at(15), 1);
    const std::string save = DumpObject(first.dump, "save");
    EXPECT_EQ(DumpNumbers(save, "valid"), std::vector<int64_t>{1});
    EXPECT_EQ(DumpString(save, "text").rfind(U8(u8"メロンパン、半分こしてさ。"), 0), 0u);

    // The slot file: lock word, title, save text, thumbnail, the after-load label, UserMemory.
    std::vector<uint8_t> slot;
    ASSERT_TRUE(ReadBytes(demo + "/save/save001.dat", &slot));
    ASSERT_GT(slot.size(), 4132u + 36864u + 8u);
    EXPECT_EQ(Word(slot, 0), 0u);
    EXPECT_EQ(Literal(demo, Word(slot, 4)), "第二話　町の通り");
    const std::string text(reinterpret_cast<const char*>(slot.data() + 8));
    EXPECT_EQ(text.rfind(kSavedLine, 0), 0u) << text;
    const std::vector<uint32_t> labels = LabelOffsets(demo);
    EXPECT_NE(std::find(labels.begin(), labels.end(), Word(slot, 4112)), labels.end());
    EXPECT_EQ(Word(slot, 4116), 128u);
    EXPECT_EQ(Word(slot, 4120), 72u);
    EXPECT_EQ(Word(slot, 4124), 36864u);
    EXPECT_EQ(Word(slot, 4128), 1u);
    // The thumbnail is the street by day: blue sky at the top, the dark window at the bottom.
    const uint32_t sky = Word(slot, 4132 + 4 * (4 * 128 + 50)), window = Word(slot, 4132 + 4 * (66 * 128 + 64));
    EXPECT_GT(sky & 0xFF, (sky >> 16 & 0xFF) + 60) << std::hex << sky;
    EXPECT_LT((window & 0xFF) + (window >> 8 & 0xFF) + (window >> 16 & 0xFF), 3u * 90) << std::hex << window;
    EXPECT_EQ(Word(slot, 4132 + 36864), 2u);      // UserMemory word 0: the scene
    EXPECT_EQ(Word(slot, 4132 + 36864 + 4), 0u);  // word 1: no choice yet

    // A fixed date for the slot, so that the load screen is the same picture in every run.
    struct utimbuf when = {1798761600, 1798761600};  // 2027-01-01 00:00:00 UTC
    ASSERT_EQ(utime((demo + "/save/save001.dat").c_str(), &when), 0);
    const std::string input = home.root() + "/load-input.txt";
    ASSERT_TRUE(WriteText(input, "30 move 240 549\n60 click 240 549\n120 move 640 190\n130 click 640 190\n"
                                "200 click 640 640\n"));
    std::vector<std::string> fresh = {"--frames", "260", "--input", input};
    for (auto [tag, frame] : {std::pair{"load_screen", 110u}, {"loaded", 230u}}) {
        std::vector<std::string> s = Screenshot(home, tag, frame);
        fresh.insert(fresh.end(), s.begin(), s.end());
    }
    const Play second = PlayDemo(home, demo, "second", fresh);
    ASSERT_EQ(second.result.status, 0) << second.result.output;
    for (const std::string& t : TraceTexts(second.trace, "0")) ADD_FAILURE() << t;
    EXPECT_TRUE(HasAt(second, 60, "click btn[0][1] "));
    EXPECT_TRUE(HasAt(second, 130, "click btn[2][1] "));
    EXPECT_TRUE(HasAt(second, 131, "load "));
    EXPECT_TRUE(HasAt(second, 131, U8(u8"text  メロンパン、半分こしてさ。")));
    EXPECT_EQ(DumpNumbers(second.dump, "user").at(0), 2);

    ExpectReference(home, "load_screen");
    // Loaded, the screen is the one that was saved: the same picture at full size.
    KivImage saved, loaded;
    ASSERT_TRUE(LoadPng(home.root() + "/saved.png", &saved));
    ASSERT_TRUE(LoadPng(home.root() + "/loaded.png", &loaded));
    ExpectLike(loaded, saved, "loaded against saved");
}
