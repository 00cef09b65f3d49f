// Movies. The full-screen movie is KIV's alone while it plays: the frame step stops before the
// script (IsMovie), so the script goes on after it. Movie sprites are layers whose image is a
// movie file; they are loaded through sp_set_ex like any picture.
#include "graphics/movie_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_format.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/layer.h"
#include "graphics/layer_commands.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

namespace {

enum : uint32_t {
    kVolumeWord = 507,  // SystemMemory: the movie volume x 100
    kMuteWord = 508,    // SystemMemory: the movie mute flag
    kSkipBits = 0x30,   // InputState bits of a scene or history skip
};

constexpr int32_t kCategoryMovie = 0, kCategoryBgm = 3;  // KIV's sound categories

// Tests the scene and history skip bits alone; AdvCmdMspWait ends on a nonzero AdvSkipIs of
// whatever kind.
bool Skipping() { return (AdvSkipIs() & kSkipBits) != 0; }

// The movie-sprite layer's node, or 0 (a layer above 127, an empty layer).
SpriteNode* MovieNode(ScriptMachine* m, uint32_t layer) { return AdvLayerNode(m, layer); }

}  // namespace

// While lpMovieWait is set, msp_wait takes its call for a repeat and pops no argument, so a reset
// has to clear it.
void AdvMovieReset(ScriptMachine* m) { m->lpMovieWait = nullptr; }

int AdvCmdMoviePlay(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    const uint32_t flags = AdvScriptPopArg(m);
    char name[32];
    AdvScriptGetFileName(name, m, ref, 1);
    // The given extension is dropped since the loop below tries its own: "op.mpg" becomes "op",
    // and op.wmv is tried before op.mpg.
    if (char* dot = std::strrchr(name, '.')) *dot = 0;
    if (Skipping() || MovieSkipSwitch) return 1;
    // Music ducked under a voice comes back to its own level for the movie.
    const SoundSettings& sound = m->soundSettings;
    if (sound.bBgmAutoVolume)
        KivSoundSetVolume(int32_t(sound.volume.dwBgm * sound.volume.bBgm), kCategoryBgm);
    for (const char* extension : {".wmv", ".mpg"}) {
        // A name holds at most 31 characters, so with four for the extension and the terminator
        // the path needs 36 bytes at most.
        char path[40];
        AdvFormat(path, sizeof path, "%s%s", name, extension);
        if (KivVideoPlay(path, flags & 0xFFFF)) {
            KivDebugPrintf(10, 0, "movie_play  %s", path);
            m->runner.bStop = 1;
            return 1;
        }
    }
    KivDebugPrintf(0, 0, "error movie_play [%s]", name);
    // A movie that opens under neither extension still stops the run and returns 1, just as one
    // that plays.
    m->runner.bStop = 1;
    return 1;
}

// Pops all eight arguments, then puts the first five back for AdvCmdSpSetEx, which loads the movie
// as a picture. set[1] keeps the layer number to find the node afterwards, and the last three wait
// in locals for the playback calls.
int AdvCmdMspSet(ScriptMachine* m) {
    uint32_t set[5];
    for (uint32_t& v : set) v = AdvScriptPopArg(m);  // name, layer, x, y, the fifth argument
    const uint32_t loop = AdvScriptPopArg(m);
    const int32_t loopStart = int32_t(AdvScriptPopArg(m));
    const int32_t loopEnd = int32_t(AdvScriptPopArg(m));
    // Pushed last to first, so the name ends on top and is popped first again.
    for (int i = 4; i >= 0; --i) AdvScriptPushArg(m, set[i]);
    AdvCmdSpSetEx(m);
    GraphicLayer* layer = AdvLayerGet(m, set[1]);
    SpriteNode* node = AdvLayerNode(m, set[1]);
    if (!layer || !node) {
        AdvScriptSetResult(m, 0);
        return 0;
    }
    AdvSpriteNodeApply(node);
    layer->dwFlags |= ADV_LAYER_FLAG_MOVIE;
    layer->dwMovieParam = loop;
    KivMSpriteSetLoopPoint(node->hSprite, loopStart, loopEnd);
    const int started = KivMSpritePlay(node->hSprite, loop);
    // During a skip the script gets 1 even when playback did not start, and the error branch is
    // not taken.
    const int result = Skipping() ? 1 : started;
    AdvScriptSetResult(m, result);
    if (!result) {
        KivDebugPrintf(0, 0, "error msp_set loop[%d], sp[%d], ep[%d]", int32_t(loop), loopStart,
                       loopEnd);
        return 0;
    }
    KivDebugPrintf(10, 0, "msp_set loop[%d], sp[%d], ep[%d]", int32_t(loop), loopStart, loopEnd);
    return 1;
}

int AdvCmdMspCls(ScriptMachine* m) {
    const int result = AdvCmdSpCls(m);
    KivDebugPrintf(10, 0, "msp_cls");
    return result;
}

