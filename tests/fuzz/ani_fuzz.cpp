// ".ani" animation scripts: the reader, then the player for a few frames with and without a
// scene skip, on a layer's node.
#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "graphics/anime.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"
#include "support/ani_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitKiv();
    fuzz::Machine();
    fuzz::Write("F.ani", data, size);
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, 0);
    if (!node) return 0;
    node->hSprite = KivSpriteCreate(0, 8, 8, 0);
    const uint32_t slot = AdvAnimeLoad("F", node);
    if (slot) AdvAnimeStart(uint32_t(slot));
    for (uint32_t frame = 1; frame < 40; ++frame) {
        kiv::ClockSetFrame(frame * 7);
        AdvAnimeUpdateAll();
    }
    AdvAnimeReleaseNode(node);
    KivSpriteRelease(0, node->hSprite);
    AdvSpriteNodeRelease(node);
    AdvAnimeReleaseAll();
    kiv::ClockSetFrame(0);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    using testsupport::AniFile;
    // A glide and its wait, a loop through a label, a rectangle step and a sub-animation.
    seeds->push_back(AniFile().Op(0x00, {100, 0, 0, 1000}).Op(0xFE, {1000}).Op(0xFF).Bytes());
    seeds->push_back(AniFile()
                         .Label(0)
                         .Op(0x0D, {0, 0, 64, 32})
                         .Op(0x01, {50})
                         .Op(0x0C, {1, 0})
                         .Op(0x0A, {0})
                         .Bytes());
    seeds->push_back(AniFile().Op(0x08, {100, 200}).Op(0x13).Op(0xFF).Bytes());
}
