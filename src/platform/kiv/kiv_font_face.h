// Inside KIV's fonts: finding a face by name with fontconfig, and drawing glyphs with FreeType.
// Not for the engine (kiv_font.h is its interface).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// A font given whole, for KIV's own drawing (the device's text boxes): drawn and measured as
// KivFontDrawText and KivFontGetSize do, plain and without picture glyphs, all under the font
// lock, so that the current font of the game (and another thread drawing with it) is never
// touched.

struct KivFontSpec {
    int32_t type;  // 1 the serif face, else the sans-serif one
    int32_t size;
    uint32_t color;  // 0xRRGGBB
};
int KivFontDrawTextWith(const KivFontSpec& font, uint32_t* pixels, const char* text, int32_t x,
                        int32_t y, int32_t width, int32_t height);
int32_t KivFontTextWidthWith(const KivFontSpec& font, const char* text);

// ---------------------------------------------------------------------------------------------
// Faces by name

// A font file and the face inside it (collections hold several).
struct KivFontFaceFile {
    std::string path;  // POSIX path, UTF-8
    int index = 0;
    std::string family;  // the family fontconfig names first
};

// Finds the face for a name as the game gives it (Shift-JIS). Windows' Japanese families map to
// an installed Japanese face of the same kind: names with "明朝" or "Mincho" to a serif face
// ("IPAMincho", else "Noto Serif CJK JP", else fontconfig's Japanese serif), names with
// "ゴシック", "Gothic", "メイリオ" or "Meiryo" to a sans-serif face ("IPAGothic", else "Noto Sans
// CJK JP", else fontconfig's Japanese sans-serif); the proportional "Ｐ" variants prefer
// "IPAPMincho" / "IPAPGothic". Full-width letters count as their ASCII forms, case is ignored.
// Any other name is used when an installed family has exactly that name, else the Japanese
// sans-serif face stands in. False only when the system has no usable font at all.
bool KivFontFindFace(const char* sjisName, KivFontFaceFile* out);

// The face that draws what another face lacks: the Japanese face of the same kind.
bool KivFontFindFallback(bool serif, KivFontFaceFile* out);

// True when the name is one of the serif (Mincho) names above.
bool KivFontNameIsSerif(const char* sjisName);

// ---------------------------------------------------------------------------------------------
// Glyphs

// An opened face. Glyphs are loaded without hinting and without embedded bitmaps and rendered
// with 256 levels of coverage, so a text gives the same pixels on every run.
class KivGlyphFace {
  public:
    // From a file, or from bytes held by the face. 0 when FreeType cannot open it.
    static std::unique_ptr<KivGlyphFace> Open(const std::string& path, int index);
    static std::unique_ptr<KivGlyphFace> OpenMemory(std::vector<uint8_t> data);
    ~KivGlyphFace();
    KivGlyphFace(const KivGlyphFace&) = delete;
    KivGlyphFace& operator=(const KivGlyphFace&) = delete;

    uint32_t GlyphIndex(uint32_t codePoint) const;  // 0 when the face lacks it
    // Advance of a glyph at a pixel size, in 1/64 pixels (0 when it cannot be loaded).
    int32_t Advance(uint32_t glyph, int32_t size);
    // The baseline's distance from the top of a size-high cell.
    int32_t Baseline(int32_t size) const;
    // Renders a glyph at a pixel size with its origin on (0, 0): coverage rows from `top`
    // (negative = above the baseline) and `left`. False when it cannot be rendered; an empty
    // glyph (a space) gives width 0.
    struct Bitmap {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> coverage;
    };
    bool Render(uint32_t glyph, int32_t size, Bitmap* out);

  private:
    KivGlyphFace() = default;
    bool SetSize(int32_t size);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
