// sp_load and sp_load_wait: an image loaded on KIV's work thread into a layer that waits for it.
//
// sp_load binds the layer's node at once, marks the layer pending and queues a job. The job
// loads into that node only while the layer is still the one it was asked for: not released
// since (AdvLayerReleaseCount), still pending and not loaded again by a later sp_load (the
// layer's load ticket). Otherwise it drops what it loaded and touches nothing. A failed load
// empties the layer, so that nothing waits for it and no release finds a dead node.
//
// A waiter on the main thread cannot wait for the work thread: the work thread gets its turn
// only between frames. So a waiter first takes a load that the work thread has not started and
// runs it itself; the job, when its turn comes, finds it taken and only frees the request.
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/layer_commands.h"
#include "graphics/layer_commands_internal.h"
#include "platform/kiv/kiv.h"

using namespace layercmd;

namespace {

constexpr uint32_t kWaitLimit = 3000;  // ms

std::mutex g_lock;                        // guards the two tables and the requests' state
LayerLoadRequest* g_waiting[ADV_LAYERS];  // the newest queued request of each layer
uint32_t g_ticket[ADV_LAYERS];

// Takes the request for running when nobody has: 1, with a copy of it in `out`.
int Take(LayerLoadRequest* request, LayerLoadRequest* out) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (request->dwState != 0) return 0;
    request->dwState = 1;
    if (request->nLayer < ADV_LAYERS && g_waiting[request->nLayer] == request)
        g_waiting[request->nLayer] = nullptr;
    *out = *request;
    return 1;
}

int StillWanted(const LayerLoadRequest& r) {
    GraphicLayer* record = AdvLayerGet(r.lpMachine, r.nLayer);
    if (!record || !record->pNode) return 0;
    if (record->pNode != &SpriteNodeTable[ADV_NODE_LAYER_BASE + r.nLayer]) return 0;
    if (!(record->dwFlags & ADV_LAYER_FLAG_LOADING)) return 0;
    if (AdvLayerReleaseCount(r.nLayer) != r.dwRelease) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    return g_ticket[r.nLayer] == r.dwTicket;
}

// The load itself, on whichever thread took the request.
void RunLoad(const LayerLoadRequest& r) {
    ScriptMachine* m = r.lpMachine;
    if (!StillWanted(r)) return;
    GraphicLayer* record = AdvLayerGet(m, r.nLayer);
    SpriteNode* node = record->pNode;
    // The load starts the layer's flags afresh: pending alone.
    record->dwFlags = ADV_LAYER_FLAG_LOADING;

    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, m, r.dwName, 1);
    char file[ADV_FILE_NAME_BYTES];
    AdvStrCopy(file, sizeof file, name);
    int32_t priority = AdvLayerPriority(m, r.nLayer);
    GraphicDatRecord attr;
    if (AdvGraphicDatFind(name, &attr)) {
        if (attr.szFile[0]) AdvStrCopy(file, sizeof file, attr.szFile);
        priority += ADV_PRIORITY_STEP * attr.nPriorityStep;
    }
    KivHandle sprite =
        name[0] ? AdvSpriteLoadUnlocked(file, int32_t(ScreenWidth), int32_t(ScreenHeight), priority)
                : 0;
    if (!StillWanted(r)) {
        // Released or loaded again while the file loaded: what was loaded is nobody's.
        KivSpriteRelease(KivRenderGetActive(), sprite);
        return;
    }
    if (!sprite) {
        AdvLayerReleaseNow(m, r.nLayer);
        KivDebugPrintf(10, 0, "sp_load  %s, %d, %d", file, r.nLayer, r.dwAtOnce);
        return;
    }
    node->hSprite = sprite;
    KivSpriteInfo info;
    KivSpriteGetInfo(sprite, &info);
    node->nPos[0] = int32_t(info.fX) + attr.nOffsetX;
    node->nPos[1] = int32_t(info.fY) + attr.nOffsetY;
    node->fPos[0] = info.fX + float(attr.nOffsetX);
    node->fPos[1] = info.fY + float(attr.nOffsetY);
    NodeFromSpriteInfo(node, info);
    if (attr.dwFlags & ADV_GRAPHIC_FLAG_SCALE) node->fScale = float(attr.nScale / 100.0);
    if (attr.dwFlags & ADV_GRAPHIC_FLAG_COLOR) node->dwColor = attr.dwColor;
    if (AdvStringRefIsSlot(r.dwName)) AdvStrCopy(node->szName, sizeof node->szName, name);
    AdvGraphicDatApply(node, &attr, 0xFFFFFFFF);
    record->dwFlags &= ~uint32_t(ADV_LAYER_FLAG_LOADING);
    // Written last: this is what a waiter watches.
    std::atomic_ref<uint32_t>(node->dwName).store(r.dwName);
    KivDebugPrintf(10, 0, "sp_load  %s, %d, %d", file, r.nLayer, r.dwAtOnce);
}

}  // namespace

