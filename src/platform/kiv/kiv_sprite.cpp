// The sprite store: every sprite KIV holds, behind generation-checked handles. A handle is
// (generation << 16) | (slot + 1); releasing a slot bumps its generation, so an old handle never
// reaches the sprite that reuses the slot. One mutex guards the store: the work thread creates
// sprites while the main thread draws.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/host/host.h"
#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

// A slot goes into a handle as slot + 1 in its low 16 bits, so the highest usable index is 0xFFFE
// and a low half of 0 stays free to mean "no sprite". The animation table has the same limit.
constexpr uint32_t kMaxSprites = 0xFFFF;
// 67,108,864 pixels, which is 256 MiB at four bytes each. The 64-bit type makes the comparison in
// SizeValid a 64-bit one.
constexpr int64_t kMaxPixels = int64_t(16384) * 4096;

// One slot of the store. A default-built record is the free state: releasing a sprite assigns
// SpriteRecord() and then puts back only the generation, so a new field needs a default that suits
// an empty slot.
struct SpriteRecord {
    // Belongs to the slot and not to the sprite, so it must survive every reset of the record. It
    // runs from 1 to 0xFFFF; 0 is never used.
    uint16_t wGeneration = 1;
    bool bUsed = false;
    // The record has a size and placement but no pixels. Painting, copying, locking, saving and
    // drawing all pass over such a sprite.
    bool bInfoOnly = false;
    uint64_t qwSerial = 0;  // creation order: among equal priorities the later is in front
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<uint32_t> pixels;
    float fX = 0, fY = 0, fZ = 0;
    float fOffsetX = 0, fOffsetY = 0;  // drawn at the position plus this (particle effects)
    float fRotateX = 0, fRotateY = 0, fRotateZ = 0;
    float fScale = 1.0f;
    uint32_t dwColor = 0xFFFFFFFF;
    int32_t nRenderMode = 0;
    int32_t nPriority = 0;
    bool bVisible = false;
    // The part of the picture to show, in picture pixels, with right and bottom exclusive. It is
    // stored as given, without a check against the picture's size.
    KivRect rcRect = {0, 0, 0, 0};
    int32_t nCenterX = 0, nCenterY = 0;
    int32_t nAspectType = 0;
    int32_t nStepX = 0, nStepY = 0;  // cell step (KivSpriteSetOffsetRect)
    int32_t nFilter = KIV_FILTER_NONE;  // the highest sampling option since the last 0
    // 0 means never shown: the store's counter is raised before the first stamp, so real
    // presentations start at 1.
    uint64_t qwPresented = 0;  // the presentation that last showed it
    uint64_t qwPixels = 0;     // the pixels' version (Touch)
    // Versions start at 1, so the 0 here makes the first call of Opaque look at the pixels.
    uint64_t qwOpaqueSeen = 0;  // the version whose pixels bOpaque describes
    bool bOpaque = false;       // every pixel opaque
};

// A new version of the record's pixels: every way to them (a lock hands out a pointer that may
// be written) takes one, so that a picture and version always mean the same pixels.
std::atomic<uint64_t> g_pixelVersions{0};
// The counter is shared by all sprites, so two sprites never carry the same version, even when one
// takes over the other's slot.
void Touch(SpriteRecord& r) { r.qwPixels = ++g_pixelVersions; }

// A frame animation: the sprite it steps, its interval and when it started.
struct AnimationRecord {
    uint16_t wGeneration = 1;
    bool bUsed = false;
    // A handle and not a pointer: records move when the slot table grows, and once the sprite is
    // released its old handle no longer matches the slot's next sprite.
    KivHandle hSprite = 0;
    uint32_t dwInterval = 0;
    uint32_t dwStart = 0;
};

// Sprites and animations are separate tables, so the same handle value can name one of each.
// Record pointers hold only while the lock is held, because growing a table moves its records; a
// record's pixel buffer keeps its address when the record moves.
struct SpriteStore {
    std::mutex lock;
    std::vector<AnimationRecord> animations;
    std::vector<SpriteRecord> slots;
    // Zero-based slot indexes, the last released reused first. An index must be here at most once,
    // or two sprites would share a slot.
    std::vector<uint32_t> freeSlots;
    uint64_t qwNextSerial = 1;
    uint32_t dwLive = 0;
    int32_t nScreenWidth = 1280;
    int32_t nScreenHeight = 720;
    // The screen the player sees now (KivSpriteVisitScreen with present): the pixels of its
    // sprites that were released since are kept here until the next presentation, so that the
    // whole-screen effect can still draw the old scene.
    uint64_t qwPresentation = 0;
    std::vector<std::vector<uint32_t>> retired;
    // The screen's lists, kept between frames.
    std::vector<SpriteRecord*> shown;
    std::vector<KivShownSprite> items;
};

// Built on first use, which C++ makes thread-safe, so the store does not depend on the order in
// which static objects are set up.
SpriteStore& Store() {
    static SpriteStore store;
    return store;
}

// The record of a live handle, or 0. The store lock must be held.
SpriteRecord* Find(SpriteStore& s, KivHandle handle) {
    // The low half counts from 1. Handle 0x00030005 means index 4 at generation 3, and handle 0
    // fails the next test at once.
    uint32_t slot = handle & 0xFFFF;
    if (slot == 0 || slot > s.slots.size()) return nullptr;
    SpriteRecord& r = s.slots[slot - 1];
    // Both tests matter: the generation turns away handles from before the last release, and bUsed
    // turns away a guess at the generation a free slot will hand out next.
    if (!r.bUsed || r.wGeneration != uint16_t(handle >> 16)) return nullptr;
    return &r;
}

