/*
 * Turns picture names into KIV sprites and looks up display attributes by name. A load tries one
 * extension after another and takes the first sprite that comes back; during a skip the same
 * search creates sprite info instead. The attributes come from graphic.dat, which is read whole
 * and has its index checked once, so that lookups can walk the records without bounds tests. A
 * found record is then applied to a node's sprite, limited by the caller's mask.
 */
#include "graphics/graphic_load.h"

#include <cstring>

#include "core/adv_bytes.h"
#include "core/adv_scramble.h"
#include "core/adv_script.h"
#include "core/adv_string.h"
#include "platform/host/host.h"

namespace {

// The order is the search order: a .pgd is tried before a .png of the same name. This table fills
// lpCreate and the skip table lpInfoCreate; the other pointer is null.
const ImageLoaderEntry kNormalLoaders[] = {
    {".pgd", KivSpriteLoad, nullptr}, {".mpg", KivMSpriteLoad, nullptr},
    {".tga", KivSpriteLoad, nullptr}, {".bmp", KivSpriteLoad, nullptr},
    {".png", KivSpriteLoad, nullptr}, {".jpg", KivSpriteLoad, nullptr},
    {nullptr, nullptr, nullptr},
};

const ImageLoaderEntry kSkipLoaders[] = {
    {".pgd", nullptr, KivSpriteInfoCreate},
    {".mpg", nullptr, KivMSpriteInfoCreate},
    {".tga", nullptr, KivSpriteInfoCreate},
    {".bmp", nullptr, KivSpriteInfoCreate},
    {".png", nullptr, KivSpriteInfoCreate},
    {".jpg", nullptr, KivSpriteInfoCreate},
    {nullptr, nullptr, nullptr},
};

constexpr size_t kPathSize = 260;

// A difference picture starts with these four bytes and names its base picture at offset 14.
constexpr uint8_t kDiffSignature[4] = {0x50, 0x47, 0x44, 0x33};
constexpr size_t kDiffBaseOffset = 14;
constexpr size_t kDiffBaseSize = 32;

// "graphic.dat": a 16-byte header, an index of 255 entries of 8 bytes, then the records.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kIndexEntries = 255;
constexpr uint32_t kIndexSize = kIndexEntries * 8;
constexpr uint32_t kRecordsOffset = kHeaderSize + kIndexSize;  // 2,056

// Both arrays are indexed by the first byte of a name: its wCount records lie together from
// dwOffset on.
struct GraphicDat {
    int bLoaded;
    uint8_t* lpImage;  // the whole file, one byte more, that byte 0
    uint32_t dwSize;
    uint16_t wCount[kIndexEntries];
    uint32_t dwOffset[kIndexEntries];  // from the start of the records
};

GraphicDat g_graphicDat;
AdvGraphicAnimeLoadProc g_animeLoad;

void LogLoadFailure(const char* name) {
    uint32_t size = 0;
    // The pool is cleared before the extensions are tried, so a difference picture found in it
    // belongs to this load, and the log names its base instead. Reading that name takes 14 + 32 =
    // 46 bytes.
    const uint8_t* pool = KivGetlpPool(&size);
    if (pool && size >= kDiffBaseOffset + kDiffBaseSize &&
        std::memcmp(pool, kDiffSignature, sizeof kDiffSignature) == 0) {
        char base[kDiffBaseSize + 1];
        std::memcpy(base, pool + kDiffBaseOffset, kDiffBaseSize);
        base[kDiffBaseSize] = 0;
        KivDebugPrintf(0, 0, "sprite base load error [%s]", base);
        return;
    }
    KivDebugPrintf(0, 0, "sprite load error [%s]", name);
}

void ReadRecord(const uint8_t* p, GraphicDatRecord* r) {
    ByteReader in(p, ADV_GRAPHIC_RECORD_BYTES);
    in.Bytes(r->szName, sizeof r->szName);
    r->dwFlags = in.U32();
    in.Bytes(r->szFile, sizeof r->szFile);
    in.Bytes(r->szAnime, sizeof r->szAnime);
    r->nPriorityStep = in.I32();
    r->nRenderMode = in.I32();
    r->nOffsetX = in.I32();
    r->nOffsetY = in.I32();
    r->nScale = in.I32();
    r->dwColor = in.U32();
    r->nCenterX = in.I32();
    r->nCenterY = in.I32();
    // The names are used as text: one that fills its field is cut so that it ends.
    r->szFile[sizeof r->szFile - 1] = 0;
    r->szAnime[sizeof r->szAnime - 1] = 0;
}

}  // namespace

