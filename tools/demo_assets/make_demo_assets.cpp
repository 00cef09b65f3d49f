// Draws the demo game's pictures and synthesises its sounds into a game folder, at build time:
//
//   make_demo_assets OUTDIR
//
// BG_TITLE.png   1280 x 720  dusk sky, sun, hills and a lone tree (the title and the hill)
// BG_DAY.png     1280 x 720  a town street under a summer sky
// BG_NIGHT.png   1280 x 720  a river under the moon and the stars
// CH_YUI.png      360 x 620  a girl in a blue dress, long hair, transparent around her
// CH_MISAKI.png   360 x 620  a girl in a red dress, short hair
// WINDOW.png     1120 x 190  the message window's base (translucent)
// ICON.png         24 x 24   the click-wait mark
// ICON_SKIP.png    24 x 24   the mark shown while skipping
// ICON_AUTO.png    24 x 24   the mark shown in auto mode
// BTN_WIDE.png    280 x 156  a menu button: three rows of 52 (normal, under the pointer, held)
// BTN_SMALL.png    92 x 96   a window-bar button: three rows of 32
// BTN_SLOT.png    560 x 366  a save slot frame: three rows of 122
// BTN_CHOICE.png  600 x 56   the plate of a choice's option (grey: the choice tints it)
// BGM_TITLE.wav, BGM_DAY.wav, BGM_NIGHT.wav   looping tunes (22,050 Hz mono)
// SE_CLICK.wav, SE_HOVER.wav, SE_CHIME.wav, SE_WIND.wav   sound effects
//
// Everything is computed from fixed numbers, so that every build makes the same files.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
double Clamp(double v, double lo = 0.0, double hi = 1.0) { return v < lo ? lo : v > hi ? hi : v; }
// The edges may be given in falling order, which the discs use to fade outwards: Smooth(11, 9, 10)
// has t = (10 - 11) / (9 - 11) = 0.5 and returns 0.5, while distances of 9 or less return 1. Equal
// edges would divide by zero.
double Smooth(double e0, double e1, double x) {
    double t = Clamp((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Clamping comes before the cast, so that 260 becomes 255 instead of wrapping to 4.
uint8_t Byte(double v) { return uint8_t(std::lround(Clamp(v, 0.0, 255.0))); }

// Pixels lie row by row, four bytes each, and start as transparent black. A drawer that skips a
// pixel therefore leaves it transparent.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // w * h * 4
    Picture(int width, int height) : w(width), h(height), rgba(size_t(width) * size_t(height) * 4, 0) {}
    // There is no range check, so x and y must lie inside the picture. At width 360, pixel (5, 2)
    // starts at byte (2 * 360 + 5) * 4 = 2900.
    uint8_t* At(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    Rgb Get(int x, int y) {
        uint8_t* p = At(x, y);
        return {double(p[0]), double(p[1]), double(p[2])};
    }
    // Replaces the pixel together with its alpha; nothing of the old value shows through, even
    // when alpha is below 255.
    void Set(int x, int y, Rgb c, double alpha = 255.0) {
        uint8_t* p = At(x, y);
        p[0] = Byte(c.r), p[1] = Byte(c.g), p[2] = Byte(c.b), p[3] = Byte(alpha);
    }
    // Blends an opaque colour over an opaque pixel.
    void Blend(int x, int y, Rgb c, double t) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        // Set's default alpha makes the pixel opaque even when t is 0, so this suits backgrounds
        // that were filled beforehand, not figures on a transparent ground.
        Set(x, y, Mix(Get(x, y), c, Clamp(t)));
    }
};

bool WritePng(const std::string& path, const Picture& p) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return false;
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(p.w);
    ihdr.height = uint32_t(p.h);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    int rc = spng_encode_image(ctx, p.rgba.data(), p.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    int error = 0;
    // The buffer now belongs to the caller: it outlives the context freed on the next line and has
    // to be released with free.
    void* data = rc ? nullptr : spng_get_png_buffer(ctx, &size, &error);
    spng_ctx_free(ctx);
    if (!data) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(data, 1, size, f) == size;
    // fclose stands first in the condition so that the file is closed after a short write too, and
    // its result counts because buffered bytes may fail only then.
    if (f) ok = std::fclose(f) == 0 && ok;
    std::free(data);
    return ok;
}

// Unsigned arithmetic wraps by definition and the mask keeps 31 bits, so a seed gives the same
// sequence on every platform. Adding or reordering calls to Next changes whatever is drawn from it
// afterwards.
struct Lcg {
    uint32_t state;
    uint32_t Next() { return state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu; }
};

// A vertical sky gradient through `stops` colours, 0 at the top, 1 at `horizon`.
Rgb Sky(const std::vector<Rgb>& colours, const std::vector<double>& stops, double t) {
    // Finds the first span that ends at or after t. With stops 0, 0.35, 0.7, 1 and t = 0.5 that is
    // the second, at (0.5 - 0.35) / 0.35 = 0.43 of the way. The stops must rise, and each needs a
    // colour.
    for (size_t i = 0; i + 1 < stops.size(); ++i)
        if (t <= stops[i + 1])
            return Mix(colours[i], colours[i + 1], (t - stops[i]) / (stops[i + 1] - stops[i]));
    return colours.back();
}

void Disc(Picture* p, double cx, double cy, double r, Rgb c) {
    // The box is two pixels wider than the radius because the soft edge reaches r + 1. Blend drops
    // whatever falls outside the picture.
    for (int y = int(cy - r) - 2; y <= int(cy + r) + 2; ++y)
        for (int x = int(cx - r) - 2; x <= int(cx + r) + 2; ++x)
            p->Blend(x, y, c, Smooth(r + 1.0, r - 1.0, std::hypot(x - cx, y - cy)));
}

// ---------------------------------------------------------------------------------------------
// Backgrounds

void DuskHill(Picture* p) {
    // Each pixel is settled in one pass, with later layers laid over earlier ones: sky, glow, sun,
    // stars, far hill, near hill. Both hills replace the colour outright, which is how they hide
    // the sun's lower part: at x = 880 the far ridge is near y = 459, while the sun spans 430 to
    // 570.
    const std::vector<Rgb> sky = {{18, 22, 58}, {62, 44, 104}, {190, 92, 110}, {248, 170, 104}};
    const std::vector<double> stops = {0.0, 0.35, 0.7, 1.0};
    const int horizon = 520;
    const double sunX = 880, sunY = 500, sunR = 70;
    auto far = [](double x) { return 470 + 28 * std::sin(x / 140.0) + 14 * std::sin(x / 53.0 + 1.3); };
    auto near = [](double x) { return 560 + 40 * std::sin(x / 210.0 + 2.0) + 12 * std::sin(x / 37.0); };
    Lcg rng{20261218};
    // One flag per pixel of the top 260 rows. Two draws may hit the same pixel, so there can be
    // fewer than 160 stars.
    std::vector<uint8_t> star(size_t(p->w) * 260, 0);
    for (int i = 0; i < 160; ++i) {
        uint32_t sx = rng.Next() % uint32_t(p->w);
        uint32_t sy = rng.Next() % 260;
        star[sy * uint32_t(p->w) + sx] = 1;
    }
    for (int y = 0; y < p->h; ++y) {
        // Below the horizon t stays at 1, so the sky keeps its last colour there.
        Rgb base = Sky(sky, stops, double(std::min(y, horizon)) / horizon);
        for (int x = 0; x < p->w; ++x) {
            Rgb c = base;
            double d = std::hypot(x - sunX, y - sunY);
            // The square makes the glow fall off quickly: 0.55 at the centre, 0.25 * 0.55 = 0.14
            // at 210 pixels, 0 from 420 on.
            double glow = std::pow(Clamp(1.0 - d / 420.0), 2) * 0.55;
            c = Mix(c, {255, 214, 150}, glow);
            if (d < sunR) c = Mix(c, {255, 236, 190}, Smooth(sunR, sunR - 2.0, d));
            // The row test must come first, as the star map ends after row 259.
            if (y < 260 && star[size_t(y) * size_t(p->w) + size_t(x)])
                c = Mix(c, {255, 255, 240}, Clamp(1.0 - y / 260.0) * 0.9);
            double fh = far(x);
            if (y >= fh) c = Mix({92, 52, 96}, {70, 40, 80}, Clamp((y - fh) / 120.0));
            double nh = near(x);
            if (y >= nh) c = Mix({40, 26, 52}, {22, 16, 30}, Clamp((y - nh) / 160.0));
            p->Set(x, y, c);
        }
    }
    // A lone tree on the near hill, left of the middle.
    const int tx = 300, ty = int(near(tx));
    const Rgb dark = {18, 12, 24};
    // The trunk goes four rows past the ridge so that it stands in the ground: near(300) is about
    // 560.3, giving rows 410 to 563.
    for (int y = ty - 150; y < ty + 4; ++y)
        for (int x = tx - 6; x < tx + 7; ++x) p->Set(x, y, dark);
    // Each crown is an offset from the tree's foot and a radius; the first is centred 170 pixels
    // above the foot.
    const double crowns[4][3] = {{0, -170, 62}, {-48, -140, 44}, {50, -136, 46}, {-10, -220, 40}};
    for (const auto& c : crowns) Disc(p, tx + c[0], ty + c[1], c[2], dark);
}

void DayStreet(Picture* p) {
    const std::vector<Rgb> sky = {{70, 130, 220}, {120, 176, 236}, {200, 226, 246}};
    const std::vector<double> stops = {0.0, 0.6, 1.0};
    const int horizon = 430;
    for (int y = 0; y < p->h; ++y) {
        Rgb base = Sky(sky, stops, double(std::min(y, horizon)) / horizon);
        for (int x = 0; x < p->w; ++x) p->Set(x, y, base);
    }
    // Clouds: soft clusters of discs.
    const double clouds[][3] = {{220, 120, 1.0}, {760, 80, 1.3}, {1110, 170, 0.8}};
    for (const auto& c : clouds)
        for (int i = 0; i < 5; ++i) {
            // For scale 1 the five discs sit at -92, -46, 0, 46 and 92, the odd ones raised by 18,
            // with radii 40, 52, 64, 40 and 52. The third value of a cloud scales offsets and
            // radii alike.
            double cx = c[0] + (i - 2) * 46 * c[2], cy = c[1] - (i % 2) * 18 * c[2];
            double r = (40 + (i % 3) * 12) * c[2];
            for (int y = int(cy - r) - 2; y <= int(cy + r) + 2; ++y)
                for (int x = int(cx - r) - 2; x <= int(cx + r) + 2; ++x)
                    p->Blend(x, y, {250, 252, 255}, 0.85 * Smooth(r + 6, r - 6, std::hypot(x - cx, y - cy)));
        }
    // A row of houses: walls, roofs and windows.
    Lcg rng{4242};
    // The first house starts left of the picture and is cut by Blend. Widths of 140 to 159 at a
    // step of 170 leave gaps of 11 to 30 pixels.
    for (int x0 = -40; x0 < p->w; x0 += 170) {
        // Four numbers are drawn per house, in the order width, height, wall, roof; changing that
        // order changes the whole street.
        int width = 140 + int(rng.Next() % 20), height = 130 + int(rng.Next() % 60);
        int top = 470 - height;
        Rgb wall = Mix({236, 222, 196}, {206, 214, 226}, (rng.Next() % 100) / 100.0);
        Rgb roof = Mix({150, 62, 52}, {60, 80, 120}, (rng.Next() % 100) / 100.0);
        for (int y = top; y < 470; ++y)
            for (int x = x0; x < x0 + width; ++x) p->Blend(x, y, wall, 1.0);
        for (int y = top - 50; y < top; ++y) {
            // The roof widens from nothing at its ridge towards 12 pixels beyond the wall on each
            // side. For width 140, halfway down, half = 25 * 82 / 50 = 41.
            double half = (y - (top - 50)) * (width / 2.0 + 12) / 50.0;
            for (int x = int(x0 + width / 2.0 - half); x < int(x0 + width / 2.0 + half); ++x) p->Blend(x, y, roof, 1.0);
        }
        // A row is drawn only if its lower edge stays above 460. With top = 340 the rows start at
        // 364 and 420; one at 476 would not fit.
        for (int wy = top + 24; wy + 34 < 460; wy += 56)
            for (int wx = x0 + 20; wx + 30 < x0 + width - 10; wx += 50)
                for (int y = wy; y < wy + 34; ++y)
                    for (int x = wx; x < wx + 30; ++x) p->Blend(x, y, {90, 130, 170}, 1.0);
    }
    // The street: a pavement and the road, with a kerb line.
    for (int y = 470; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            Rgb c = y < 520 ? Rgb{196, 190, 178} : Mix(Rgb{120, 122, 130}, Rgb{84, 86, 96}, (y - 520) / 200.0);
            // The kerb and the dashes overwrite the road colour chosen above, so they have to
            // follow it. The dashes are 80 pixels long with gaps of 80.
            if (y >= 520 && y < 526) c = {232, 230, 222};
            if (y > 610 && y < 618 && (x / 80) % 2 == 0) c = {240, 240, 236};
            p->Set(x, y, c);
        }
}

void NightRiver(Picture* p) {
    const std::vector<Rgb> sky = {{6, 8, 28}, {16, 24, 62}, {40, 52, 100}};
    const std::vector<double> stops = {0.0, 0.6, 1.0};
    const int horizon = 480;
    Lcg rng{777};
    for (int y = 0; y < p->h; ++y) {
        Rgb base = Sky(sky, stops, double(std::min(y, horizon)) / horizon);
        for (int x = 0; x < p->w; ++x) p->Set(x, y, base);
    }
    // The stars go over a finished sky and reach down to row 439; the hills drawn later cover
    // those that lie too low.
    for (int i = 0; i < 400; ++i) {
        int sx = int(rng.Next() % uint32_t(p->w)), sy = int(rng.Next() % 440);
        double b = 0.4 + (rng.Next() % 60) / 100.0;
        p->Blend(sx, sy, {255, 255, 236}, b);
        // One star in nine also lights its right and lower neighbours at half strength, so that it
        // looks larger.
        if (i % 9 == 0) {
            p->Blend(sx + 1, sy, {255, 255, 236}, b * 0.5);
            p->Blend(sx, sy + 1, {255, 255, 236}, b * 0.5);
        }
    }
    // The moon: a disc with its glow.
    const double mx = 960, my = 150, mr = 54;
    // The box spans 260 pixels on either side of the moon and ends below row 410, just where the
    // glow reaches 0, so no edge shows. The disc follows and covers the stars behind it.
    for (int y = 0; y < 420; ++y)
        for (int x = 700; x < 1220; ++x) {
            double d = std::hypot(x - mx, y - my);
            p->Blend(x, y, {200, 210, 255}, std::pow(Clamp(1.0 - d / 260.0), 2) * 0.35);
        }
    Disc(p, mx, my, mr, {250, 246, 220});
    Disc(p, mx + 20, my - 10, 14, {232, 228, 204});
    // Far hills, the river and its banks.
    auto hill = [](double x) { return 440 + 30 * std::sin(x / 170.0 + 0.6) + 10 * std::sin(x / 41.0); };
    // The ridge stays between rows 400 and 480, so starting at 380 misses none of it, and the
    // river at 500 begins below it at every x.
    for (int y = 380; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            if (y < hill(x)) continue;
            Rgb c = {18, 22, 44};
            if (y >= 500 && y < 640) {
                // The river: darker water with the moon's light broken into stripes.
                c = Mix({20, 34, 78}, {10, 18, 46}, (y - 500) / 140.0);
                // Gives light bands about seven rows apart, bent by the inner sine so that they
                // are not straight. Just the crests above 0.6 are lit.
                double ripple = std::sin(y * 0.9 + std::sin(x / 23.0) * 2.0);
                // The reflection widens towards the viewer: it fades out 60 pixels from the moon's
                // centre line at row 500 and about 143 pixels at row 639.
                double column = Clamp(1.0 - std::fabs(x - mx) / (60.0 + (y - 500) * 0.6));
                if (ripple > 0.6) c = Mix(c, {230, 230, 200}, column * 0.8);
            } else if (y >= 640) {
                c = Mix({30, 40, 36}, {14, 18, 16}, (y - 640) / 80.0);
            }
            p->Set(x, y, c);
        }
}

// ---------------------------------------------------------------------------------------------
// Characters: shapes drawn at 3 x 3 samples per pixel, painter's order.

struct Palette {
    // The palettes in main are filled by position, so reordering these colours would recolour the
    // figures. The ribbon colour also serves the ornament in the hair.
    Rgb skin, skinShade, hair, hairLight, dress, dressShade, collar, ribbon, eye;
    bool longHair;
};

// The box is tested before the costlier call to inside and must enclose the whole shape, since
// anything beyond it is cut off.
struct Shape {
    std::function<bool(double, double)> inside;
    Rgb colour;
    double x0, y0, x1, y1;
};

std::function<bool(double, double)> Ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) { return std::pow((x - cx) / rx, 2) + std::pow((y - cy) / ry, 2) <= 1.0; };
}

