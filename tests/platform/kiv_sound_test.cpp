// KIV's sounds: the WAV reader on a table of small files, Ogg Vorbis through libvorbisfile, and
// the mixer's samples for levels, pan, fades, loops, stops and end times; the snd trace.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"
#include "platform/kiv/kiv_sound_internal.h"
#include "support/game_fixture.h"
#include "support/sound_fixture.h"

using namespace testsupport;

namespace {

// The fixture gives each test its own temporary game folder and a reset mixer, and captures the
// trace. A test writes small generated files, loads them by name and then pulls the mix itself
// through KivSoundRender. Sound time moves only with the frames rendered: 48 of them are 1 ms and
// 48000 are one second, so end times and levels can be checked to the exact frame.
class KivSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = MakeTempDir("kivsound");
        ASSERT_FALSE(root_.empty());
        HostSetGameFolder(root_);
        KivSystemPathClear();
        KivSoundSystemReset();
        trace_.Open(root_);
    }
    // Sounds and the device go first, and the folder that held their files is removed last.
    void TearDown() override {
        KivSoundSystemReset();
        KivDeviceShutdown();
        RemoveTree(root_);
    }
    // ASSERT_TRUE leaves only this helper when a write fails. The test goes on and fails again at
    // its first check on the loaded handle.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteBytes(root_ + "/" + name, bytes));
    }
    // The next `frames` frames of the mix, interleaved left, right.
    static std::vector<float> Render(uint32_t frames) {
        // Two floats per frame: frame i has its left sample at out[2 * i] and its right one at
        // out[2 * i + 1]. Each call moves every playing sound on by `frames`, so consecutive calls
        // give consecutive stretches of the mix.
        std::vector<float> out(size_t(frames) * 2);
        KivSoundRender(out.data(), frames);
        return out;
    }
    // Frames played until the sound no longer plays (at most `limit`), rendering one at a time.
    static uint32_t FramesUntilEnd(KivHandle sound, uint32_t limit) {
        uint32_t n = 0;
        // The limit keeps a looping sound from hanging the test; a result equal to `limit` means
        // that the sound had not ended by then. A null buffer moves the mixer on without handing
        // out samples.
        while (KivSoundPlayIs(sound) && n < limit) {
            KivSoundRender(nullptr, 1);
            ++n;
        }
        return n;
    }
    std::string root_;
    TraceCapture trace_;
};

