// Image loading by name and "graphic.dat": the extension order and the skip creators, colour
// sprites, the failure messages, the table's lookup and every applied attribute, its broken
// forms, and what the player finally sees in a screenshot.
#include "graphics/graphic_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/adv_scramble.h"
#include "graphics/sprite_node.h"
#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"
#include "support/graphic_dat.h"

namespace {

// The colour fills the whole picture, so a test can tell files apart by size alone. The size_t
// cast makes the multiplication 64 bits wide where size_t is. EXPECT is used because ASSERT needs
// a function that returns void.
std::vector<uint8_t> Png(int32_t w, int32_t h, uint32_t colour) {
    std::vector<uint32_t> px(size_t(w) * h, colour);
    std::vector<uint8_t> png;
    EXPECT_TRUE(KivImageEncodePng(px.data(), w, h, &png));
    return png;
}

using testsupport::GraphicDat;
using testsupport::Rec;

// The sprite system, the node list, the graphic.dat table and the animation loader are
// process-wide, so SetUp resets what a test relies on and TearDown puts it back for the next one.
class GraphicLoadTest : public ::testing::Test {
  protected:
    // The game folder must exist before files are written to it, and the device is configured
    // before the sprites so that every message lands in this test's own trace. The 8 x 4 screen
    // keeps pixel indices short: pixel (x, y) is frame[y * 8 + x].
    void SetUp() override {
        dir_ = testsupport::MakeTempDir("graphicload");
        game_ = dir_ + "/game";
        std::error_code ec;
        std::filesystem::create_directories(game_, ec);
        ASSERT_FALSE(ec);
        HostSetGameFolder(game_);
        KivDeviceOptions options;
        options.traceFile = dir_ + "/trace.txt";
        options.errorLogFile = dir_ + "/error.log";
        std::string error;
        ASSERT_TRUE(KivDeviceConfigure(options, &error)) << error;
        KivSpriteSystemRelease();
        KivSpriteSystemInit(8, 4);
        AdvGraphicDatFree();
        AdvGraphicDatSetAnimeLoad(nullptr);
    }
    // Nodes go first, while the sprite system they refer to is still up. Releasing a node has to
    // take it off the head of the list, or the loop would not end. The device is shut down before
    // the folder is removed, because its trace and error log lie inside that folder.
    void TearDown() override {
        while (SpriteNode* node = AdvSpriteNodeHead()) AdvSpriteNodeRelease(node);
        KivSpriteSystemRelease();
        KivSpriteSystemInit(1280, 720);
        AdvGraphicDatFree();
        AdvGraphicDatSetAnimeLoad(nullptr);
        KivScreenshotClear();
        KivDeviceShutdown();
        testsupport::RemoveTree(dir_);
    }
    // A failed ASSERT here leaves only this helper. The test is marked as failed but carries on
    // with its next statement.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(testsupport::WriteBytes(game_ + "/" + name, bytes));
    }
    // Main-log lines so far.
    std::vector<std::string> MainLog() {
        // The device is shut down first so that the trace file is complete when it is read. Call
        // this once, after the last action whose messages matter: a second call would read the
        // same trace.txt and miss whatever was logged in between.
        KivDeviceShutdown();
        std::vector<std::string> lines = testsupport::TraceTexts(
            testsupport::ParseTrace(testsupport::ReadText(dir_ + "/trace.txt")), "0");
        // The device comes back with a different trace file, which leaves trace.txt alone and
        // gives TearDown a running device to shut down.
        KivDeviceOptions options;
        options.traceFile = dir_ + "/trace2.txt";
        options.errorLogFile = dir_ + "/error.log";
        std::string error;
        KivDeviceConfigure(options, &error);
        return lines;
    }
    // Composes the visible sprites at this moment, without a screenshot request or a finished
    // frame. Pixels come row by row, so the index depends on the width last given to
    // KivSpriteSystemInit.
    std::vector<uint32_t> Screen() {
        std::vector<uint32_t> frame;
        int32_t w, h;
        KivComposeScreen(&frame, &w, &h);
        return frame;
    }
    std::string dir_, game_;
};

