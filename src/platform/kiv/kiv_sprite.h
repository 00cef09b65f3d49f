// KIV sprites: the pictures the player sees. A sprite is a picture (BGRA pixels, or only a size
// for the info-only sprites made while skipping) with its placement: position, rotation, scale,
// colour and alpha, source rectangle, priority, render mode, centre offset and visibility.
// The compositor (compositor.h) draws the visible sprites into the screen frame.
//
// Handles are generation-checked ids: 0 is never a sprite, and a call with 0, a released or an
// unknown handle does nothing (getters answer 0 and leave their out record zeroed).
//
// Units: positions in pixels of the screen (x right, y down), the top-left corner of the shown
// picture; rotations in degrees, z clockwise on the screen, x and y about the horizontal and
// vertical axes through the centre (seen without perspective); scale 1.0 = 100 percent; colour
// ARGB (blue in the low byte), multiplied into every pixel, white opaque = unchanged.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

// A source rectangle: four integers, right and bottom exclusive.
struct KivRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Render modes (KivSpriteSetRenderMode). Any other value draws as KIV_RENDER_NORMAL.
enum : int32_t {
    KIV_RENDER_DEFAULT = 0,   // normal alpha blending
    KIV_RENDER_NORMAL = 1,    // normal alpha blending
    KIV_RENDER_ADD = 2,       // additive: the picture, weighted by its alpha, is added
};

// A sprite's state as a plain record of 85 little-endian 32-bit words, with no pointers and no
// handle, so that it can be stored in save files and given back with KivSpriteSetInfo. Use
// KivSpriteInfoWrite / KivSpriteInfoRead to store it; the words below are its only meaning.
enum : uint32_t {
    KIV_SPRITE_INFO_WORDS = 85,
    KIV_SPRITE_INFO_BYTES = 340,
};
struct KivSpriteInfo {
    float fX;               // word 0: position
    float fY;               // word 1
    float fZ;               // word 2
    float fRotateX;         // word 3: rotation in degrees
    float fRotateY;         // word 4
    float fRotateZ;         // word 5
    float fScale;           // word 6
    int32_t nWidth;         // word 7: picture width (bytes 28..31)
    int32_t nHeight;        // word 8: picture height (bytes 32..35)
    int32_t nDispWidth;     // word 9: shown width, the source rectangle's (bytes 36..39)
    int32_t nDispHeight;    // word 10: shown height (bytes 40..43)
    uint32_t dwColor;       // word 11: ARGB
    int32_t nRenderMode;    // word 12
    int32_t nPriority;      // word 13: smaller is in front
    uint32_t bVisible;      // word 14
    int32_t nRectLeft;      // word 15: source rectangle origin; its size is words 9 and 10
    int32_t nRectTop;       // word 16
    int32_t nCenterX;       // word 17: rotation and scale centre, offset from the middle
    int32_t nCenterY;       // word 18
    int32_t nAspectType;    // word 19: last KivSpriteConvertAspectPosition type
    uint32_t dwFlags;       // word 20: KIV_SPRITE_FLAG_*; not changed by KivSpriteSetInfo
    int32_t nCellStepX;     // word 21: the cell step of KivSpriteSetOffsetRect (0: none)
    int32_t nCellStepY;     // word 22
    uint32_t dwReserved[KIV_SPRITE_INFO_WORDS - 23];  // words 23..84: 0
};
static_assert(sizeof(KivSpriteInfo) == KIV_SPRITE_INFO_BYTES, "KivSpriteInfo is 85 words");

enum : uint32_t {
    KIV_SPRITE_FLAG_INFO_ONLY = 0x1,  // a size without pixels (made while skipping)
};

// The 340 bytes, little-endian, word by word.
void KivSpriteInfoWrite(const KivSpriteInfo* info, uint8_t out[KIV_SPRITE_INFO_BYTES]);
void KivSpriteInfoRead(const uint8_t in[KIV_SPRITE_INFO_BYTES], KivSpriteInfo* info);

// ---------------------------------------------------------------------------------------------
// Set-up (called by KIV itself)