std::function<bool(double, double)> Polygon(std::vector<std::pair<double, double>> pts) {
    // The points are captured by value because the returned function outlives the parameter.
    return [pts](double x, double y) {
        bool result = false;
        for (size_t i = 0, n = pts.size(); i < n; ++i) {
            auto [x1, y1] = pts[i];
            auto [x2, y2] = pts[(i + 1) % n];
            // Even-odd rule: each edge crossed to the right of the point flips the result, so
            // concave outlines such as the fringe work. Comparing both ends with the same > counts
            // a shared corner once and skips level edges, which would otherwise divide by zero.
            if ((y1 > y) != (y2 > y) && x < x1 + (y - y1) * (x2 - x1) / (y2 - y1)) result = !result;
        }
        return result;
    };
}

std::function<bool(double, double)> Rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x0 <= x && x <= x1 && y0 <= y && y <= y1; };
}

void Character(Picture* p, const Palette& k) {
    const int ss = 3;
    const Rgb outline = {30, 20, 30};
    std::vector<Shape> s;
    auto add = [&](std::function<bool(double, double)> f, Rgb c, double x0, double y0, double x1, double y1) {
        s.push_back({std::move(f), c, x0, y0, x1, y1});
    };
    const double cx = 180;
    // The back hair is added first so that the head, neck and dress cover it; its length is what
    // longHair decides.
    if (k.longHair)
        add(Polygon({{cx - 92, 120}, {cx + 92, 120}, {cx + 104, 330}, {cx - 104, 330}}), k.hair, cx - 106, 110, cx + 106, 332);
    else
        add(Polygon({{cx - 92, 120}, {cx + 92, 120}, {cx + 88, 214}, {cx - 88, 214}}), k.hair, cx - 94, 110, cx + 94, 216);
    add(Ellipse(cx, 128, 98, 100), k.hair, cx - 100, 26, cx + 100, 230);
    add(Polygon({{cx - 70, 300}, {cx + 70, 300}, {cx + 150, 618}, {cx - 150, 618}}), k.dress, cx - 152, 298, cx + 152, 619);
    add(Polygon({{cx - 66, 236}, {cx + 66, 236}, {cx + 74, 330}, {cx - 74, 330}}), k.dress, cx - 76, 234, cx + 76, 332);
    add(Polygon({{cx + 30, 330}, {cx + 74, 330}, {cx + 150, 618}, {cx + 80, 618}}), k.dressShade, cx + 28, 328, cx + 152, 619);
    add(Rect(cx - 74, 322, cx + 74, 334), k.dressShade, cx - 76, 320, cx + 76, 336);
    add(Polygon({{cx - 66, 240}, {cx - 92, 250}, {cx - 112, 420}, {cx - 86, 424}, {cx - 66, 300}}), k.dressShade,
        cx - 114, 238, cx - 64, 426);
    add(Polygon({{cx + 66, 240}, {cx + 92, 250}, {cx + 112, 420}, {cx + 86, 424}, {cx + 66, 300}}), k.dressShade,
        cx + 64, 238, cx + 114, 426);
    add(Ellipse(cx - 100, 430, 16, 18), k.skin, cx - 118, 410, cx - 82, 450);
    add(Ellipse(cx + 100, 430, 16, 18), k.skin, cx + 82, 410, cx + 118, 450);
    add(Rect(cx - 18, 196, cx + 18, 246), k.skinShade, cx - 20, 194, cx + 20, 248);
    add(Polygon({{cx - 60, 236}, {cx, 262}, {cx + 60, 236}, {cx + 40, 226}, {cx, 244}, {cx - 40, 226}}), k.collar,
        cx - 62, 224, cx + 62, 264);
    add(Polygon({{cx, 250}, {cx - 26, 236}, {cx - 26, 270}}), k.ribbon, cx - 28, 234, cx + 2, 272);
    add(Polygon({{cx, 250}, {cx + 26, 236}, {cx + 26, 270}}), k.ribbon, cx - 2, 234, cx + 28, 272);
    add(Ellipse(cx, 252, 8, 8), k.ribbon, cx - 10, 242, cx + 10, 262);
    // The face must follow the back hair and neck but precede the fringe and eyes, because a later
    // shape hides an earlier one.
    add(Ellipse(cx, 140, 72, 82), k.skin, cx - 74, 56, cx + 74, 224);
    add(Polygon({{cx - 80, 120}, {cx - 70, 60}, {cx, 36}, {cx + 70, 60}, {cx + 80, 120}, {cx + 54, 100}, {cx + 30, 118},
                 {cx + 8, 96}, {cx - 20, 120}, {cx - 44, 98}, {cx - 62, 124}}),
        k.hair, cx - 82, 34, cx + 82, 126);
    add(Ellipse(cx - 30, 62, 26, 8), k.hairLight, cx - 58, 52, cx - 2, 72);
    for (double ex : {cx - 28, cx + 28}) {
        add(Ellipse(ex, 150, 11, 15), k.eye, ex - 13, 133, ex + 13, 167);
        // The highlight is shifted to the right in both eyes, not mirrored, so that the light
        // seems to come from one side.
        add(Ellipse(ex + 3, 144, 4, 5), {255, 255, 255}, ex - 2, 138, ex + 8, 150);
        add(Ellipse(ex, 178, 12, 6), {246, 176, 170}, ex - 14, 170, ex + 14, 186);
    }
    add(Ellipse(cx, 192, 9, 4), {196, 96, 100}, cx - 11, 187, cx + 11, 197);
    add(Ellipse(cx + 62, 70, 14, 14), k.ribbon, cx + 46, 54, cx + 78, 86);

    std::vector<int> coverage(size_t(p->w) * size_t(p->h), 0);
    for (int y = 0; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            double acc[3] = {0, 0, 0};
            int n = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    // Samples lie at 1/6, 1/2 and 5/6 of the pixel in each direction.
                    double px = x + (sx + 0.5) / ss, py = y + (sy + 0.5) / ss;
                    // The search runs through the whole list without stopping at a hit, so the
                    // last shape containing the sample, the topmost, gives its colour.
                    const Rgb* colour = nullptr;
                    for (const Shape& sh : s)
                        if (sh.x0 <= px && px <= sh.x1 && sh.y0 <= py && py <= sh.y1 && sh.inside(px, py))
                            colour = &sh.colour;
                    if (colour) acc[0] += colour->r, acc[1] += colour->g, acc[2] += colour->b, ++n;
                }
            // The colour is averaged over covered samples alone and the coverage goes into alpha,
            // so edges do not darken. With 4 of 9 samples covered, alpha is 4 * 255 / 9 = 113.
            if (n) p->Set(x, y, {std::floor(acc[0] / n), std::floor(acc[1] / n), std::floor(acc[2] / n)}, n * 255 / (ss * ss));
            coverage[size_t(y) * size_t(p->w) + size_t(x)] = n;
        }
    // A dark rim where the figure meets the transparent area, so that she stands out.
    std::vector<int> rim;
    for (int y = 0; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            if (coverage[size_t(y) * size_t(p->w) + size_t(x)] != ss * ss) continue;
            const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& o : d) {
                int nx = x + o[0], ny = y + o[1];
                // Leaving the picture counts as uncovered, and testing that first keeps the lookup
                // in range.
                if (nx < 0 || ny < 0 || nx >= p->w || ny >= p->h ||
                    coverage[size_t(ny) * size_t(p->w) + size_t(nx)] < ss * ss) {
                    rim.push_back(y * p->w + x);
                    // A pixel must enter the list once: a second entry would mix in the outline
                    // twice, 0.91 instead of 0.7.
                    break;
                }
            }
        }
    // Set makes these pixels opaque, which fits because they were fully covered.
    for (int i : rim) p->Set(i % p->w, i / p->w, Mix(p->Get(i % p->w, i / p->w), outline, 0.7));
}