// The order is part of the behaviour: when a name exists with several extensions, the earlier
// entry is tried first.
TEST_F(GraphicLoadTest, TablesHoldTheExtensionsInOrder) {
    const char* const order[] = {".pgd", ".mpg", ".tga", ".bmp", ".png", ".jpg"};
    for (int skip = 0; skip < 2; ++skip) {
        const ImageLoaderEntry* table = AdvImageLoaderTable(skip);
        for (int i = 0; i < 6; ++i) {
            ASSERT_NE(table[i].lpExtension, nullptr);
            EXPECT_STREQ(table[i].lpExtension, order[i]);
            // The two tables fill different creator fields, lpCreate for normal loading and
            // lpInfoCreate while skipping. The casts give both arms of the conditional one type.
            EXPECT_NE(skip ? (void*)table[i].lpInfoCreate : (void*)table[i].lpCreate, nullptr);
        }
        // A null extension after the six entries marks the end of the table, so an added entry has
        // to go before it.
        EXPECT_EQ(table[6].lpExtension, nullptr);
    }
    // Index 1 is ".mpg" and index 4 is ".png": the movie extension has a creator of its own, the
    // still picture uses the plain sprite loader.
    EXPECT_EQ(AdvImageLoaderTable(0)[1].lpCreate, &KivMSpriteLoad);
    EXPECT_EQ(AdvImageLoaderTable(0)[4].lpCreate, &KivSpriteLoad);
    EXPECT_EQ(AdvImageLoaderTable(1)[4].lpInfoCreate, &KivSpriteInfoCreate);
}

// "pair" gives 3 because .bmp comes before .png, and "late" gives 6 because .png comes before
// .jpg. "bad" gives 7: the zero-filled .pgd is refused and the search goes on to .jpg. "mixed"
// finds Mixed.PNG, so file names are matched without regard to case.
TEST_F(GraphicLoadTest, FirstExtensionThatLoadsWins) {
    // Sizes tell which file was taken.
    Write("only.png", Png(2, 1, 0xFFFFFFFF));
    Write("pair.bmp", Png(3, 1, 0xFFFFFFFF));  // PNG bytes under .bmp: decoding goes by content
    Write("pair.png", Png(4, 1, 0xFFFFFFFF));
    Write("late.jpg", Png(5, 1, 0xFFFFFFFF));
    Write("late.png", Png(6, 1, 0xFFFFFFFF));
    Write("bad.pgd", std::vector<uint8_t>(64, 0));
    Write("bad.jpg", Png(7, 1, 0xFFFFFFFF));
    Write("Mixed.PNG", Png(9, 1, 0xFFFFFFFF));
    struct Case {
        const char* name;
        int32_t width;
    } cases[] = {{"only", 2}, {"pair", 3}, {"late", 6}, {"bad", 7}, {"mixed", 9}};
    for (int skip = 0; skip < 2; ++skip) {
        for (const Case& c : cases) {
            // The 640 x 480 passed in must not show up in the result. For a picture file the width
            // comes from the file, also in skip mode, where the sprite is info-only.
            KivHandle s = AdvSpriteLoadMode(c.name, 640, 480, 10, skip);
            ASSERT_NE(s, 0u) << c.name;
            KivSpriteInfo info;
            KivSpriteGetInfo(s, &info);
            EXPECT_EQ(info.nWidth, c.width) << c.name;
            EXPECT_EQ(info.nPriority, 10);
            EXPECT_EQ(info.dwFlags, skip ? uint32_t(KIV_SPRITE_FLAG_INFO_ONLY) : 0u) << c.name;
        }
    }
    // The refused .pgd leaves its message even though the load as a whole succeeds through the
    // .jpg.
    std::vector<std::string> log = MainLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "sprite decode error [bad.pgd] : .pgd pictures are not supported"),
              log.end());
}

