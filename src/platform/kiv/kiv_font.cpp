// KIV's current font, text measuring and drawing, text sprites and font files (kiv_font.h).
//
// A text is cut into units (glyphs, picture glyphs, line feeds), laid out in cells, and drawn
// in three steps: the glyphs' coverage is summed into a mask with a margin all round, the
// effect's mask is made from it (shifted for the shadow, widened for the edges), and both are
// blended over the pixels, the effect first. One lock serialises every call.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_font_face.h"
#include "platform/kiv/kiv_internal.h"

namespace {

constexpr int32_t kDefaultSize = 24;
// The upper limit DrawSize applies. It also keeps a size within the 16 bits that the glyph cache
// key leaves for it.
constexpr int32_t kMaxSize = 1024;
constexpr int32_t kLineGap = 2;  // between the lines of a text
// When the cache holds this many glyphs, it is emptied as a whole before the next one is added.
constexpr size_t kGlyphCacheMax = 4096;

// ---------------------------------------------------------------------------------------------
// Shift-JIS units

bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The code point of a UTF-8 text that holds exactly one character, else 0.
uint32_t SingleCodePoint(const std::string& s) {
    if (s.empty()) return 0;
    uint8_t c = uint8_t(s[0]);
    // The top bits of the first byte give the length: 0xE3 >> 4 is 14, so three bytes. A
    // continuation byte in first place gives 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || s.size() != n) return 0;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // Each further byte adds six bits: E3 81 82 starts as 3, becomes 0xC1, then 0x3042.
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (uint8_t(s[i]) & 0x3F);
    return cp;
}

// ---------------------------------------------------------------------------------------------
// State

struct CachedGlyph {
    bool rendered = false;
    int32_t advance = 0;  // 1/64 pixels
    KivGlyphFace::Bitmap bitmap;
};

// The one state behind all the calls here. The helpers that take it expect `lock` to be held
// already. The mutex is not recursive, so code that runs under it must not call a public function
// that locks again.
struct FontState {
    std::mutex lock;
    int32_t type = 0;
    int32_t size = kDefaultSize;
    int32_t effect = 0;
    uint32_t textColor = 0xFFFFFF;
    uint32_t effectColor = 0x000000;
    int32_t beginDepth = 0;
    // True only after a draw that went through. DrawText clears it before its checks, and
    // KivFontBegin clears it too.
    bool hasRect = false;
    KivRect rect = {0, 0, 0, 0};

    // Faces by file, opened once; the system faces of the two kinds and their fallbacks.
    std::map<std::string, std::unique_ptr<KivGlyphFace>> files;
    bool resolved[2] = {false, false};
    // Borrowed from `files`, whose entries are not removed, so these pointers stay good. Either
    // may be null when no face was found or opened.
    KivGlyphFace* system[2] = {nullptr, nullptr};
    KivGlyphFace* fallback[2] = {nullptr, nullptr};
    bool reportedNoFace = false;
    std::unique_ptr<KivGlyphFace> loaded;  // KivFontLoad

    bool exLoaded = false;  // KivExFontLoad
    KivImage exImage;
    // Pictures are square cells of this side, the shorter side of the image, numbered row by row
    // from the top left.
    int32_t exSide = 0;
    int32_t exCount = 0;