// ---------------------------------------------------------------------------------------------
// Interface pieces

// A rounded panel of `rows` rows of height `rowH`: row r takes fill[r] and edge[r] (alpha 0..255).
void Panel(Picture* p, int rowH, const std::vector<Rgb>& fill, const std::vector<double>& fillA,
           const std::vector<Rgb>& edge, double radius) {
    // The picture height must be a multiple of rowH, as Set does not check its range, and each
    // list needs an entry for every row: 156 / 52 takes three.
    for (int r = 0; r * rowH < p->h; ++r)
        for (int y = 0; y < rowH; ++y)
            for (int x = 0; x < p->w; ++x) {
                // Distance inside the rounded rectangle (negative outside).
                double qx = std::max(std::fabs(x + 0.5 - p->w / 2.0) - (p->w / 2.0 - radius), 0.0);
                double qy = std::max(std::fabs(y + 0.5 - rowH / 2.0) - (rowH / 2.0 - radius), 0.0);
                // In the flat middle this is simply the radius, so the radius must be at least 2.5
                // to keep the edge colour out of it.
                double inside = radius - std::hypot(qx, qy);
                double cover = Clamp(inside + 0.5);
                if (cover <= 0) continue;
                // On a straight side the pixel centres lie 0.5, 1.5 and 2.5 inside, giving 1, 1
                // and 0: a border two pixels wide.
                double edgeT = Clamp(2.5 - inside);
                Rgb c = Mix(fill[size_t(r)], edge[size_t(r)], edgeT);
                // The border rises to full opacity around a translucent fill; cover then softens
                // the outline.
                double a = fillA[size_t(r)] + (255.0 - fillA[size_t(r)]) * edgeT;
                p->Set(x, r * rowH + y, c, a * cover);
            }
}