const ImageLoaderEntry* AdvImageLoaderTable(int skip) {
    return skip ? kSkipLoaders : kNormalLoaders;
}

KivHandle AdvSpriteLoadMode(const char* name, int32_t width, int32_t height, int32_t priority,
                            int skip) {
    if (!name) return 0;
    KivHandle renderer = KivRenderGetActive();
    // A name such as #FF0000 asks for a plain sprite of that colour. The width and height
    // arguments are used just here; the file loaders do not receive them.
    if (name[0] == '#') {
        if (skip) return KivSpriteInfoCreate(nullptr, width, height, priority);
        uint32_t colour = AdvStringHexParse(name + 1, nullptr);
        KivHandle sprite = KivSpriteCreate(renderer, width, height, priority);
        KivSpritePaint(sprite, nullptr, colour);
        return sprite;
    }
    KivPoolClear();
    size_t length = std::strlen(name);
    for (const ImageLoaderEntry* e = AdvImageLoaderTable(skip); e->lpExtension; ++e) {
        size_t extension = std::strlen(e->lpExtension);
        // The path needs room for its final 0: with a four-character extension, a name of 255
        // characters fits in 260 and one of 256 is passed over.
        if (length + extension >= kPathSize) continue;  // no room for this extension
        char path[kPathSize];
        std::memcpy(path, name, length);
        std::memcpy(path + length, e->lpExtension, extension + 1);
        KivHandle sprite =
            skip ? e->lpInfoCreate(path, 0, 0, priority) : e->lpCreate(renderer, path, priority);
        if (sprite) return sprite;
    }
    LogLoadFailure(name);
    return 0;
}

KivHandle AdvSpriteLoad(const char* name, int32_t width, int32_t height, int32_t priority) {
    return AdvSpriteLoadMode(name, width, height, priority, (AdvSkipIs() & ADV_SKIP_MASK) != 0);
}

KivHandle AdvSpriteLoadUnlocked(const char* name, int32_t width, int32_t height, int32_t priority) {
    if (!KivIsWorkThreadId()) return AdvSpriteLoad(name, width, height, priority);
    // On the work thread the caller must hold the render lock. It is given up during the load and
    // taken back before the return, so what it guards may have changed by then.
    KivRenderLockLeave();
    KivHandle sprite = AdvSpriteLoad(name, width, height, priority);
    KivRenderLockEnter();
    return sprite;
}

// ---------------------------------------------------------------------------------------------
// graphic.dat

int AdvGraphicDatLoad(void) {
    AdvGraphicDatFree();
    KivFileInfo info = {};
    HostFile* file = KivFileCreate("graphic.dat", &info);
    if (!file) return 0;
    uint32_t size = info.dwSize;
    uint8_t* image = static_cast<uint8_t*>(KivMemoryAlloc(size_t(size) + 1, 0));
    if (!image) {
        HostFileClose(file);
        KivErrorLogPrintf("memory allocate error graphic.dat");
        return 0;
    }
    uint32_t read = 0;
    int ok = size == 0 || (HostFileRead(file, image, size, &read) && read == size);
    HostFileClose(file);
    image[size] = 0;
    if (!ok) {
        KivDebugPrintf(0, 0, "graphic.dat read error");
        KivMemoryFree(image);
        return 0;
    }
    if (size < kRecordsOffset) {
        KivDebugPrintf(0, 0, "graphic.dat is shorter than its index (%u bytes)", size);
        KivMemoryFree(image);
        return 0;
    }
    // The 16-byte header is not scrambled. The length cannot wrap, since the size test above has
    // passed.
    if (image[0] == '$') AdvUnscramble(image + kHeaderSize, size - kHeaderSize);

    GraphicDat& g = g_graphicDat;
    uint64_t recordsSize = size - kRecordsOffset;
    ByteReader index(image, size, kHeaderSize);
    for (uint32_t b = 0; b < kIndexEntries; ++b) {
        g.wCount[b] = index.U16();
        index.U16();
        g.dwOffset[b] = index.U32();
        // Summed in 64 bits, as a 32-bit sum could wrap and pass. Entries without records are not
        // checked, since AdvGraphicDatFind reads nothing through them.
        if (g.wCount[b] &&
            uint64_t(g.dwOffset[b]) + uint64_t(g.wCount[b]) * ADV_GRAPHIC_RECORD_BYTES >
                recordsSize) {
            KivDebugPrintf(0, 0, "graphic.dat index entry %u passes the end of the file", b);
            KivMemoryFree(image);
            g = GraphicDat();
            return 0;
        }
    }
    g.lpImage = image;
    g.dwSize = size;
    g.bLoaded = 1;
    return 1;
}

