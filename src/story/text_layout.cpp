/*
 * Lays out and draws marked-up Shift-JIS text, and prepares such text by filling in macros or
 * cutting it to an area. AdvTextDraw walks the string once: at "<" control goes to Tag, otherwise
 * NextUnit cuts off one unit and Glyph wraps and draws it, and both advance the same Drawing.
 * Without a sprite the walk still moves the position and the extent but draws nothing. Font size,
 * colours and the begin/end state live in KIV and are shared by the helpers, so a helper that ends
 * the font has to begin it again before returning.
 */
#include "story/text_layout.h"

#include <algorithm>
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "platform/kiv/kiv.h"
#include "utility/player_name.h"

TextLayoutSettings TextLayout = {2, 2, 2};
TextRevealSettings TextReveal = {0, 1, 0};

namespace {

constexpr int32_t kSoftEdge = 64;         // the reveal runs to the extent plus one fade band
constexpr size_t kGlyphBuffer = 8;        // one glyph as KIV receives it, with its terminator
constexpr size_t kPercentDigits = 6;      // "%" and at most six digits make one glyph
constexpr int32_t kNumberCap = 99999999;  // digits past this stop adding: sizes stay sane

bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsSjisTrail(uint8_t c) { return c >= 0x40 && c <= 0xFC; }

// One glyph unit of the text: a Shift-JIS pair, a percent run, or one byte. `full` units are one
// font size wide; the terminator is never taken into a unit.
struct TextUnit {
    size_t length;
    uint32_t code;  // lead x 256 + trail for a pair, else the byte
    bool full;
};

// The longest unit is "%" with six digits, 7 bytes, which fits kGlyphBuffer with its terminator.
// "%1234567" therefore splits into "%123456" and a single "7".
TextUnit NextUnit(const char* p) {
    const uint8_t c = uint8_t(p[0]);
    // A lead byte at the very end of the text is followed by 0, which is no trail byte, so it
    // becomes a one-byte unit and the walk cannot step over the terminator.
    if (IsSjisLead(c) && IsSjisTrail(uint8_t(p[1])))
        return {2, uint32_t(c) << 8 | uint8_t(p[1]), true};
    if (c == '%' && IsDigit(p[1])) {
        size_t n = 1;
        while (n <= kPercentDigits && IsDigit(p[n])) ++n;
        return {n, c, true};
    }
    return {1, c, false};
}

// Decimal digits from p; *end is where they stop.
int32_t ParseNumber(const char* p, const char** end) {
    int32_t value = 0;
    while (IsDigit(*p)) {
        // Eight digits pass the cap and a ninth may still be added, giving at most 999999999,
        // which fits int32_t. Later digits are consumed without adding, so *end still lands after
        // the whole run; with no digits the result is 0 and *end is p.
        if (value <= kNumberCap) value = value * 10 + (*p - '0');
        ++p;
    }
    *end = p;
    return value;
}

// Up to six hexadecimal digits as 0xRRGGBB.
uint32_t ParseColour(const char* p) {
    uint32_t value = 0;
    // Stops at the first character that is not a hexadecimal digit, which covers "#", ">" and the
    // terminator. Short colours are not padded: "12>" gives 0x12.
    for (int i = 0; i < 6; ++i) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            break;
        value = value << 4 | d;
    }
    return value;
}

// Copies [begin, end) into dst (dstSize bytes), cut on a character boundary, terminated.
void CopyRange(char* dst, size_t dstSize, const char* begin, const char* end) {
    if (dstSize == 0) return;
    size_t n = 0;
    const char* p = begin;
    while (p < end && *p) {
        const size_t step = AdvIsLeadByte(uint8_t(*p)) && p + 1 < end && p[1] ? 2 : 1;
        // Keeps one byte for the terminator and drops a pair that would straddle the limit: with
        // dstSize 4 and two pairs, 2 + 2 > 3 stops the copy after the first.
        if (n + step > dstSize - 1) break;
        std::memcpy(dst + n, p, step);
        n += step;
        p += step;
    }
    dst[n] = 0;
}

