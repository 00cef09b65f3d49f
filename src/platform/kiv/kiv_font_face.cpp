// Faces by name through fontconfig, and glyphs through FreeType with fixed settings. The
// callers (kiv_font.cpp) serialise every call with their own lock.
#include "platform/kiv/kiv_font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"

// ---------------------------------------------------------------------------------------------
// Names

namespace {

// The name in UTF-8 with full-width ASCII and the ideographic space folded to ASCII, and ASCII
// letters in lower case.
std::string FoldName(const char* sjisName) {
    // A null name becomes the empty string, which KindOf then files under kOther.
    std::string utf8 = sjisName ? HostSjisToUtf8(sjisName, std::strlen(sjisName)) : std::string();
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // U+3000 is E3 80 80; U+FF01..U+FF5E are EF BC 81..EF BD 9E.
        if (c == 0xE3 && i + 2 < utf8.size() && uint8_t(utf8[i + 1]) == 0x80 &&
            uint8_t(utf8[i + 2]) == 0x80) {
            out.push_back(' ');
            i += 3;
            continue;
        }
        // Three-byte UTF-8 is decoded by hand. Full-width "Ｐ" is EF BC B0, giving U+FF30; less
        // 0xFF01 plus 0x21 that is 0x50, "P", stored as "p".
        if (c == 0xEF && i + 2 < utf8.size()) {
            uint32_t cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(utf8[i + 1] & 0x3F) << 6) |
                          uint32_t(utf8[i + 2] & 0x3F);
            if (cp >= 0xFF01 && cp <= 0xFF5E) {
                c = static_cast<unsigned char>(cp - 0xFF01 + 0x21);
                out.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
                i += 3;
                continue;
            }
        }
        // Bytes of other multi-byte characters are 0x80 or above, so the case test cannot touch
        // them and kanji and kana pass through unchanged.
        out.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        i++;
    }
    return out;
}

// `part` is UTF-8 (a u8 literal: plain literals here are Shift-JIS).
bool Contains(const std::string& text, const char8_t* part) {
    return text.find(reinterpret_cast<const char*>(part)) != std::string::npos;
}

enum class Kind { kOther, kSans, kSansProportional, kSerif, kSerifProportional };

// The proportional names contain the plain ones, so the plain word is looked for first and the "p"
// form inside that branch: "ＭＳ Ｐゴシック" folds to "ms pゴシック" and gives kSansProportional.
Kind KindOf(const char* sjisName) {
    std::string name = FoldName(sjisName);
    if (Contains(name, u8"明朝") || Contains(name, u8"mincho"))
        return Contains(name, u8"p明朝") || Contains(name, u8"pmincho") ? Kind::kSerifProportional
                                                                        : Kind::kSerif;
    if (Contains(name, u8"ゴシック") || Contains(name, u8"gothic") ||
        Contains(name, u8"メイリオ") || Contains(name, u8"meiryo"))
        return Contains(name, u8"pゴシック") || Contains(name, u8"pgothic") ||
                       Contains(name, u8"ui gothic")
                   ? Kind::kSansProportional
                   : Kind::kSans;
    return Kind::kOther;
}

FcConfig* gConfig = nullptr;

// Fontconfig's configuration, loaded once and given back at exit (fontconfig keeps blocks
// that only destroying the configuration frees).
FcConfig* Config() {
    // The static initialiser runs once, so a failed load is remembered too: Config then keeps
    // returning null and every Match fails.
    static bool loaded = [] {
        gConfig = FcInitLoadConfigAndFonts();
        std::atexit([] {
            if (gConfig) FcConfigDestroy(gConfig);
            gConfig = nullptr;
        });
        return true;
    }();
    (void)loaded;
    return gConfig;
}

// Fontconfig's best match for a pattern (a family name, or a name with properties when
// `parse` is set). False when it names no file.
bool Match(const char* pattern, bool parse, KivFontFaceFile* out, FcPattern** keep) {
    FcConfig* config = Config();
    if (!config) return false;
    FcPattern* p =
        parse ? FcNameParse(reinterpret_cast<const FcChar8*>(pattern)) : FcPatternCreate();
    if (!p) return false;
    if (!parse) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(pattern));
    // Both substitutions must come before FcFontMatch: the first applies the configured rules such
    // as aliases, the second fills in properties the pattern leaves open.
    FcConfigSubstitute(config, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, p, &result);
    FcPatternDestroy(p);
    if (!match) return false;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    // The caller receives the pattern only on success, so this failure path has to destroy it
    // here.
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        FcPatternDestroy(match);
        return false;
    }
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetString(match, FC_FAMILY, 0, &family);
    out->path = reinterpret_cast<const char*>(file);
    out->index = index;
    out->family = family ? reinterpret_cast<const char*>(family) : "";
    *keep = match;
    // From here the caller owns the pattern in *keep and must destroy it.
    return true;
}

