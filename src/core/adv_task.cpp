/*
 * Runs the game as one engine task: AdvInit prepares it, AdvFrame drives it frame by frame, and
 * AdvExit closes it. AdvInit needs the system data and access list in place before it starts the
 * script machine. A frame then passes a row of gates in AdvScriptFrame and AdvScriptStep
 * (messages, movie, asynchronous work, effects, synchronous actions, the script thread), and a
 * closed gate ends it before the main script runs. AdvExit runs the script's exit routine and the
 * dump while the machine is alive, releases the machine, and writes the system files last.
 * g_bSystemDataReady links both ends, so a failed load is not followed by a write.
 */
#include "core/adv_task.h"

#include <cstring>
#include <string>

#include "core/adv_dump.h"
#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_system_data.h"
#include "core/adv_tables.h"
#include "core/adv_thread.h"
#include "core/script_machine.h"
#include "core/key_trigger.h"
#include "graphics/action.h"
#include "graphics/anime.h"
#include "graphics/button.h"
#include "graphics/display_op.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/screen_effect.h"
#include "graphics/sprite_node.h"
#include "platform/host/host.h"
#include "utility/player_name.h"
#include "save/save_buffer.h"
#include "save/save_file.h"
#include "story/bgm.h"
#include "story/se.h"
#include "story/select.h"
#include "story/voice.h"
#include "platform/kiv/kiv.h"
#include "story/text_wait.h"
#include "story/text_window.h"

uint32_t bProtagonistVoice;
uint32_t g_dwProtagonistPrefixLength;
int g_b3D;

namespace {

std::string g_dumpPath;
// The system data exist (read or created); only then are they written back at exit.
bool g_bSystemDataReady;

// Failed steps of AdvScriptInit leave through here. What they had already created is not undone on
// the spot; AdvScriptRelease tests the handles and can deal with a half-built machine.
uint32_t InitFailed(const char* text) {
    KivDebugPrintf(0, 0, "%s", text);
    KivConsolePrintf("%s", text);
    KivExitStatusSet(1);
    KivEnd();
    return ADV_SCRIPT_INIT_FAILED;
}

// Opening the first voice file, as .ogg and then as .wav, decides whether this voice is present.
// The prefix length, 13 bytes without the number, is set in either case.
void ProbeProtagonistVoice() {
    static const char* const kExtensions[] = {".ogg", ".wav"};
    bProtagonistVoice = 0;
    for (const char* extension : kExtensions) {
        std::string name = std::string("VO_ORIVANDELK0001") + extension;
        KivFileInfo info;
        if (HostFile* file = KivFileCreate(name.c_str(), &info)) {
            HostFileClose(file);
            bProtagonistVoice = 1;
            break;
        }
    }
    g_dwProtagonistPrefixLength = uint32_t(std::strlen("VO_ORIVANDELK"));
}

// Frees the entries but not the list, which the caller still has to release.
void FreeEntries(KivHandle list) {
    while (void* entry = KivListPopFirst(list)) KivMemoryFree(entry);
}

}  // namespace

void AdvSetDumpPath(const std::string& path) { g_dumpPath = path; }

int AdvStartFunc(void) {
    void* data = nullptr;
    KivHandle task = KivTaskCreate(AdvInit, AdvExit, uint32_t(sizeof(AdvTaskData)), &data, 1, 0,
                                   "StartFunc");
    // The new task's data block comes back through `data`, and its absence is what counts as
    // failure.
    if (!data) return 0;
    KivTaskSetTaskData(task);
    return 1;
}

void AdvInit(void* taskData) {
    AdvTaskData* task = static_cast<AdvTaskData*>(taskData);
    g_bSystemDataReady = false;
    int loaded = AdvSystemDataLoad(task);
    // A negative result must not reach AdvSystemDataCreate, which would write defaults over a file
    // that exists but could not be read. Returning before the flag is set also keeps AdvExit from
    // writing it.
    if (loaded < 0 || (loaded == 0 && !AdvSystemDataCreate(task))) {
        KivExitStatusSet(1);
        KivEnd();
        return;
    }
    g_bSystemDataReady = true;

    task->hAccessList = KivListCreate();
    // The list must exist before this call, which adds to it. The result is ignored because a
    // first start has no "access.dat".
    AdvAccessListRead(task);

    AdvScriptInit(&task->machine);
    KivTaskChangeNext(AdvFrame);
}