// The shift keeps odd negative values on the lower side, -3 to -2 where division gives -1; this
// matters in "<center>" when the line is wider than the area.
int32_t FloorHalf(int32_t v) { return v >> 1; }  // towards minus infinity

// The text after a ruby tag's "<r" with the tips tags taken out, into a bounded buffer.
void StripTipsTags(char* dst, size_t dstSize, const char* src) {
    size_t n = 0;
    while (*src && n + 1 < dstSize) {
        if (std::strncmp(src, "</d>", 4) == 0) {
            src += 4;
            continue;
        }
        if (src[0] == '<' && src[1] == 'd') {
            const char* close = std::strchr(src, '>');
            if (!close) break;
            src = close + 1;
            continue;
        }
        dst[n++] = *src++;
    }
    dst[n] = 0;
}

// One drawing in progress.
struct Drawing {
    ScriptMachine* m;
    KivHandle sprite;
    uint32_t* pixels;
    int32_t lockedWidth, lockedHeight;
    int32_t width, height;
    int32_t fontSize, rubySize;
    uint32_t color1, color2;
    TextRevealMap* map;
    GlyphRectList* rects;
    int32_t x, y;
    int64_t extent;
    int result;
    int32_t band;
    int32_t advance, startAdvance;
    int32_t size;  // current font size
    int32_t drop;
    // The tips word being drawn: its entry, where it starts and where it wrapped.
    TipsWordEntry* word;
    const char* wordStart;
    const char* wordWrap;
};

// Changes the size between End and Begin and leaves the font begun, as the glyph loop expects.
void SetSize(int32_t size) {
    KivFontEnd();
    KivFontSetFontSize(size);
    KivFontBegin();
}

// "<r" RUBY ">" BASE "</r>": the ruby is drawn centred over the base in the band above the line;
// the base follows as ordinary glyphs. Returns the position after the ruby's ">", or 0 to stop.
const char* Ruby(Drawing& d, const char* p) {
    const char* close = std::strchr(p, '>');
    if (!close) return nullptr;
    // The closing tag is checked before anything is drawn or moved. Returning null ends the whole
    // drawing at this point, not just the ruby.
    if (!std::strstr(close + 1, "</r")) {
        KivDebugPrintf(0, 0, "ruby error : not </r>");
        return nullptr;
    }
    KivFontEnd();
    // Bytes are halved into double-byte characters, with the three bytes of "<r" and ">" counted
    // in: two ruby characters give (4 + 3) / 2 = 3 ruby widths. If that does not fit, the line
    // wraps here, before the ruby, so that ruby and base start on the same line.
    const int32_t rubyWidth = int32_t((close - p + 1) / 2) * d.rubySize;
    if (int64_t(d.x) + rubyWidth > d.width) {
        d.extent += rubyWidth;
        d.y += d.advance;
        d.x = 0;
    }
    // The wrap above applies to measuring as well; only the drawing itself needs a sprite.
    if (d.sprite) {
        char rest[ADV_TEXT_BYTES];
        // Tips tags may sit inside the ruby or its base. They are removed from a copy because
        // their bytes would falsify the character counts used for centring; the original text is
        // still walked by the main loop, which handles those tags.
        StripTipsTags(rest, sizeof rest, p + 2);
        const char* rubyEnd = std::strchr(rest, '>');
        const char* baseEnd = rubyEnd ? std::strstr(rubyEnd + 1, "</r") : nullptr;
        if (rubyEnd && baseEnd) {
            const int32_t rubyChars = int32_t(rubyEnd - rest) / 2;
            const int32_t baseChars = int32_t(baseEnd - rubyEnd - 1) / 2;
            char ruby[ADV_TEXT_BYTES];
            CopyRange(ruby, sizeof ruby, rest, rubyEnd);
            // Type and size are saved because the base text that follows must be drawn with the
            // settings in force before the ruby.
            const int32_t type = KivFontGetType(), size = KivFontGetFontSize();
            KivFontSetType(0);
            KivFontSetFontSize(d.rubySize);
            // Two base characters at 24 are 48 wide and four ruby characters at 10 are 40, so the
            // ruby starts 4 to the right of x. A ruby wider than its base starts left of x, and
            // the draw call below clamps that to 0.
            const int32_t at = d.x + (baseChars * d.size - rubyChars * d.rubySize) / 2;
            KivFontDrawText(d.pixels, ruby, std::max(0, at), d.y, d.lockedWidth, d.lockedHeight);
            KivFontSetType(type);
            KivFontSetFontSize(size);
        }
    }
    KivFontBegin();
    return close + 1;
}