void MessageWindow(Picture* p) {
    Panel(p, p->h, {{16, 14, 40}}, {176}, {{210, 190, 240}}, 14);
    // A thin line under the name.
    for (int x = 40; x < 360; ++x) p->Set(x, 46, {210, 190, 240}, 160);
}

void ClickIcon(Picture* p) {
    for (int y = 0; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            // A downward triangle with a soft edge.
            double half = (20.0 - y) * 0.55;
            // Takes the nearer of the slanted side and the top edge. In row 4 the top gives 0.5,
            // hence a half-transparent first row, while the sides close in to nothing at row 20.
            double d = std::min(half - std::fabs(x + 0.5 - 12.0), y - 4.0 + 0.5);
            if (y > 20) d = -1;
            double a = Clamp(d);
            if (a > 0) p->Set(x, y, Mix({255, 230, 170}, {255, 255, 255}, y / 24.0), 255 * a);
        }
}

// Two right-pointing triangles.
void SkipIcon(Picture* p) {
    for (int y = 0; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            // The remainder folds the icon into two cells of 12 pixels that get the same triangle.
            // Its half height falls from 9.2 at the left of a cell to 0.4 at the right.
            double u = std::fmod(x + 0.5, 12.0);
            double a = Clamp((12.0 - u) * 0.8 - std::fabs(y + 0.5 - 12.0));
            if (a > 0) p->Set(x, y, {170, 230, 255}, 255 * a);
        }
}

