// KIV's fonts and text sprites. KIV keeps one current font: a face type, a size, a text colour,
// an effect colour and an effect. Text sprites and KivFontDrawText draw Shift-JIS text with it,
// anti-aliased, the same pixels on every run (outlines unhinted, no embedded bitmaps).
//
// Faces. Type 1 is the Japanese serif face ("ＭＳ 明朝"), every other type the Japanese sans-serif
// face ("ＭＳ ゴシック"); the names are found through fontconfig (kiv_font_face.h), so that on
// Linux they draw with an installed Japanese face. While a font file is loaded (KivFontLoad) it
// serves every type. A character that the face lacks is drawn with the Japanese fallback face.
//
// Metrics, in pixels, with size = the font size:
// - a two-byte Shift-JIS character is one full cell: size wide (the glyph centred in it);
// - a single-byte character is the face's own advance, rounded to whole pixels (size / 2 with
//   the usual monospaced Japanese faces); a control byte other than a line feed is 0 wide and
//   draws nothing; a byte that is not Shift-JIS draws the face's missing-glyph box, half a cell
//   wide (a broken pair: a full cell);
// - "%" followed by decimal digits is one picture glyph of the extra font (KivExFontLoad), size
//   wide, while one is loaded; without one the characters are drawn as they stand;
// - a line is size high; a line feed (0x0A; a "\r\n" counts once) starts the next line
//   size + 2 below.
// The em square is fitted to the cell: the baseline lies at size x ascender / (ascender -
// descender) from the cell's top.
//
// Effects (KivFontSetEffect), drawn in the effect colour behind the text:
//   0  plain;
//   1  shadow: the text again, 2 pixels right and 2 down;
//   2  edge: a 1-pixel outline all round (the text moves 1 pixel right and down);
//   3  thick edge: a 2-pixel outline (the text moves 2 pixels right and down);
//   any other value draws as 0.
// The effect adds KivDrawTextStepX(effect) pixels (0, 2, 2, 4) to the width and height of what
// a text covers: to the rectangle of KivFontGetDrawTextRect and to a text sprite, not to
// KivFontGetSize.
//
// Colours are 0xRRGGBB; the high byte is ignored and text is opaque where it is drawn.
// The current font starts as type 0, size 24, effect 0, white text, black effect colour.
//
// Text lengths: the `length` argument of the text-sprite calls is a byte count, -1 = up to the
// terminating zero. Every call is safe from any thread; text calls with a null text do nothing.
#pragma once

#include <cstdint>

#include "platform/kiv/kiv.h"

struct KivRect;  // kiv_sprite.h

// A measured size: cx wide, cy high.
struct KivSize {
    int32_t cx;
    int32_t cy;
};

// ---------------------------------------------------------------------------------------------
// The current font

void KivFontSetType(int32_t type);
int32_t KivFontGetType(void);
// The size is kept as given; drawing uses it limited to 1..1024.
void KivFontSetFontSize(int32_t size);
int32_t KivFontGetFontSize(void);
void KivFontSetColor(uint32_t textColor, uint32_t effectColor);
void KivFontGetColor(uint32_t* textColor, uint32_t* effectColor);  // either may be 0
void KivFontSetEffect(int32_t effect);
int32_t KivFontGetEffect(void);

// The advance box of the text in the current font (see Metrics): width of the widest line,
// lines x size + (lines - 1) x 2 high; 0 x 0 for an empty text. Returns 1, or 0 for a null text.
int KivFontGetSize(const char* text, KivSize* size);

// Extra pixels that the effect adds on the right of a drawn text (and at its bottom): a glyph
// drawn at x reaches KivFontGetDrawTextRect's right = x + advance + this.
int32_t KivDrawTextStepX(int32_t effect);

// ---------------------------------------------------------------------------------------------
// Drawing into locked pixels

// A run of drawing calls. Begin forgets the last drawn rectangle; both may be nested and only
// mark the run (the face and size are prepared when a call needs them).
void KivFontBegin(void);
void KivFontEnd(void);
// Draws the text with its top-left cell corner at (x, y) into width x height pixels (rows
// `width` apart, as KivSpriteLock gives them), blending over what is there and cutting at the
// edges. Returns 1, or 0 when it cannot draw: no pixels, an empty area, a null text, or no face
// at all on this system.
int KivFontDrawText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t width,
                    int32_t height);
// 1 when the last KivFontDrawText since KivFontBegin drew; its rectangle is then the whole box
// that the text covers with its effect: {x, y, x + width + step, y + height + step} (see
// KivFontGetSize and KivDrawTextStepX), not cut to the area.
int KivFontHasDrawTextRect(void);
int KivFontGetDrawTextRect(KivRect* rect);  // 1, or 0 (rect zeroed) when there is none

// ---------------------------------------------------------------------------------------------
// Text sprites

// A new hidden sprite just large enough for the text in the current font with its effect (at
// least 1 x 1), cleared to transparent, with the text drawn at its corner. 0 on failure.
KivHandle KivSpriteCreateText(KivHandle renderer, const char* text, int32_t priority,
                              int32_t length);
// Draws the text into an existing sprite at (x, y) of its picture. Returns 1, or 0 for a bad
// handle or when the text cannot be drawn. An info-only sprite (made while skipping) has no
// pixels to draw into: the call succeeds and draws nothing.
int KivSpriteCreateTextEx(KivHandle sprite, const char* text, int32_t x, int32_t y, int32_t length);

// ---------------------------------------------------------------------------------------------
// Font files (game data, found with KivFileCreate)

// Loads a TrueType or OpenType font file (any extension, e.g. ".dat"), which then serves every
// face type in place of the system faces. Returns 1; 0 (logged in the main log, the font
// unchanged) when it is missing or not a font.
int KivFontLoad(const char* name);
void KivFontUnload(void);
// The extra font: a picture (TGA, or any format KIV decodes) of square picture glyphs, each
// side = the picture's smaller dimension, numbered from 0 in reading order (a strip of glyphs
// across or down). "%n" draws glyph n scaled to the font size, in its own colours; a number past
// the last glyph draws nothing. Returns 1, or 0 (logged) as KivFontLoad.
int KivExFontLoad(const char* name);
void KivExFontUnload(void);

// Back to the starting font; font files unloaded (KivUninit).
void KivFontSystemRelease(void);