    std::map<uint64_t, CachedGlyph> glyphs;
    // Cache keys use these numbers instead of addresses. A number is not given out twice, so a new
    // face at a freed address cannot pick up the old one's glyphs once ForgetFace has removed its
    // entry.
    std::map<const KivGlyphFace*, uint32_t> faceIds;
    uint32_t nextFaceId = 1;
    std::vector<uint32_t> pairCodes;  // 65536 entries: code point + 1, 0 not yet known
    uint32_t byteCodes[256] = {};
};

FontState& State() {
    static FontState state;
    return state;
}

// The stored size may be anything. A size of 0 or less is laid out as 1, while KivFontGetFontSize
// still returns what was set.
int32_t DrawSize(const FontState& s) { return std::clamp(s.size, 1, kMaxSize); }

// How much wider and higher the effect makes the text's box: 2 for the shadow, which falls to one
// side only, 2 for an edge of one pixel on both sides, 4 for an edge of two. An unknown effect
// adds nothing and draws plain text.
int32_t StepOf(int32_t effect) {
    switch (effect) {
        case 1:
        case 2:
            return 2;
        case 3:
            return 4;
        default:
            return 0;
    }
}

// Where the text itself lies inside the effect's box.
int32_t BodyOffset(int32_t effect) { return effect == 2 ? 1 : effect == 3 ? 2 : 0; }

// Code point of a Shift-JIS pair or byte; 0 when it is not a CP932 character.
uint32_t PairCode(FontState& s, uint8_t lead, uint8_t trail) {
    // The table is allocated at the first two-byte character, so text of single bytes alone does
    // not pay for it.
    if (s.pairCodes.empty()) s.pairCodes.assign(65536, 0);
    uint32_t& entry = s.pairCodes[uint32_t(lead) << 8 | trail];
    if (entry == 0) {
        char pair[2] = {char(lead), char(trail)};
        // The added 1 lets "not a character" (code 0) be stored as 1, so a failed conversion is
        // remembered and not tried again.
        entry = SingleCodePoint(HostSjisToUtf8(pair, 2)) + 1;
    }
    return entry - 1;
}

uint32_t ByteCode(FontState& s, uint8_t c) {
    uint32_t& entry = s.byteCodes[c];
    if (entry == 0) {
        char byte = char(c);
        entry = SingleCodePoint(HostSjisToUtf8(&byte, 1)) + 1;
    }
    return entry - 1;
}

KivGlyphFace* OpenFile(FontState& s, const KivFontFaceFile& file) {
    // One font file can hold several faces, so the index is part of the key. A face that fails to
    // open is kept as null and is not opened again.
    std::string key = file.path + "#" + std::to_string(file.index);
    auto it = s.files.find(key);
    if (it == s.files.end())
        it = s.files.emplace(key, KivGlyphFace::Open(file.path, file.index)).first;
    return it->second.get();
}

// The system face of a kind (0 sans-serif, 1 serif) and its fallback, found once.
void Resolve(FontState& s, int kind) {
    if (s.resolved[kind]) return;
    // Set before the search, so a search that finds nothing is not repeated for each text.
    s.resolved[kind] = true;
    KivFontFaceFile file;
    if (KivFontFindFace(kind == 1 ? "ＭＳ 明朝" : "ＭＳ ゴシック", &file))
        s.system[kind] = OpenFile(s, file);
    if (KivFontFindFallback(kind == 1, &file)) s.fallback[kind] = OpenFile(s, file);
    // With no system face the fallback takes its place, and GlyphUnit then sees the same pointer
    // twice and skips the second search.
    if (!s.system[kind]) s.system[kind] = s.fallback[kind];
}

struct Faces {
    KivGlyphFace* primary = nullptr;
    KivGlyphFace* fallback = nullptr;
};

Faces CurrentFaces(FontState& s) {
    // Any type other than 1 counts as sans-serif.
    int kind = s.type == 1 ? 1 : 0;
    Resolve(s, kind);
    Faces f;
    // A font from KivFontLoad replaces the system face of both kinds. The fallback still follows
    // the kind and fills in characters the loaded font lacks.
    f.primary = s.loaded ? s.loaded.get() : s.system[kind];
    f.fallback = s.fallback[kind];
    if (!f.primary) f.primary = f.fallback;
    if (!f.primary && !s.reportedNoFace) {
        // Said once per run, since this is reached for every text laid out or drawn.
        s.reportedNoFace = true;
        KivDebugPrintf(0, 0, "font error : no font face found");
    }
    return f;
}

uint32_t FaceId(FontState& s, const KivGlyphFace* face) {
    auto it = s.faceIds.find(face);
    if (it != s.faceIds.end()) return it->second;
    return s.faceIds[face] = s.nextFaceId++;
}

CachedGlyph& Glyph(FontState& s, KivGlyphFace* face, uint32_t glyph, int32_t size) {
    // Face number from bit 48 up, size in bits 32 to 47, glyph index in the low 32 bits. The size
    // must be the clamped one from DrawSize.
    uint64_t key = uint64_t(FaceId(s, face)) << 48 | uint64_t(size) << 32 | glyph;
    auto it = s.glyphs.find(key);
    if (it != s.glyphs.end()) return it->second;
    // Clearing destroys the glyphs handed out before, so a reference returned here may be used
    // only until the next call. LayOut and DrawLayout both finish with one glyph before they ask
    // for another.
    if (s.glyphs.size() >= kGlyphCacheMax) s.glyphs.clear();
    CachedGlyph& g = s.glyphs[key];
    g.advance = face->Advance(glyph, size);
    g.rendered = face->Render(glyph, size, &g.bitmap);
    return g;
}

// Must run before the face is destroyed or replaced, because the entry is found by its address.
// The whole cache goes, including glyphs of other faces, which are simply rendered again when
// needed.
void ForgetFace(FontState& s, const KivGlyphFace* face) {
    s.glyphs.clear();
    s.faceIds.erase(face);
}

// ---------------------------------------------------------------------------------------------
// Layout

struct Unit {
    enum Kind { kGlyph, kPicture, kNewline, kNothing } kind = kNothing;
    KivGlyphFace* face = nullptr;
    uint32_t glyph = 0;
    // Set for two-byte characters: the cell is as wide as the font size and the glyph is centred
    // in it. Other glyphs start at the cell's left and take their own advance.
    bool fullCell = false;
    int32_t picture = 0;
    int32_t x = 0;  // cell left, from the text's left edge
    int32_t line = 0;
    int32_t width = 0;
};

struct Layout {
    std::vector<Unit> units;
    // The widest line. Width and height leave out the room for the effect, which callers add with
    // StepOf.
    int32_t width = 0;
    int32_t height = 0;
    int32_t size = 0;
};

// A glyph for a code point: the primary face's, else the fallback's, else the missing box.
Unit GlyphUnit(const Faces& f, uint32_t code) {
    Unit u;
    u.kind = Unit::kGlyph;
    u.face = f.primary;
    // Without a primary face the unit keeps a null face. It still takes up its cell in the layout,
    // and DrawLayout passes over it.
    if (code != 0 && f.primary) {
        u.glyph = f.primary->GlyphIndex(code);
        if (u.glyph == 0 && f.fallback && f.fallback != f.primary) {
            uint32_t other = f.fallback->GlyphIndex(code);
            if (other != 0) u.face = f.fallback, u.glyph = other;
        }
    }
    return u;
}

// Cuts the text into units and gives each its cell and line, without touching any pixels.
// Measuring and drawing both go through here, so a measured size agrees with what is drawn as long
// as the font stays the same.
Layout LayOut(FontState& s, const char* text, size_t length) {
    Layout layout;
    int32_t size = layout.size = DrawSize(s);
    Faces faces = CurrentFaces(s);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t x = 0, line = 0;
    size_t i = 0;
    while (i < length) {
        uint8_t c = p[i];
        Unit u;
        // CR LF counts as one line break. A lone CR falls through to the control characters below,
        // which take no width.
        if (c == '\n' || (c == '\r' && i + 1 < length && p[i + 1] == '\n')) {
            i += c == '\r' ? 2 : 1;
            layout.width = std::max(layout.width, x);
            x = 0;
            ++line;
            continue;
        }
        // Only while picture glyphs are loaded does '%' with digits stand for a picture; otherwise
        // the characters are drawn as they are. All the digits that follow belong to the number:
        // "%12" is picture 12 in one cell.
        if (c == '%' && s.exLoaded && i + 1 < length && p[i + 1] >= '0' && p[i + 1] <= '9') {
            int64_t number = 0;
            // The number stops at INT32_MAX, and the 64-bit product cannot overflow on the way
            // there. A number past the last picture leaves an empty cell.
            for (++i; i < length && p[i] >= '0' && p[i] <= '9'; ++i)
                number = std::min<int64_t>(number * 10 + (p[i] - '0'), INT32_MAX);
            u.kind = Unit::kPicture;
            u.picture = int32_t(number);
            u.width = size;
        } else if (IsLead(c) && i + 1 < length && IsTrail(p[i + 1])) {
            // A pair with no character behind it has code 0 and shows the missing box, still in a
            // full cell. A lead byte without a valid trail is not taken here but as a single byte
            // below.
            u = GlyphUnit(faces, PairCode(s, c, p[i + 1]));
            u.fullCell = true;
            u.width = size;
            i += 2;
        } else if (c < 0x20 || c == 0x7F) {
            u.kind = Unit::kNothing;
            ++i;
        } else {
            uint32_t code = ByteCode(s, c);
            u = GlyphUnit(faces, code);
            // The advance is rounded to whole pixels: 800/64 is 12.5, and (800 + 32) >> 6 gives
            // 13. A character without a glyph takes half a cell, rounded up: 13 at size 25.
            if (code != 0 && u.face && u.glyph != 0)
                u.width = (Glyph(s, u.face, u.glyph, size).advance + 32) >> 6;
            else
                u.width = (size + 1) / 2;
            ++i;
        }
        u.x = x;
        u.line = line;
        x += u.width;
        layout.units.push_back(u);
    }
    layout.width = std::max(layout.width, x);
    // The gap lies only between lines: two lines at size 24 give 2 * 24 + 2 = 50. A line feed at
    // the end opens one more line, so "A\n" is 50 high too.
    layout.height = length == 0 ? 0 : (line + 1) * size + line * kLineGap;
    return layout;
}

size_t TextLength(const char* text, int32_t length) {
    // A negative length means the whole text. Otherwise it is a limit in bytes, and the text may
    // end sooner at a zero byte; nothing past the limit is read, so the text needs no terminator
    // then.
    if (length < 0) return std::strlen(text);
    const void* end = std::memchr(text, 0, size_t(length));
    return end ? size_t(static_cast<const char*>(end) - text) : size_t(length);
}

// ---------------------------------------------------------------------------------------------
// Drawing

// Straight-alpha "over": the colour (0xRRGGBB) at alpha a over the pixel.
void Blend(uint32_t* pixel, uint32_t rgb, uint32_t a) {
    if (a == 0) return;
    uint32_t d = *pixel;
    uint32_t da = d >> 24;
    // A clear pixel has no colour worth mixing, so it takes the new colour and alpha as they are.
    if (a == 255 || da == 0) {
        *pixel = a << 24 | (rgb & 0xFFFFFF);
        return;
    }
    uint32_t inv = 255 - a;
    // Not 0 here, since a is at least 1, so the divisions below hold. White at a = 128 over opaque
    // black: 128 * 255 + 255 * 127 = 65025, which gives channels of 128 and an alpha of 255.
    uint32_t out255 = a * 255 + da * inv;  // the result's alpha x 255
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sc = (rgb >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        uint32_t c = (sc * a * 255 + dc * da * inv + out255 / 2) / out255;
        result |= c << shift;
    }
    *pixel = ((out255 + 127) / 255) << 24 | result;
}

// Outline kernels: the weight of a neighbour at (dx, dy) is min(1, r + 1 - distance) x 255.
struct Tap {
    int8_t dx, dy;
    uint8_t weight;
};

std::vector<Tap> Kernel(int radius) {
    std::vector<Tap> taps;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            int d2 = dx * dx + dy * dy;
            // Works on squared distances. In the 5 by 5 square these are 0, 1, 2, 4, 5 and 8, so
            // the last case is the four corners. Only radius 1 and 2 have weights here.
            uint8_t w = radius == 1 ? (d2 <= 1 ? 255 : 149)  // diagonal 2 - sqrt 2
                                    : (d2 <= 4   ? 255
                                       : d2 == 5 ? 195
                                                 : 44);  // 3 - sqrt 5, 3 - sqrt 8
            taps.push_back({int8_t(dx), int8_t(dy), w});
        }
    return taps;
}