TEST_F(GraphicLoadTest, FailuresNameTheImageOrTheDifferenceBase) {
    // Builds a difference picture whose base does not exist: 14 bytes of header, then the base
    // name in bytes 14 to 45. The '!' behind it would appear in the message if the name were read
    // past its 32 bytes.
    std::vector<uint8_t> diff = {0x50, 0x47, 0x44, 0x33};
    diff.resize(14, 0);
    const std::string base = "BASE_IMAGE_NAME_THAT_FILLS_32_BY";  // 32 bytes, no terminator
    diff.insert(diff.end(), base.begin(), base.end());
    diff.push_back('!');
    Write("face01.pgd", diff);
    std::vector<uint8_t> shortDiff = {0x50, 0x47, 0x44, 0x33, 0, 0};
    Write("stub.pgd", shortDiff);

    EXPECT_EQ(AdvSpriteLoadMode("face01", 8, 4, 0, 0), 0u);
    EXPECT_EQ(AdvSpriteLoadMode("nothing", 8, 4, 0, 0), 0u);  // the last pool is not this load's
    EXPECT_EQ(AdvSpriteLoadMode("stub", 8, 4, 0, 0), 0u);     // too short to hold a base name
    // Skip mode reports a failed load with the same message as normal mode.
    EXPECT_EQ(AdvSpriteLoadMode("nothing", 8, 4, 0, 1), 0u);
    // A name of 300 characters must fail cleanly, and the expected message below holds all of it,
    // uncut.
    std::string longName(300, 'x');
    EXPECT_EQ(AdvSpriteLoadMode(longName.c_str(), 8, 4, 0, 0), 0u);
    // A failed load must not leave a half-made sprite behind.
    EXPECT_EQ(KivSpriteCount(), 0u);

    std::vector<std::string> log = MainLog();
    // Only the two kinds of load message are kept, so other lines do not disturb the comparison.
    // What remains must match in number and order, one line for each of the five loads. For face01
    // the base is named instead of the picture itself.
    std::vector<std::string> loads;
    for (const std::string& line : log)
        if (line.rfind("sprite load", 0) == 0 || line.rfind("sprite base", 0) == 0)
            loads.push_back(line);
    EXPECT_EQ(loads, (std::vector<std::string>{
                         "sprite base load error [" + base + "]",
                         "sprite load error [nothing]",
                         "sprite load error [stub]",
                         "sprite load error [nothing]",
                         "sprite load error [" + longName + "]",
                     }));
}

// The name is '#' and eight hex digits in either case: alpha, red, green, blue. Widths 8, 4 and 2
// with priorities 30, 20 and 10 stack the sprites in steps, the lower number in front. Pixel 0
// lies under all three, pixel 2 under black and white, pixel 4 under white alone.
TEST_F(GraphicLoadTest, ColourSprites) {
    KivHandle white = AdvSpriteLoadMode("#FFFFFFFF", 8, 4, 30, 0);
    KivHandle black = AdvSpriteLoadMode("#FF000000", 4, 4, 20, 0);
    KivHandle half = AdvSpriteLoadMode("#80ff0000", 2, 2, 10, 0);
    ASSERT_NE(black, 0u);
    ASSERT_NE(half, 0u);
    EXPECT_EQ(KivSpriteGetWidth(black), 4);
    for (KivHandle s : {white, black, half}) KivSpriteViewCtrl(s, 1);
    std::vector<uint32_t> frame = Screen();
    // Alpha 0x80 is 128 of 255, so full red over black leaves 0x80 in the red channel, and the
    // result is opaque.
    EXPECT_EQ(frame[0], 0xFF800000u);  // half-transparent red over black
    EXPECT_EQ(frame[2], 0xFF000000u);  // opaque black over white
    EXPECT_EQ(frame[4], 0xFFFFFFFFu);

    // While skipping: info-only, of the size passed in.
    KivHandle info = AdvSpriteLoadMode("#FF000000", 640, 480, 0, 1);
    KivSpriteInfo i;
    ASSERT_EQ(KivSpriteGetInfo(info, &i), 1);
    EXPECT_EQ(i.nWidth, 640);
    EXPECT_EQ(i.nHeight, 480);
    EXPECT_EQ(i.dwFlags, uint32_t(KIV_SPRITE_FLAG_INFO_ONLY));
    // A size the compositor cannot hold makes no sprite.
    EXPECT_EQ(AdvSpriteLoadMode("#FF000000", 0, 0, 0, 0), 0u);
}