uint32_t AdvScriptInit(ScriptMachine* m) {
    if (const char* failure = AdvScriptLoadAll(m)) return InitFailed(failure);
    if (!AdvSaveBufferInit(&m->save, ScreenWidth, ScreenHeight))
        return InitFailed("saveload initialize error");

    AdvScriptReset(m);

    AdvGraphicDatLoad();  // a game without one is no error

    m->hRenderer = KivRenderInit();
    if (!m->hRenderer) return InitFailed("render init error");
    KivRenderSetActive(m->hRenderer);

    m->hEngineList = KivListCreate();
    if (!m->hEngineList) return InitFailed("list create error");
    m->hTableList = KivListCreate();
    if (!m->hTableList) return InitFailed("saveload initialize error");

    ProbeProtagonistVoice();
    AdvVoiceBgvInit(m);

    // The views point into the machine's own arrays, so they show live values and hold only while
    // the machine stays at its address.
    m->lpViewUserMemory = m->nUserMemory;
    m->lpViewTempMemory = m->nTempMemory;
    m->lpViewSystemMemory = m->nSystemMemory;
    m->lpViewFrameBase = &m->nFrameBase;
    m->lpViewFrameTop = &m->nFrameTop;
    KivDebugSetData(11, m->lpViewUserMemory, 0x400);
    KivDebugSetData(13, m->lpViewTempMemory, 0x100);
    KivDebugSetData(12, m->lpViewSystemMemory, 0x400);
    KivDebugSetEBP(m->lpViewFrameBase);
    KivDebugSetESP(m->lpViewFrameTop);
    m->sound.lpSeView = m->sound.se;
    // The size is passed in 4-byte units, hence the division.
    KivDebugSetData(14, m->sound.lpSeView, uint32_t(sizeof m->sound.se / 4));
    m->sound.lpBgmView = m->sound.bgm;
    KivDebugSetData(15, m->sound.lpBgmView, uint32_t(sizeof m->sound.bgm / 4));

    g_b3D = Kiv3DIs();
    return 0;
}

void AdvFrame(void* taskData) { AdvScriptFrame(&static_cast<AdvTaskData*>(taskData)->machine); }

void AdvScriptFrame(ScriptMachine* m) {
    // Posting comes before the dispatch, so a window mode key can reach the script's handler in
    // the same frame.
    AdvMessagePostKeys(m);
    if (AdvMessageDispatch(m)) return;  // the handler takes the whole frame
    if (IsMovie()) return;  // the full-screen movie holds everything until it ends
    // Set anew in each frame that gets here, so the rate returns to 60 as soon as skipping ends.
    KivFrameRateSet(AdvSkipIs() != 0 ? -1 : 60);
    m->dwKeyPushTotal |= KivInputGetKeyPush();
    AdvSpriteNodeClearFrame();
    AdvScriptStep(m);
    AdvSeFrame(m);
    AdvBgmFrame(m);
    AdvVoiceFrame(m);
    ActionManagerUpdate(m);
    AdvAnimeUpdateAll();
    AdvLayerUpdate(m);
    AdvSpriteNodeApplyAll();
}