// Stores a new sprite; returns its handle or 0 when the store is full.
KivHandle Insert(SpriteRecord&& record) {
    // Takes the lock itself, so it must not be called with the lock held: std::mutex cannot be
    // locked twice by one thread.
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    uint32_t slot;
    if (!s.freeSlots.empty()) {
        slot = s.freeSlots.back();
        s.freeSlots.pop_back();
    } else {
        // The table grows only when no released slot is waiting, so the limit counts sprites alive
        // at one time and not sprites ever created.
        if (s.slots.size() >= kMaxSprites) return 0;
        s.slots.emplace_back();
        slot = uint32_t(s.slots.size() - 1);
    }
    SpriteRecord& r = s.slots[slot];
    // The incoming record carries the default generation 1. The slot's own value is saved across
    // the assignment, otherwise old handles of generation 1 would become valid again.
    uint16_t generation = r.wGeneration;
    r = std::move(record);
    r.wGeneration = generation;
    r.bUsed = true;
    r.qwSerial = s.qwNextSerial++;
    // A new sprite shows its whole picture until a rectangle is set.
    r.rcRect = {0, 0, r.nWidth, r.nHeight};
    Touch(r);
    ++s.dwLive;
    // The first sprite in a fresh store gets 0x00010001; index 4 at generation 3 gives 0x00030005.
    return KivHandle(generation) << 16 | (slot + 1);
}

// The caller checks the size first, since an ordinary record allocates width * height pixels here.
// They start at 0, which is fully transparent.
SpriteRecord NewRecord(int32_t width, int32_t height, int32_t priority, bool infoOnly) {
    SpriteRecord r;
    r.nWidth = width;
    r.nHeight = height;
    r.nPriority = priority;
    r.bInfoOnly = infoOnly;
    if (!infoOnly) r.pixels.assign(size_t(width) * size_t(height), 0);
    return r;
}

uint16_t NextGeneration(uint16_t generation) {
    // Skips 0 when it wraps, so 0xFFFF is followed by 1 and a live handle never has an empty upper
    // half.
    return uint16_t(generation == 0xFFFF ? 1 : generation + 1);
}

bool SizeValid(int32_t width, int32_t height) {
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass, but here
    // it is 4,294,967,296 and is refused.
    return width > 0 && height > 0 && int64_t(width) * height <= kMaxPixels;
}

// Runs `change` on the record of a live handle, under the lock.
template <typename F>
void Change(KivHandle handle, F change) {
    // A dead handle is passed over silently; callers that must know set a captured variable inside
    // `change`. `change` must not call a function that takes the store lock, as that would
    // deadlock.
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (SpriteRecord* r = Find(s, handle)) change(*r);
}

// The bytes of the last data file read on this thread.
thread_local std::vector<uint8_t> t_pool;

// Reads a data file whole through KIV's file access into the pool. False when it is not found
// or cannot be read.
bool ReadDataFile(const char* name) {
    KivFileInfo info = {};
    HostFile* file = KivFileCreate(name, &info);
    if (!file) return false;
    // Read into a local buffer first, so that a failed read leaves the pool with the file it held
    // before.
    std::vector<uint8_t> data(info.dwSize);
    uint32_t read = 0;
    // An empty file counts as read, without calling HostFileRead with a buffer of no bytes. For
    // other sizes a short read is a failure.
    bool ok = info.dwSize == 0 ||
              (HostFileRead(file, data.data(), info.dwSize, &read) && read == info.dwSize);
    HostFileClose(file);
    if (!ok) {
        KivDebugPrintf(0, 0, "sprite file read error [%s]", name);
        return false;
    }
    t_pool = std::move(data);
    return true;
}