void DrawPicture(const FontState& s, uint32_t* pixels, int32_t width, int32_t height, int32_t left,
                 int32_t top, int32_t size, int32_t picture) {
    // This also covers the state without an image: the count is then 0, and the divisions by the
    // side below are not reached.
    if (picture < 0 || picture >= s.exCount) return;
    int32_t side = s.exSide, columns = s.exImage.nWidth / side;
    int32_t srcLeft = (picture % columns) * side, srcTop = (picture / columns) * side;
    for (int32_t j = 0; j < size; ++j) {
        int32_t y = top + j;
        if (y < 0 || y >= height) continue;
        // The source rows that target row j covers. Shrinking 32 to 24, row 2 averages source rows
        // 2 and 3. When enlarging, the range could be empty, so at least one row is taken and rows
        // repeat.
        int32_t sy0 = int32_t(int64_t(j) * side / size);
        int32_t sy1 = std::max(sy0 + 1, int32_t(int64_t(j + 1) * side / size));
        for (int32_t i = 0; i < size; ++i) {
            int32_t x = left + i;
            if (x < 0 || x >= width) continue;
            int32_t sx0 = int32_t(int64_t(i) * side / size);
            int32_t sx1 = std::max(sx0 + 1, int32_t(int64_t(i + 1) * side / size));
            // The area's average, weighted by alpha so that clear pixels lend no colour.
            uint64_t sum[3] = {0, 0, 0}, alpha = 0, count = 0;
            for (int32_t sy = sy0; sy < sy1; ++sy)
                for (int32_t sx = sx0; sx < sx1; ++sx) {
                    uint32_t px = s.exImage.pixels[size_t(srcTop + sy) * size_t(s.exImage.nWidth) +
                                                   size_t(srcLeft + sx)];
                    uint32_t a = px >> 24;
                    for (int k = 0; k < 3; ++k) sum[k] += ((px >> (k * 8)) & 0xFF) * a;
                    alpha += a;
                    ++count;
                }
            // Nothing visible in the area; this also keeps the division by alpha below from
            // dividing by zero.
            if (alpha == 0) continue;
            uint32_t rgb = 0;
            for (int k = 0; k < 3; ++k) rgb |= uint32_t((sum[k] + alpha / 2) / alpha) << (k * 8);
            Blend(&pixels[size_t(y) * size_t(width) + size_t(x)], rgb,
                  uint32_t((alpha + count / 2) / count));
        }
    }
}