// A return from here skips only the script: AdvScriptFrame still updates sound, actions, animation
// and layers afterwards.
void AdvScriptStep(ScriptMachine* m) {
    if (AdvAsyncHook) {
        AdvAsyncHook.load()(m);
        return;
    }
    if (AdvScriptIsWorkThreadRun(m)) return;
    ScriptContext = 0;
    if (!AdvEffectJobs(m)) return;  // a flash ended: the script waits for the next frame
    // A sync action set holds the interpreter: only the message window's task runs.
    if (ActionSyncRunning(m)) {
        if (!KivEffectIs()) AdvTextTask(m);
        return;
    }
    if (KivEffectIs()) return;  // a transition started by run holds the script
    // Placed below the gates, so frames held by an effect or a synchronous action do not take this
    // step.
    AdvButtonInvalidTimeStep(m);
    // The thread's turn comes before the main script and usually shares its frame. The result is
    // also nonzero when no thread is active.
    if (!AdvThreadTurn(m)) return;  // a work-thread run began
    if (!m->buttons.bRunSkip) {
        int context = 0;
        // Key triggers are asked only when no button answered. A hit runs the script at once under
        // its own context and leaves out the text task for this frame.
        if (AdvButtonUpdate(m))
            context = ADV_CONTEXT_BUTTON;
        else if (AdvSystemButtonCheck(m))
            context = ADV_CONTEXT_KEY_TRIGGER;
        if (context) {
            AdvClickLatchReset();
            ScriptContext = context;
            AdvScriptRun(m);
            return;
        }
    }
    // A thread turn leaves ADV_CONTEXT_THREAD behind, and the main script must run under 0.
    ScriptContext = 0;
    AdvScriptRun(m);
    ScriptContext = 0;
    AdvTextTask(m);
}

void AdvExit(void* taskData) {
    AdvTaskData* task = static_cast<AdvTaskData*>(taskData);
    ScriptMachine* m = &task->machine;
    if (m->runner.dwExitLabel && m->runner.lpCode) {
        m->bSceneSkip = 0;
        m->bHistorySkip = 0;
        // The return entry gives the exit routine's ret a place to go, as in AdvMessageDispatch.
        AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_HANDLER);
        // dwExitLabel is an offset from the code base, with 0 meaning none: base 12 and offset 40
        // give pc 52.
        m->runner.dwPc = m->runner.dwCodeBase + m->runner.dwExitLabel;
        AdvScriptRun(m);
    }
    // The state a test or a developer asks for is the one the script ended in, before the
    // machine's records are released.
    if (!g_dumpPath.empty()) {
        std::string json = AdvDumpJson(m);
        if (!HostFileWriteAll(g_dumpPath.c_str(), json.data(), json.size())) {
            KivErrorLogPrintf("dump write error [%s] %s", g_dumpPath.c_str(), HostLastWriteError());
            KivExitStatusSet(1);
        }
    }

    AdvScriptRelease(m);

    // Both writes draw on the task's flags and list, so they must precede the freeing below.
    if (g_bSystemDataReady) {
        AdvSystemDataSave(task);
        AdvAccessListSave(task);
    }

    KivMemoryFree(task->lpReadText);
    KivMemoryFree(task->lpAccessMap);
    task->lpReadText = task->lpAccessMap = nullptr;
    task->dwReadTextSize = task->dwAccessMapSize = 0;
    if (task->hAccessList) {
        AdvAccessListFree(task);
        KivListRelease(task->hAccessList);
        task->hAccessList = 0;
    }
}

// The modules are released first, while the lists and the renderer still exist; the script image
// goes last. Handles are set to 0 after release, so a second call passes over them.
void AdvScriptRelease(ScriptMachine* m) {
    AdvTextWindowRelease(m);
    AdvButtonReleaseAll(m);
    AdvSeRelease(m);
    AdvBgmRelease(m);
    AdvVoiceRelease(m);
    ActionManagerRelease(m);
    AdvDisplayReset(m);
    AdvPlayerNameEditDestroy(m);
    AdvAnimeReleaseAll();
    AdvSelectRelease(m);
    if (m->hEngineList) FreeEntries(m->hEngineList);
    if (m->hTableList) {
        FreeEntries(m->hTableList);
        KivListRelease(m->hTableList);
        m->hTableList = 0;
    }
    if (m->hEngineList) KivListRelease(m->hEngineList);
    m->hEngineList = 0;
    if (m->hRenderer) KivRenderUninit(m->hRenderer);
    m->hRenderer = 0;
    AdvSaveBufferRelease(&m->save);
    AdvGraphicDatFree();
    AdvScriptImageRelease(m);
}