TEST_F(GraphicLoadTest, LookupByNameInItsBucket) {
    EXPECT_EQ(AdvGraphicDatLoad(), 0);  // missing: no message
    GraphicDatRecord r;
    // The record is filled with junk so that the checks below prove a failed lookup clears it. A
    // caller may therefore read dwFlags without looking at the return value.
    std::memset(&r, 0x55, sizeof r);
    EXPECT_EQ(AdvGraphicDatFind("bg01", &r), 0);
    EXPECT_EQ(r.dwFlags, 0u);
    EXPECT_EQ(r.szName[0], 0);

    // Both file forms must give identical results, so each expectation below runs once on a plain
    // table and once on a scrambled one.
    for (bool scrambled : {false, true}) {
        Rec first;
        first.name = "bg01";
        first.flags = 0x80000;
        first.file = "bg01_a";
        first.color = 0x11223344;
        first.step = 2;
        // The copy shares its name with the first record and differs only in the file, which shows
        // which of the two was found.
        Rec second = first;
        second.file = "bg01_b";
        Rec other;
        other.name = "bg02";
        other.file = "BG02X";
        other.anime = "wave";
        other.x = -5;
        other.cy = 9;
        Rec zero;
        zero.name = "cg";
        Write("graphic.dat", GraphicDat({first, other, second, zero}, scrambled));
        ASSERT_EQ(AdvGraphicDatLoad(), 1);
        ASSERT_EQ(AdvGraphicDatFind("bg01", &r), 1);
        EXPECT_STREQ(r.szFile, "bg01_a");  // the first of two equal keys
        EXPECT_EQ(r.dwColor, 0x11223344u);
        EXPECT_EQ(r.nPriorityStep, 2);
        ASSERT_EQ(AdvGraphicDatFind("bg02", &r), 1);
        EXPECT_STREQ(r.szFile, "BG02X");
        EXPECT_STREQ(r.szAnime, "wave");
        EXPECT_EQ(r.nOffsetX, -5);
        EXPECT_EQ(r.nCenterY, 9);
        EXPECT_EQ(AdvGraphicDatFind("cg", &r), 1);  // found though it carries nothing
        EXPECT_EQ(r.dwFlags, 0u);
        // The whole name has to match: "bg0" is only the beginning of two keys. Unlike file names,
        // keys are case-sensitive, so "BG01" finds nothing.
        EXPECT_EQ(AdvGraphicDatFind("bg0", &r), 0);
        EXPECT_EQ(AdvGraphicDatFind("BG01", &r), 0);
        // The first byte selects the index entry, and 0xFF would give a negative index if it were
        // read as a signed char. The literal is split because "\xFFb" would take the 'b' as
        // another hex digit.
        EXPECT_EQ(AdvGraphicDatFind("\xFF"
                                    "bg",
                                    &r),
                  0);
        EXPECT_EQ(AdvGraphicDatFind("", &r), 0);
        // Freeing makes later lookups fail without an error, and the second pass of the loop
        // starts with no table loaded.
        AdvGraphicDatFree();
        EXPECT_EQ(AdvGraphicDatFind("bg01", &r), 0);
    }
}