// "<c#RRGGBB#RRGGBB>": the second colour is the next "#" anywhere after the first.
const char* Colour(Drawing& d, const char* p) {
    const char* hash = std::strchr(p, '#');
    if (!hash) return p + 2;
    const uint32_t c1 = ParseColour(hash + 1);
    const char* second = std::strchr(hash + 1, '#');
    // With a single colour in the tag, the second one falls back to the drawing's own color2.
    const uint32_t c2 = second ? ParseColour(second + 1) : d.color2;
    KivFontSetColor(c1, c2);
    const char* close = std::strchr(p, '>');
    return close ? close + 1 : nullptr;
}

// While the backlog window is open its drawing records no tips words.
bool BacklogActive(ScriptMachine* m) { return m->backlog.bActive != 0; }

// "<dN>": a tips word starts (unless the backlog window is active).
const char* TipsStart(Drawing& d, const char* p) {
    const char* digitsEnd = p + 2;
    const bool hasId = IsDigit(*digitsEnd);
    const int32_t id = hasId ? ParseNumber(digitsEnd, &digitsEnd) : -1;
    const char* close = std::strchr(digitsEnd, '>');
    if (!close) return nullptr;
    if (!BacklogActive(d.m)) {
        TipsBlock& tips = d.m->tips;
        // The entries are reused from the front once the count reaches ADV_TIPS_WORDS - 1. The
        // slot is taken here but counted in TipsEnd, so a word without "</d>" leaves the count as
        // it was and the next word overwrites it.
        if (tips.dwCount >= ADV_TIPS_WORDS - 1) tips.dwCount = 0;
        TipsWordEntry& e = tips.entry[tips.dwCount];
        e.nId = id;
        e.nStartX = d.x;
        e.nStartY = d.y;
        e.bTwoLines = 0;
        d.word = &e;
        // This points into the caller's text; the word is copied out in TipsEnd, while that text
        // is still being walked.
        d.wordStart = close + 1;
        d.wordWrap = nullptr;
        if (tips.bColouring) KivFontSetColor(tips.dwColor1, tips.dwColor2);
    }
    return close + 1;
}

// "</d>": the word is stored whole, and in its two parts when it wrapped.
void TipsEnd(Drawing& d, const char* p) {
    if (BacklogActive(d.m) || !d.word) return;
    TipsBlock& tips = d.m->tips;
    TipsWordEntry& e = *d.word;
    // Entries are reused, so the parts of an earlier wrapped word have to be cleared before a word
    // on one line is stored.
    e.szWord[0] = e.szPart1[0] = e.szPart2[0] = 0;
    CopyRange(e.szWord, sizeof e.szWord, d.wordStart, p);
    // For a wrapped word Glyph has already stored the end of the first line and the start of the
    // second, so just the second line's end is missing here.
    if (e.bTwoLines && d.wordWrap) {
        e.nEndX2 = d.x;
        e.nBottom2 = d.y + d.advance;
        CopyRange(e.szPart1, sizeof e.szPart1, d.wordStart, d.wordWrap);
        CopyRange(e.szPart2, sizeof e.szPart2, d.wordWrap, p);
    } else {
        e.nEndX1 = d.x;
        e.nBottom1 = d.y + d.advance;
    }
    e.nFontSize = d.size;
    e.nLineAdvance = d.advance;
    if (++tips.dwCount >= ADV_TIPS_WORDS) tips.dwCount = 1;
    tips.bWordInLine = 1;
    tips.bEndPending = 1;
    // Goes back to the base colours of the drawing, not to those of a "<c" tag around the word.
    if (tips.bColouring) KivFontSetColor(d.color1, d.color2);
    d.word = nullptr;
    d.wordStart = nullptr;
}