// Only the name is put into lower case, so `ext` must be given in lower case. Only the letters A
// to Z are folded.
bool HasExtension(const char* name, const char* ext) {
    size_t n = std::strlen(name), e = std::strlen(ext);
    if (n < e) return false;
    for (size_t i = 0; i < e; ++i) {
        char c = name[n - e + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// Resizes the `from` part of the picture into width x height pixels at `out`: each pixel the
// average of the source pixels its area covers (at least the nearest one).
void Resize(const SpriteRecord& r, const KivRect& from, int32_t width, int32_t height,
            uint32_t* out) {
    // Each output pixel owns the source span from floor(f * i / n) to floor(f * (i + 1) / n).
    // Shrinking 4 columns to 2 averages columns 0-1 and 2-3.
    const double fw = double(from.right - from.left), fh = double(from.bottom - from.top);
    for (int32_t y = 0; y < height; ++y) {
        const int64_t y0 = from.top + int64_t(std::floor(fh * y / height));
        // When enlarging, a span can be empty; y0 + 1 then makes it one row. Going from 2 rows to
        // 4, the output rows read source rows 0, 0, 1, 1.
        const int64_t y1 =
            std::max(y0 + 1, from.top + int64_t(std::floor(fh * (y + 1) / height)));
        // `from` may reach outside the picture, so the span is cut to it here. A span wholly
        // outside becomes empty and gives a transparent pixel.
        const int64_t top = std::max<int64_t>(y0, 0), bottom = std::min<int64_t>(y1, r.nHeight);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t x0 = from.left + int64_t(std::floor(fw * x / width));
            const int64_t x1 =
                std::max(x0 + 1, from.left + int64_t(std::floor(fw * (x + 1) / width)));
            const int64_t left = std::max<int64_t>(x0, 0), right = std::min<int64_t>(x1, r.nWidth);
            // 64 bits are needed: shrinking a picture of kMaxPixels to a single pixel can sum
            // 67,108,864 * 255, about 17 billion, in one channel.
            uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (int64_t sy = top; sy < bottom; ++sy)
                for (int64_t sx = left; sx < right; ++sx) {
                    const uint32_t p = r.pixels[size_t(sy * r.nWidth + sx)];
                    // The four bytes, alpha included, are averaged independently; colours are not
                    // weighted by alpha.
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                    ++n;
                }
            uint32_t p = 0;
            // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 pixels gives (5 + 1) / 2
            // = 3. The test on n also avoids dividing by zero for a span outside the picture.
            if (n)
                for (int c = 0; c < 4; ++c) p |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
            out[size_t(y) * size_t(width) + size_t(x)] = p;
        }
    }
}

// The format of ".pgd" pictures is not published, so they cannot be decoded here.
bool RefusedFormat(const char* name) {
    // Judged by the name alone; the file's bytes are not looked at.
    if (!HasExtension(name, ".pgd")) return false;
    KivDebugPrintf(0, 0, "sprite decode error [%s] : .pgd pictures are not supported", name);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The record as words, field by field

namespace {

// memcpy copies the bit pattern without breaking the aliasing rules, so every float, NaN included,
// goes through as its raw 32 bits.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

// The order of the words is the stored format and must match KivSpriteInfoRead index for index.
// The shifts below write each word low byte first on any machine: a width of 1280 (0x500) is word
// 7, so bytes 28 to 31 become 00 05 00 00.
void KivSpriteInfoWrite(const KivSpriteInfo* info, uint8_t out[KIV_SPRITE_INFO_BYTES]) {
    uint32_t w[KIV_SPRITE_INFO_WORDS] = {
        FloatBits(info->fX),         FloatBits(info->fY),         FloatBits(info->fZ),
        FloatBits(info->fRotateX),   FloatBits(info->fRotateY),   FloatBits(info->fRotateZ),
        FloatBits(info->fScale),     uint32_t(info->nWidth),      uint32_t(info->nHeight),
        uint32_t(info->nDispWidth),  uint32_t(info->nDispHeight), info->dwColor,
        uint32_t(info->nRenderMode), uint32_t(info->nPriority),   info->bVisible,
        uint32_t(info->nRectLeft),   uint32_t(info->nRectTop),    uint32_t(info->nCenterX),
        uint32_t(info->nCenterY),    uint32_t(info->nAspectType), info->dwFlags,
        uint32_t(info->nCellStepX),  uint32_t(info->nCellStepY),
    };
    // The 23 named words above fill indexes 0 to 22 and the reserved ones follow. A new named
    // field has to move the 23 here and in KivSpriteInfoRead together.
    for (uint32_t i = 23; i < KIV_SPRITE_INFO_WORDS; ++i) w[i] = info->dwReserved[i - 23];
    for (uint32_t i = 0; i < KIV_SPRITE_INFO_WORDS; ++i) {
        out[i * 4 + 0] = uint8_t(w[i]);
        out[i * 4 + 1] = uint8_t(w[i] >> 8);
        out[i * 4 + 2] = uint8_t(w[i] >> 16);
        out[i * 4 + 3] = uint8_t(w[i] >> 24);
    }
}

void KivSpriteInfoRead(const uint8_t in[KIV_SPRITE_INFO_BYTES], KivSpriteInfo* info) {
    uint32_t w[KIV_SPRITE_INFO_WORDS];
    // Each byte is widened to uint32_t before the shift; otherwise it would be promoted to int and
    // a high byte shifted by 24 could reach the sign bit.
    for (uint32_t i = 0; i < KIV_SPRITE_INFO_WORDS; ++i)
        w[i] = uint32_t(in[i * 4]) | uint32_t(in[i * 4 + 1]) << 8 | uint32_t(in[i * 4 + 2]) << 16 |
               uint32_t(in[i * 4 + 3]) << 24;
    // The words are taken as they come, with no range checks.
    info->fX = BitsFloat(w[0]);
    info->fY = BitsFloat(w[1]);
    info->fZ = BitsFloat(w[2]);
    info->fRotateX = BitsFloat(w[3]);
    info->fRotateY = BitsFloat(w[4]);
    info->fRotateZ = BitsFloat(w[5]);
    info->fScale = BitsFloat(w[6]);
    info->nWidth = int32_t(w[7]);
    info->nHeight = int32_t(w[8]);
    info->nDispWidth = int32_t(w[9]);
    info->nDispHeight = int32_t(w[10]);
    info->dwColor = w[11];
    info->nRenderMode = int32_t(w[12]);
    info->nPriority = int32_t(w[13]);
    info->bVisible = w[14];
    info->nRectLeft = int32_t(w[15]);
    info->nRectTop = int32_t(w[16]);
    info->nCenterX = int32_t(w[17]);
    info->nCenterY = int32_t(w[18]);
    info->nAspectType = int32_t(w[19]);
    info->dwFlags = w[20];
    info->nCellStepX = int32_t(w[21]);
    info->nCellStepY = int32_t(w[22]);
    for (uint32_t i = 23; i < KIV_SPRITE_INFO_WORDS; ++i) info->dwReserved[i - 23] = w[i];
}

// ---------------------------------------------------------------------------------------------
// Set-up

void KivSpriteSystemInit(int32_t screenWidth, int32_t screenHeight) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    // A size that fails the check is ignored and the earlier one stays, at first 1280 x 720.
    // Sprites already in the store are not touched.
    if (SizeValid(screenWidth, screenHeight)) {
        s.nScreenWidth = screenWidth;
        s.nScreenHeight = screenHeight;
    }
}

void KivSpriteSystemRelease(void) {
    // Called before the lock is taken, so that anything it does through this store's own functions
    // can still lock it.
    KivEffectReleaseAll();
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.retired.clear();
    for (AnimationRecord& a : s.animations) {
        // The tables keep their length and their generations instead of being cleared; starting
        // again at generation 1 would let handles from before the release match new sprites.
        uint16_t generation = NextGeneration(a.wGeneration);
        a = AnimationRecord();
        a.wGeneration = generation;
    }
    for (uint32_t i = 0; i < s.slots.size(); ++i) {
        SpriteRecord& r = s.slots[i];
        // A free slot is already in freeSlots; adding it again would hand one slot to two sprites.
        if (!r.bUsed) continue;
        uint16_t generation = NextGeneration(r.wGeneration);
        r = SpriteRecord();
        r.wGeneration = generation;
        s.freeSlots.push_back(i);
    }
    s.dwLive = 0;
}

void KivSpriteGetScreenSize(int32_t* width, int32_t* height) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    *width = s.nScreenWidth;
    *height = s.nScreenHeight;
}

uint32_t KivSpriteCount(void) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.dwLive;
}

// ---------------------------------------------------------------------------------------------
// Creation and release

KivHandle KivSpriteCreate(KivHandle, int32_t width, int32_t height, int32_t priority) {
    // The new sprite is transparent and hidden; it appears only after KivSpriteViewCtrl, or
    // KivSpriteSetInfo with bVisible set.
    if (!SizeValid(width, height)) return 0;
    return Insert(NewRecord(width, height, priority, false));
}

// Overwrites the pixels with `argb`, alpha included, without blending. A null `rect` means the
// whole picture. The result is 1 for any live sprite with a picture, even when the area misses the
// picture and nothing is filled.
int KivSpritePaint(KivHandle sprite, const KivRect* rect, uint32_t argb) {
    int done = 0;
    Change(sprite, [&](SpriteRecord& r) {
        if (r.bInfoOnly) return;
        KivRect area = rect ? *rect : KivRect{0, 0, r.nWidth, r.nHeight};
        // Cut to the picture on every side, so that no row pointer passes the picture.
        int32_t left = std::clamp(area.left, 0, r.nWidth), top = std::max(area.top, 0);
        // The lower bound is `left`, so a reversed or outside area becomes empty: in a picture 100
        // wide, 120 to 150 is cut to 100 to 100 and fills nothing.
        int32_t right = std::clamp(area.right, left, r.nWidth);
        int32_t bottom = std::min(area.bottom, r.nHeight);
        for (int32_t y = top; y < bottom; ++y)
            std::fill(r.pixels.begin() + int64_t(y) * r.nWidth + left,
                      r.pixels.begin() + int64_t(y) * r.nWidth + right, argb);
        Touch(r);
        done = 1;
    });
    return done;
}

KivHandle KivSpriteCopy(KivHandle, KivHandle source, const KivRect* from, const KivRect* to,
                        int32_t priority) {
    if (!from || !to) return 0;
    // Only the size of `to` is used, not its position. The copy also starts with default
    // placement; nothing but pixels comes from the source.
    const int32_t width = to->right - to->left, height = to->bottom - to->top;
    if (!SizeValid(width, height)) return 0;
    SpriteRecord copy = NewRecord(width, height, priority, false);
    {
        // This block ends before Insert is called, because Insert takes the same lock. The copy's
        // buffer was allocated before the block, which keeps the locked time shorter.
        SpriteStore& s = Store();
        std::lock_guard<std::mutex> guard(s.lock);
        const SpriteRecord* r = Find(s, source);
        if (!r || r->bInfoOnly) return 0;
        Resize(*r, *from, width, height, copy.pixels.data());
    }
    return Insert(std::move(copy));
}

KivHandle KivSpriteLoad(KivHandle, const char* name, int32_t priority) {
    if (!name || !ReadDataFile(name)) return 0;
    // The file is read before the format is refused, so its raw bytes are in the pool and
    // KivGetlpPool can hand them out even though no sprite is made.
    if (RefusedFormat(name)) return 0;
    KivImage image;
    std::string error;
    if (!KivImageDecode(t_pool.data(), t_pool.size(), &image, &error)) {
        KivDebugPrintf(0, 0, "sprite decode error [%s] : %s", name, error.c_str());
        return 0;
    }
    // Asked for as info-only just to skip allocating a zeroed buffer; the flag is cleared and the
    // decoded pixels are moved in below.
    SpriteRecord r = NewRecord(image.nWidth, image.nHeight, priority, true);
    r.bInfoOnly = false;
    r.pixels = std::move(image.pixels);
    return Insert(std::move(r));
}

KivHandle KivSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority) {
    if (!name) {
        // Zero is allowed here, unlike in KivSpriteCreate, and there is no upper limit, because no
        // pixels are allocated.
        if (width < 0 || height < 0) return 0;
        return Insert(NewRecord(width, height, priority, true));
    }
    if (!ReadDataFile(name)) return 0;
    if (RefusedFormat(name)) return 0;
    std::string error;
    // The size found in the file replaces the caller's width and height. Only the size is read;
    // the pixels are not decoded.
    if (!KivImageReadSize(t_pool.data(), t_pool.size(), &width, &height, &error)) {
        KivDebugPrintf(0, 0, "sprite decode error [%s] : %s", name, error.c_str());
        return 0;
    }
    return Insert(NewRecord(width, height, priority, true));
}