int AdvGraphicDatIsLoaded(void) { return g_graphicDat.bLoaded; }

int AdvGraphicDatFind(const char* name, GraphicDatRecord* record) {
    // Cleared first, so that a miss leaves dwFlags 0, which AdvGraphicDatApply takes as nothing to
    // do.
    std::memset(record, 0, sizeof *record);
    const GraphicDat& g = g_graphicDat;
    if (!g.bLoaded || !name) return 0;
    // Unsigned, so that bytes from 128 up do not become negative; 255 has no index entry.
    uint8_t first = uint8_t(name[0]);
    if (first >= kIndexEntries) return 0;
    // The key is padded with zeros because all 32 bytes are compared. A longer name is matched by
    // its first 32 bytes.
    char key[32] = {};
    for (size_t i = 0; i < sizeof key && name[i]; ++i) key[i] = name[i];
    const uint8_t* records = g.lpImage + kRecordsOffset;
    for (uint32_t i = 0; i < g.wCount[first]; ++i) {
        const uint8_t* p = records + g.dwOffset[first] + size_t(i) * ADV_GRAPHIC_RECORD_BYTES;
        if (std::memcmp(p, key, sizeof key) == 0) {
            ReadRecord(p, record);
            return 1;
        }
    }
    return 0;
}

void AdvGraphicDatApply(SpriteNode* node, const GraphicDatRecord* record, uint32_t mask) {
    if (!node || !record || record->dwFlags == 0) return;
    // The node keeps the whole record, whatever the mask leaves out; the mask limits just what is
    // set on the sprite now.
    node->attr = *record;
    KivHandle sprite = node->hSprite;
    uint32_t f = record->dwFlags & mask;
    // The file's mode is one below the value KIV is given: 0 is passed as 1, and -1 as 0. The
    // unsigned sum avoids signed overflow.
    if (f & ADV_GRAPHIC_FLAG_RENDER_MODE)
        KivSpriteSetRenderMode(sprite, int32_t(uint32_t(record->nRenderMode) + 1));
    if ((f & ADV_GRAPHIC_FLAG_ANIME) && g_animeLoad) g_animeLoad(node, record->szAnime);
    if (f & ADV_GRAPHIC_FLAG_COLOR) KivSpriteSetColor(sprite, record->dwColor);
    // The file holds a percentage: 150 gives a scale of 1.5.
    if (f & ADV_GRAPHIC_FLAG_SCALE) KivSpriteSetScale(sprite, float(record->nScale / 100.0));
    if (f & ADV_GRAPHIC_FLAG_MOVE)
        KivSpriteMovePos(sprite, float(record->nOffsetX), float(record->nOffsetY), 0.0f);
    if (f & ADV_GRAPHIC_FLAG_CENTER)
        KivSpriteSetCenterOffset(sprite, record->nCenterX, record->nCenterY);
}

void AdvGraphicDatFree(void) {
    if (g_graphicDat.lpImage) KivMemoryFree(g_graphicDat.lpImage);
    g_graphicDat = GraphicDat();
}

// While no loader is set, AdvGraphicDatApply passes over the anime flag and applies the rest.
void AdvGraphicDatSetAnimeLoad(AdvGraphicAnimeLoadProc load) { g_animeLoad = load; }
