// The window device under a private X server: the window opens where and as large as it is
// configured, shows exactly the composed frame (scaled to fit, letterboxed), turns real events
// into the input that the same input-script events give, switches to full screen and back, and
// carries the cursor; its sound output (SDL's disk driver) pulls the mixer. Headless, the window
// calls keep their values.
#include <gtest/gtest.h>

#include <SDL.h>

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/device/window.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "support/game_fixture.h"
#include "support/sound_fixture.h"
#include "support/xvfb.h"

namespace {

std::function<void(uint32_t)> g_step;
void Step(void*) {
    if (g_step) g_step(KivGetFrameCount());
}
int StartTask() {
    KivTaskCreate(Step, nullptr, 4, nullptr, 1, 0, "test");
    return 1;
}

struct RunSetup {
    bool headless = false;
    int32_t screenW = 64, screenH = 48;
    int32_t windowX = 10, windowY = 20, windowW = 64, windowH = 48;
    int64_t frames = 4;
    bool frameClock = true;
    std::vector<KivInputEvent> input;
};

// Runs `frames` frames on the frame clock with `step` called in every frame; the window is still
// open when it returns (Finish closes it).
void RunFrames(const RunSetup& setup, std::function<void(uint32_t)> step) {
    KivDeviceOptions options;
    options.headless = setup.headless;
    options.frameClock = setup.frameClock;
    options.frames = setup.frames;
    options.input = setup.input;
    ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
    ASSERT_EQ(KivDeviceStart(), 1);
    KivSystemParameters params;
    KivDefaultCreate(&params);
    params.lpWindowTitle = "advrun test";
    params.lpWindowClass = "advrun test";
    params.dwScreenWidth = uint32_t(setup.screenW);
    params.dwScreenHeight = uint32_t(setup.screenH);
    params.nWindowX = setup.windowX;
    params.nWindowY = setup.windowY;
    params.nWindowWidth = setup.windowW;
    params.nWindowHeight = setup.windowH;
    params.lpStartFunc = StartTask;
    ASSERT_EQ(KivInit(&params), 1);
    g_step = std::move(step);
    KivRun();
    g_step = nullptr;
}

void Finish() {
    kiv::WindowSetReadBack(false);
    KivUninit();
    KivDeviceShutdown();
}

// Two overlapping sprites, one half transparent, so that blending shows in the frame.
void PutScene() {
    KivHandle red = KivSpriteCreate(0, 20, 10, 10);
    KivSpritePaint(red, nullptr, 0xFFE02010);
    KivSpriteSetPos(red, 5, 6, 0);
    KivSpriteViewCtrl(red, 1);
    KivHandle blue = KivSpriteCreate(0, 16, 16, 5);
    KivSpritePaint(blue, nullptr, 0x802040F0);
    KivSpriteSetPos(blue, 20, 10, 0);
    KivSpriteViewCtrl(blue, 1);
}

uint32_t At(const std::vector<uint32_t>& pixels, int32_t width, int32_t x, int32_t y) {
    return pixels[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u;
}

TEST(KivWindowTest, OpensAsConfiguredAndShowsTheComposedFrameScaledToFit) {
    REQUIRE_PRIVATE_DISPLAY();
    std::string folder = testsupport::MakeTempDir("window");
    const std::string shot = folder + "/frame2.png";
    KivScreenshotRequest(2, shot);
    kiv::WindowSetReadBack(true);
    std::vector<uint32_t> frame2, scaled;
    int32_t w2 = 0, h2 = 0, ws = 0, hs = 0, sizeW = 0, sizeH = 0, posX = 0, posY = 0;
    std::string firstTitle, scriptTitle;
    RunSetup setup;
    setup.frames = 8;
    RunFrames(setup, [&](uint32_t frame) {
        if (frame == 0) PutScene();
        if (frame == 1) {
            KivGetWindowSize(&sizeW, &sizeH);
            KivWindowGetPos(&posX, &posY);
            firstTitle = kiv::WindowCurrentTitle();
            KivWindowSetTitle("\x91\xe6\x88\xea\x8f\xcd - advrun");  // the script's, Shift-JIS
            scriptTitle = kiv::WindowCurrentTitle();
        }
        if (frame == 3) kiv::WindowReadBack(&frame2, &w2, &h2);  // what frame 2 drew
        // Wider than the screen's 4:3: the screen is 96 x 72 in the middle, black bars beside.
        if (frame == 3) KivChangeWindowSize(128, 72);
        if (frame == 7) kiv::WindowReadBack(&scaled, &ws, &hs);
    });
    EXPECT_EQ(sizeW, 64);
    EXPECT_EQ(sizeH, 48);
    EXPECT_EQ(posX, 10);
    EXPECT_EQ(posY, 20);
    EXPECT_EQ(firstTitle, "advrun test");
    EXPECT_EQ(scriptTitle, "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0 - advrun");  // UTF-8

    // At 1:1 the window holds the headless screenshot of that frame, pixel for pixel.
    std::vector<uint8_t> png;
    KivImage image;
    std::string error;
    ASSERT_TRUE(testsupport::ReadBytes(shot, &png));
    ASSERT_TRUE(KivImageDecode(png.data(), png.size(), &image, &error)) << error;
    ASSERT_EQ(w2, 64);
    ASSERT_EQ(h2, 48);
    for (uint32_t& p : frame2) p |= 0xFF000000u;
    EXPECT_EQ(frame2, image.pixels);

    ASSERT_EQ(ws, 128);
    ASSERT_EQ(hs, 72);
    EXPECT_EQ(At(scaled, ws, 8, 36), 0xFF000000u);    // the bars
    EXPECT_EQ(At(scaled, ws, 120, 36), 0xFF000000u);
    // The middle of the red sprite (screen 10, 11) and of the blended corner (22, 12).
    EXPECT_EQ(At(scaled, ws, 16 + 15, 16), At(image.pixels, 64, 10, 11));
    EXPECT_EQ(At(scaled, ws, 16 + 34, 19), At(image.pixels, 64, 22, 12));
    KivSystemParameters now;
    KivGetSystemParameters(&now);
    EXPECT_EQ(now.nWindowWidth, 128);  // "config.dat" keeps the window's own size
    EXPECT_EQ(now.nWindowHeight, 72);
    Finish();
    testsupport::RemoveTree(folder);
}

// ---------------------------------------------------------------------------------------------
// Sound output through SDL's disk driver, which writes what the device pulls to a file at the
// pace of a sound card.

// The audio driver of the following runs; set back when it goes.
struct AudioDriver {
    AudioDriver(const char* driver, const std::string& file) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    ~AudioDriver() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

void Sleep(int ms) {
    struct timespec span = {0, long(ms) * 1000000};
    nanosleep(&span, nullptr);
}

// The frames of a disk-driver file (float stereo) from the first to the last sounding one, and
// the longest run of silent frames between them.
struct Heard {
    size_t frames = 0;
    size_t firstSounding = 0;
    size_t soundingSpan = 0;
    size_t longestGap = 0;
    float peakLeft = 0, peakRight = 0;
};
Heard Listen(const std::string& file) {
    std::vector<uint8_t> bytes;
    Heard h;
    if (!testsupport::ReadBytes(file, &bytes)) return h;
    std::vector<float> s(bytes.size() / sizeof(float));
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
    h.frames = s.size() / 2;
    size_t first = SIZE_MAX, last = 0, gap = 0;
    for (size_t i = 0; i < h.frames; ++i) {
        float l = std::fabs(s[2 * i]), r = std::fabs(s[2 * i + 1]);
        h.peakLeft = std::max(h.peakLeft, l);
        h.peakRight = std::max(h.peakRight, r);
        if (l > 1e-6f || r > 1e-6f) {
            if (first == SIZE_MAX) first = i;
            last = i;
            gap = 0;
        } else if (first != SIZE_MAX) {
            h.longestGap = std::max(h.longestGap, ++gap);
        }
    }
    if (first == SIZE_MAX) return h;
    h.firstSounding = first;
    h.soundingSpan = last - first + 1;
    // The silence after the sound is no gap in it.
    gap = 0;
    h.longestGap = 0;
    for (size_t i = first; i <= last; ++i) {
        if (std::fabs(s[2 * i]) > 1e-6f || std::fabs(s[2 * i + 1]) > 1e-6f) gap = 0;
        else h.longestGap = std::max(h.longestGap, ++gap);
    }
    return h;
}

TEST(KivWindowTest, APlayedSoundReachesTheAudioOutputWholeThroughAStalledFrame) {
    REQUIRE_PRIVATE_DISPLAY();
    std::string folder = testsupport::MakeTempDir("windowsound");
    const std::string out = folder + "/audio.raw";
    // 300 ms of a 441 Hz sine at half scale.
    const uint32_t kFrames = 14400;
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + "/tone.wav",
        testsupport::WavBytes({}, [&] {
            std::vector<float> f = testsupport::Sine(1, 48000, kFrames, 441, 0.5);
            return std::vector<double>(f.begin(), f.end());
        }())));
    HostSetGameFolder(folder);
    KivSystemPathClear();
    bool playing = false, stalled = false;
    {
        AudioDriver disk("disk", out);
        RunSetup setup;
        setup.frameClock = false;
        setup.frames = 40;
        RunFrames(setup, [&](uint32_t frame) {
            if (frame == 0) {
                KivHandle tone = KivSoundLoad("tone.wav", 1, nullptr);
                KivSoundPlay(tone, 0);
                playing = KivSoundPlayIs(tone) != 0;
            }
            // The frame loop stops for 120 ms while the tone plays: the sound goes on.
            if (frame == 3) {
                Sleep(120);
                stalled = true;
            }
        });
        Sleep(100);  // the tail of the tone, should the frames have run short of it
        Finish();
    }
    ASSERT_TRUE(playing);
    ASSERT_TRUE(stalled);
    Heard heard = Listen(out);
    if (heard.frames == 0) {
        testsupport::RemoveTree(folder);
        GTEST_SKIP() << "SDL's disk audio driver wrote nothing";
    }
    // The whole tone, once: the frame step did not run the mixer beside the device, and the
    // stall left no hole in it.
    EXPECT_NEAR(double(heard.soundingSpan), double(kFrames), 4.0);
    EXPECT_LT(heard.longestGap, 4u);
    EXPECT_NEAR(heard.peakLeft, 0.5, 0.02);
    EXPECT_NEAR(heard.peakRight, 0.5, 0.02);
    testsupport::RemoveTree(folder);
}

TEST(KivWindowTest, NoAudioOnTheFrameClockAndNoAudioDeviceIsNoFailure) {
    REQUIRE_PRIVATE_DISPLAY();
    std::string folder = testsupport::MakeTempDir("windownosound");
    const std::string out = folder + "/audio.raw";
    {
        // On the frame clock the sounds run by the frame's time, as headless: no device opens.
        AudioDriver disk("disk", out);
        RunSetup setup;
        RunFrames(setup, [](uint32_t) {});
        Finish();
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(testsupport::ReadBytes(out, &bytes));
    {
        // No such audio driver: the runs go on without sound, said once.
        AudioDriver none("no-such-driver", out);
        RunSetup setup;
        setup.frameClock = false;
        setup.frames = 2;
        testing::internal::CaptureStderr();
        for (int run = 0; run < 2; ++run) {
            uint32_t frames = 0;
            RunFrames(setup, [&](uint32_t) { ++frames; });
            Finish();
            EXPECT_EQ(frames, 2u);
        }
        std::string said = testing::internal::GetCapturedStderr();
        const std::string line = "advrun: no sound output (";
        ASSERT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    }
    testsupport::RemoveTree(folder);
}

// ---------------------------------------------------------------------------------------------
// Input: real events against the input script

SDL_Event Key(bool down, SDL_Scancode scancode, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event Button(bool down, uint8_t button, int32_t x, int32_t y) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event Motion(int32_t x, int32_t y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event Wheel(int32_t y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// One frame's real events (window coordinates at scale 1) and the script lines that mean the
// same. `scaled` events are made for a given window scale.
struct InputCase {
    std::function<std::vector<SDL_Event>(int32_t scale)> events;
    const char* script;
};

const std::vector<InputCase>& InputCases() {
    static const std::vector<InputCase> cases = {
        {[](int32_t s) {
             return std::vector<SDL_Event>{Button(true, SDL_BUTTON_LEFT, 30 * s, 20 * s),
                                           Button(false, SDL_BUTTON_LEFT, 30 * s, 20 * s)};
         },
         "click 30 20"},
        {[](int32_t) { return std::vector<SDL_Event>{Wheel(3)}; }, "wheel 3"},
        {[](int32_t) {
             return std::vector<SDL_Event>{Key(true, SDL_SCANCODE_RETURN),
                                           Key(false, SDL_SCANCODE_RETURN)};
         },
         "key enter"},
        {[](int32_t) { return std::vector<SDL_Event>{Key(true, SDL_SCANCODE_LCTRL)}; },
         "hold ctrl"},
        // A key repeat of the system is no push; Alt+Enter also gives the window-mode key.
        {[](int32_t) {
             return std::vector<SDL_Event>{Key(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL, 1),
                                           Key(true, SDL_SCANCODE_LALT, KMOD_LALT),
                                           Key(true, SDL_SCANCODE_RETURN, KMOD_LALT),
                                           Key(false, SDL_SCANCODE_RETURN, KMOD_LALT)};
         },
         "hold alt\nkey enter\nkey windowmode"},
        {[](int32_t s) { return std::vector<SDL_Event>{Motion(5 * s, 47 * s)}; }, "move 5 47"},
        {[](int32_t) {
             return std::vector<SDL_Event>{Key(false, SDL_SCANCODE_LCTRL),
                                           Key(false, SDL_SCANCODE_LALT), Wheel(-2)};
         },
         "release ctrl\nrelease alt\nwheel -2"},
        {[](int32_t s) {
             return std::vector<SDL_Event>{Button(true, SDL_BUTTON_RIGHT, 63 * s, 0)};
         },
         "move 63 0\nhold rclick"},
        {[](int32_t s) {
             return std::vector<SDL_Event>{Button(false, SDL_BUTTON_RIGHT, 63 * s, 0),
                                           Key(true, SDL_SCANCODE_F5),
                                           Key(false, SDL_SCANCODE_F5)};
         },
         "release rclick\nkey f5"},
    };
    return cases;
}

std::string Report() {
    char line[200];
    std::snprintf(line, sizeof line, "push=%x pull=%x on=%x onex=%x ex=%x wheel=%d mouse=%d,%d",
                  KivInputGetKeyPush(), KivInputGetKeyPull(), KivInputGetKeyOn(),
                  KivInputGetKeyOnEx(), KivInputGetKeyEx(), KivInputGetWheel(),
                  KivInputGetMouseX(), KivInputGetMouseY());
    return line;
}

// Case k's input comes in frame k + 1; each frame's report is taken in its step.
std::vector<std::string> RunScript() {
    std::string script;
    for (size_t k = 0; k < InputCases().size(); ++k) {
        std::string lines = InputCases()[k].script;
        size_t at = 0;
        while (at <= lines.size()) {
            size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            script += std::to_string(k + 1) + " " + lines.substr(at, end - at) + "\n";
            at = end + 1;
        }
    }
    RunSetup setup;
    setup.headless = true;
    setup.frames = int64_t(InputCases().size()) + 1;
    EXPECT_TRUE(KivInputScriptParse(script, "cases", &setup.input, nullptr));
    std::vector<std::string> reports;
    RunFrames(setup, [&](uint32_t frame) {
        if (frame > 0) reports.push_back(Report());
    });
    Finish();
    return reports;
}

TEST(KivWindowTest, RealEventsGiveWhatTheSameScriptEventsGiveAtEveryScale) {
    REQUIRE_PRIVATE_DISPLAY();
    const std::vector<std::string> expected = RunScript();
    ASSERT_EQ(expected.size(), InputCases().size());
    for (int32_t scale : {1, 2}) {
        SCOPED_TRACE("window scale " + std::to_string(scale));
        RunSetup setup;
        setup.windowW = 64 * scale;
        setup.windowH = 48 * scale;
        setup.frames = int64_t(InputCases().size()) + 1;
        std::vector<std::string> reports;
        uint16_t ctrlWhileHeld = 0, ctrlAfter = 0xFFFF;
        RunFrames(setup, [&](uint32_t frame) {
            if (frame > 0) reports.push_back(Report());
            if (frame == 4) ctrlWhileHeld = HostGetAsyncKeyState(0x11);  // VK_CONTROL
            if (frame == 7) ctrlAfter = HostGetAsyncKeyState(0xA2);     // VK_LCONTROL
            if (frame < InputCases().size())
                for (SDL_Event e : InputCases()[frame].events(scale)) SDL_PushEvent(&e);
        });
        Finish();
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(ctrlWhileHeld, 0x8000);
        EXPECT_EQ(ctrlAfter, 0);
    }
}

TEST(KivWindowTest, FullScreenRoundTripKeepsTheWindowedPlaceAndThePointerFollowsTheGame) {
    REQUIRE_PRIVATE_DISPLAY();
    RunSetup setup;
    setup.frames = 12;
    uint32_t mode = 0;
    int32_t fullW = 0, fullH = 0, backW = 0, backH = 0, mouseX = 0;
    int pointerX = -1, pointerY = -1;
    KivSystemParameters whileFull = {};
    RunFrames(setup, [&](uint32_t frame) {
        if (frame == 1) KivWindowChangeMode(1);
        if (frame == 5) {
            mode = KivCheckWindowMode();
            KivGetWindowSize(&fullW, &fullH);
            KivGetSystemParameters(&whileFull);
            KivWindowChangeMode(0);
        }
        if (frame == 9) KivGetWindowSize(&backW, &backH);
        if (frame == 9) KivCursorSetPos(30, 20);  // the real pointer follows
        if (frame == 11) {
            SDL_GetMouseState(&pointerX, &pointerY);
            mouseX = KivInputGetMouseX();
        }
    });
    KivSystemParameters after;
    KivGetSystemParameters(&after);
    Finish();
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(fullW, 1280);  // the private server's screen
    EXPECT_EQ(fullH, 1024);
    EXPECT_EQ(whileFull.bFullScreen, 1u);
    EXPECT_EQ(whileFull.nWindowWidth, 64);
    EXPECT_EQ(whileFull.nWindowHeight, 48);
    EXPECT_EQ(backW, 64);
    EXPECT_EQ(backH, 48);
    EXPECT_EQ(after.bFullScreen, 0u);
    EXPECT_EQ(KivCheckWindowMode(), 0u);
    EXPECT_EQ(pointerX, 30);
    EXPECT_EQ(pointerY, 20);
    EXPECT_EQ(mouseX, 30);
}

TEST(KivWindowTest, CursorFromAPictureTheArrowAndAutoHide) {
    REQUIRE_PRIVATE_DISPLAY();
    std::string folder = testsupport::MakeTempDir("cursor");
    std::vector<uint32_t> arrow(size_t(8) * 8, 0xFFFFFFFF);
    std::vector<uint8_t> png;
    ASSERT_TRUE(KivImageEncodePng(arrow.data(), 8, 8, &png));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/CUR.tga", png));
    HostSetGameFolder(folder);
    RunSetup setup;
    setup.frames = 16;
    SDL_Cursor *before = nullptr, *picture = nullptr, *missing = nullptr, *system = nullptr;
    int shownAfterWait = -1, shownAfterMotion = -1;
    RunFrames(setup, [&](uint32_t frame) {
        if (frame == 1) {
            before = SDL_GetCursor();
            KivSetCursor("cur.tga", 0, 3, 4);
            picture = SDL_GetCursor();
            KivSetCursor("NONE.tga", 0, 0, 0);  // logged; the cursor stays
            missing = SDL_GetCursor();
            KivSetCursor(KivResourceName(0x7F00), 1, 0, 0);
            system = SDL_GetCursor();
            KivCursorSetAutoHideTime(100);
        }
        if (frame == 9) shownAfterWait = SDL_ShowCursor(SDL_QUERY);  // 150 ms without motion
        if (frame == 9) {
            SDL_Event e = Motion(3, 3);
            SDL_PushEvent(&e);
        }
        if (frame == 10) shownAfterMotion = SDL_ShowCursor(SDL_QUERY);
    });
    Finish();
    EXPECT_NE(picture, before);
    EXPECT_EQ(missing, picture);
    EXPECT_NE(system, picture);
    EXPECT_EQ(shownAfterWait, SDL_DISABLE);
    EXPECT_EQ(shownAfterMotion, SDL_ENABLE);
    testsupport::RemoveTree(folder);
}

// The fit and the pointer's way back, without a display: bars on either axis, and a high-DPI
// window whose drawable has twice its coordinates.
TEST(KivWindowTest, FitLetterboxesAndMapsThePointerBack) {
    struct Case {
        int32_t outW, outH, windowW, windowH;
        int32_t x, y, w, h;                // where the 64 x 48 screen lands
        int32_t wx, wy, sx, sy;            // a window coordinate and its screen pixel
    } cases[] = {
        {64, 48, 64, 48, 0, 0, 64, 48, 63, 47, 63, 47},
        {128, 72, 128, 72, 16, 0, 96, 72, 16, 0, 0, 0},      // bars left and right
        {128, 72, 128, 72, 16, 0, 96, 72, 10, 36, -4, 24},   // over a bar: off the screen
        {64, 96, 64, 96, 0, 24, 64, 48, 32, 71, 32, 47},     // bars above and below
        {256, 192, 128, 96, 0, 0, 256, 192, 127, 95, 63, 47},  // high DPI: 2 pixels a point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH));
        kiv::WindowViewport v = kiv::WindowFit(64, 48, c.outW, c.outH, c.windowW, c.windowH);
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.w, c.w);
        EXPECT_EQ(v.h, c.h);
        int32_t sx, sy, wx, wy;
        kiv::WindowToScreen(v, c.wx, c.wy, &sx, &sy);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
        // The pointer put on a screen pixel comes back to that pixel.
        kiv::ScreenToWindow(v, 40, 30, &wx, &wy);
        kiv::WindowToScreen(v, wx, wy, &sx, &sy);
        EXPECT_EQ(sx, 40);
        EXPECT_EQ(sy, 30);
    }
}

// ---------------------------------------------------------------------------------------------
// Text boxes: the name entry over the running game, the modal text-input dialog

SDL_Event Typed(const char* utf8) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

void Counter(void*, const char* text, std::string* counter, bool* okEnabled) {
    *counter = std::to_string(std::strlen(text));
    *okEnabled = text[0] != 0;
}

TEST(KivWindowTest, TheNameEntryShowsOverTheGameAndTheDialogTakesTheKeysUntilEnterOrEsc) {
    REQUIRE_PRIVATE_DISPLAY();
    kiv::WindowSetReadBack(true);
    RunSetup setup;
    setup.windowW = 128, setup.windowH = 96;  // the screen at twice its size
    setup.frames = 6;
    std::string typed;
    uint32_t pushed = 0;
    std::vector<uint32_t> shown;
    int32_t w = 0, h = 0;
    int ok = 0, cancel = 0;
    std::string accepted;
    RunFrames(setup, [&](uint32_t frame) {
        if (frame == 0) {
            KivHandle back = KivSpriteCreate(0, 64, 48, 10);
            KivSpritePaint(back, nullptr, 0xFFE02010);
            KivSpriteViewCtrl(back, 1);
            HostTextEntrySetText(HostTextEntryOpen(8, 8, 48, 16, 12, 0, 5), "\x91\xbe");  // 太
        }
        if (frame == 1) {
            // 太郎 after 太 passes the 5 bytes (郎 is refused), the backspace takes 太 back,
            // Space types a blank and reaches no game; Enter does.
            for (SDL_Event e :
                 {Typed("\xE5\xA4\xAA\xE9\x83\x8E"), Key(true, SDL_SCANCODE_BACKSPACE),
                  Key(false, SDL_SCANCODE_BACKSPACE), Key(true, SDL_SCANCODE_SPACE), Typed(" "),
                  Key(false, SDL_SCANCODE_SPACE), Key(true, SDL_SCANCODE_RETURN),
                  Key(false, SDL_SCANCODE_RETURN)})
                SDL_PushEvent(&e);
        }
        if (frame == 2) {
            char text[64];
            HostTextEntryGetText(HostTextEntryCurrent(), text, sizeof text);
            typed = text;
            pushed = KivInputGetKeyPush();
        }
        if (frame == 3) kiv::WindowReadBack(&shown, &w, &h);
        if (frame == 4) {
            HostTextEntryClose(HostTextEntryCurrent());
            HostEditDialog dialog = {"caption", "", nullptr, Counter};
            // Enter while OK may not be pressed (no text) does nothing; typed, it presses OK.
            for (SDL_Event e :
                 {Key(true, SDL_SCANCODE_RETURN), Typed("ab"), Key(true, SDL_SCANCODE_LEFT),
                  Typed("c"), Key(true, SDL_SCANCODE_RETURN)})
                SDL_PushEvent(&e);
            ok = HostEditDialogRun(dialog, &accepted);
            SDL_Event esc = Key(true, SDL_SCANCODE_ESCAPE);
            SDL_PushEvent(&esc);
            std::string untouched = "kept";
            cancel = HostEditDialogRun(dialog, &untouched);
            if (untouched != "kept") cancel = -1;
        }
    });
    Finish();
    EXPECT_EQ(typed, "\x91\xbe ");
    EXPECT_EQ(pushed & (KIV_KEY_SPACE | KIV_KEY_ENTER), uint32_t(KIV_KEY_ENTER));
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 96);
    // The box stands at (8, 8) of the screen, 48 x 16, scaled with it to (16, 16) .. (112, 48).
    EXPECT_EQ(At(shown, w, 100, 30), 0xFFFFFFFFu);        // the box's blank right part
    EXPECT_EQ(At(shown, w, 8, 8) & 0xFFFFFF, 0xE02010u);  // the game beside it
    int dark = 0;
    for (int32_t y = 18; y < 46; ++y)
        for (int32_t x = 18; x < 60; ++x) dark += (At(shown, w, x, y) & 0xFF) < 0x40;
    EXPECT_GT(dark, 20);  // the glyph and the cursor
    EXPECT_EQ(ok, HOST_IDOK);
    EXPECT_EQ(accepted, "acb");
    EXPECT_EQ(cancel, HOST_IDCANCEL);
}

// Headless, the window calls keep their values, and the window-mode key is held back while the
// player may not switch.
TEST(KivWindowTest, HeadlessKeepsTheWindowValues) {
    RunSetup setup;
    setup.headless = true;
    setup.frames = 3;
    ASSERT_TRUE(KivInputScriptParse("1 key windowmode\n2 key windowmode\n", "in", &setup.input,
                                    nullptr));
    std::vector<uint32_t> ex;
    RunFrames(setup, [&](uint32_t frame) {
        if (frame == 1) KivWindowChangeEnable(0);
        if (frame == 2) KivWindowChangeEnable(1);
        if (frame > 0) ex.push_back(KivInputGetKeyEx());
    });
    KivChangeWindowSize(800, 600);
    KivChangeAspectMode(2);
    int32_t x = 0, y = 0, w = 0, h = 0;
    KivWindowGetPos(&x, &y);
    KivGetWindowSize(&w, &h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(KivCheckAspectMode(), 2u);
    EXPECT_EQ(IsActive(), 1);
    EXPECT_EQ(HostGetAsyncKeyState(0x11), 0);
    KivWindowChangeMode(1);
    KivGetWindowSize(&w, &h);
    EXPECT_EQ(w, 1920);  // full screen fills the desktop
    HostMonitor monitor;
    HostMonitorFromPoint(x + w / 2, y + h / 2, &monitor);
    EXPECT_EQ(monitor.number, 0);
    EXPECT_EQ(monitor.right - monitor.left, 1920);
    EXPECT_EQ(monitor.bottom - monitor.top, 1080);
    Finish();
    EXPECT_EQ(ex, (std::vector<uint32_t>{0u, KIV_KEYEX_WINDOWMODE}));
    EXPECT_EQ(KivWindowChangeEnableIs(), 1u);
}

}  // namespace