// Each file holds frames of +0.5 on the left (or the only) channel and -0.25 on the right.
TEST_F(KivSoundTest, WavLayoutsDecodeToTheirSamples) {
    // A WavSpec starts with the format tag (1 is PCM, 3 is IEEE float), channels, rate and bits;
    // the flags after them choose the unusual layouts. The tolerance follows the sample size: 8
    // bits have steps of 1/128, while 1e-4 leaves room for a few 16-bit steps of 1/32768.
    struct Case {
        const char* label;
        WavSpec spec;
        double tolerance;
    } cases[] = {
        {"pcm8 mono", {1, 1, 48000, 8}, 1.0 / 128},
        {"pcm8 stereo", {1, 2, 48000, 8}, 1.0 / 128},
        {"pcm16 stereo", {1, 2, 48000, 16}, 1e-4},
        {"pcm24 mono", {1, 1, 48000, 24}, 1e-6},
        {"pcm32 stereo", {1, 2, 48000, 32}, 1e-6},
        {"float32 stereo", {3, 2, 48000, 32}, 1e-7},
        {"float64 mono", {3, 1, 48000, 64}, 1e-7},
        {"extensible pcm16 stereo", {1, 2, 48000, 16, true}, 1e-4},
        {"extensible float32 mono", {3, 1, 48000, 32, true}, 1e-7},
        {"odd chunk before fmt", {1, 2, 48000, 16, false, true}, 1e-4},
        {"data before fmt", {1, 1, 48000, 16, false, false, true}, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<double> samples;
        // Samples are interleaved, so a stereo file gets 200 values and a mono file 100; both last
        // 100 frames.
        for (int i = 0; i < 100; ++i) {
            samples.push_back(0.5);
            if (c.spec.channels == 2) samples.push_back(-0.25);
        }
        Write("s.wav", WavBytes(c.spec, samples));
        KivHandle h = KivSoundLoad("s.wav", 5, nullptr);
        ASSERT_NE(h, 0u);
        KivSoundPlay(h, 0);
        // The files are at the mixer's own 48 kHz, so one file frame is one output frame and index
        // 198 is the left sample of the last one, frame 99. A first play starts at full level,
        // which is why frame 0 can be compared directly.
        std::vector<float> out = Render(100);
        const double right = c.spec.channels == 2 ? -0.25 : 0.5;  // mono plays on both sides
        EXPECT_NEAR(out[0], 0.5, c.tolerance);
        EXPECT_NEAR(out[1], right, c.tolerance);
        EXPECT_NEAR(out[198], 0.5, c.tolerance);
        EXPECT_EQ(KivSoundPlayIs(h), 0);  // 100 frames at 48 kHz: over
        KivSoundRelease(h);
    }
}

TEST_F(KivSoundTest, FilesThatAreNoWavAreRefusedWithAnErrorLine) {
    WavSpec threeChannels;
    threeChannels.channels = 3;
    WavSpec twelveBits;
    twelveBits.bits = 12;
    WavSpec noRate;
    noRate.rate = 0;
    std::vector<uint8_t> good = WavConstant(48000, 1, 10, 0.5);
    std::vector<uint8_t> rifx = good;
    // Turns the leading "RIFF" into "RIFX", the tag of the big-endian variant; the rest of the
    // file stays valid.
    rifx[3] = 'X';
    // 30 bytes are the 12 of the RIFF header, the 8 of the chunk head and only 10 of the 16 format
    // bytes.
    std::vector<uint8_t> cutFormat(good.begin(), good.begin() + 30);
    std::vector<uint8_t> noData(good.begin(), good.begin() + 36);  // RIFF, fmt, nothing after
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"RIFX", rifx},
        {"format cut short", cutFormat},
        {"no data chunk", noData},
        {"three channels", WavBytes(threeChannels, std::vector<double>(30, 0.1))},
        {"12-bit samples", WavBytes(twelveBits, std::vector<double>(10, 0.1))},
        {"rate 0", WavBytes(noRate, std::vector<double>(10, 0.1))},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Write("bad.wav", c.bytes);
        EXPECT_EQ(KivSoundLoad("bad.wav", 5, nullptr), 0u);
        // Exactly one line is expected on each pass, so Texts has to hand out only what was traced
        // since the previous call. The size is asserted because errors[0] is read next.
        std::vector<std::string> errors = trace_.Texts("err");
        ASSERT_EQ(errors.size(), 1u);
        // rfind with position 0 is a prefix test: the file name is fixed, the reason after the
        // colon may differ from case to case.
        EXPECT_EQ(errors[0].rfind("sound decode error [bad.wav] : ", 0), 0u) << errors[0];
    }
    // A missing file is no error.
    EXPECT_EQ(KivSoundLoad("missing.wav", 5, nullptr), 0u);
    EXPECT_TRUE(trace_.Texts("err").empty());
}

TEST_F(KivSoundTest, ACutShortDataChunkPlaysWhatIsThere) {
    WavSpec spec;
    // The header promises 1000 frames but only 480 follow. The limit of 2000 below lies above both
    // numbers, so playing on to the promised length would show up as 1000.
    spec.claimFrames = 1000;
    Write("cut.wav", WavBytes(spec, std::vector<double>(480, 0.5)));
    KivHandle h = KivSoundLoad("cut.wav", 5, nullptr);
    ASSERT_NE(h, 0u);
    KivSoundPlay(h, 0);
    EXPECT_EQ(FramesUntilEnd(h, 2000), 480u);
}

// A sound lasts ceil(frames x 48000 / rate) output frames, whatever its rate.
TEST_F(KivSoundTest, EndTimesAreExactAtEveryRate) {
    for (uint32_t rate : {48000u, 44100u, 22050u, 8000u}) {
        SCOPED_TRACE(rate);
        // rate / 10 frames become 4800 output frames at each rate, for example 4410 x 48000 /
        // 44100. Half of them are rendered for the level check, which leaves 2400 to count.
        Write("r.wav", WavConstant(rate, 2, rate / 10, 0.5));  // 100 ms
        KivHandle h = KivSoundLoad("r.wav", 5, nullptr);
        ASSERT_NE(h, 0u);
        KivSoundPlay(h, 0);
        std::vector<float> out = Render(2400);
        EXPECT_NEAR(out[2 * 1200], 0.5, 0.02);  // the converter keeps the level
        EXPECT_EQ(FramesUntilEnd(h, 10000), 2400u);
        KivSoundRelease(h);
    }
}

