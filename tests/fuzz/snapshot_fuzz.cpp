// The snapshot loader: an image in the save buffer, checked whole and applied only when it
// passes (as a load or a history load does), against a machine running a small script.
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "core/script_machine.h"
#include "fuzz/fuzz_support.h"
#include "graphics/action.h"
#include "platform/kiv/kiv.h"
#include "save/save_buffer.h"
#include "save/snapshot.h"
#include "story/backlog.h"
#include "story/text_window_commands.h"

namespace {

// The machine with a loaded script and its save buffer.
ScriptMachine* Live() {
    static ScriptMachine* live = [] {
        ScriptMachine* m = fuzz::Machine();
        fuzz::Write("Script.src", FuzzBytes{'S', 'v', '2', '0', 7, 0, 0, 0, 12, 0, 0, 0, 22, 0, 1, 0,
                                            22, 0, 1, 0, 21, 0, 1, 0});
        fuzz::Write("File.dat", fuzz::Table({1, 0}));
        fuzz::Write("Text.dat", fuzz::Table({1, 0}));
        fuzz::Write("Mem.dat", fuzz::Table({5, 6}));
        fuzz::Write("Point.dat", fuzz::Table({12, 16}));
        AdvScriptLoadAll(m);
        AdvSaveBufferInit(&m->save, 64, 48);
        AdvScriptReset(m);
        // Each input ends with a reset already; at exit only the buffers go (a reset would
        // trace through converters that are gone by then).
        std::atexit([] {
            AdvSaveBufferRelease(&fuzz::Machine()->save);
            AdvScriptImageRelease(fuzz::Machine());
        });
        return m;
    }();
    return live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptMachine* m = Live();
    if (size > ADV_SAVE_BUFFER_BYTES) return 0;
    std::memcpy(m->save.lpState, data, size);
    m->save.dwEnd = uint32_t(size);
    m->save.dwPosition = 0;
    m->save.bValid = 1;
    AdvStateLoad(m);
    AdvScriptReset(m);
    return 0;
}

void AdvFuzzSeeds(std::vector<FuzzBytes>* seeds) {
    ScriptMachine* m = Live();
    m->save.dwSnapshotPc = 16;
    m->save.dwPosition = 0;
    if (AdvStateSave(m)) seeds->push_back(FuzzBytes(m->save.lpState, m->save.lpState + m->save.dwPosition));
    // A button group with one button named by a string slot, so that the button block's entries
    // are in the corpus too.
    ButtonGroup& g = m->buttons.groups[0];
    g.bInit = 1;
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_BUTTON, 5);
    node->dwName = ADV_STRINGREF_SLOT;
    std::strcpy(node->szName, "#FF00FF00");
    g.slots[5].lpNode = node;
    g.slots[5].dwClickLabel = 4;
    m->save.dwPosition = 0;
    if (AdvStateSave(m)) seeds->push_back(FuzzBytes(m->save.lpState, m->save.lpState + m->save.dwPosition));
    AdvScriptReset(m);
    // One with a backlog line, so that the records' fields are reached filled.
    AdvBacklogWrite(m, nullptr, 0, ADV_BACKLOG_NEW);
    AdvBacklogWrite(m, "Aya", 3, ADV_BACKLOG_NAME);
    AdvBacklogWrite(m, "\x82\xa0line", 6, ADV_BACKLOG_TEXT);
    AdvBacklogWrite(m, "VO01_0001", 9, ADV_BACKLOG_VOICE);
    AdvBacklogWrite(m, nullptr, 0, ADV_BACKLOG_COMMIT);
    m->save.dwPosition = 0;
    if (AdvStateSave(m)) seeds->push_back(FuzzBytes(m->save.lpState, m->save.lpState + m->save.dwPosition));
    AdvBacklogClear(m);
    // One with a choice configured: a back image named by a string slot and all three callbacks,
    // so that the choice block's checks are reached with values to refuse.
    m->select.dwBackName = ADV_STRINGREF_SLOT | 3;
    m->select.dwNormalColor = 0xFF112233;
    m->select.dwHoverColor = 0xFF445566;
    m->select.dwThirdColor = 0xFF778899;
    m->select.dwHover = 4;
    m->select.dwLeave = 8;
    m->select.dwDecide = 4;
    m->save.dwPosition = 0;
    if (AdvStateSave(m)) seeds->push_back(FuzzBytes(m->save.lpState, m->save.lpState + m->save.dwPosition));
    AdvScriptReset(m);
    // One with an action set running (a line with a wait) and a shake running, so that the
    // action sets' lines and the screen effects' arguments are in the corpus.
    ActionSet& set = m->action.sets[2];
    set.lines[0].nCount = 1;
    set.lines[0].entries[0].nKind = ADV_ACTION_WAIT;
    set.lines[0].entries[0].dwTime = 100;
    set.nMode = ADV_ACTION_RUN;
    set.dwTime = 1000;
    ActionSetStart(&set);
    m->effect.shake.dwState = 1;
    m->effect.shake.dwMode = 1;
    m->effect.shake.dwAmplitude = 4;
    m->effect.shake.dwTimeArg = 500;
    m->save.dwPosition = 0;
    if (AdvStateSave(m)) seeds->push_back(FuzzBytes(m->save.lpState, m->save.lpState + m->save.dwPosition));
    m->effect.shake.dwState = 0;
    ActionSetClear(m, &set);
    AdvScriptReset(m);
    // One with the message window initialised (8-pixel text in 24 x 12), so that the window
    // block's sizes, placements and texts are read.
    for (uint32_t arg : {0u, 0u, 0u, 12u, 24u, 0u, 0u, 8u}) AdvScriptPushArg(m, arg);
    if (AdvCmdTextInit(m) == 1) {
        m->save.dwPosition = 0;
        if (AdvStateSave(m)) seeds->push_back(FuzzBytes(m->save.lpState, m->save.lpState + m->save.dwPosition));
        AdvCmdTextUninit(m);
    }
    AdvScriptReset(m);
}
