// The software compositor and the picture codecs of KIV's sprites. One compositor draws the
// visible sprites, back to front, into a BGRA frame of the screen size; screenshots, thumbnails,
// saved layer images and a window device all take their pictures from it.
//
// Pixels are 32-bit words 0xAARRGGBB, so that in memory each pixel is the bytes B, G, R, A;
// rows are packed (stride = width). Alpha is straight (not premultiplied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kiv/kiv_sprite.h"

// ---------------------------------------------------------------------------------------------
// Drawing

// One picture to draw, as the sprite store hands it over.
struct KivDrawItem {
    const uint32_t* lpPixels;  // width x height pixels
    int32_t nWidth;
    int32_t nHeight;
    KivRect rcSource;          // inside the picture, not empty
    float fX;                  // top-left corner of the shown picture before transforms
    float fY;
    float fRotateX;            // degrees
    float fRotateY;
    float fRotateZ;
    float fScale;
    uint32_t dwColor;          // ARGB multiplied into every pixel
    int32_t nRenderMode;
    int32_t nCenterX;          // pivot offset from the middle of the shown picture
    int32_t nCenterY;
    int32_t nFilter;           // sampling, KIV_FILTER_* (KivSpriteSetOption)
    int32_t nPriority = 0;     // the sprite's, for effects that take the screen up to a priority
    // A raster wave (KivSetFxEffect): frame row y of the item is moved sideways by
    // amplitude x sin(2 pi (waves x (y - top) / height + phase)) whole pixels.
    float fWaveAmplitude = 0;
    float fWaveCount = 0;
    float fWavePhase = 0;
    // Every pixel of the picture is opaque (the sprite store knows; false: not known).
    bool bOpaque = false;
    // The picture's version: a new one each time its pixels may have changed, so that the same
    // pointer and version always hold the same pixels (0: unknown, never the same).
    uint64_t qwPixels = 0;
};

// How an item's picture is sampled where it is not drawn pixel for pixel: nearest, bilinear,
// bilinear with an area average where drawn smaller, and that with n x n samples per frame
// pixel (level n = nFilter - KIV_FILTER_LEVEL + 1, at most 8).
enum : int32_t {
    KIV_FILTER_NONE = 0,
    KIV_FILTER_NEAREST = 1,
    KIV_FILTER_BILINEAR = 2,
    KIV_FILTER_AREA = 3,        // 3 and 4
    KIV_FILTER_LEVEL = 5,       // 5..12: levels 1..8
    KIV_FILTER_HIGHEST = 13,    // level 8
};

// Draws the items in the order given (the first is at the back) over the frame.
//
// With no rotation and scale 1 the picture lands pixel for pixel at the position rounded to
// whole pixels (with a filter above nearest, only at a whole position). Otherwise each frame
// pixel whose centre maps into the shown picture takes the nearest source pixel, or with a
// filter the bilinear mix of the four around its place (averaged over n x n places spread over
// the frame pixel, and over the area it covers where the picture is drawn smaller): the picture is scaled by fScale, foreshortened by cos(fRotateY)
// horizontally and cos(fRotateX) vertically, and turned by fRotateZ degrees clockwise, all about
// its pivot (the middle of the shown picture plus the centre offset), which stays in place.
//
// A pixel's colour is multiplied by dwColor channel by channel (x * c / 255, rounded). Normal
// mode blends it over the frame by its alpha: out = (src * a + dst * (255 - a)) / 255 per
// channel, rounded, and the frame's alpha becomes a + dst_a * (255 - a) / 255. Additive mode adds
// src * a / 255 to each colour channel, saturating at 255, and keeps the frame's alpha.
void KivComposeItems(const KivDrawItem* items, size_t count, uint32_t* frame, int32_t width,
                     int32_t height);
// Blends `count` pixels of src over dst as the normal mode draws them (src and dst not
// overlapping).
void KivBlendRowNormal(uint32_t* dst, const uint32_t* src, int32_t count);

// The screen as the player sees it: the frame is resized to the screen size, cleared to opaque
// black, and every visible sprite with pixels is drawn, the largest priority first (a smaller
// priority is in front; among equal priorities the later-made sprite is in front). Running
// sprite transitions and the whole-screen effect (kiv_effect.h) are drawn as they stand now.
void KivComposeScreen(std::vector<uint32_t>* frame, int32_t* width, int32_t* height);

// ---------------------------------------------------------------------------------------------
// Transitions (KIV's own: kiv_effect.cpp builds the plan, the compositor draws it)

// One step of a screen: a picture (`to` alone), or a sprite transition between two pictures.
struct KivDrawOp {
    KivDrawItem from;
    KivDrawItem to;
    bool bFrom = false;       // `from` is drawn (a transition only)
    bool bTo = false;         // `to` is drawn
    bool bTransition = false;
    bool bOverlay = false;    // the new picture fades in over the old one
    int32_t nKind = 0;        // KIV_EFFECT_* of the transition
    float fProgress = 0;      // 0..1
};