TEST_F(GraphicLoadTest, BrokenTableIsTreatedAsMissing) {
    Rec a;
    a.name = "a";
    a.flags = 1;
    Rec b;
    b.name = "b";
    b.flags = 1;
    std::vector<uint8_t> good = GraphicDat({a, b});

    // Entries are eight bytes long and start at byte 16, so entry 98 ('b') ends at 16 + 98 * 8 + 8
    // = 808. Both used entries are whole within 2000 bytes, yet the file is refused because the
    // index as a whole is cut.
    std::vector<uint8_t> shortFile(good.begin(), good.begin() + 2000);
    // Losing one byte cuts the last record, which belongs to entry 98, the code of 'b'.
    std::vector<uint8_t> cutRecords(good.begin(), good.end() - 1);
    std::vector<uint8_t> farOffset = good;
    // Entry 97 starts at 16 + 97 * 8 = 792, so its second word is bytes 796 to 799. Setting the
    // lowest and highest of these gives a value far beyond the file.
    farOffset[16 + 'a' * 8 + 4] = 0xF0;  // entry 'a' points past the end
    farOffset[16 + 'a' * 8 + 7] = 0xFF;
    const std::vector<uint8_t>* broken[] = {&shortFile, &cutRecords, &farOffset};
    for (const std::vector<uint8_t>* file : broken) {
        Write("graphic.dat", *file);
        EXPECT_EQ(AdvGraphicDatLoad(), 0);
        EXPECT_EQ(AdvGraphicDatIsLoaded(), 0);
        GraphicDatRecord r;
        // Entry 'b' is intact in the third file, but one bad entry makes the whole table unusable.
        EXPECT_EQ(AdvGraphicDatFind("b", &r), 0);
    }
    // Read after the loop, since reading the log moves the trace to another file. Each message
    // must appear exactly once, so the failed lookups add none of their own.
    std::vector<std::string> log = MainLog();
    EXPECT_EQ(
        std::count(log.begin(), log.end(), "graphic.dat is shorter than its index (2000 bytes)"),
        1);
    EXPECT_EQ(
        std::count(log.begin(), log.end(), "graphic.dat index entry 98 passes the end of the file"),
        1);
    EXPECT_EQ(
        std::count(log.begin(), log.end(), "graphic.dat index entry 97 passes the end of the file"),
        1);
}