// Fontconfig answers with its nearest font even when the requested family is not installed, so the
// result has to be compared by name. A font may carry several family names, hence the loop over
// the index.
bool HasFamily(FcPattern* match, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
    return false;
}

// One hiragana and one kanji stand for the whole script. Both must be present, and a font without
// a character set counts as not covering it.
bool CoversJapanese(FcPattern* match) {
    FcCharSet* set = nullptr;
    if (FcPatternGetCharSet(match, FC_CHARSET, 0, &set) != FcResultMatch || !set) return false;
    return FcCharSetHasChar(set, 0x3042) && FcCharSetHasChar(set, 0x6F22);  // あ, 漢
}

// The installed family of exactly that name.
bool Exact(const char* family, bool needJapanese, KivFontFaceFile* out) {
    // Match fills *out before the family and coverage checks, so after a false result its contents
    // belong to a rejected font and must not be used.
    FcPattern* match = nullptr;
    if (!Match(family, false, out, &match)) return false;
    bool ok = HasFamily(match, family) && (!needJapanese || CoversJapanese(match));
    FcPatternDestroy(match);
    return ok;
}

// Tries the named families in order of preference, the proportional lists falling back to their
// fixed-width relatives, then widens the search. kOther takes the plain sans-serif list.
bool JapaneseChain(Kind kind, KivFontFaceFile* out) {
    static const char* const kSans[] = {"IPAGothic", "Noto Sans CJK JP", nullptr};
    static const char* const kSansP[] = {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", nullptr};
    static const char* const kSerif[] = {"IPAMincho", "Noto Serif CJK JP", nullptr};
    static const char* const kSerifP[] = {"IPAPMincho", "IPAMincho", "Noto Serif CJK JP", nullptr};
    bool serif = kind == Kind::kSerif || kind == Kind::kSerifProportional;
    const char* const* chain = kind == Kind::kSansProportional    ? kSansP
                               : kind == Kind::kSerif             ? kSerif
                               : kind == Kind::kSerifProportional ? kSerifP
                                                                  : kSans;
    for (; *chain; ++chain)
        if (Exact(*chain, true, out)) return true;
    // Whatever Japanese face the system has, then any face at all (Latin text still draws).
    FcPattern* match = nullptr;
    // The language in a pattern is only a preference, so the match can still lack Japanese and is
    // checked before it is accepted.
    if (Match(serif ? "serif:lang=ja" : "sans-serif:lang=ja", true, out, &match)) {
        bool japanese = CoversJapanese(match);
        FcPatternDestroy(match);
        if (japanese) return true;
    }
    if (Match(serif ? "serif" : "sans-serif", true, out, &match)) {
        FcPatternDestroy(match);
        return true;
    }
    return false;
}

}  // namespace

bool KivFontNameIsSerif(const char* sjisName) {
    Kind kind = KindOf(sjisName);
    return kind == Kind::kSerif || kind == Kind::kSerifProportional;
}

bool KivFontFindFace(const char* sjisName, KivFontFaceFile* out) {
    Kind kind = KindOf(sjisName);
    // Only an unrecognised name is looked up as written, with no demand for Japanese coverage.
    // Names that KindOf recognises, and null or empty ones, go straight to the chain.
    if (kind == Kind::kOther && sjisName && *sjisName) {
        std::string family = HostSjisToUtf8(sjisName, std::strlen(sjisName));
        if (Exact(family.c_str(), false, out)) return true;
    }
    return JapaneseChain(kind, out);
}

bool KivFontFindFallback(bool serif, KivFontFaceFile* out) {
    return JapaneseChain(serif ? Kind::kSerif : Kind::kSans, out);
}

// ---------------------------------------------------------------------------------------------
// Glyphs

namespace {

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

// Advance and Render share these flags, so a glyph is measured from the same unhinted outline that
// is drawn.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT | FT_LOAD_NO_BITMAP;

}  // namespace

struct KivGlyphFace::Impl {
    FT_Face face = nullptr;
    // FreeType reads from this buffer for as long as the face is open and makes no copy, so it
    // must not change or go away before FT_Done_Face.
    std::vector<uint8_t> data;  // the bytes of a face opened from memory
    int32_t size = 0;
};