// What a screen is made of, back to front, and the whole-screen effect over it. The items point
// at sprite pixels: a plan is drawn while the sprite store keeps them (KivSpriteVisitScreen).
struct KivScreenPlan {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<KivDrawOp> ops;
    bool bEffect = false;
    std::shared_ptr<const std::vector<uint32_t>> effectFrom;  // nWidth x nHeight
    int32_t nEffectKind = 0;
    int32_t nEffectValue = 0;
    float fEffectProgress = 0;
    // The screen's raster wave: once every op whose priority is at or behind nRasterPriority is
    // drawn, each frame row is moved sideways (edges repeated), then the ops in front are drawn.
    bool bRaster = false;
    int32_t nRasterPriority = 0;
    float fRasterAmplitude = 0;
    float fRasterCount = 0;
    float fRasterPhase = 0;
};

// Draws the plan into a frame of nWidth x nHeight pixels, cleared to opaque black first.
void KivComposePlan(const KivScreenPlan& plan, uint32_t* frame);

// The frame step's screen: the screen as the sprites draw it now becomes the one the player sees
// (KivSpriteVisitScreen and KivEffectPlan with `present`), and with `compose` it is drawn into the
// presented frame, which is returned with its size (0 without). When nothing in it changed since
// the last presented frame, that frame is given again as it is. Valid until the next call.
const uint32_t* KivComposePresent(bool compose, int32_t* width, int32_t* height);

// How the compositor draws. Every choice gives the same pixels; tests and advbench compare them.
struct KivComposeOptions {
    int32_t nSimd = -1;        // KIV_SIMD_*: at most this level; -1 the widest the CPU runs
    int32_t nThreads = 0;      // bands drawn at once: 0 the worker pool's size, 1 this thread
    bool bSkipCovered = true;  // pictures under one that hides the whole frame are not drawn
    bool bReuseFrame = true;   // KivComposePresent gives an unchanged frame again
    bool bBandEffect = true;   // plain pictures under a whole-screen effect are drawn and mixed
                               // a few rows at a time
};
enum : int32_t { KIV_SIMD_NONE = 0, KIV_SIMD_SSE2 = 1, KIV_SIMD_AVX2 = 2 };
void KivComposeSetOptions(const KivComposeOptions& options);
KivComposeOptions KivComposeGetOptions(void);
// The widest KIV_SIMD_* level this processor runs.
int32_t KivComposeSimdLevel(void);

// Mixes two pictures of width x height pixels into `out` (which overlaps neither) by a kind at a
// progress of 0..1: `from` exactly at 0 and below, `to` exactly at 1 and above. `area` is the
// rectangle, in the pictures' pixels, across which the kind's edges run (it may reach outside).
void KivTransitionMix(int32_t kind, int32_t value, float progress, const uint32_t* from,
                      const uint32_t* to, uint32_t* out, int32_t width, int32_t height,
                      const KivRect& area);

// A sprite as the screen shows it.
struct KivShownSprite {
    KivHandle hSprite;
    KivDrawItem item;
};

// The plan of the screen made of `shown` (KivSpriteVisitScreen) at the present time, with the
// running transitions and the effect; with `present` it is kept as the screen the player sees.
void KivEffectPlan(int32_t width, int32_t height, const std::vector<KivShownSprite>& shown,
                   bool present, KivScreenPlan* plan);
// Forgets every transition, the effect and the presented screen (the sprite store's release).
void KivEffectReleaseAll(void);

// Runs `use` with the sprite store locked, handing it every visible sprite that has pixels, back
// to front. With `present` the screen is the one the player now sees: the pixels of those
// sprites stay readable after a release, until the next present.
void KivSpriteVisitScreen(bool present,
                          const std::function<void(int32_t width, int32_t height,
                                                   const std::vector<KivShownSprite>& shown)>& use);

// ---------------------------------------------------------------------------------------------
// Picture codecs

struct KivImage {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<uint32_t> pixels;  // BGRA words
};

// Decodes PNG, JPEG, BMP or TGA (the format is taken from the data). Pictures without alpha
// come out opaque. False with `error` set when the data are not a picture it can read.
bool KivImageDecode(const uint8_t* data, size_t size, KivImage* image, std::string* error);
// The size from the header alone; no pixels are decoded.
bool KivImageReadSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                      std::string* error);
// PNG of BGRA pixels (with alpha), in memory or into a file at a POSIX path.
bool KivImageEncodePng(const uint32_t* pixels, int32_t width, int32_t height,
                       std::vector<uint8_t>* png);
bool KivImageWritePng(const std::string& posixPath, const uint32_t* pixels, int32_t width,
                      int32_t height, std::string* error);
// JPEG of BGRA pixels (quality 90, alpha dropped) into a file at a POSIX path.
bool KivImageWriteJpeg(const std::string& posixPath, const uint32_t* pixels, int32_t width,
                       int32_t height, std::string* error);

// ---------------------------------------------------------------------------------------------
// Screenshots (the device's frame loop drives them; see KivScreenshotRequest in kiv_device.h)

// Forgets every pending request.
void KivScreenshotClear(void);
// Number of requests not yet taken.
size_t KivScreenshotPending(void);