void AdvLayerLoadJob(void* arg) {
    LayerLoadRequest* request = static_cast<LayerLoadRequest*>(arg);
    LayerLoadRequest copy;
    if (Take(request, &copy)) {
        KivRenderLockEnter();
        RunLoad(copy);
        KivRenderLockLeave();
    }
    KivMemoryFree(request);
}

void AdvLayerLoadFinish(uint32_t layer) {
    if (layer >= ADV_LAYERS) return;
    LayerLoadRequest copy;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        LayerLoadRequest* request = g_waiting[layer];
        if (!request || request->dwState != 0) return;
        request->dwState = 1;
        g_waiting[layer] = nullptr;
        copy = *request;  // the job frees the request: it is not touched after this
    }
    RunLoad(copy);
}

int AdvLayerLoadPending(ScriptMachine* m, uint32_t layer) {
    GraphicLayer* record = AdvLayerGet(m, layer);
    if (!record || !record->pNode || !(record->dwFlags & ADV_LAYER_FLAG_LOADING)) return 0;
    return std::atomic_ref<uint32_t>(record->pNode->dwName).load() == 0;
}

int AdvCmdSpLoad(ScriptMachine* m) {
    uint32_t ref = AdvScriptPopArg(m);
    int32_t layer = int32_t(AdvScriptPopArg(m));
    uint32_t atOnce = AdvScriptPopArg(m);
    if (!CheckLayer(layer)) return 0;
    if (ref == ADV_STRINGREF_EMPTY) return 1;
    uint32_t n = uint32_t(layer);

    AdvLayerLoadFinish(n);
    if (AdvLayerNode(m, n)) AdvLayerRelease(m, n);
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_LAYER, n);
    if (!node) return 0;
    GraphicLayer* record = AdvLayerGet(m, n);
    record->pNode = node;
    record->dwFlags = ADV_LAYER_FLAG_LOADING;

    LayerLoadRequest* request =
        static_cast<LayerLoadRequest*>(KivMemoryAlloc(sizeof(LayerLoadRequest), 0));
    if (!request) {
        KivErrorLogPrintf("メモリ不足発生 : code[0x%08X]", 0x30029u);
        AdvLayerReleaseNow(m, n);
        return 0;
    }
    request->lpMachine = m;
    request->dwName = ref;
    request->nLayer = n;
    request->dwAtOnce = atOnce;
    request->dwRelease = AdvLayerReleaseCount(n);
    request->dwState = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        request->dwTicket = ++g_ticket[n];
        if (!atOnce) g_waiting[n] = request;
    }
    if (atOnce) {
        AdvLayerLoadJob(request);
        return 1;
    }
    if (!KivAttachWorkProcess(AdvLayerLoadJob, request)) {
        // No work thread: load now rather than leave the layer waiting for nothing.
        AdvLayerLoadJob(request);
    }
    return 1;
}

int AdvCmdSpLoadWait(ScriptMachine* m) {
    int32_t layer = int32_t(AdvScriptPopArg(m));
    if (!CheckLayer(layer)) return 0;
    uint32_t n = uint32_t(layer);
    uint32_t waited = 0;
    if (AdvLayerNode(m, n)) {
        AdvLayerLoadFinish(n);
        // Only a load that the work thread has begun and not ended is left to wait for. Each
        // pause counts as a millisecond even where the clock stands still within a frame.
        uint32_t start = KivtimeGetTime();
        while (AdvLayerLoadPending(m, n) && waited < kWaitLimit) {
            KivSleep(1);
            uint32_t elapsed = KivtimeGetTime() - start;
            waited = elapsed > waited + 1 ? elapsed : waited + 1;
        }
    }
    KivDebugPrintf(10, 0, "sp_load_wait  %d : time %d", layer, waited);
    return 1;
}