// A ring.
void AutoIcon(Picture* p) {
    for (int y = 0; y < p->h; ++y)
        for (int x = 0; x < p->w; ++x) {
            // Distance from a circle of radius 8: opaque up to 1.5, gone at 2.5. The ring thus
            // ends at 10.5 and fits the 12 pixels available.
            double d = std::fabs(std::hypot(x + 0.5 - 12.0, y + 0.5 - 12.0) - 8.0);
            double a = Clamp(2.5 - d);
            if (a > 0) p->Set(x, y, {190, 255, 190}, 255 * a);
        }
}

// ---------------------------------------------------------------------------------------------
// Sounds: 16-bit PCM WAV, mono, 22,050 Hz.

constexpr int kRate = 22050;

bool WriteWav(const std::string& path, const std::vector<double>& samples) {
    std::vector<uint8_t> b;
    // Numbers are split into bytes by shifting, lowest first as WAV requires, whatever the byte
    // order of the machine.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    const uint32_t data = uint32_t(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // RIFF counts what follows its own first 8 bytes: of the 44-byte header 36 remain, plus the
    // samples.
    u32(36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Format chunk: its length 16, PCM, one channel, sample rate, bytes per second, bytes per
    // sample frame, bits per sample.
    u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(data);
    // Overlapping tones may add up beyond 1, so the sum is clipped before scaling. Negative values
    // keep their two's complement bits: -1.0 becomes -32000, stored as 33536.
    for (double s : samples) u16(uint16_t(int16_t(std::lround(Clamp(s, -1.0, 1.0) * 32000))));
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(b.data(), 1, b.size(), f) == b.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Twelve equal steps double the frequency: 9 is A4 at 440 Hz, 21 is 880 Hz.
double Note(int semitone) { return 440.0 * std::pow(2.0, (semitone - 9) / 12.0); }  // 0 = C4

// A soft plucked tone added into `out` at `start` seconds.
void Pluck(std::vector<double>* out, double start, double seconds, double freq, double level) {
    const size_t from = size_t(start * kRate), n = size_t(seconds * kRate);
    // Samples are added to what is there, so tones can overlap, and a tone running past the end of
    // the buffer is cut off.
    for (size_t i = 0; i < n && from + i < out->size(); ++i) {
        double t = double(i) / kRate;
        // The level rises over 5 ms, which avoids a click, then decays to e^-3, about 5 percent,
        // at the tone's end whatever its length.
        double env = std::min(1.0, t * 200.0) * std::exp(-t * 3.0 / seconds);
        double v = std::sin(2 * M_PI * freq * t) + 0.3 * std::sin(4 * M_PI * freq * t);
        (*out)[from + i] += level * env * v;
    }
}

// A tune of `bars` bars of four beats: a chord per bar and an arpeggio over it. It ends where it
// began, so that it loops without a seam.
std::vector<double> Tune(double bpm, const std::vector<std::vector<int>>& chords, double level) {
    const double beat = 60.0 / bpm;
    std::vector<double> out(size_t(beat * 4 * double(chords.size()) * kRate), 0.0);
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const std::vector<int>& c = chords[bar];
        const double t0 = double(bar) * 4 * beat;
        // The chord sounds an octave lower and rings through the whole bar under the arpeggio.
        for (int note : c) Pluck(&out, t0, beat * 4, Note(note - 12), level * 0.35);
        // Eight half-beat steps cycle through the chord, the last four an octave up: {9, 12, 16}
        // plays 9, 12, 16, 9, 24, 28, 21, 24. The chord must not be empty, because its size is the
        // divisor.
        for (int step = 0; step < 8; ++step)
            Pluck(&out, t0 + step * beat / 2, beat * 1.5, Note(c[size_t(step) % c.size()] + (step >= 4 ? 12 : 0)), level * 0.3);
    }
    // Fade the tail of each bar's ringing out at the loop's end.
    const size_t tail = size_t(0.05 * kRate);
    // Works backwards from the last sample, which becomes 0. The first tone starts at 0 too, so
    // the jump back to the beginning makes no click.
    for (size_t i = 0; i < tail; ++i) out[out.size() - 1 - i] *= double(i) / double(tail);
    return out;
}

std::vector<double> Blip(double freq, double seconds, double level) {
    std::vector<double> out(size_t(seconds * kRate), 0.0);
    Pluck(&out, 0, seconds, freq, level);
    return out;
}

std::vector<double> Chime() {
    std::vector<double> out(size_t(2.0 * kRate), 0.0);
    const int notes[] = {16, 12, 14, 7};
    // The tones start 0.3 s apart and last 1.4 s, so they ring into each other; the last is cut at
    // the end of the 2 s buffer.
    for (int i = 0; i < 4; ++i) Pluck(&out, i * 0.3, 1.4, Note(notes[i] + 12), 0.4);
    return out;
}

std::vector<double> Wind() {
    std::vector<double> out(size_t(2.5 * kRate), 0.0);
    Lcg rng{99};
    double lp = 0, lp2 = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / kRate;
        double noise = (double(rng.Next() % 20001) / 10000.0) - 1.0;
        // Two low-pass steps in a row, each moving 5 percent towards its input, turn the hiss into
        // a dull rush. They also make it much quieter, which the factor 4 below partly offsets.
        lp += (noise - lp) * 0.05;
        lp2 += (lp - lp2) * 0.05;
        // Half a sine over the 2.5 s swells to its peak at 1.25 s and starts and ends near
        // silence.
        out[i] = lp2 * 4.0 * std::sin(M_PI * t / 2.5);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_assets OUTDIR\n");
        return 2;
    }
    // The folder must already exist, since opening a file for writing does not create it.
    const std::string out = std::string(argv[1]) + "/";
    // A failure is noted and the remaining files are still attempted; the exit code then reports
    // it to the build.
    bool ok = true;
    auto picture = [&](const char* name, int w, int h, const std::function<void(Picture*)>& draw) {
        Picture p(w, h);
        draw(&p);
        if (!WritePng(out + name, p)) {
            std::fprintf(stderr, "make_demo_assets: cannot write %s%s\n", out.c_str(), name);
            ok = false;
        }
    };
    auto sound = [&](const char* name, const std::vector<double>& samples) {
        if (!WriteWav(out + name, samples)) {
            std::fprintf(stderr, "make_demo_assets: cannot write %s%s\n", out.c_str(), name);
            ok = false;
        }
    };
    // The scenes use fixed rows and columns for their horizons, moon and road, so another size
    // here would need changes in the drawers.
    picture("BG_TITLE.png", 1280, 720, DuskHill);
    picture("BG_DAY.png", 1280, 720, DayStreet);
    picture("BG_NIGHT.png", 1280, 720, NightRiver);
    const Palette yui = {{250, 222, 200}, {230, 192, 172}, {70, 40, 34}, {110, 66, 52}, {58, 96, 176},
                         {40, 70, 140}, {245, 245, 250}, {210, 48, 70}, {60, 36, 50}, true};
    const Palette misaki = {{252, 226, 206}, {232, 196, 176}, {36, 30, 44}, {80, 70, 100}, {188, 60, 66},
                            {150, 40, 50}, {250, 240, 230}, {250, 200, 60}, {40, 40, 70}, false};
    picture("CH_YUI.png", 360, 620, [&](Picture* p) { Character(p, yui); });
    picture("CH_MISAKI.png", 360, 620, [&](Picture* p) { Character(p, misaki); });
    picture("WINDOW.png", 1120, 190, MessageWindow);
    // The icon drawers have the centre 12 built in and expect 24 x 24.
    picture("ICON.png", 24, 24, ClickIcon);
    picture("ICON_SKIP.png", 24, 24, SkipIcon);
    picture("ICON_AUTO.png", 24, 24, AutoIcon);
    picture("BTN_WIDE.png", 280, 156, [](Picture* p) {
        Panel(p, 52, {{24, 20, 56}, {70, 52, 120}, {110, 80, 170}}, {190, 220, 235},
              {{170, 150, 210}, {255, 220, 150}, {255, 240, 200}}, 12);
    });
    picture("BTN_SMALL.png", 92, 96, [](Picture* p) {
        Panel(p, 32, {{24, 20, 56}, {70, 52, 120}, {110, 80, 170}}, {150, 210, 235},
              {{150, 130, 190}, {255, 220, 150}, {255, 240, 200}}, 8);
    });
    picture("BTN_SLOT.png", 560, 366, [](Picture* p) {
        // Translucent: the slot's thumbnail and texts lie under it.
        Panel(p, 122, {{20, 18, 44}, {52, 40, 96}, {84, 62, 140}}, {24, 48, 72},
              {{150, 130, 190}, {255, 220, 150}, {255, 240, 200}}, 10);
    });
    picture("BTN_CHOICE.png", 600, 56, [](Picture* p) {
        Panel(p, 56, {{56, 56, 64}}, {220}, {{255, 255, 255}}, 14);
    });
    // Title: A minor - F - C - G; day: C - Am - F - G; night: Am - Em - F - C (0 = C4).
    sound("BGM_TITLE.wav", Tune(84, {{9, 12, 16}, {5, 9, 12}, {0, 4, 7}, {7, 11, 14}}, 0.5));
    sound("BGM_DAY.wav", Tune(112, {{0, 4, 7}, {9, 12, 16}, {5, 9, 12}, {7, 11, 14}}, 0.5));
    sound("BGM_NIGHT.wav", Tune(72, {{9, 12, 16}, {4, 7, 11}, {5, 9, 12}, {0, 4, 7}}, 0.45));
    sound("SE_CLICK.wav", Blip(Note(24), 0.12, 0.6));
    // The hover sound is higher, shorter and quieter than the click, G6 against C6.
    sound("SE_HOVER.wav", Blip(Note(31), 0.06, 0.3));
    sound("SE_CHIME.wav", Chime());
    sound("SE_WIND.wav", Wind());
    return ok ? 0 : 1;
}