TEST_F(KivSoundTest, OggVorbisDecodesStreamsAndEndsOnTime) {
    for (int channels : {1, 2}) {
        for (long rate : {48000L, 44100L}) {
            SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate));
            // 200 ms are 9600 output frames at both rates; 8820 source frames at 44.1 kHz are
            // stretched to that number.
            const uint32_t frames = uint32_t(rate / 5);  // 200 ms
            Write("tone.ogg", OggBytes(channels, rate, Sine(channels, rate, frames, 440, 0.5)));
            KivHandle h = KivSoundLoad("tone.ogg", 3, nullptr);
            ASSERT_NE(h, 0u);
            KivSoundPlay(h, 0);
            std::vector<float> out = Render(4800);
            double sum = 0;
            // `out` holds 4800 frames, so the size check ends the sum there: it covers frames 2400
            // to 4799, the 2400 that the next line divides by. They are 50 ms, or 22 whole periods
            // of 440 Hz, so the result should be the sine's 0.5 / sqrt(2), about 0.354.
            for (size_t i = 2 * 2400; i < 2 * 7200 && i < out.size(); i += 2) sum += out[i] * out[i];
            const double rms = std::sqrt(sum / 2400);
            EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.03);
            EXPECT_EQ(FramesUntilEnd(h, 20000), 9600u - 4800u);
            KivSoundRelease(h);
        }
    }
    // These bytes carry the Ogg page marker but stop inside the page header, so there is no stream
    // to open.
    Write("broken.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0});
    EXPECT_EQ(KivSoundLoad("broken.ogg", 3, nullptr), 0u);
    std::vector<std::string> errors = trace_.Texts("err");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "sound decode error [broken.ogg] : not an Ogg Vorbis stream");
}

// The voice speed plays voices (category 1) faster or slower at their own pitch; other sounds
// keep their speed. A 1 s sine of 440 Hz: how long it sounds, how often it crosses zero in the
// middle 200 ms, and its weakest and strongest 10 ms there.
TEST_F(KivSoundTest, TheVoiceSpeedStretchesVoicesInTimeAtTheirPitch) {
    Write("tone.wav", WavBytes({1, 1, 44100, 16}, [] {
              std::vector<float> f = Sine(1, 44100, 44100, 440, 0.5);
              return std::vector<double>(f.begin(), f.end());
          }()));
    // The expected length is 48000 x 100 / percent: 150% gives 32000 frames and 50% gives 96000.
    struct Case {
        float percent;  // as set_voice_speed gives it
        int32_t category;
        float inForce;    // the offset KIV answers
        uint32_t frames;  // how long it sounds
    } cases[] = {
        {150, 1, 50, 32000},
        {100, 1, 0, 48000},
        {50, 1, -50, 96000},
        {150, 3, 50, 48000},  // background music keeps its speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + "% on category " + std::to_string(c.category));
        // KIV takes the speed as an offset from normal, so 150% is passed as 50 and 50% as -50.
        // The offset is answered even when the sound's category ignores it, as in the last case.
        EXPECT_EQ(KivSetVoiceSpeed(c.percent - 100.0f), c.inForce);
        EXPECT_EQ(KivGetVoiceSpeed(), c.inForce);
        KivHandle h = KivSoundLoad("tone.wav", c.category, nullptr);
        ASSERT_NE(h, 0u);
        KivSoundPlay(h, 0);
        // Renders 100 ms more than expected, so that a sound that runs on too long is seen as well
        // as one that ends early.
        std::vector<float> out = Render(c.frames + 4800);
        EXPECT_EQ(KivSoundPlayIs(h), 0);
        uint32_t last = 0;
        for (uint32_t i = 0; i < c.frames + 4800; ++i)
            if (std::fabs(out[2 * i]) > 0.01f) last = i;
        EXPECT_NEAR(double(last), double(c.frames), 480.0);
        // The 9600 frames around the centre keep the start and the end out of the measurement; for
        // 32000 frames they run from 11200 to 20799.
        const uint32_t middle = c.frames / 2 - 4800;
        int crossings = 0;
        double weakest = 1, strongest = 0;
        // Compares the sign of each left sample with that of the next frame. A sine crosses zero
        // twice a period, so 440 Hz gives 2 x 440 x 0.2 = 176 crossings in 200 ms; a change of
        // pitch would change the count with it.
        for (uint32_t i = middle; i < middle + 9600; ++i)
            if ((out[2 * i] < 0) != (out[2 * i + 2] < 0)) ++crossings;
        // Twenty windows of 10 ms. A window holds 4.4 periods, so even a perfect sine strays a
        // little from 0.354, and the bounds of 0.30 and 0.40 allow for that.
        for (uint32_t w = middle; w < middle + 9600; w += 480) {
            double sum = 0;
            for (uint32_t i = w; i < w + 480; ++i) sum += double(out[2 * i]) * out[2 * i];
            const double rms = std::sqrt(sum / 480);
            weakest = std::min(weakest, rms), strongest = std::max(strongest, rms);
        }
        EXPECT_NEAR(crossings, 176, 4);  // 440 Hz still
        EXPECT_GT(weakest, 0.30);        // no gaps or cancellations where the pieces join
        EXPECT_LT(strongest, 0.40);
        KivSoundRelease(h);
    }
    EXPECT_EQ(KivSetVoiceSpeed(-100), -75);  // a quarter of the speed at the slowest
    EXPECT_EQ(KivSetVoiceSpeed(900), 300);   // four times at the fastest
    // The speed belongs to no single sound, so it is set back to normal before other tests run.
    KivSetVoiceSpeed(0);
}