// A tag at p. Returns where the drawing goes on, or 0 to stop there.
const char* Tag(Drawing& d, const char* p) {
    if (std::strncmp(p, "<br>", 4) == 0) {
        // The unused rest of the line counts towards the reveal extent unless bSpaceSkip is set:
        // at x = 200 in a width of 600, 400 is added.
        if (!TextReveal.bSpaceSkip) d.extent += d.width - d.x;
        d.x = 0;
        d.y += d.advance;
        return p + 4;
    }
    // Must be tested before the one-letter tags below, or the test for "c" would take it as a
    // colour tag.
    if (std::strncmp(p, "<center>", 8) == 0) {
        int32_t w = 0, h = 0;
        AdvTextMeasureLine(p + 8, d.size, d.width, &w, &h);
        d.x = FloorHalf(d.width - w);
        d.y = FloorHalf(d.height - h) - d.rubySize - d.band;
        d.extent += d.x;
        if (d.map) d.map->nLineHeight = d.height;
        return p + 8;
    }
    if (p[1] == 's') {
        const char* end = nullptr;
        const int32_t size = ParseNumber(p + 2, &end);
        SetSize(size);
        // Smaller glyphs are lowered so that their bottoms line up with the previous size: going
        // from 24 to 16 gives a drop of 8.
        d.drop = std::max(0, d.size - size);
        // A larger size widens the line step, 24 to 32 by 8, in the map as well. "</s>" leaves the
        // step widened; "<reset>" puts back the drawing's step but not the map's line height.
        if (size > d.size) {
            d.advance += size - d.size;
            if (d.map) d.map->nLineHeight += size - d.size;
        }
        d.size = size;
        // Skips the single character after the digits, normally ">", without stepping past the
        // terminator.
        return *end ? end + 1 : end;
    }
    if (std::strncmp(p, "</s>", 4) == 0) {
        SetSize(d.fontSize);
        d.size = d.fontSize;
        d.drop = 0;
        return p + 4;
    }
    if (std::strncmp(p, "<reset>", 7) == 0) {
        d.advance = d.startAdvance;
        KivFontSetColor(d.color1, d.color2);
        return p + 7;
    }
    if (p[1] == 'r') return Ruby(d, p);
    if (p[1] == 'c') return Colour(d, p);
    if (std::strncmp(p, "</c>", 4) == 0) {
        KivFontSetColor(d.color1, d.color2);
        return p + 4;
    }
    if (p[1] == 'd') return TipsStart(d, p);
    if (std::strncmp(p, "</d>", 4) == 0) {
        TipsEnd(d, p);
        return p + 4;
    }
    // Tags without a branch of their own are skipped up to ">", and this is also how the "</r>"
    // after a ruby's base is consumed. An unclosed tag ends the drawing.
    const char* close = std::strchr(p, '>');
    return close ? close + 1 : nullptr;
}