// The screen size the compositor draws; from KivInit's dwScreenWidth / dwScreenHeight.
// Until it is called the screen is 1280 x 720.
void KivSpriteSystemInit(int32_t screenWidth, int32_t screenHeight);
// Releases every sprite (KivUninit).
void KivSpriteSystemRelease(void);
void KivSpriteGetScreenSize(int32_t* width, int32_t* height);
uint32_t KivSpriteCount(void);  // live sprites

// ---------------------------------------------------------------------------------------------
// Creation and release. A new sprite is hidden, at (0, 0, 0), without rotation, scale 1.0,
// colour 0xFFFFFFFF, render mode 0, centre offset (0, 0), its rectangle the whole picture.

// A sprite of width x height transparent black pixels. 0 when the size is not positive or too
// large.
KivHandle KivSpriteCreate(KivHandle renderer, int32_t width, int32_t height, int32_t priority);
// Fills the rectangle (0 = the whole picture; cut to the picture) with one ARGB colour.
// Returns 1, or 0 for a bad handle or an info-only sprite.
int KivSpritePaint(KivHandle sprite, const KivRect* rect, uint32_t argb);
// Loads a data file (found with KivFileCreate) and decodes it: PNG, JPEG, BMP or TGA, alpha
// kept. ".pgd" pictures are not decoded: such a file is a load error. 0 on any failure, logged
// in the main log with the reason.
KivHandle KivSpriteLoad(KivHandle renderer, const char* name, int32_t priority);
// An info-only sprite: with a name, the size read from the file's header (no pixels decoded);
// with no name (0), the size width x height. 0 on failure.
KivHandle KivSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority);
void KivSpriteRelease(KivHandle renderer, KivHandle sprite);
// Releases the first `count` sprites of the array and sets their entries to 0.
void KivSpriteReleaseArray(KivHandle renderer, KivHandle* sprites, uint32_t count);
// A new sprite, hidden, of the size of `to`, holding the `from` part of `source` resized into it
// (each pixel the average of the source pixels it covers). 0 for a bad source or size.
KivHandle KivSpriteCopy(KivHandle renderer, KivHandle source, const KivRect* from,
                        const KivRect* to, int32_t priority);

// The bytes of the last data file that a sprite creator read on this thread, and their count;
// 0 (and a count of 0) before any. Valid until the next sprite load on the thread.
const uint8_t* KivGetlpPool(uint32_t* size);
// Empties this thread's pool: a loader calls it before its first creator, so that what the pool
// holds afterwards was read by that load alone.
void KivPoolClear(void);

// ---------------------------------------------------------------------------------------------
// Placement

void KivSpriteSetPos(KivHandle sprite, float x, float y, float z);
void KivSpriteMovePos(KivHandle sprite, float dx, float dy, float dz);  // adds to the position
// A drawing offset kept apart from the position: the sprite is drawn at position + (dx, dy).
void KivSpriteSetOffsetPos(KivHandle sprite, float dx, float dy);
// Aspect-corrected placement. The screen keeps the game's own aspect, so the position stays;
// the type is recorded (KivSpriteInfo word 19).
void KivSpriteConvertAspectPosition(KivHandle sprite, int32_t type);
void KivSpriteSetRotateEx(KivHandle sprite, int32_t x, int32_t y, int32_t z);
void KivSpriteSetRotateExFloat(KivHandle sprite, float x, float y, float z);
void KivSpriteSetScale(KivHandle sprite, float scale);
void KivSpriteSetColor(KivHandle sprite, uint32_t argb);
// The source rectangle, kept as given; drawing shows only its part inside the picture, and an
// empty rectangle shows nothing.
void KivSpriteSetRect(KivHandle sprite, const KivRect* rect);
int KivSpriteGetRect(KivHandle sprite, KivRect* rect);  // 1, or 0 (rect zeroed)
// Moves the source rectangle's top-left corner to (x, y), keeping its size (a sprite's
// rectangle is its whole picture until one is set). With a cell step (KivSpriteSetOffsetRect)
// x and y count cells: the corner goes to (x * step x, y * step y).
void KivSpriteRectSetPos(KivHandle sprite, int32_t x, int32_t y);
// Gives the sprite a cell step: the distance between the cells of a picture made of a grid of
// states (button rows, animation frames). A step of (0, 0) takes it away.
void KivSpriteSetOffsetRect(KivHandle sprite, int32_t dx, int32_t dy);
// Moves the sprite to another priority (smaller is in front).
void KivSpriteChangePriority(KivHandle sprite, int32_t priority);
void KivSpriteSetRenderMode(KivHandle sprite, int32_t mode);
// Moves the centre of rotation and scaling from the middle of the shown picture by (x, y).
void KivSpriteSetCenterOffset(KivHandle sprite, int32_t x, int32_t y);
void KivSpriteViewCtrl(KivHandle sprite, int32_t show);  // 1 show, 0 hide