TEST_F(KivSoundTest, LevelsMultiplyAndPanBalances) {
    Write("c.wav", WavConstant(48000, 1, 4800, 0.5));
    KivHandle h = KivSoundLoad("c.wav", 4, nullptr);
    ASSERT_NE(h, 0u);
    // Levels and pan count in ten-thousandths. The three levels multiply: 0.5 x 0.5 x 0.5 x 0.5 =
    // 0.0625. Pan only lowers the side it moves away from: 2500 leaves the right alone and scales
    // the left by 0.75, from 0.5 to 0.375.
    struct Case {
        int32_t primary, category, channel, pan;
        float left, right;
    } cases[] = {
        {10000, 10000, 10000, 0, 0.5f, 0.5f},
        {5000, 10000, 10000, 0, 0.25f, 0.25f},
        {5000, 5000, 5000, 0, 0.0625f, 0.0625f},
        {10000, 10000, 10000, -5000, 0.5f, 0.25f},
        {10000, 10000, 10000, 2500, 0.375f, 0.5f},
        {10000, 10000, 10000, -10000, 0.5f, 0.0f},
        {10000, 10000, 10000, 99999, 0.0f, 0.5f},     // clamped
        {20000, -3, 10000, 0, 0.0f, 0.0f},            // clamped to 10000 and 0
        {10000, 10000, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primary << " " << c.category << " " << c.channel
                                        << " " << c.pan);
        KivSoundSetPrimaryVolume(c.primary);
        KivSoundSetVolume(c.category, 4);
        KivSoundSetVolumeChannel(h, c.channel);
        KivSoundSetPanChannel(h, c.pan);
        KivSoundPlay(h, 1);
        std::vector<float> out = Render(300);  // past the 5 ms ramp of the restart
        EXPECT_FLOAT_EQ(out[2 * 299], c.left);
        EXPECT_FLOAT_EQ(out[2 * 299 + 1], c.right);
    }
    // Another category's level changes nothing here.
    KivSoundSetPrimaryVolume(10000);
    KivSoundSetVolume(10000, 4);
    KivSoundSetVolumeChannel(h, 10000);
    KivSoundSetPanChannel(h, 0);
    KivSoundSetVolume(0, 5);
    KivSoundPlay(h, 1);
    EXPECT_FLOAT_EQ(Render(300)[2 * 299], 0.5f);
}