// One glyph unit at p. Returns false when the drawing stops.
bool Glyph(Drawing& d, const char* p, const TextUnit& unit) {
    char glyph[kGlyphBuffer] = {};
    std::memcpy(glyph, p, unit.length);
    int32_t w;
    if (unit.full) {
        w = d.size;
    } else {
        KivSize measured = {0, 0};
        KivFontGetSize(glyph, &measured);
        w = measured.cx;
    }
    // The test looks at where the glyph starts, so one that begins before the edge may run past
    // it. With width 100 and size 24 the fifth glyph starts at 96 and reaches 120; the sixth
    // wraps.
    if (d.x >= d.width) {
        // Characters that may not begin a line can hang over the edge by about one font size. With
        // width 96, size 24 and a width offset of 2, x = 96 gives 118 <= 120 and hangs; a second
        // one at x = 120 gives 142 and wraps.
        const bool hangs = AdvTextNoLineStart(unit.code) &&
                           int64_t(d.x) + w - TextLayout.nWidthOffset <= int64_t(d.size) + d.width;
        if (!hangs) {
            // The end of the first line must be saved before x and y move on to the next one.
            if (d.word) {
                d.word->nEndX1 = d.x;
                d.word->nBottom1 = d.y + d.advance;
                d.word->bTwoLines = 1;
                d.wordWrap = p;
            }
            d.y += d.advance;
            d.x = 0;
            // Running out of height stops the drawing but is not a failure: d.result stays 1, so
            // AdvTextDraw still returns an extent. y has already moved to the line that did not
            // fit.
            if (int64_t(d.y) + d.advance > d.height) return false;
            if (d.word) {
                d.word->nStartX2 = 0;
                d.word->nTop2 = d.y;
            }
        }
    }
    if (d.sprite) {
        // Within a line the position follows the right edge KIV reported for the previous glyph,
        // not the nominal width. At x = 0 this must not happen, because the last rectangle may
        // belong to the line above.
        if (d.x > 0 && d.rects && !d.rects->empty())
            d.x = d.rects->back().right - KivDrawTextStepX(KivFontGetEffect());
        d.result = KivFontDrawText(d.pixels, glyph, d.x, d.y + d.band + d.drop, d.lockedWidth,
                                   d.lockedHeight);
        KivRect r;
        // The top is raised by the ruby band so that the rectangle covers the ruby over the glyph,
        // and is clamped at the upper edge.
        if (d.rects && KivFontHasDrawTextRect() && KivFontGetDrawTextRect(&r))
            d.rects->push_back({r.left, std::max(0, r.top - d.band), r.right, r.bottom});
        if (!d.result) return false;
    }
    // The extent sums widths across lines and does not restart at a wrap; AdvTextDraw returns it
    // as the length of the reveal.
    d.extent += w;
    d.x += w;
    return true;
}

// Appends whole units to a bounded text; false once one does not fit.
struct Appender {
    char* dst;
    size_t size;
    size_t length;
    bool Put(const char* bytes, size_t n) {
        // The extra 1 is the terminator. With size 8 and length 5 a pair still fits, 5 + 2 + 1 =
        // 8; a unit that does not fit leaves the text unchanged and terminated.
        if (length + n + 1 > size) return false;
        std::memcpy(dst + length, bytes, n);
        length += n;
        dst[length] = 0;
        return true;
    }
    // Character by character, stopping at the first that does not fit.
    bool PutText(const char* text, size_t n) {
        size_t i = 0;
        while (i < n) {
            const size_t step = AdvIsLeadByte(uint8_t(text[i])) && i + 1 < n ? 2 : 1;
            if (!Put(text + i, step)) return false;
            i += step;
        }
        return true;
    }
};

