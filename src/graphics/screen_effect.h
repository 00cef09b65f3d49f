// Command group 0x10: whole-screen effects that run by themselves while the script goes on or
// waits: the screen shake, a colour flash, falling snow and petals, and the screen's raster
// wave. The commands set an effect up and mark its job bit; the script step polls the jobs every
// frame (AdvEffectJobs). Running effects are saved with every snapshot and start afresh on load.
#pragma once

#include <cstdint>

#include "core/adv_bytes.h"
#include "platform/kiv/kiv.h"

struct ScriptMachine;
struct SnapshotStage;
struct SpriteNode;

struct SnowFlake {
    KivHandle hSprite;
    int32_t nX;  // start position
    int32_t nY;
    int32_t nEndX;
    int32_t nFloorY;
    uint32_t dwCycleStart;
    uint32_t dwCycleTime;
    uint32_t dwPhase;  // one step a frame, taken modulo 512
};

struct SakuraPetal {
    SnowFlake fall;
    uint32_t dwFrameTime;
    uint32_t dwFrameInterval;  // 50..99 ms
    uint16_t wFrame;           // 0..7
};

enum : uint32_t {
    ADV_EFFECT_SHAKE = 1,
    ADV_EFFECT_FLASH = 2,
    ADV_EFFECT_SNOW = 4,
    ADV_EFFECT_SAKURA = 8,
    ADV_EFFECT_RASTER = 16,
    ADV_SNOW_FLAKES = 255,
    ADV_SAKURA_PETALS = 127,
};

struct ScreenEffectBlock {
    uint32_t dwWait;  // 1: a timed shake holds the script, 2: a flash does
    uint32_t dwJobs;  // ADV_EFFECT_* the script step polls
    struct {
        uint32_t dwState;  // 0 off, 1 running, 2 stopping
        uint32_t dwStart;
        uint32_t dwTime;  // 0xFFFFFFFF endless
        uint32_t dwMode;
        uint32_t dwAmplitude;
        uint32_t dwTimeArg;
        uint32_t dwTarget;
    } shake;
    struct {
        KivHandle hSprite;
        uint32_t bActive;
        uint32_t dwStart;
        uint32_t dwTime;
    } flash;
    SnowFlake flakes[ADV_SNOW_FLAKES];
    struct {
        uint32_t dwState;
        uint32_t dwUnused;
        uint32_t dwStopStart;
        uint32_t dwStopTime;
        uint32_t dwName;
        uint32_t dwPlace;
        uint32_t dwCount;  // 1..255
        int32_t nWind;     // -512..512, not 0
    } snow;
    SakuraPetal petals[ADV_SAKURA_PETALS];
    struct {
        uint32_t dwState;
        uint32_t dwStopStart;
        uint32_t dwStopTime;
        uint32_t dwName;
        uint32_t dwPlace;
        uint32_t dwCount;  // 1..127
        int32_t nWind;     // -512..512
    } sakura;
    struct {
        uint32_t dwState;
        uint32_t dwLayer;
        uint32_t dwStrengthA;
        uint32_t dwStrengthB;
        uint32_t dwTime;
    } raster;
};

int AdvCmdEffectStop(ScriptMachine* machine);  // 0x100000 effect_stop (mask, ms)
int AdvCmdShake(ScriptMachine* machine);       // 0x100001 shake (mode, amplitude, ms, targets)
int AdvCmdFlush(ScriptMachine* machine);       // 0x100002 flush (red, green, blue, ms)
int AdvCmdSnow(ScriptMachine* machine);        // 0x100003 snow (name, placement, wind, count)
int AdvCmdSakura(ScriptMachine* machine);      // 0x100004 sakura (name, placement, wind, count)
int AdvCmdRaster(ScriptMachine* machine);      // 0x100005 raster (layer, a, b, time)

// The script step's poll of the job bits, from bit 0 up. Returns 0 when the step must end here
// (a flash ended in this frame), else 1.
int AdvEffectJobs(ScriptMachine* machine);
int AdvEffectShakeUpdate(ScriptMachine* machine);   // 1 when the shake has ended
int AdvEffectSnowUpdate(ScriptMachine* machine);    // 1 when the snow has ended
int AdvEffectSakuraUpdate(ScriptMachine* machine);  // 1 when the petals have ended
// The reset: the particles, the screen raster and the flash released, a held script point
// popped, the block cleared.
void AdvEffectRelease(ScriptMachine* machine);

// The message window's frame node, which a shake with target flag 1 moves; the window registers
// it. Without it only the layers shake.
typedef SpriteNode* (*AdvEffectWindowNodeProc)(ScriptMachine* machine);
void AdvEffectSetWindowNode(AdvEffectWindowNodeProc proc);

// The snapshot block.
void AdvEffectSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvEffectParse(ByteReader& in, SnapshotStage& stage);
void AdvEffectApply(ScriptMachine& machine, const SnapshotStage& stage);
