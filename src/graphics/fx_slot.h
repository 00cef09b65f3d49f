// Command group 0x13: raster waves that KIV draws on the sprite of one script layer, up to 8 at
// once, each in a slot; the slots in use are kept newest first so that a snapshot saves the
// running ones and a load starts them again.
#pragma once

#include <cstdint>

#include "core/adv_bytes.h"

struct ScriptMachine;
struct SnapshotStage;

enum : uint32_t { ADV_FX_SLOTS = 8 };

struct FxSlot {
    uint32_t dwTarget;  // the layer
    uint32_t dwState;   // 0 free, 1 running, 2 stopping
    uint32_t dwType;    // 0 raster
    int32_t* lpParam;   // strength a, strength b, time (KivMemoryAlloc)
    FxSlot* pNext;
    FxSlot* pPrev;
};

int AdvCmdFxEffectCls(ScriptMachine* machine);   // 0x130000 fx_effect_cls (layer)
int AdvCmdFxRasterStop(ScriptMachine* machine);  // 0x130001 fx_raster_stop (layer, ms)
int AdvCmdFxEffectWait(ScriptMachine* machine);  // 0x130002 fx_effect_wait (layer)
int AdvCmdFxRasterStart(ScriptMachine* machine); // 0x130003 fx_raster_start (layer, a, b, time)

// Ends the slot's effect, frees its parameters and takes it off the list. The release of a
// script layer calls it for the layer's slot (1..8 in the layer's nFxSlot).
void AdvFxSlotRelease(ScriptMachine* machine, uint32_t slot);
// The reset: every parameter block freed, the block cleared.
void AdvFxReset(ScriptMachine* machine);

void AdvFxSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvFxParse(ByteReader& in, SnapshotStage& stage);
void AdvFxApply(ScriptMachine& machine, const SnapshotStage& stage);