// Draws a laid-out text with its box's corner at (x, y). The lock is held.
void DrawLayout(FontState& s, const Layout& layout, uint32_t* pixels, int32_t x, int32_t y,
                int32_t width, int32_t height) {
    int32_t size = layout.size, effect = s.effect, body = BodyOffset(effect);
    // Room for glyphs that reach out of their cells and for the effect.
    int32_t margin = size / 4 + 4;
    // The mask holds the whole text even where it lies outside the target; clipping to the target
    // comes only when it is blended.
    int32_t maskW = layout.width + StepOf(effect) + 2 * margin;
    int32_t maskH = layout.height + StepOf(effect) + 2 * margin;
    std::vector<uint8_t> mask(size_t(maskW) * size_t(maskH), 0);
    bool any = false;
    for (const Unit& u : layout.units) {
        if (u.kind != Unit::kGlyph || !u.face) continue;
        CachedGlyph& g = Glyph(s, u.face, u.glyph, size);
        // A space has no bitmap, yet its width already counted in the layout.
        if (!g.rendered || g.bitmap.width == 0) continue;
        int32_t originX = margin + body + u.x;
        // Half the free width, turned from 1/64 pixels into pixels: at size 24 with an advance of
        // 1280 (20 pixels), (1536 - 1280) / 128 moves the glyph 2 to the right.
        if (u.fullCell) originX += (size * 64 - g.advance) / 128;  // centred in the cell
        int32_t originY = margin + body + u.line * (size + kLineGap) + u.face->Baseline(size);
        const KivGlyphFace::Bitmap& b = g.bitmap;
        for (int32_t row = 0; row < b.height; ++row) {
            int32_t my = originY + b.top + row;
            if (my < 0 || my >= maskH) continue;
            for (int32_t col = 0; col < b.width; ++col) {
                int32_t mx = originX + b.left + col;
                if (mx < 0 || mx >= maskW) continue;
                uint8_t& m = mask[size_t(my) * size_t(maskW) + size_t(mx)];
                // Where neighbouring glyphs overlap their coverage adds up, held at 255 so that it
                // cannot wrap round to a light value.
                m = uint8_t(
                    std::min(255, m + b.coverage[size_t(row) * size_t(b.width) + size_t(col)]));
                any = true;
            }
        }
    }
    if (any) {
        std::vector<uint8_t> edge;
        // The shadow is the mask copied two pixels right and two down. The margin is at least 4,
        // so the mask is always wide enough for the shorter row copy.
        if (effect == 1) {
            edge.assign(mask.size(), 0);
            for (int32_t my = 2; my < maskH; ++my)
                std::memcpy(&edge[size_t(my) * size_t(maskW) + 2],
                            &mask[size_t(my - 2) * size_t(maskW)], size_t(maskW - 2));
        } else if (effect == 2 || effect == 3) {
            std::vector<Tap> taps = Kernel(effect == 2 ? 1 : 2);
            edge.assign(mask.size(), 0);
            // Each covered pixel spreads its weighted coverage to its neighbours (the kernel is
            // symmetric); the edge keeps the largest.
            for (int32_t my = 0; my < maskH; ++my)
                for (int32_t mx = 0; mx < maskW; ++mx) {
                    uint32_t v = mask[size_t(my) * size_t(maskW) + size_t(mx)];
                    if (v == 0) continue;
                    for (const Tap& t : taps) {
                        int32_t tx = mx + t.dx, ty = my + t.dy;
                        if (tx < 0 || ty < 0 || tx >= maskW || ty >= maskH) continue;
                        uint8_t& e = edge[size_t(ty) * size_t(maskW) + size_t(tx)];
                        // Taking the largest instead of the sum keeps the edge even where several
                        // pixels reach the same place. Coverage 200 through a diagonal weight of
                        // 149 gives (29800 + 127) / 255 = 117.
                        e = uint8_t(std::max<uint32_t>(e, (v * t.weight + 127) / 255));
                    }
                }
        }
        int32_t left = x - margin, top = y - margin;
        // The start values skip the part of the mask left of or above the target, and the
        // conditions stop at its right and bottom edges. `width` is also the distance between
        // rows, so it must be the pitch in pixels.
        for (int32_t my = std::max(0, -top); my < maskH && top + my < height; ++my)
            for (int32_t mx = std::max(0, -left); mx < maskW && left + mx < width; ++mx) {
                size_t m = size_t(my) * size_t(maskW) + size_t(mx);
                uint32_t* pixel = &pixels[size_t(top + my) * size_t(width) + size_t(left + mx)];
                if (!edge.empty()) Blend(pixel, s.effectColor, edge[m]);
                Blend(pixel, s.textColor, mask[m]);
            }
    }
    // Pictures are drawn straight into the target in their own colours, without shadow or edge,
    // but shifted by `body` so that they line up with the text.
    for (const Unit& u : layout.units)
        if (u.kind == Unit::kPicture)
            DrawPicture(s, pixels, width, height, x + body + u.x,
                        y + body + u.line * (size + kLineGap), size, u.picture);
}

