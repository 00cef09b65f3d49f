#include "story/script_info.h"

#include "core/script_machine.h"
#include "platform/kiv/kiv.h"

void AdvScriptInfoPrint(ScriptMachine* m) {
    if (!m) return;
    const TextWindow& tw = m->textWindow;
    // Each field is read within its own size, terminated or not.
    KivDebugPrintf(0, 0, "name=%.*s / voice=%.*s / %.*s", int(sizeof tw.szName), tw.szName,
                   int(sizeof tw.szVoice), tw.szVoice, int(sizeof tw.szText), tw.szText);
}
