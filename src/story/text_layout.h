// Story text: Shift-JIS with a small tag language. This module expands macros (the player name,
// script values), lays marked-up text out and draws it glyph by glyph into a locked sprite, with
// sizes, colours, ruby, centring, tips words, wrapping and the rule of characters that may not
// begin a line, and records one rectangle per glyph for the reveal. The same drawing serves the
// message window, the sample text of a settings screen, text drawn on layers and the backlog.
//
// Tags: "<br>" new line; "<center>" centres what follows; "<sN>" font size N, "</s>" back;
// "<reset>" line advance and colours back; "<rRUBY>BASE</r>" ruby over the base;
// "<c#RRGGBB#RRGGBB>" colours, "</c>" back; "<dN>WORD</d>" a tips word; any other tag is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/script_machine.h"

// Layout settings shared by every drawing.
struct TextLayoutSettings {
    int32_t nLineInterval;  // pixels added to every line advance
    int32_t nWidthOffset;   // added to the drawn rectangle's right; subtracted in the hanging test
    int32_t nHeightOffset;  // added to glyph heights and to the drawn rectangle's bottom
};
extern TextLayoutSettings TextLayout;  // {2, 2, 2}

// Reveal settings (text_animation_set_mode).
struct TextRevealSettings {
    uint32_t dwType;      // 0 pixel order, else glyph by glyph
    uint32_t bSoftEdge;   // 1: pixels fade in over 64 order units
    uint32_t bSpaceSkip;  // 1: "<br>" does not count the rest of the line
};
extern TextRevealSettings TextReveal;  // {0, 1, 0}

// The rectangle KIV reports for one drawn glyph.
struct GlyphRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
typedef std::vector<GlyphRect> GlyphRectList;

// Glyphs of the text drawn last; glyphs that stay visible while a continued line reveals; the
// settings screen's sample, kept apart because it shares the first list with the window.
extern GlyphRectList GlyphRectsCurrent;
extern GlyphRectList GlyphRectsShown;
extern GlyphRectList GlyphRectsSample;

void AdvGlyphRectsClear(GlyphRectList* list);
void AdvGlyphRectsAppend(GlyphRectList* to, const GlyphRectList& from);
void AdvGlyphRectsAdd(GlyphRectList* list, const GlyphRect& rect);
// The last rectangle; 0 (rect zeroed) when the list is empty.
int AdvGlyphRectsLast(const GlyphRectList& list, GlyphRect* rect);
void AdvGlyphRectsCopy(GlyphRectList* to, const GlyphRectList& from);

// Sets up the maps for a width x height area: the width rounded up to a multiple of 4, both maps
// allocated (an area that is not positive, or larger than a sprite may be, gets none), not ready,
// both line heights AdvTextLineHeight(font size, ruby size).
void AdvTextRevealMapSetup(int32_t width, int32_t height, int32_t fontSize, int32_t rubySize,
                           TextRevealMap* map);
void AdvTextRevealMapReset(TextRevealMap* map);  // line height back, not ready
void AdvTextRevealMapFree(TextRevealMap* map);   // both maps freed, the record zeroed

// line interval + (2 with font effect 3) + font size, plus the ruby band when there is ruby: the
// line advance of all drawing and the base line height of the reveal maps.
int32_t AdvTextLineHeight(int32_t fontSize, int32_t rubySize);
// The ruby band above a line: 0 without ruby, else ruby size + 1 (ruby space on) or - 2.
int32_t AdvTextRubyBand(int32_t rubySize);

// 1 when the two-byte code (lead x 256 + trail) may hang past the right margin instead of
// beginning a line.
int AdvTextNoLineStart(uint32_t code);

// Draws `text` into the sprite (0 only measures) with the pen at *x, *y (0 when absent), in a
// width x height area, and leaves the pen after the last glyph. The colour pair is the caller's,
// restored by "</c>", "<reset>" and at the end; `map`'s line height follows size tags and
// centring; `rects` (may be 0) receives one rectangle per glyph, emptied first. Returns the reveal
// extent + 64, or 0 while skipping (nothing drawn, the pen untouched) or when KIV refused a glyph.
uint32_t AdvTextDraw(ScriptMachine* machine, KivHandle sprite, const char* text, int32_t* x,
                     int32_t* y, int32_t width, int32_t height, int32_t fontSize, int32_t rubySize,
                     uint32_t color1, uint32_t color2, TextRevealMap* map, GlyphRectList* rects);

// The centring measure of a line: its width (including the unit that passed the maximum) and
// the largest size met.
void AdvTextMeasureLine(const char* text, int32_t fontSize, int32_t maxWidth, int32_t* width,
                        int32_t* height);

// Expands "/n" (the player name) and "&f[N]", "&m[N]", "&t[N]" (SystemMemory, UserMemory and
// TempMemory words in full-width digits) into `dst`, which holds dstSize bytes; tags are copied
// whole. The copy stops at the destination's end on a character boundary; a macro with another
// letter or an index outside its area stays as written.
void AdvTextMacroExpand(ScriptMachine* machine, char* dst, size_t dstSize, const char* src);

// The plain text of a line cut to a box: tags dropped, a line feed where a line ends, and "…" in
// place of the last character when the height runs out. `dst` holds dstSize bytes. Returns 1.
int AdvTextCutToWidth(char* dst, size_t dstSize, const char* src, int32_t maxWidth,
                      int32_t maxHeight, int32_t fontSize);