// Draws and records the rectangle. The lock is held.
int DrawText(FontState& s, uint32_t* pixels, const char* text, size_t length, int32_t x, int32_t y,
             int32_t width, int32_t height) {
    // Cleared before the checks, so a draw that is refused does not leave the previous text's
    // rectangle behind.
    s.hasRect = false;
    if (!pixels || !text || width <= 0 || height <= 0) return 0;
    if (!CurrentFaces(s).primary) return 0;
    Layout layout = LayOut(s, text, length);
    DrawLayout(s, layout, pixels, x, y, width, height);
    int32_t step = StepOf(s.effect);
    // The full box with the effect's room, not clipped: it can reach outside the target. An empty
    // text also counts as drawn.
    s.rect = {x, y, x + layout.width + step, y + layout.height + step};
    s.hasRect = true;
    return 1;
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// The current font

void KivFontSetType(int32_t type) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.type = type;
}

int32_t KivFontGetType(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.type;
}

void KivFontSetFontSize(int32_t size) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.size = size;
}

int32_t KivFontGetFontSize(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.size;
}

void KivFontSetColor(uint32_t textColor, uint32_t effectColor) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.textColor = textColor;
    s.effectColor = effectColor;
}

void KivFontGetColor(uint32_t* textColor, uint32_t* effectColor) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (textColor) *textColor = s.textColor;
    if (effectColor) *effectColor = s.effectColor;
}