// ---------------------------------------------------------------------------------------------
// Queries

int32_t KivSpriteGetWidth(KivHandle sprite);   // picture width, 0 for a bad handle
int32_t KivSpriteGetHeight(KivHandle sprite);
// Fills the record (1), or zeroes it (0) for a bad handle.
int KivSpriteGetInfo(KivHandle sprite, KivSpriteInfo* info);
// 1 when the sprite is shown and its drawn rectangle (position, source rectangle, scale about
// its pivot) holds the screen pixel (x, y); with a non-zero option only where that pixel of the
// picture has alpha > 0. 0 otherwise, and for a bad handle. Buttons hit-test by the same rule.
int KivSpriteHit(KivHandle sprite, int32_t x, int32_t y, int32_t option);

// The sprite's pixels for drawing into: width x height words 0xAARRGGBB (bytes B, G, R, A),
// rows `*pitch` pixels apart (the width). Either out pointer may be 0. The pointer stays valid
// until the sprite is released; 0 (and zero sizes) for a bad handle or an info-only sprite.
// KivSpriteUnlock ends the drawing; it changes nothing else.
uint32_t* KivSpriteLock(KivHandle sprite, int32_t* pitch, int32_t* height);
void KivSpriteUnlock(KivHandle sprite);
// Takes back a record made by KivSpriteGetInfo: position, rotation, scale, colour, render mode,
// priority, visibility, the rectangle (origin words 15 and 16, size words 9 and 10), centre
// offset, aspect type and cell step. The picture's size and the flags stay the sprite's own.
// 1, or 0.
int KivSpriteSetInfo(KivHandle sprite, const KivSpriteInfo* info);
// Copies the screen as it is composed now into the sprite's picture, top-left corners together
// and cut to the smaller of the two (kiv_backbuffer.cpp). Returns 1, or 0 for a bad handle or an
// info-only sprite.
int KivSpriteBackBafferCopy(KivHandle sprite);

// ---------------------------------------------------------------------------------------------
// Pictures in files, at engine paths (relative ones below the game folder). Each returns 1, or 0
// for a bad handle, an info-only sprite (saving) or a file that cannot be written or read
// (logged at target 0 with the reason).

// The sprite's picture as JPEG (quality 90; the alpha is dropped) or as PNG (alpha kept).
int KivSpriteSaveTextureToFile(KivHandle sprite, const char* path);
int KivSpriteSaveTextureToPngFile(KivHandle sprite, const char* path);
// Replaces the sprite's picture by the picture file at `path` (PNG, JPEG, BMP or TGA): its size
// becomes the file's and its rectangle the whole picture; the placement stays.
int KivSpriteLoadTextureToFile(KivHandle sprite, const char* path);
// Resizes a's whole picture into b's, each pixel of b the average of the pixels of a it covers.
// Every mode stretches so.
int StretchImage(KivHandle a, KivHandle b, int32_t mode);

// ---------------------------------------------------------------------------------------------
// Frame animations

// Steps the sprite's picture as a strip of square frames side by side (each frame as high as the
// picture), one frame every `ms` milliseconds from now, looping; the compositor shows the current
// frame in place of the whole picture. A square picture is one frame and does not change; an
// interval of 0 stands on the first frame. `kind` is 1 (the only kind). Returns the animation's
// handle, or 0 for a bad sprite. Releasing the sprite ends what the animation shows; the handle
// itself is released with KivAnimationRelease.
KivHandle KivAnimation(KivHandle sprite, int32_t kind, uint32_t ms);
uint32_t KivAnimationGetTime(KivHandle animation);  // the interval; 0 for a bad handle
void KivAnimationSetTime(KivHandle animation, uint32_t ms);
void KivAnimationReset(KivHandle animation);  // back to the first frame, counted from now
void KivAnimationRelease(KivHandle animation);