TEST_F(KivSoundTest, FadesAreLinearAndStopFadeEndsTheSound) {
    // One second of sound is far more than the 1920 frames of both fades, so the end seen below
    // comes from the fade and not from the file.
    Write("c.wav", WavConstant(48000, 1, 48000, 1.0));
    KivHandle h = KivSoundLoad("c.wav", 5, nullptr);
    KivSoundPlayFade(h, 0, 10);  // 480 frames
    // The gain at frame n is n / 480, so frame 240 is at one half. The second 480 frames show that
    // the level then stays at full.
    std::vector<float> in = Render(960);
    EXPECT_FLOAT_EQ(in[0], 0.0f);
    EXPECT_NEAR(in[2 * 240], 0.5f, 1e-4);
    EXPECT_NEAR(in[2 * 479], 479.0f / 480, 1e-4);
    EXPECT_NEAR(in[2 * 960 - 2], 1.0f, 1e-4);

    KivSoundStopFade(h, 20);  // 960 frames
    EXPECT_EQ(KivSoundPlayIs(h), 1);
    // Half of the fade: the gain at frame 479 is 1 - 479 / 960, about 0.501. The sound counts as
    // playing until the other 480 frames are through.
    std::vector<float> out = Render(480);
    EXPECT_NEAR(out[2 * 479], 0.5f, 2e-3);
    EXPECT_EQ(FramesUntilEnd(h, 2000), 480u);
    EXPECT_FLOAT_EQ(Render(10)[0], 0.0f);
    // Stopped, it stays loaded and plays again from the start.
    KivSoundPlay(h, 0);
    EXPECT_EQ(KivSoundPlayIs(h), 1);
    EXPECT_NEAR(Render(1)[0], 1.0f, 1e-4);
}

TEST_F(KivSoundTest, AStopAtOnceRampsOutOver5Ms) {
    Write("c.wav", WavConstant(48000, 1, 48000, 1.0));
    KivHandle h = KivSoundLoad("c.wav", 5, nullptr);
    KivSoundPlay(h, 0);
    Render(100);
    // The sound stops counting as playing at once, while its tail is still mixed for 240 frames
    // with gain (239 - n) / 240: 239/240 at frame 0, zero at frame 239.
    KivSoundStop(h);
    EXPECT_EQ(KivSoundPlayIs(h), 0);
    std::vector<float> out = Render(300);
    EXPECT_NEAR(out[0], 239.0f / 240, 1e-4);
    EXPECT_NEAR(out[2 * 120], 119.0f / 240, 1e-4);
    EXPECT_FLOAT_EQ(out[2 * 239], 0.0f);
    EXPECT_FLOAT_EQ(out[2 * 299], 0.0f);
}

TEST_F(KivSoundTest, LoopsJoinWithoutASeamAndKeepTheirLoopPoints) {
    std::vector<double> ramp;
    // Each frame has its own value, so a sample tells which source frame was played. Multiples of
    // 1/128 are exact in a 32-bit float, which lets the checks below compare without a tolerance.
    for (int i = 0; i < 100; ++i) ramp.push_back(i / 128.0);
    WavSpec spec;
    spec.format = 3;
    spec.bits = 32;
    Write("ramp.wav", WavBytes(spec, ramp));

    KivHandle plain = KivSoundLoad("ramp.wav", 3, nullptr);
    KivSoundPlay(plain, 1);
    std::vector<float> out = Render(250);
    for (int i : {0, 99, 100, 101, 199, 200, 249})
        EXPECT_FLOAT_EQ(out[2 * i], float((i % 100) / 128.0)) << i;
    EXPECT_EQ(KivSoundPlayIs(plain), 1);
    KivSoundRelease(plain);
    Render(240);  // its 5 ms tail

    // From the start to frame 60, then 20 .. 59 again and again.
    KivSoundLoop points = {1, {20, 60, 0}};
    KivHandle looped = KivSoundLoad("ramp.wav", 3, &points);
    KivSoundPlay(looped, 1);
    // The loop end is exclusive: output frame 60 plays source frame 20, frame 99 plays 59, and
    // frames 100 and 140 are back at 20.
    out = Render(150);
    for (int i : {0, 59, 60, 99, 100, 140})
        EXPECT_FLOAT_EQ(out[2 * i], float((i < 60 ? i : 20 + (i - 60) % 40) / 128.0)) << i;
    // Not looping, a sound with loop points plays to its end.
    KivSoundPlay(looped, 0);
    EXPECT_EQ(FramesUntilEnd(looped, 1000), 100u);
}