void KivSpriteRelease(KivHandle, KivHandle sprite) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    SpriteRecord* r = Find(s, sprite);
    // A second release of the same handle ends here, so its slot is not put on the free list
    // twice.
    if (!r) return;
    // Only pixels in the current presentation are kept. The first test is needed because before
    // any presentation both counters are 0 and would match.
    if (s.qwPresentation && r->qwPresented == s.qwPresentation && !r->pixels.empty())
        s.retired.push_back(std::move(r->pixels));  // the buffer itself moves: pointers stay
    uint16_t generation = NextGeneration(r->wGeneration);
    *r = SpriteRecord();
    r->wGeneration = generation;
    // Turns the handle's low half back into a zero-based index: handle 0x00030005 frees index 4.
    s.freeSlots.push_back((sprite & 0xFFFF) - 1);
    --s.dwLive;
}

void KivSpriteReleaseArray(KivHandle renderer, KivHandle* sprites, uint32_t count) {
    if (!sprites) return;
    for (uint32_t i = 0; i < count; ++i) {
        KivSpriteRelease(renderer, sprites[i]);
        // Clears the caller's copy, so running over the same array again does nothing.
        sprites[i] = 0;
    }
}

// The pointer belongs to the calling thread's pool and holds until that thread reads another data
// file or calls KivPoolClear.
const uint8_t* KivGetlpPool(uint32_t* size) {
    if (size) *size = uint32_t(t_pool.size());
    return t_pool.empty() ? nullptr : t_pool.data();
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void KivPoolClear(void) { std::vector<uint8_t>().swap(t_pool); }

// ---------------------------------------------------------------------------------------------
// Placement

void KivSpriteSetPos(KivHandle sprite, float x, float y, float z) {
    Change(sprite, [&](SpriteRecord& r) { r.fX = x, r.fY = y, r.fZ = z; });
}

// Replaces the offset and does not add to it. It is kept apart from the position, so
// KivSpriteSetPos does not disturb it and KivSpriteGetInfo does not report it.
void KivSpriteSetOffsetPos(KivHandle sprite, float dx, float dy) {
    Change(sprite, [&](SpriteRecord& r) { r.fOffsetX = dx, r.fOffsetY = dy; });
}

void KivSpriteMovePos(KivHandle sprite, float dx, float dy, float dz) {
    Change(sprite, [&](SpriteRecord& r) { r.fX += dx, r.fY += dy, r.fZ += dz; });
}

void KivSpriteConvertAspectPosition(KivHandle sprite, int32_t type) {
    Change(sprite, [&](SpriteRecord& r) { r.nAspectType = type; });
}

void KivSpriteSetRotateEx(KivHandle sprite, int32_t x, int32_t y, int32_t z) {
    Change(sprite, [&](SpriteRecord& r) {
        r.fRotateX = float(x), r.fRotateY = float(y), r.fRotateZ = float(z);
    });
}

void KivSpriteSetRotateExFloat(KivHandle sprite, float x, float y, float z) {
    Change(sprite, [&](SpriteRecord& r) { r.fRotateX = x, r.fRotateY = y, r.fRotateZ = z; });
}

void KivSpriteSetScale(KivHandle sprite, float scale) {
    Change(sprite, [&](SpriteRecord& r) { r.fScale = scale; });
}

void KivSpriteSetColor(KivHandle sprite, uint32_t argb) {
    Change(sprite, [&](SpriteRecord& r) { r.dwColor = argb; });
}

void KivSpriteSetRect(KivHandle sprite, const KivRect* rect) {
    if (!rect) return;
    // Taken unchecked. For a sprite that is not animated, a rectangle without area keeps it off
    // the screen in KivSpriteVisitScreen.
    Change(sprite, [&](SpriteRecord& r) { r.rcRect = *rect; });
}

int KivSpriteGetRect(KivHandle sprite, KivRect* rect) {
    *rect = {0, 0, 0, 0};
    int found = 0;
    Change(sprite, [&](SpriteRecord& r) { *rect = r.rcRect, found = 1; });
    return found;
}

void KivSpriteRectSetPos(KivHandle sprite, int32_t x, int32_t y) {
    Change(sprite, [&](SpriteRecord& r) {
        // With either step set, both coordinates count cells: steps 32 and 48 turn (2, 1) into
        // left 64, top 48. If only nStepX is set, y is multiplied by 0.
        if (r.nStepX || r.nStepY) {
            // Multiplied as unsigned because signed overflow is undefined in C++; a product that
            // is too large wraps instead.
            x = int32_t(uint32_t(x) * uint32_t(r.nStepX));
            y = int32_t(uint32_t(y) * uint32_t(r.nStepY));
        }
        // Only the corner moves; the rectangle keeps its width and height.
        const int32_t w = r.rcRect.right - r.rcRect.left, h = r.rcRect.bottom - r.rcRect.top;
        r.rcRect = {x, y, x + w, y + h};
    });
}

void KivSpriteSetOffsetRect(KivHandle sprite, int32_t dx, int32_t dy) {
    Change(sprite, [&](SpriteRecord& r) { r.nStepX = dx, r.nStepY = dy; });
}

void KivSpriteChangePriority(KivHandle sprite, int32_t priority) {
    Change(sprite, [&](SpriteRecord& r) { r.nPriority = priority; });
}

void KivSpriteSetRenderMode(KivHandle sprite, int32_t mode) {
    Change(sprite, [&](SpriteRecord& r) { r.nRenderMode = mode; });
}

void KivSpriteSetCenterOffset(KivHandle sprite, int32_t x, int32_t y) {
    Change(sprite, [&](SpriteRecord& r) { r.nCenterX = x, r.nCenterY = y; });
}

void KivSpriteSetOption(KivHandle sprite, uint32_t option) {
    // The options in the order in which a higher one wins; 0 clears.
    int32_t filter = -1;
    // The level form has 5 in the low byte and 1 to 8 above it: 0x305 is level 3 and gives
    // KIV_FILTER_LEVEL + 2. Any value that fits none of the forms leaves the filter at -1.
    if (option == 0)
        filter = KIV_FILTER_NONE;
    else if (option <= 4)
        filter = int32_t(option);
    else if ((option & 0xFF) == 5 && (option >> 8) >= 1 && (option >> 8) <= 8)
        filter = KIV_FILTER_LEVEL + int32_t(option >> 8) - 1;
    else if (option == 0xFFFFFFFFu)
        filter = KIV_FILTER_HIGHEST;
    if (filter < 0) return;
    Change(sprite, [&](SpriteRecord& r) {
        // A lower option after a higher one changes nothing: after 4, option 2 leaves 4 in place
        // until option 0 resets it.
        r.nFilter = filter == KIV_FILTER_NONE ? filter : std::max(r.nFilter, filter);
    });
}

void KivSpriteViewCtrl(KivHandle sprite, int32_t show) {
    Change(sprite, [&](SpriteRecord& r) { r.bVisible = show != 0; });
}

// ---------------------------------------------------------------------------------------------
// Queries

int32_t KivSpriteGetWidth(KivHandle sprite) {
    // The width of the whole picture, not of the shown rectangle. A dead handle gives 0.
    int32_t v = 0;
    Change(sprite, [&](SpriteRecord& r) { v = r.nWidth; });
    return v;
}

int32_t KivSpriteGetHeight(KivHandle sprite) {
    int32_t v = 0;
    Change(sprite, [&](SpriteRecord& r) { v = r.nHeight; });
    return v;
}

int KivSpriteGetInfo(KivHandle sprite, KivSpriteInfo* info) {
    // Cleared first, so a dead handle gives all zeros and the reserved words are 0 as well.
    std::memset(info, 0, sizeof *info);
    int found = 0;
    Change(sprite, [&](SpriteRecord& r) {
        info->fX = r.fX, info->fY = r.fY, info->fZ = r.fZ;
        info->fRotateX = r.fRotateX, info->fRotateY = r.fRotateY, info->fRotateZ = r.fRotateZ;
        info->fScale = r.fScale;
        info->nWidth = r.nWidth, info->nHeight = r.nHeight;
        // The shown size comes from the rectangle, while nWidth and nHeight are the picture's own
        // size.
        info->nDispWidth = r.rcRect.right - r.rcRect.left;
        info->nDispHeight = r.rcRect.bottom - r.rcRect.top;
        info->dwColor = r.dwColor;
        info->nRenderMode = r.nRenderMode;
        info->nPriority = r.nPriority;
        info->bVisible = r.bVisible ? 1 : 0;
        info->nRectLeft = r.rcRect.left, info->nRectTop = r.rcRect.top;
        info->nCenterX = r.nCenterX, info->nCenterY = r.nCenterY;
        info->nAspectType = r.nAspectType;
        info->nCellStepX = r.nStepX, info->nCellStepY = r.nStepY;
        info->dwFlags = r.bInfoOnly ? uint32_t(KIV_SPRITE_FLAG_INFO_ONLY) : 0u;
        found = 1;
    });
    return found;
}

int KivSpriteHit(KivHandle sprite, int32_t x, int32_t y, int32_t option) {
    bool hit = false;
    Change(sprite, [&](SpriteRecord& r) {
        if (!r.bVisible) return;
        // The pixel test needs both a nonzero option and a picture; without either, the item goes
        // in with no pixels and only its shape is tested.
        const bool pixels = option != 0 && !r.pixels.empty();
        // Filled by position, so the values must stay in the order of KivDrawItem's fields. The
        // position includes the offset, as it does when drawing.
        KivDrawItem item = {pixels ? r.pixels.data() : nullptr, r.nWidth, r.nHeight, r.rcRect,
                            r.fX + r.fOffsetX, r.fY + r.fOffsetY, r.fRotateX, r.fRotateY,
                            r.fRotateZ, r.fScale, r.dwColor, r.nRenderMode, r.nCenterX,
                            r.nCenterY, r.nFilter, r.nPriority};
        hit = kiv::DrawItemHolds(item, x, y, pixels);
    });
    return hit ? 1 : 0;
}

// The store lock is not held after the return. The pointer must not be used once the sprite is
// released or KivSpriteLoadTextureToFile replaces its picture.
uint32_t* KivSpriteLock(KivHandle sprite, int32_t* pitch, int32_t* height) {
    uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    Change(sprite, [&](SpriteRecord& r) {
        if (r.bInfoOnly || r.pixels.empty()) return;
        pixels = r.pixels.data(), w = r.nWidth, h = r.nHeight;
        Touch(r);
    });
    // The pitch is in pixels, not bytes. For a dead or info-only sprite it is 0 and the result is
    // null.
    if (pitch) *pitch = w;
    if (height) *height = h;
    return pixels;
}

void KivSpriteUnlock(KivHandle sprite) {
    // A second version after the one from KivSpriteLock: a frame may have been drawn between the
    // two, and its version must not stand for pixels written later.
    Change(sprite, [&](SpriteRecord& r) { Touch(r); });
}

// The counterpart of KivSpriteGetInfo, but the picture's size and dwFlags are ignored, since they
// follow from the pixels the sprite holds.
int KivSpriteSetInfo(KivHandle sprite, const KivSpriteInfo* info) {
    int found = 0;
    Change(sprite, [&](SpriteRecord& r) {
        r.fX = info->fX, r.fY = info->fY, r.fZ = info->fZ;
        r.fRotateX = info->fRotateX, r.fRotateY = info->fRotateY, r.fRotateZ = info->fRotateZ;
        r.fScale = info->fScale;
        r.dwColor = info->dwColor;
        r.nRenderMode = info->nRenderMode;
        r.nPriority = info->nPriority;
        r.bVisible = info->bVisible != 0;
        // The rectangle comes as corner and size: left 64 with a shown width of 32 gives right 96.
        r.rcRect = {info->nRectLeft, info->nRectTop, info->nRectLeft + info->nDispWidth,
                    info->nRectTop + info->nDispHeight};
        r.nCenterX = info->nCenterX, r.nCenterY = info->nCenterY;
        r.nAspectType = info->nAspectType;
        r.nStepX = info->nCellStepX, r.nStepY = info->nCellStepY;
        found = 1;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// Pictures in files

namespace {

// The sprite's picture, copied out under the lock. False for a bad handle or no pixels.
bool PictureOf(KivHandle sprite, KivImage* image) {
    bool found = false;
    Change(sprite, [&](SpriteRecord& r) {
        if (r.bInfoOnly || r.pixels.empty()) return;
        // A full copy of the pixels, so callers can encode or resize after the lock is released
        // without holding up drawing.
        image->nWidth = r.nWidth, image->nHeight = r.nHeight, image->pixels = r.pixels;
        found = true;
    });
    return found;
}

int SavePicture(KivHandle sprite, const char* path, bool png) {
    KivImage image;
    if (!path || !PictureOf(sprite, &image)) return 0;
    std::string error;
    // The writers take the converted path, while the error message below shows the path as the
    // caller gave it.
    const std::string posix = HostPathToPosix(path);
    const uint32_t* pixels = image.pixels.data();
    bool ok = png ? KivImageWritePng(posix, pixels, image.nWidth, image.nHeight, &error)
                  : KivImageWriteJpeg(posix, pixels, image.nWidth, image.nHeight, &error);
    if (!ok) KivDebugPrintf(0, 0, "sprite save error [%s] : %s", path, error.c_str());
    return ok ? 1 : 0;
}

}  // namespace

int KivSpriteSaveTextureToFile(KivHandle sprite, const char* path) {
    return SavePicture(sprite, path, false);
}

int KivSpriteSaveTextureToPngFile(KivHandle sprite, const char* path) {
    return SavePicture(sprite, path, true);
}

// Reads the picture file at `path` into an existing sprite, which keeps its handle, position,
// priority and visibility.
int KivSpriteLoadTextureToFile(KivHandle sprite, const char* path) {
    KivSpriteInfo info;
    std::vector<uint8_t> data;
    // KivSpriteGetInfo serves here only to turn away a dead handle before the file is read; its
    // values are not used. The file comes straight from the host, so the pool does not change.
    if (!path || !KivSpriteGetInfo(sprite, &info) || !HostFileReadAll(path, &data)) return 0;
    KivImage image;
    std::string error;
    if (!KivImageDecode(data.data(), data.size(), &image, &error)) {
        KivDebugPrintf(0, 0, "sprite decode error [%s] : %s", path, error.c_str());
        return 0;
    }
    int done = 0;
    // The handle is looked up again, because the sprite may have been released while the file was
    // read and decoded without the lock. In that case the result is 0.
    Change(sprite, [&](SpriteRecord& r) {
        r.nWidth = image.nWidth, r.nHeight = image.nHeight;
        r.pixels = std::move(image.pixels);
        // An info-only sprite becomes an ordinary one with pixels. The rectangle is reset below
        // because the old one was meant for another picture size.
        r.bInfoOnly = false;
        r.rcRect = {0, 0, r.nWidth, r.nHeight};
        Touch(r);
        done = 1;
    });
    return done;
}

int StretchImage(KivHandle a, KivHandle b, int32_t /*mode*/) {
    KivImage source;
    // The source is copied out before `b` is opened: two nested calls of Change would lock the
    // same mutex twice. It also lets `a` and `b` be the same sprite.
    if (!PictureOf(a, &source)) return 0;
    SpriteRecord from;
    from.nWidth = source.nWidth, from.nHeight = source.nHeight;
    from.pixels = std::move(source.pixels);
    int done = 0;
    Change(b, [&](SpriteRecord& r) {
        if (r.bInfoOnly || r.pixels.empty()) return;
        // The target keeps its size, and the source is stretched to fill it whatever its
        // proportions.
        Resize(from, KivRect{0, 0, from.nWidth, from.nHeight}, r.nWidth, r.nHeight,
               r.pixels.data());
        Touch(r);
        done = 1;
    });
    return done;
}

// ---------------------------------------------------------------------------------------------
// Frame animations

namespace {

// The record of a live animation handle, or 0. The store lock must be held.
AnimationRecord* FindAnimation(SpriteStore& s, KivHandle handle) {
    // The same handle layout as for sprites, looked up in the animation table.
    uint32_t slot = handle & 0xFFFF;
    if (slot == 0 || slot > s.animations.size()) return nullptr;
    AnimationRecord& a = s.animations[slot - 1];
    if (!a.bUsed || a.wGeneration != uint16_t(handle >> 16)) return nullptr;
    return &a;
}

// The part of the picture that the screen shows now: the sprite's rectangle, or, while an
// animation steps it, that rectangle inside the current frame.
KivRect AnimationFrame(const SpriteStore& s, KivHandle sprite, const SpriteRecord& r,
                       uint32_t now) {
    const AnimationRecord* found = nullptr;
    // There is no early exit, so if several animations step one sprite, the one in the highest
    // slot decides.
    for (const AnimationRecord& a : s.animations)
        if (a.bUsed && a.hSprite == sprite) found = &a;
    // Frames are squares as high as the picture, laid out from left to right: 256 x 64 holds 4
    // frames. A picture with fewer than two frames is shown by its plain rectangle.
    const int32_t side = r.nHeight;
    if (!found || side <= 0 || r.nWidth / side <= 1) return r.rcRect;
    const uint32_t frames = uint32_t(r.nWidth / side);
    // With 4 frames, 250 ms elapsed and an interval of 100, the step is 2 and the frame is 2, so
    // base is 128. The unsigned subtraction stays right when the clock wraps. An interval of 0
    // holds frame 0 and avoids dividing by zero.
    const uint32_t frame =
        found->dwInterval ? (now - found->dwStart) / found->dwInterval % frames : 0;
    const int32_t base = int32_t(frame) * side;
    // Left and right are cut to one frame, so a neighbour never shows: the default rectangle 0 to
    // 256 becomes 128 to 192 in frame 2 of that picture.
    return {base + std::clamp(r.rcRect.left, 0, side), r.rcRect.top,
            base + std::clamp(r.rcRect.right, 0, side), r.rcRect.bottom};
}

}  // namespace

KivHandle KivAnimation(KivHandle sprite, int32_t, uint32_t ms) {
    const uint32_t now = KivtimeGetTime();
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!Find(s, sprite)) return 0;
    // The first unused slot is found by a scan; animations have no free list. The slot keeps the
    // generation that the last release gave it.
    uint32_t slot = 0;
    while (slot < s.animations.size() && s.animations[slot].bUsed) ++slot;
    if (slot == s.animations.size()) {
        if (slot >= kMaxSprites) return 0;
        s.animations.emplace_back();
    }
    AnimationRecord& a = s.animations[slot];
    a.bUsed = true;
    a.hSprite = sprite;
    a.dwInterval = ms;
    a.dwStart = now;
    return KivHandle(a.wGeneration) << 16 | (slot + 1);
}

uint32_t KivAnimationGetTime(KivHandle animation) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    const AnimationRecord* a = FindAnimation(s, animation);
    // This is the interval, not the time elapsed. 0 can mean a dead handle or an interval of 0.
    return a ? a->dwInterval : 0;
}

void KivAnimationSetTime(KivHandle animation, uint32_t ms) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    // The start time stays, so the frame is worked out again from the whole elapsed time and can
    // jump: after 1000 ms, going from 100 to 200 moves from step 10 to step 5.
    if (AnimationRecord* a = FindAnimation(s, animation)) a->dwInterval = ms;
}

void KivAnimationReset(KivHandle animation) {
    const uint32_t now = KivtimeGetTime();
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    // With no time elapsed, the animation begins again at frame 0.
    if (AnimationRecord* a = FindAnimation(s, animation)) a->dwStart = now;
}

void KivAnimationRelease(KivHandle animation) {
    SpriteStore& s = Store();
    std::lock_guard<std::mutex> guard(s.lock);
    AnimationRecord* a = FindAnimation(s, animation);
    if (!a) return;
    // The sprite is not touched; it goes back to its plain rectangle unless another animation
    // steps it.
    uint16_t generation = NextGeneration(a->wGeneration);
    *a = AnimationRecord();
    a->wGeneration = generation;
}

// ---------------------------------------------------------------------------------------------
// The screen

namespace {

// Whether every pixel of the picture is opaque, worked out once per version of the pixels. Only
// a picture as large as the screen can hide it, so only those are looked at.
bool Opaque(SpriteRecord& r, int32_t screenWidth, int32_t screenHeight) {
    if (r.nWidth < screenWidth || r.nHeight < screenHeight) return false;
    // Any touch gives the pixels a new version, so the scan runs again only after a possible
    // change and not on every frame.
    if (r.qwOpaqueSeen != r.qwPixels) {
        r.qwOpaqueSeen = r.qwPixels;
        uint32_t all = 0xFF000000u;
        // The AND keeps an alpha of 0xFF only if every pixel has it; one pixel with alpha 0x80
        // leaves at most 0x80.
        for (uint32_t p : r.pixels) all &= p;
        r.bOpaque = (all >> 24) == 0xFF;
    }
    return r.bOpaque;
}

}  // namespace

void KivSpriteVisitScreen(
    bool present, const std::function<void(int32_t width, int32_t height,
                                           const std::vector<KivShownSprite>& shown)>& use) {
    // Read once, so every animation in this visit is stepped to the same moment.
    const uint32_t now = KivtimeGetTime();
    SpriteStore& s = Store();
    // Held until `use` returns, so `use` must not call functions that take the store lock. The
    // item list is reused by the next visit and must not be kept.
    std::lock_guard<std::mutex> guard(s.lock);
    if (present) {
        s.retired.clear();  // the screen they belonged to is no longer the player's
        ++s.qwPresentation;
    }
    std::vector<SpriteRecord*>& shown = s.shown;
    shown.clear();
    // Pointers to the records are fine here, because the table cannot grow while the lock is held.
    for (SpriteRecord& r : s.slots)
        if (r.bUsed && r.bVisible && !r.bInfoOnly && !r.pixels.empty()) shown.push_back(&r);
    // The result runs from back to front: priority 10 comes before 5, so 5 is drawn over it, and
    // among equals the older comes first. Serials are unique, so the order is fully fixed although
    // std::sort is not stable.
    std::sort(shown.begin(), shown.end(), [](const SpriteRecord* a, const SpriteRecord* b) {
        if (a->nPriority != b->nPriority) return a->nPriority > b->nPriority;
        return a->qwSerial < b->qwSerial;
    });
    std::vector<KivShownSprite>& items = s.items;
    items.clear();
    for (SpriteRecord* r : shown) {
        // The record's distance from the start of the table is its slot, from which the handle is
        // built again as in Insert.
        uint32_t slot = uint32_t(r - s.slots.data());
        KivHandle handle = KivHandle(r->wGeneration) << 16 | (slot + 1);
        const KivRect source = AnimationFrame(s, handle, *r, now);
        // Skipped before the stamp below, so a sprite with nothing to show does not count as
        // presented and its pixels are not kept on release.
        if (source.right <= source.left || source.bottom <= source.top) continue;
        if (present) r->qwPresented = s.qwPresentation;
        items.push_back({handle,
                         {r->pixels.data(), r->nWidth, r->nHeight, source, r->fX + r->fOffsetX,
                          r->fY + r->fOffsetY, r->fRotateX, r->fRotateY, r->fRotateZ, r->fScale,
                          r->dwColor, r->nRenderMode, r->nCenterX, r->nCenterY, r->nFilter,
                          r->nPriority}});
        KivDrawItem& item = items.back().item;
        item.qwPixels = r->qwPixels;
        item.bOpaque = Opaque(*r, s.nScreenWidth, s.nScreenHeight);
        // Called last, when the item is complete, and still under the store lock.
        kiv::FxSpriteWave(handle, &item);
    }
    use(s.nScreenWidth, s.nScreenHeight, items);
}