void KivFontSetEffect(int32_t effect) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.effect = effect;
}

int32_t KivFontGetEffect(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.effect;
}

int KivFontGetSize(const char* text, KivSize* size) {
    if (size) *size = {0, 0};
    if (!text || !size) return 0;
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The effect's room is not included; KivDrawTextStepX tells how much to add. Measuring works
    // without any font face too, with half cells for single bytes.
    Layout layout = LayOut(s, text, std::strlen(text));
    *size = {layout.width, layout.height};
    return 1;
}

int32_t KivDrawTextStepX(int32_t effect) { return StepOf(effect); }

// ---------------------------------------------------------------------------------------------
// Drawing into locked pixels

void KivFontBegin(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.beginDepth;
    s.hasRect = false;
}

void KivFontEnd(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.beginDepth > 0) --s.beginDepth;
}

int KivFontDrawText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t width,
                    int32_t height) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return DrawText(s, pixels, text, text ? std::strlen(text) : 0, x, y, width, height);
}

int KivFontHasDrawTextRect(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.hasRect ? 1 : 0;
}

int KivFontGetDrawTextRect(KivRect* rect) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!rect) return 0;
    *rect = s.hasRect ? s.rect : KivRect{0, 0, 0, 0};
    return s.hasRect ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// A font given whole (KIV's own drawing)