TEST_F(GraphicLoadTest, ApplySetsEachSelectedAttribute) {
    // The lambda below can capture nothing, because it is passed as a plain function pointer; a
    // static can be used without capture. It outlives the test run, hence the clear.
    static std::vector<std::string> animes;
    animes.clear();
    AdvGraphicDatSetAnimeLoad([](SpriteNode*, const char* name) {
        animes.push_back(name);
        return 1;
    });
    GraphicDatRecord r = {};
    std::strcpy(r.szName, "ev");
    std::strcpy(r.szAnime, "spin");
    // The values are not passed on as they stand: render mode 1 reaches the sprite as 2, and the
    // scale is a percentage, so 150 becomes 1.5. The offsets are added to the position: 10 + 7 =
    // 17 and 10 - 3 = 7.
    r.nRenderMode = 1;
    r.dwColor = 0x80102030;
    r.nScale = 150;
    r.nOffsetX = 7;
    r.nOffsetY = -3;
    r.nCenterX = 4;
    r.nCenterY = 5;

    // An attribute is applied when its bit is set in both flags and mask. For example, 0x1FE000
    // with mask 0x6000 leaves 0x2000 and 0x4000, render mode and animation. Move and centre have
    // two bits each and either is enough. With both set, as in "all", the move still happens once:
    // 17, not 24.
    struct Case {
        const char* what;
        uint32_t flags, mask;
        int32_t mode;
        uint32_t color;
        float scale, x, y;
        int32_t cx;
        size_t animes;
    } cases[] = {
        {"nothing flagged", 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 10, 10, 0, 0},
        {"render mode", 0x2000, 0xFFFFFFFF, 2, 0xFFFFFFFF, 1.0f, 10, 10, 0, 0},
        {"animation", 0x4000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 10, 10, 0, 1},
        {"colour", 0x80000, 0xFFFFFFFF, 0, 0x80102030, 1.0f, 10, 10, 0, 0},
        {"scale", 0x100000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.5f, 10, 10, 0, 0},
        {"move", 0x20000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 17, 7, 0, 0},
        {"move, other bit", 0x40000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 17, 7, 0, 0},
        {"centre", 0x8000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 10, 10, 4, 0},
        {"centre, other bit", 0x10000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 10, 10, 4, 0},
        {"unread bits", 0x1000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1.0f, 10, 10, 0, 0},
        {"all", 0x1FE000, 0xFFFFFFFF, 2, 0x80102030, 1.5f, 17, 7, 4, 1},
        {"rebuild mask", 0x1FE000, 0x6000, 2, 0xFFFFFFFF, 1.0f, 10, 10, 0, 1},
        {"restart mask", 0x1FE000, 0x4000, 0, 0xFFFFFFFF, 1.0f, 10, 10, 0, 1},
    };
    for (const Case& c : cases) {
        animes.clear();
        // A fresh node and sprite for each case, so nothing applied earlier can carry over. The
        // start at (10, 10) tells an added offset from a replaced position.
        SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 3);
        node->hSprite = KivSpriteCreate(0, 4, 4, 0);
        KivSpriteSetPos(node->hSprite, 10, 10, 0);
        r.dwFlags = c.flags;
        AdvGraphicDatApply(node, &r, c.mask);
        KivSpriteInfo info;
        KivSpriteGetInfo(node->hSprite, &info);
        EXPECT_EQ(info.nRenderMode, c.mode) << c.what;
        EXPECT_EQ(info.dwColor, c.color) << c.what;
        EXPECT_EQ(info.fScale, c.scale) << c.what;
        EXPECT_EQ(info.fX, c.x) << c.what;
        EXPECT_EQ(info.fY, c.y) << c.what;
        EXPECT_EQ(info.nCenterX, c.cx) << c.what;
        EXPECT_EQ(animes.size(), c.animes) << c.what;
        if (c.animes) {
            EXPECT_EQ(animes[0], "spin");
        }
        // The record is kept on the node unless it carries nothing.
        EXPECT_EQ(node->attr.dwFlags, c.flags) << c.what;
        EXPECT_STREQ(node->attr.szName, c.flags ? "ev" : "") << c.what;
        AdvSpriteNodeRelease(node);
    }
}

