/*
 * Polls a fixed table of input slots and turns the first enabled one that fires into a script
 * call: the current pc goes on the return list and the pc moves to the slot's label. The three
 * commands fill, empty and switch the slots, which live in the ScriptMachine. The slot number
 * alone decides which input is tested.
 */
#include "core/key_trigger.h"

#include "core/adv_script.h"
#include "graphics/button.h"
#include "platform/kiv/kiv.h"

namespace {

constexpr uint32_t kAllSlots = 65535;

int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// The key bit a slot listens to; 0 for the wheel slots and the slots without a condition.
uint32_t SlotKey(uint32_t slot) {
    if (slot == 0) return 0x01000000;
    if (slot == 3) return 0x40800000;
    // Consecutive bits: slot 4 gives 0x800, slot 12 gives 0x80000, and slot 13 carries on at
    // 0x100000.
    if (slot >= 4 && slot <= 12) return 0x800u << (slot - 4);
    if (slot >= 13 && slot <= 15) return 0x100000u << (slot - 13);
    if (slot == 16) return 0x01;
    if (slot == 17) return 0x80;
    if (slot >= 18 && slot <= 20) return 0x100u << (slot - 18);
    return 0;
}

bool Fires(const ScriptMachine* m, uint32_t slot, const SystemButton& b) {
    // These slots test no input, so they fire on any poll that reaches them while set and enabled.
    if (slot >= 21) return true;
    // The low 16 bits are signed: 0xFF88 becomes -120 and fires slot 1.
    const int16_t wheel = int16_t(KivInputGetWheel() & 0xFFFF);
    if (slot == 1) return wheel < 0;
    if (slot == 2) return wheel > 0;
    const uint32_t pushed =
        (slot == 0 || slot == 3) ? AdvButtonAdvanceKeys(m) : KivInputGetKeyPush();
    // With repeat set the mask is all ones and held keys count too; with 0 only new pushes do.
    const uint32_t keys = pushed | (KivInputGetKeyOnEx() & b.dwHeldMask);
    return (keys & SlotKey(slot)) != 0;
}

bool SlotValid(int32_t slot) {
    return slot >= 0 && slot < int32_t(ADV_SYSTEM_BUTTONS);
}

}  // namespace

int AdvSystemButtonCheck(ScriptMachine* m) {
    if (m->buttons.dwInvalidTime) return 0;
    if (KivInputGetKeyOn()) return 0;
    for (uint32_t slot = 0; slot < ADV_SYSTEM_BUTTONS; ++slot) {
        const SystemButton& b = m->systemButtons[slot];
        if (!b.bInit || !b.bEnable || !Fires(m, slot, b)) continue;
        // A firing slot without a label ends the poll, so higher slots are not tried.
        if (!b.dwLabel) return 0;
        KivDebugPrintf(10, 0, "system btn[%d][%d] ret / %d", int32_t(slot), int32_t(b.dwLabel),
                       int32_t(m->runner.dwPc));
        // The push must come before the jump, while dwPc is still the place to return to.
        AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, ADV_RET_CLICK);
        m->runner.dwPc = m->runner.dwCodeBase + b.dwLabel;
        if (AdvSkipIsOf(m) == 0) AdvButtonBlock(m, ADV_BUTTON_HOVER_INVALID_MS);
        AdvButtonForceNextClear(m);
        return 1;
    }
    return 0;
}

int AdvCmdSystemBtnSet(ScriptMachine* m) {
    // The initialisers run left to right, which fixes the pop order: slot, label, repeat.
    const int32_t slot = PopI(m), label = PopI(m), repeat = PopI(m);
    if (!SlotValid(slot)) {
        KivDebugPrintf(0, 0, "system_btn_set  %d over ID", slot);
        return 1;
    }
    SystemButton& b = m->systemButtons[slot];
    b.bInit = 1;
    b.bEnable = 1;
    b.dwHeldMask = repeat ? 0xFFFFFFFFu : 0;
    b.dwLabel = AdvButtonLabelOffset(m, uint32_t(label));
    KivDebugPrintf(10, 0, "system_btn_set  %d, %d, %d", slot, label, repeat);
    return 1;
}

int AdvCmdSystemBtnRelease(ScriptMachine* m) {
    const int32_t slot = PopI(m);
    if (slot != int32_t(kAllSlots) && !SlotValid(slot)) {
        KivDebugPrintf(0, 0, "system_btn_release  %d over ID", slot);
        return 1;
    }
    // 65535 matches every slot; otherwise only the given one is touched.
    for (uint32_t i = 0; i < ADV_SYSTEM_BUTTONS; ++i) {
        if (slot != int32_t(kAllSlots) && i != uint32_t(slot)) continue;
        SystemButton& b = m->systemButtons[i];
        b.bInit = 0;
        b.bEnable = 0;
        b.dwLabel = 0;
    }
    KivDebugPrintf(10, 0, "system_btn_release  %d", slot);
    return 1;
}

int AdvCmdSystemBtnEnable(ScriptMachine* m) {
    const int32_t slot = PopI(m), flag = PopI(m);
    if (slot != int32_t(kAllSlots) && !SlotValid(slot)) {
        KivDebugPrintf(0, 0, "system_btn_enable %d, %d over ID", slot, flag);
        return 1;
    }
    for (uint32_t i = 0; i < ADV_SYSTEM_BUTTONS; ++i)
        if (slot == int32_t(kAllSlots) || i == uint32_t(slot))
            m->systemButtons[i].bEnable = uint32_t(flag);
    KivDebugPrintf(10, 0, "system_btn_enable %d, %d", slot, flag);
    return 1;
}