namespace {

// Runs `work` with the font set to `font` (plain, no picture glyphs) under the lock, and puts
// the current font and its last rectangle back.
template <class Work>
int WithFont(const KivFontSpec& font, Work work) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    const int32_t type = s.type, size = s.size, effect = s.effect;
    const uint32_t text = s.textColor, edge = s.effectColor;
    const bool hasRect = s.hasRect, ex = s.exLoaded;
    const KivRect rect = s.rect;
    // The effect colour needs no change, since effect 0 does not use it. A font loaded with
    // KivFontLoad still applies, because only the settings are swapped and not the faces.
    s.type = font.type, s.size = font.size, s.effect = 0, s.textColor = font.color & 0xFFFFFF;
    // With this off, "%5" in the text is drawn as those two characters.
    s.exLoaded = false;
    const int result = work(s);
    s.type = type, s.size = size, s.effect = effect, s.textColor = text, s.effectColor = edge;
    // DrawText records a rectangle for this text as well; putting the old one back keeps
    // KivFontGetDrawTextRect answering for the caller's own last draw.
    s.hasRect = hasRect, s.exLoaded = ex, s.rect = rect;
    return result;
}

}  // namespace

int KivFontDrawTextWith(const KivFontSpec& font, uint32_t* pixels, const char* text, int32_t x,
                        int32_t y, int32_t width, int32_t height) {
    return WithFont(font, [&](FontState& s) {
        return DrawText(s, pixels, text, text ? std::strlen(text) : 0, x, y, width, height);
    });
}

int32_t KivFontTextWidthWith(const KivFontSpec& font, const char* text) {
    if (!text) return 0;
    return WithFont(font, [&](FontState& s) { return LayOut(s, text, std::strlen(text)).width; });
}

// ---------------------------------------------------------------------------------------------
// Text sprites