// Runs again through AdvCommandRepeat until the movie ends. The first call pops the layer and
// stores its node in lpMovieWait; later calls see the node and pop nothing, since the argument is
// already gone. If the repeat is refused, the node is cleared so that the next msp_wait pops its
// own argument.
int AdvCmdMspWait(ScriptMachine* m) {
    m->runner.bStop = 1;
    if (!m->lpMovieWait) {
        const uint32_t layer = AdvScriptPopArg(m);
        SpriteNode* node = MovieNode(m, layer);
        if (!node) return 1;
        if (!KivMSpriteCheck(node->hSprite)) {
            KivDebugPrintf(10, 0, "not msp %d", int32_t(layer));
            return 1;
        }
        m->lpMovieWait = node;
        KivMSpriteSetLoop(node->hSprite, 0);  // the movie plays to its end
        KivDebugPrintf(10, 0, "msp_wait %d", int32_t(layer));
        if (!AdvCommandRepeat(m)) m->lpMovieWait = nullptr;
        return 1;
    }
    // Input ends the wait but not the movie, which is left playing with its loop turned off.
    if ((KivMSpriteGetState(m->lpMovieWait->hSprite) & KIV_MSPRITE_ENDED) || AdvSkipIs() != 0) {
        m->lpMovieWait = nullptr;
        return 1;
    }
    if (!AdvCommandRepeat(m)) m->lpMovieWait = nullptr;
    return 1;
}

int AdvCmdMspLock(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    SpriteNode* node = MovieNode(m, layer);
    if (!node) return 1;
    if (KivMSpriteCheck(node->hSprite)) KivMSpriteLock(node->hSprite);
    KivDebugPrintf(10, 0, "msp_lock %d", int32_t(layer));
    return 1;
}

int AdvCmdMspUnlock(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    SpriteNode* node = MovieNode(m, layer);
    if (!node) return 1;
    if (KivMSpriteCheck(node->hSprite)) KivMSpriteUnlock(node->hSprite);
    KivDebugPrintf(10, 0, "msp_unlock %d", int32_t(layer));
    return 1;
}

int AdvCmdMspPlay(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    const uint32_t loop = AdvScriptPopArg(m);
    SpriteNode* node = MovieNode(m, layer);
    if (!node) return 1;
    if (!KivMSpriteCheck(node->hSprite)) {
        KivDebugPrintf(0, 0, "msp_play : 初期化していないレイヤーを指定しました。");
        return 1;
    }
    GraphicLayer* record = AdvLayerGet(m, layer);
    // The record takes this call's loop argument in place of the one from msp_set; the loop change
    // made by msp_wait is not written there.
    record->dwFlags |= ADV_LAYER_FLAG_MOVIE;
    record->dwMovieParam = loop;
    KivMSpritePlay(node->hSprite, loop);
    KivDebugPrintf(10, 0, "msp_play %d, %d", int32_t(layer), int32_t(loop));
    return 1;
}

int AdvCmdMspStop(ScriptMachine* m) {
    const uint32_t layer = AdvScriptPopArg(m);
    SpriteNode* node = MovieNode(m, layer);
    if (!node || !KivMSpriteCheck(node->hSprite)) return 1;
    // Playback alone stops: ADV_LAYER_FLAG_MOVIE and dwMovieParam stay as they were.
    KivMSpriteStop(node->hSprite);
    KivDebugPrintf(10, 0, "msp_stop %d", int32_t(layer));
    return 1;
}

int AdvCmdMovieSetVolumeType(ScriptMachine* m) {
    KivSetVideoVolumeType(int32_t(AdvScriptPopArg(m)));
    return 1;
}

int AdvCmdMovieSetVolume(ScriptMachine* m) {
    const int32_t volume = int32_t(AdvScriptPopArg(m)) * 100;
    // The script's 80 is stored as 8000. The word is written even while muted, so that unmuting
    // finds the new level.
    m->nSystemMemory[kVolumeWord] = volume;
    KivSoundSetVolume(m->nSystemMemory[kMuteWord] ? 0 : volume, kCategoryMovie);
    KivDebugPrintf(10, 0, "movie_set_volume  %d", volume);
    return 1;
}

int AdvCmdMovieGetVolume(ScriptMachine* m) {
    // 8000 * 100 / 10000 gives 80 again. The stored word is read, so a muted movie still reports
    // its set level.
    const int32_t volume = m->nSystemMemory[kVolumeWord] * 100 / 10000;
    AdvScriptSetResult(m, volume);
    KivDebugPrintf(10, 0, "[%d] movie_get_volume", volume);
    return 1;
}

int AdvCmdMovieMute(ScriptMachine* m) {
    const int32_t flag = int32_t(AdvScriptPopArg(m));
    m->nSystemMemory[kMuteWord] = flag;
    KivSoundSetVolume(flag ? 0 : m->nSystemMemory[kVolumeWord], kCategoryMovie);
    KivDebugPrintf(10, 0, "movie_mute %d", flag);
    return 1;
}