TEST_F(KivSoundTest, HandlesAreNeverReusedAndDeadHandlesDoNothing) {
    Write("c.wav", WavConstant(48000, 1, 480, 0.5));
    KivHandle first = KivSoundLoad("c.wav", 5, nullptr);
    KivSoundRelease(first);
    KivHandle second = KivSoundLoad("c.wav", 5, nullptr);
    ASSERT_NE(second, 0u);
    // A stale handle kept after a release therefore cannot reach a sound loaded later.
    EXPECT_NE(second, first);
    // Drops the lines of the loads and the release, so that the check after the loop sees only
    // what calls on dead handles trace.
    trace_.Take();
    for (KivHandle dead : {KivHandle(0), first}) {
        KivSoundPlay(dead, 1);
        KivSoundPlayFade(dead, 1, 10);
        KivSoundStop(dead);
        KivSoundStopFade(dead, 10);
        KivSoundSetVolumeChannel(dead, 1);
        KivSoundSetPanChannel(dead, 1);
        KivSoundRelease(dead);
        EXPECT_EQ(KivSoundPlayIs(dead), 0);
    }
    EXPECT_TRUE(trace_.Texts("snd").empty());
    EXPECT_FLOAT_EQ(Render(1)[0], 0.0f);
    EXPECT_EQ(KivSoundLoad("c.wav", 0, nullptr), 0u);  // categories run 1..6
    EXPECT_EQ(KivSoundLoad("c.wav", 7, nullptr), 0u);
}

TEST_F(KivSoundTest, EveryCallButThePlayQueryIsTraced) {
    Write("c.wav", WavConstant(48000, 1, 480, 0.5));
    KivSoundLoop points = {1, {2, 3, 4}};
    // The trace shows arguments as the caller gave them: the name in capitals although the file is
    // c.wav, and below a volume of 20000. A load that finds no file is traced too, with result 0,
    // and a null loop pointer appears as 0.
    KivHandle h = KivSoundLoad("C.WAV", 5, &points);
    KivSoundLoad("SE01.ogg", 5, nullptr);
    KivSoundPlay(h, 0);
    KivSoundPlayIs(h);
    KivSoundPlayFade(h, 1, 500);
    KivSoundSetVolumeChannel(h, 20000);
    KivSoundSetPanChannel(h, -3);
    KivSoundStopFade(h, 1000);
    KivSoundStop(h);
    KivSoundSetPrimaryVolume(5000);
    KivSoundSetVolume(5000, 3);
    KivSoundRelease(h);
    // The expected lines are built from the handle received, so the test does not depend on its
    // number.
    const std::string n = std::to_string(h);
    EXPECT_EQ(trace_.Texts("snd"),
              (std::vector<std::string>{"KivSoundLoad C.WAV, 5, {1, 2, 3, 4} = " + n,
                                        "KivSoundLoad SE01.ogg, 5, 0 = 0", "KivSoundPlay " + n + ", 0",
                                        "KivSoundPlayFade " + n + ", 1, 500",
                                        "KivSoundSetVolumeChannel " + n + ", 20000",
                                        "KivSoundSetPanChannel " + n + ", -3",
                                        "KivSoundStopFade " + n + ", 1000", "KivSoundStop " + n,
                                        "KivSoundSetPrimaryVolume 5000", "KivSoundSetVolume 5000, 3",
                                        "KivSoundRelease " + n}));
}

}  // namespace