// "&" letter, one more character, digits, "]": the word's value in full-width digits. Returns
// the length of the macro, or 0 when it is not one (it then stays as written).
size_t Macro(ScriptMachine* m, const char* p, Appender& out, bool* full) {
    const int32_t* area;
    uint32_t words;
    switch (p[1]) {
        case 'f':
            area = m->nSystemMemory, words = ADV_SYSTEM_MEMORY_WORDS;
            break;
        case 'm':
            area = m->nUserMemory, words = ADV_USER_MEMORY_WORDS;
            break;
        case 't':
            area = m->nTempMemory, words = ADV_TEMP_MEMORY_WORDS;
            break;
        default:
            return 0;
    }
    // The character at p[2] may be anything but the terminator. "&m[12]" reads word 12 of user
    // memory and returns 6, the length of the macro.
    if (!p[2] || !IsDigit(p[3])) return 0;
    const char* end = nullptr;
    const int32_t index = ParseNumber(p + 3, &end);
    // The index is checked against the chosen area before it is read; an index outside it leaves
    // the macro in the text as written.
    if (*end != ']' || uint32_t(index) >= words) return 0;
    const int32_t value = area[index];
    char text[2 + 2 * 10 + 1];
    size_t n = 0;
    uint32_t magnitude = uint32_t(value);
    if (value < 0) {
        text[n++] = char(0x81), text[n++] = char(0x7C);
        // Negating as unsigned also works for the smallest int32_t, whose magnitude 2147483648 has
        // no signed form.
        magnitude = 0u - magnitude;
    }
    char digits[10];
    size_t count = 0;
    // Digits come out lowest first and are written back in reverse. The loop body runs at least
    // once, so 0 gives one digit; full-width digits start at 0x824F, so 7 becomes 0x82 0x56.
    do {
        digits[count++] = char(magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count) text[n++] = char(0x82), text[n++] = char(0x4F + digits[--count]);
    // Lack of room is reported through *full and not by returning 0, since 0 would make the caller
    // copy the macro as plain text.
    if (!out.Put(text, n)) *full = true;
    return size_t(end - p) + 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Glyph rectangle lists

GlyphRectList GlyphRectsCurrent;
GlyphRectList GlyphRectsShown;
GlyphRectList GlyphRectsSample;

void AdvGlyphRectsClear(GlyphRectList* list) { list->clear(); }
// The source must be a different list: inserting a vector's own range into itself is undefined.
void AdvGlyphRectsAppend(GlyphRectList* to, const GlyphRectList& from) {
    to->insert(to->end(), from.begin(), from.end());
}
void AdvGlyphRectsAdd(GlyphRectList* list, const GlyphRect& rect) { list->push_back(rect); }
int AdvGlyphRectsLast(const GlyphRectList& list, GlyphRect* rect) {
    if (list.empty()) {
        *rect = {0, 0, 0, 0};
        return 0;
    }
    *rect = list.back();
    return 1;
}
void AdvGlyphRectsCopy(GlyphRectList* to, const GlyphRectList& from) {
    // Assigning a vector from its own range is undefined, so copying a list onto itself does
    // nothing.
    if (to != &from) to->assign(from.begin(), from.end());
}

// ---------------------------------------------------------------------------------------------
// Reveal maps

void AdvTextRevealMapSetup(int32_t width, int32_t height, int32_t fontSize, int32_t rubySize,
                           TextRevealMap* map) {
    // Frees what the map held before, so the map has to be zeroed or set up already, not raw
    // memory.
    AdvTextRevealMapFree(map);
    // Rows are rounded up to a multiple of 4, 801 to 804, and nWidth stores the rounded value:
    // code that indexes the maps must step by nWidth, not by the width it asked for.
    const int64_t w = (int64_t(width) + 3) & ~int64_t(3);
    const int64_t h = height;
    const int32_t line = AdvTextLineHeight(fontSize, rubySize);
    map->nLineHeight = map->nBaseLineHeight = line;
    // Sizes come from the script or a save file: an area no sprite could have gets no maps.
    if (w <= 0 || h <= 0 || w * h > int64_t(16384) * 4096) return;
    const size_t size = size_t(w * h);
    map->lpAlpha = static_cast<uint8_t*>(KivMemoryAlloc(size, 0));
    map->lpOrder = static_cast<uint32_t*>(KivMemoryAlloc(size * sizeof(uint32_t), 0));
    if (!map->lpAlpha || !map->lpOrder) {
        // Freeing resets the whole record, so the line heights are set again; they stay valid even
        // when there are no maps.
        AdvTextRevealMapFree(map);
        map->nLineHeight = map->nBaseLineHeight = line;
        return;
    }
    map->nWidth = int32_t(w);
    map->nHeight = int32_t(h);
    map->dwSize = uint32_t(size);
}

// Keeps the buffers for the next text and undoes the line height that "<s" or "<center>" changed
// while drawing.
void AdvTextRevealMapReset(TextRevealMap* map) {
    map->nLineHeight = map->nBaseLineHeight;
    map->bReady = 0;
}

void AdvTextRevealMapFree(TextRevealMap* map) {
    KivMemoryFree(map->lpAlpha);
    KivMemoryFree(map->lpOrder);
    *map = TextRevealMap();
}

// ---------------------------------------------------------------------------------------------
// Layout

int32_t AdvTextRubyBand(int32_t rubySize) {
    // Without ruby there is no band at all; the -2 below would otherwise give a negative one. A
    // ruby size of 10 gives 8, or 11 with RubySpaceOption.
    if (rubySize == 0) return 0;
    return rubySize + (RubySpaceOption ? 1 : -2);
}

int32_t AdvTextLineHeight(int32_t fontSize, int32_t rubySize) {
    // Font size 24 and ruby size 10 with an interval of 2 give 2 + 24 + 8 = 34 without
    // RubySpaceOption; effect 3 adds 2 more.
    return TextLayout.nLineInterval + (KivFontGetEffect() == 3 ? 2 : 0) + fontSize +
           AdvTextRubyBand(rubySize);
}

int AdvTextNoLineStart(uint32_t code) {
    static const uint16_t kHanging[] = {
        0x8140, 0x8141, 0x8142, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8163,
        0x816A, 0x8176, 0x8178, 0x817A, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,
        0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346,
        0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396,
    };
    // The codes in the table are two-byte values, so a one-byte unit does not match.
    for (uint16_t c : kHanging)
        if (c == code) return 1;
    return 0;
}

void AdvTextMeasureLine(const char* text, int32_t fontSize, int32_t maxWidth, int32_t* width,
                        int32_t* height) {
    int64_t w = 0;
    int32_t h = fontSize, size = fontSize;
    const char* p = text;
    while (p && *p) {
        if (*p == '<') {
            if (p[1] == 's') {
                const char* end = nullptr;
                size = ParseNumber(p + 2, &end);
                h = std::max(h, size);
            }
            const char* close = std::strchr(p, '>');
            if (!close) break;
            p = close + 1;
            continue;
        }
        const TextUnit unit = NextUnit(p);
        // One-byte units are estimated at half the size, without asking KIV, whereas Glyph uses
        // the measured width.
        w += unit.full ? size : size / 2;
        p += unit.length;
        // Stops after adding the unit that crosses the limit, so the result can exceed maxWidth:
        // five full units of 24 in 100 give 120. Characters that may not begin a line are let
        // through up to one size beyond the limit.
        if (uint32_t(w) > uint32_t(maxWidth) &&
            !(AdvTextNoLineStart(unit.code) && w <= int64_t(maxWidth) + size))
            break;
    }
    *width = int32_t(w);
    *height = h;
}

uint32_t AdvTextDraw(ScriptMachine* m, KivHandle sprite, const char* text, int32_t* x, int32_t* y,
                     int32_t width, int32_t height, int32_t fontSize, int32_t rubySize,
                     uint32_t color1, uint32_t color2, TextRevealMap* map, GlyphRectList* rects) {
    // Returns before the rectangles, x, y and the tips state are touched, and the 0 looks the same
    // to the caller as a failed draw.
    if (Skipping(m)) return 0;
    if (rects) rects->clear();
    Drawing d = {};
    d.m = m;
    d.sprite = sprite;
    d.width = width;
    d.height = height;
    d.fontSize = fontSize;
    d.rubySize = rubySize;
    d.color1 = color1;
    d.color2 = color2;
    d.map = map;
    d.rects = rects;
    d.x = x ? *x : 0;
    d.y = y ? *y : 0;
    d.result = 1;
    m->tips.bWordInLine = 0;
    if (sprite) {
        // The sprite stays locked for the whole walk and d.pixels is valid until the unlock below,
        // which is why the loop is left with break and not return.
        d.pixels = KivSpriteLock(sprite, &d.lockedWidth, &d.lockedHeight);
    } else {
        d.lockedWidth = width;
        d.lockedHeight = height;
    }
    KivFontSetFontSize(fontSize);
    KivFontBegin();
    d.band = AdvTextRubyBand(rubySize);
    d.advance = d.startAdvance = AdvTextLineHeight(fontSize, rubySize);
    d.size = fontSize;

    const char* p = text ? text : "";
    while (*p) {
        if (*p == '<') {
            p = Tag(d, p);
            if (!p) break;
            continue;
        }
        const TextUnit unit = NextUnit(p);
        if (!Glyph(d, p, unit)) break;
        p += unit.length;
    }

    KivFontEnd();
    if (sprite) KivSpriteUnlock(sprite);
    const int32_t endSize = d.size;
    // Tags may have left another size or other colours in KIV, for example a "<s" without "</s>",
    // so the caller's values are put back. The last size is kept for the rectangle.
    KivFontSetFontSize(fontSize);
    KivFontSetColor(color1, color2);
    if (sprite) {
        // The last size is added to the width because a glyph may run or hang over the edge: width
        // 600, offset 2 and size 24 give 626.
        const KivRect rect = {0, 0, TextLayout.nWidthOffset + width + endSize,
                              TextLayout.nHeightOffset + d.y + d.advance};
        KivSpriteSetRect(sprite, &rect);
    }
    if (x) *x = d.x;
    if (y) *y = d.y;
    // Empty text therefore returns 64, and 0 is left to mean that a draw call failed.
    return d.result ? uint32_t(d.extent + kSoftEdge) : 0;
}

void AdvTextMacroExpand(ScriptMachine* m, char* dst, size_t dstSize, const char* src) {
    if (!dst || dstSize == 0) return;
    dst[0] = 0;
    Appender out = {dst, dstSize, 0};
    const char* p = src ? src : "";
    bool full = false;
    while (*p && !full) {
        if (p[0] == '/' && p[1] == 'n') {
            uint32_t length = 0;
            const char* name = AdvPlayerNameGet(m, &length);
            // A name that does not fit is cut at a character boundary and ends the expansion
            // there.
            if (!out.PutText(name, length)) break;
            p += 2;
            continue;
        }
        if (p[0] == '&') {
            if (size_t n = Macro(m, p, out, &full)) {
                p += n;
                continue;
            }
        }
        size_t n;
        if (p[0] == '<') {
            // A tag is copied whole or not at all, so a full buffer does not end inside one, and
            // macros within a tag are not expanded.
            const char* close = std::strchr(p, '>');
            n = close ? size_t(close - p) + 1 : std::strlen(p);
        } else {
            n = NextUnit(p).length;
        }
        if (!out.Put(p, n)) break;
        p += n;
    }
}

int AdvTextCutToWidth(char* dst, size_t dstSize, const char* src, int32_t maxWidth,
                      int32_t maxHeight, int32_t fontSize) {
    if (!dst || dstSize == 0) return 1;
    std::memset(dst, 0, dstSize);
    Appender out = {dst, dstSize, 0};
    int64_t lineWidth = 0, total = 0;
    const int64_t lineStep = int64_t(fontSize) + 2;
    const char* p = src ? src : "";
    while (*p) {
        if (*p == '<') {
            const char* close = std::strchr(p, '>');
            if (!close) break;
            p = close + 1;
            continue;
        }
        const TextUnit unit = NextUnit(p);
        int32_t w = fontSize;
        if (!unit.full) {
            // No font size is set here, so one-byte widths depend on the size KIV has at the time
            // of the call, while full units use fontSize.
            char glyph[2] = {*p, 0};
            KivSize measured = {0, 0};
            KivFontGetSize(glyph, &measured);
            w = measured.cx;
        }
        if (!out.Put(p, unit.length)) break;
        p += unit.length;
        lineWidth += w;
        // Breaks the line when one more unit of the same width would not fit: with maxWidth 100
        // and size 24, four units make 96 and 96 + 24 > 100.
        if (lineWidth + w > maxWidth) {
            total += lineStep;
            lineWidth = 0;
            // Checks whether another line still fits. Size 24 makes a step of 26, so with
            // maxHeight 60 the first line passes, 26 + 26 <= 60, and the second ends the text, 52
            // + 26 > 60.
            if (total + lineStep > maxHeight) {
                // The last characters give way to "…" (two bytes), inside the buffer.
                size_t keep = 0;
                // Walks from the start because a Shift-JIS trail byte cannot be told apart going
                // backwards. It keeps the last character start with at least two bytes after it: a
                // final pair is replaced alone, a final single byte together with the character
                // before it.
                for (size_t i = 0; i < out.length;
                     i += AdvIsLeadByte(uint8_t(dst[i])) && i + 1 < out.length ? 2 : 1)
                    if (out.length - i >= 2) keep = i;
                out.length = keep;
                dst[keep] = 0;
                out.Put("\x81\x63", 2);
                break;
            }
            if (!out.Put("\n", 1)) break;
        }
    }
    return 1;
}