std::unique_ptr<KivGlyphFace> KivGlyphFace::Open(const std::string& path, int index) {
    FT_Library library = Library();
    if (!library) return nullptr;
    std::unique_ptr<KivGlyphFace> face(new KivGlyphFace);
    face->impl_ = std::make_unique<Impl>();
    if (FT_New_Face(library, path.c_str(), index, &face->impl_->face) != 0) return nullptr;
    // Bitmap-only fonts are refused because the load flags exclude embedded bitmaps. Returning
    // destroys the object, and its destructor closes the FreeType face.
    if (!FT_IS_SCALABLE(face->impl_->face)) return nullptr;
    return face;
}

std::unique_ptr<KivGlyphFace> KivGlyphFace::OpenMemory(std::vector<uint8_t> data) {
    FT_Library library = Library();
    if (!library || data.empty()) return nullptr;
    std::unique_ptr<KivGlyphFace> face(new KivGlyphFace);
    face->impl_ = std::make_unique<Impl>();
    // The bytes must reach their final owner before the face is opened, since FreeType is given a
    // pointer into them.
    face->impl_->data = std::move(data);
    if (FT_New_Memory_Face(library, face->impl_->data.data(),
                           static_cast<FT_Long>(face->impl_->data.size()), 0,
                           &face->impl_->face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face->impl_->face)) return nullptr;
    return face;
}

KivGlyphFace::~KivGlyphFace() {
    // This body runs before impl_ is destroyed, so the font bytes still exist while FreeType
    // closes the face.
    if (impl_ && impl_->face) FT_Done_Face(impl_->face);
}

// FreeType returns 0, the missing-glyph index, for a character the face lacks.
uint32_t KivGlyphFace::GlyphIndex(uint32_t codePoint) const {
    return FT_Get_Char_Index(impl_->face, codePoint);
}

// The size is remembered only after FreeType accepts it, so a failed change is tried again on the
// next call.
bool KivGlyphFace::SetSize(int32_t size) {
    if (impl_->size == size) return true;
    if (FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(size)) != 0) return false;
    impl_->size = size;
    return true;
}

// The result is in 1/64 pixel: an advance of 12 pixels is 786432 in 16.16, and shifting by 10
// gives 768. A failure gives 0.
int32_t KivGlyphFace::Advance(uint32_t glyph, int32_t size) {
    if (!SetSize(size) || FT_Load_Glyph(impl_->face, glyph, kLoadFlags) != 0) return 0;
    // The linear advance (16.16) does not depend on any rounding of the outline.
    return int32_t(impl_->face->glyph->linearHoriAdvance >> 10);
}

// FreeType's descender is normally negative, so the difference is the full span. Doubling both
// sides and adding span rounds to nearest: size 24, ascender 880, descender -120 gives 43240 /
// 2000 = 21. Faces without usable metrics get 7/8 of the size.
int32_t KivGlyphFace::Baseline(int32_t size) const {
    int64_t ascender = impl_->face->ascender, descender = impl_->face->descender;
    if (ascender <= 0 || ascender - descender <= 0) return size * 7 / 8;
    int64_t span = ascender - descender;
    return int32_t((int64_t(size) * ascender * 2 + span) / (span * 2));
}

bool KivGlyphFace::Render(uint32_t glyph, int32_t size, Bitmap* out) {
    *out = Bitmap();
    if (!SetSize(size) || FT_Load_Glyph(impl_->face, glyph, kLoadFlags) != 0) return false;
    // The slot belongs to the face and the next load overwrites it, so the pixels are copied out
    // below.
    FT_GlyphSlot slot = impl_->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Another pixel mode passes only when it holds no pixels; the result is then true with an
    // empty bitmap.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return bitmap.rows == 0 || bitmap.width == 0;
    out->left = slot->bitmap_left;
    // FreeType counts bitmap_top upwards from the baseline. Negated, it is an offset in downward
    // rows: 18 above becomes -18, which is row 3 with a baseline at 21.
    out->top = -slot->bitmap_top;
    out->width = int32_t(bitmap.width);
    out->height = int32_t(bitmap.rows);
    out->coverage.resize(size_t(out->width) * size_t(out->height));
    // Coverage is brought to 0..255. With 17 grays levels is 16, and a value of 8 becomes (2040 +
    // 8) / 16 = 128.
    int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
    for (int32_t row = 0; row < out->height; ++row) {
        // Source rows are pitch bytes apart, which may include padding, while coverage is packed
        // at exactly width bytes a row.
        const uint8_t* src = bitmap.buffer + int64_t(row) * bitmap.pitch;
        uint8_t* dst = out->coverage.data() + size_t(row) * size_t(out->width);
        for (int32_t col = 0; col < out->width; ++col)
            dst[col] = levels == 255 ? src[col] : uint8_t((src[col] * 255 + levels / 2) / levels);
    }
    return true;
}