namespace {

TEST_F(KivSoundTest, PauseHoldsThePositionAndResumesThere) {
    std::vector<double> ramp;
    // The value names the source frame, as in the loop test; 8192 is a power of two above 4800, so
    // the values are exact and stay below 1.
    for (int i = 0; i < 4800; ++i) ramp.push_back(i / 8192.0);
    WavSpec spec;
    spec.format = 3;
    spec.bits = 32;
    Write("ramp.wav", WavBytes(spec, ramp));
    KivHandle h = KivSoundLoad("ramp.wav", 2, nullptr);
    KivSoundPlay(h, 0);
    Render(1000);
    KivSoundPause(h, 1, 10);  // 480 frames to silence, then held
    EXPECT_EQ(KivSoundGetState(h), 3);
    // The position runs on during the fade: at output frame 240 source frame 1240 plays at half
    // gain.
    std::vector<float> out = Render(480);
    EXPECT_NEAR(out[2 * 240], float(1240 / 8192.0) * 0.5f, 1e-3);
    // Longer than the whole file, so a position that still moved would have ended the sound.
    Render(5000);
    EXPECT_EQ(KivSoundPlayIs(h), 1);  // paused, still playing
    EXPECT_FLOAT_EQ(Render(1)[0], 0.0f);
    KivSoundPause(h, 0, 0);
    EXPECT_EQ(KivSoundGetState(h), 1);
    EXPECT_FLOAT_EQ(Render(1)[0], float(1480 / 8192.0));  // where the fade left it
    // 1000 frames before the pause, 480 in its fade and one after resuming make 1481 of the 4800.
    EXPECT_EQ(FramesUntilEnd(h, 10000), 4800u - 1481u);
    EXPECT_EQ(KivSoundGetState(h), 0);
}

TEST_F(KivSoundTest, StatesChannelsAndParameters) {
    Write("m.wav", WavConstant(48000, 1, 4800, 0.5));
    // The three loads take slots 0, 1 and 2 in this order. GetStatus and GetParam take such a slot
    // number, GetState takes a handle; -1 stands for an empty slot, 0 for a loaded sound that is
    // not playing.
    KivHandle a = KivSoundLoad("m.wav", 3, nullptr);
    KivHandle b = KivSoundLoad("m.wav", 3, nullptr);
    KivHandle c = KivSoundLoad("m.wav", 5, nullptr);
    EXPECT_EQ(KivSoundGetNowChannel(), -1);
    EXPECT_EQ(KivSoundGetStatus(1), 0);  // b: loaded, stopped
    EXPECT_EQ(KivSoundGetStatus(3), -1);
    KivSoundPlay(b, 1);
    KivSoundPlay(a, 1);
    KivSoundPlay(c, 0);
    EXPECT_EQ(KivSoundGetChannelCount(3), 2);
    EXPECT_EQ(KivSoundGetChannelCount(5), 1);
    // c was started after a, yet the answer is a's slot; of the two sounds in category 3, a came
    // after b.
    EXPECT_EQ(KivSoundGetNowChannel(), 0);  // a, started last
    // One whole pass of 4800 frames and 480 of the next. The looping sounds are now 10 ms into
    // their second pass, while c, played once, is over.
    Render(4800 + 480);
    EXPECT_EQ(KivSoundGetParam(0, 2), 1);    // one loop done
    EXPECT_EQ(KivSoundGetParam(0, 3), 480);  // frames
    EXPECT_EQ(KivSoundGetParam(0, 0), 10);   // ms
    EXPECT_EQ(KivSoundGetParam(0, 1), 100);
    // Neither a parameter number of 4 nor the empty slot 7 has a value, so both answer -1.
    EXPECT_EQ(KivSoundGetParam(0, 4), -1);
    EXPECT_EQ(KivSoundGetParam(7, 0), -1);
    KivSoundStopFade(a, 100);
    EXPECT_EQ(KivSoundGetState(a), 2);
    EXPECT_EQ(KivSoundGetState(c), 0);  // ended
    KivSoundSetVolumeChannel(b, 1234);
    EXPECT_EQ(KivSoundGetVolumeChannel(b), 1234);
    // The argument is a category: a, still fading out, and b both go, and their slots become free.
    // c in category 5 keeps slot 2.
    KivSoundReleaseEx(3);
    EXPECT_EQ(KivSoundGetChannelCount(3), 0);
    EXPECT_EQ(KivSoundPlayIs(b), 0);
    EXPECT_EQ(KivSoundGetStatus(0), -1);
    KivHandle d = KivSoundLoad("m.wav", 3, nullptr);  // takes the lowest free slot
    KivSoundPlay(d, 0);
    EXPECT_EQ(KivSoundGetNowChannel(), 0);
    EXPECT_EQ(KivSoundGetStatus(2), 0);  // c is still loaded
}

}  // namespace