// What the player sees: a picture and a colour sprite on nodes, placed, scaled, coloured and in
// priority order, pushed and taken as the screenshot after the frame; then a graphic.dat record
// changes what is drawn.
TEST_F(GraphicLoadTest, ScreenshotShowsNodesAsPushed) {
    // Replaces the fixture's 8 x 4 screen; from here on pixel (x, y) is at y * 16 + x.
    KivSpriteSystemInit(16, 8);
    // A 2 x 2 picture: red, green / blue, white.
    std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint8_t> png;
    ASSERT_TRUE(KivImageEncodePng(px.data(), 2, 2, &png));
    Write("chara.png", png);
    Rec glow;
    glow.name = "glow";
    // Colour (0x80000) and move (0x20000), the two attributes checked at the end of the test.
    glow.flags = 0x80000 | 0x20000;
    glow.color = 0xFF00FF00;
    glow.x = 2;
    Write("graphic.dat", GraphicDat({glow}));
    ASSERT_EQ(AdvGraphicDatLoad(), 1);

    // Layer 1 (in front): the picture at (2, 2), twice its size, its red tinted out.
    SpriteNode* chara = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 1);
    chara->hSprite = AdvSpriteLoadMode("chara", 16, 8, 4999 - 1, 0);
    ASSERT_NE(chara->hSprite, 0u);
    // The unscaled 2 x 2 picture has its middle at 3 + 1 = 4. Doubled, it reaches 2 to each side,
    // so it fills pixels 2 to 5 and each picture pixel becomes a 2 x 2 block.
    chara->nPos[0] = 3, chara->nPos[1] = 3;  // scaled about its centre: covers 2..6
    chara->fScale = 2.0f;
    // The tint multiplies channel by channel: red becomes black, green and blue stay, white
    // becomes cyan.
    chara->dwColor = 0xFF00FFFF;
    // Layer 0 (behind): a grey block under part of it.
    SpriteNode* back = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 0);
    back->hSprite = AdvSpriteLoadMode("#FF808080", 4, 8, 4999, 0);
    back->nPos[0] = 4;
    for (SpriteNode* n : {chara, back}) KivSpriteViewCtrl(n->hSprite, 1);
    // Position, scale and colour were set on the nodes only; this step carries them to the
    // sprites. Without it the frame would show the sprites as they were loaded.
    AdvSpriteNodeApplyAll();

    const std::string shot = dir_ + "/shot.png";
    // The request is tied to frame 3: finishing frame 2 must not write the file, and finishing
    // frame 3 writes it and uses the request up.
    KivScreenshotRequest(3, shot);
    EXPECT_TRUE(KivDeviceFrameDone(2));
    EXPECT_FALSE(testsupport::Exists(shot));
    EXPECT_TRUE(KivDeviceFrameDone(3));
    EXPECT_EQ(KivScreenshotPending(), 0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(testsupport::ReadBytes(shot, &bytes));
    KivImage image;
    std::string error;
    ASSERT_TRUE(KivImageDecode(bytes.data(), bytes.size(), &image, &error)) << error;
    // The size is asserted first because the lookup below relies on rows of 16 pixels.
    ASSERT_EQ(image.nWidth, 16);
    ASSERT_EQ(image.nHeight, 8);
    auto at = [&](int x, int y) { return image.pixels[size_t(y) * 16 + x]; };
    const uint32_t K = 0xFF000000, G = 0xFF808080;
    EXPECT_EQ(at(1, 1), K);
    EXPECT_EQ(at(2, 2), 0xFF000000u);  // red with its red taken out
    EXPECT_EQ(at(3, 3), 0xFF000000u);
    EXPECT_EQ(at(4, 2), 0xFF00FF00u);  // green, over the grey
    EXPECT_EQ(at(5, 3), 0xFF00FF00u);
    EXPECT_EQ(at(2, 4), 0xFF0000FFu);  // blue
    EXPECT_EQ(at(5, 5), 0xFF00FFFFu);  // white, tinted cyan
    EXPECT_EQ(at(6, 2), G);            // the grey block beside it
    EXPECT_EQ(at(7, 7), G);
    EXPECT_EQ(at(8, 0), K);

    // The record of "glow" tints the grey block green and moves it two pixels right.
    GraphicDatRecord r;
    ASSERT_EQ(AdvGraphicDatFind("glow", &r), 1);
    SpriteNode* lit = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 2);
    lit->hSprite = AdvSpriteLoadMode("#FF808080", 1, 1, 0, 0);
    // Placed on the sprite itself, not through the node, and the nodes are not pushed again
    // afterwards. The record's offset then moves it from x = 12 to 14.
    KivSpriteSetPos(lit->hSprite, 12, 0, 0);
    KivSpriteViewCtrl(lit->hSprite, 1);
    AdvGraphicDatApply(lit, &r, 0xFFFFFFFF);
    std::vector<uint32_t> frame = Screen();
    // Pixel 12 is empty again, which shows that the sprite moved. At 14 the grey 0x80 under a pure
    // green tint keeps only its green channel.
    EXPECT_EQ(frame[12], K);
    EXPECT_EQ(frame[14], 0xFF008000u);
}

}  // namespace