KivHandle KivSpriteCreateText(KivHandle renderer, const char* text, int32_t priority,
                              int32_t length) {
    if (!text) return 0;
    FontState& s = State();
    // Held from measuring to drawing, so that no other thread can change the font in between and
    // the text fits the sprite made for it.
    std::lock_guard<std::mutex> guard(s.lock);
    size_t bytes = TextLength(text, length);
    Layout layout = LayOut(s, text, bytes);
    int32_t step = StepOf(s.effect);
    // At least one pixel each way, so an empty text still asks for a sprite of a valid size.
    KivHandle sprite = KivSpriteCreate(renderer, std::max(1, layout.width + step),
                                       std::max(1, layout.height + step), priority);
    if (!sprite) return 0;
    int32_t pitch = 0, height = 0;
    uint32_t* pixels = KivSpriteLock(sprite, &pitch, &height);
    // The pitch is passed as the width because DrawText steps from row to row by it. If the lock
    // gave no pixels, the draw returns 0 and the sprite is released below.
    int drawn = DrawText(s, pixels, text, bytes, 0, 0, pitch, height);
    KivSpriteUnlock(sprite);
    if (!drawn) {
        KivSpriteRelease(renderer, sprite);
        return 0;
    }
    return sprite;
}

int KivSpriteCreateTextEx(KivHandle sprite, const char* text, int32_t x, int32_t y,
                          int32_t length) {
    if (!text) return 0;
    int32_t pitch = 0, height = 0;
    uint32_t* pixels = KivSpriteLock(sprite, &pitch, &height);
    if (!pixels) {
        KivSpriteInfo info;
        // A sprite that carries only its information has no pixels to draw on, and this counts as
        // success; any other failure to lock returns 0.
        return KivSpriteGetInfo(sprite, &info) && (info.dwFlags & KIV_SPRITE_FLAG_INFO_ONLY) ? 1
                                                                                             : 0;
    }
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    int drawn = DrawText(s, pixels, text, TextLength(text, length), x, y, pitch, height);
    KivSpriteUnlock(sprite);
    return drawn;
}

// ---------------------------------------------------------------------------------------------
// Font files

int KivFontLoad(const char* name) {
    if (!name) return 0;
    std::vector<uint8_t> data;
    std::unique_ptr<KivGlyphFace> face;
    // Reading and opening happen before the lock is taken, so other text calls need not wait, and
    // a failure leaves the present font in use.
    if (kiv::FileReadData(name, &data)) face = KivGlyphFace::OpenMemory(std::move(data));
    if (!face) {
        KivDebugPrintf(0, 0, "font load error [%s]", name);
        return 0;
    }
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // The old face must be forgotten while it still exists; the assignment below destroys it.
    if (s.loaded) ForgetFace(s, s.loaded.get());
    s.loaded = std::move(face);
    return 1;
}

void KivFontUnload(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.loaded) return;
    ForgetFace(s, s.loaded.get());
    s.loaded.reset();
}

int KivExFontLoad(const char* name) {
    if (!name) return 0;
    std::vector<uint8_t> data;
    KivImage image;
    // This message stands when the file could not be read, as the decoder is then not reached.
    std::string error = "not found";
    if (!kiv::FileReadData(name, &data) || !KivImageDecode(data.data(), data.size(), &image, &error) ||
        image.nWidth <= 0 || image.nHeight <= 0) {
        KivDebugPrintf(0, 0, "font_ex load error [%s] : %s", name, error.c_str());
        return 0;
    }
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // An image of 256 by 64 has a side of 64 and holds 4 * 1 = 4 pictures. The sizes are taken
    // here, before the image is moved away.
    s.exSide = std::min(image.nWidth, image.nHeight);
    s.exCount = (image.nWidth / s.exSide) * (image.nHeight / s.exSide);
    s.exImage = std::move(image);
    s.exLoaded = true;
    return 1;
}

void KivExFontUnload(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.exLoaded = false;
    s.exImage = KivImage();
    s.exSide = s.exCount = 0;
}

// Puts the settings back to their defaults and drops the loaded font and pictures. The system
// faces and the character tables stay, so drawing can go on afterwards without a new search.
void KivFontSystemRelease(void) {
    FontState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.type = 0;
    s.size = kDefaultSize;
    s.effect = 0;
    s.textColor = 0xFFFFFF;
    s.effectColor = 0x000000;
    s.beginDepth = 0;
    s.hasRect = false;
    s.rect = {0, 0, 0, 0};
    if (s.loaded) ForgetFace(s, s.loaded.get());
    s.loaded.reset();
    s.exLoaded = false;
    s.exImage = KivImage();
    s.exSide = s.exCount = 0;
}
