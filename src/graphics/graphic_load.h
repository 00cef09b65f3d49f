// Image loading by name, and the image table "graphic.dat".
//
// Every image is made by one loader: a name that begins with '#' followed by hexadecimal digits
// makes a sprite of one ARGB colour; any other name is tried with a fixed list of extensions,
// each bound to a KIV creator, and the first that succeeds wins. While a scene or history skip
// runs, a second list of creators makes info-only sprites that carry the size and no pixels.
//
// "graphic.dat" gives per-image attributes keyed by name: the file actually loaded, a priority
// step, a position offset, scale, colour, render mode, rotation centre and an animation script.
#pragma once

#include <cstdint>

#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

// One extension and its creator; each table ends with a null extension.
typedef KivHandle (*AdvImageCreateProc)(KivHandle renderer, const char* path, int32_t priority);
typedef KivHandle (*AdvImageInfoCreateProc)(const char* path, int32_t width, int32_t height,
                                            int32_t priority);
struct ImageLoaderEntry {
    const char* lpExtension;
    AdvImageCreateProc lpCreate;          // the normal table
    AdvImageInfoCreateProc lpInfoCreate;  // the skip table
};
// The normal table (skip 0) or the skip table (skip 1): ".pgd", ".mpg", ".tga", ".bmp", ".png",
// ".jpg", then the end entry.
const ImageLoaderEntry* AdvImageLoaderTable(int skip);

// Loads an image by name; 0 on failure ("sprite load error [%s]" or "sprite base load error
// [%s]" in the main log). Width and height are used by colour sprites only (callers pass the
// screen size). Skipping is taken from the input state (a scene or history skip).
KivHandle AdvSpriteLoad(const char* name, int32_t width, int32_t height, int32_t priority);
// The same with the skip state given.
KivHandle AdvSpriteLoadMode(const char* name, int32_t width, int32_t height, int32_t priority,
                            int skip);
// For code that may run on KIV's work thread: there the render lock is left around the load.
KivHandle AdvSpriteLoadUnlocked(const char* name, int32_t width, int32_t height,
                                int32_t priority);

// Reads "graphic.dat" through KIV's file access. 1 when loaded; 0 when it cannot be opened, or
// when it is shorter than its index or an index entry's records pass the end of the file (both
// logged); then every lookup answers "not found".
int AdvGraphicDatLoad(void);
int AdvGraphicDatIsLoaded(void);
// 1 with the record copied out, or 0 with the record all zero. The name is compared as 32 bytes,
// zero-filled after its text.
int AdvGraphicDatFind(const char* name, GraphicDatRecord* record);
// When the record's flags are nonzero: copies it into the node's attr and applies to the node's
// sprite the attributes selected by flags & mask (render mode, animation, colour, scale, move,
// centre, in that order).
void AdvGraphicDatApply(SpriteNode* node, const GraphicDatRecord* record, uint32_t mask);
void AdvGraphicDatFree(void);

// The animation module's loader, registered when it starts: starts the named animation script
// on the node. Without it the animation flag is passed over.
typedef int (*AdvGraphicAnimeLoadProc)(SpriteNode* node, const char* name);
void AdvGraphicDatSetAnimeLoad(AdvGraphicAnimeLoadProc load);
