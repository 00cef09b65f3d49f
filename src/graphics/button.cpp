/*
 * Polls the KIV button object of each initialised group and turns its reports into script jumps.
 * AdvButtonUpdate skips all work during an invalid time and passes over locked groups. For the
 * others GroupUpdate compares the reported sprite handles with the slots' nodes and moves the
 * runner's pc through Jump. The hovered slot is remembered in the group between frames, which is
 * how a later frame knows that a leave label is due. The display hooks registered by
 * AdvButtonReleaseAll lead queued operations back to AdvButtonApply, which finds the slot again by
 * group and id.
 */
#include "graphics/button.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_tables.h"
#include "graphics/anime.h"
#include "graphics/display_op.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"
#include "story/sound.h"

namespace {

constexpr int32_t kSoundCategory = 5;

constexpr int32_t kPriorityBase = 4866;

void ClearGroup(ButtonGroup* g) {
    std::memset(static_cast<void*>(g), 0, sizeof *g);
    // 0 is a valid button id, so an unbound style entry has to be -1 and the zero fill is not
    // enough.
    for (int32_t& s : g->nStyle) s = -1;
}

// The id of a slot of the group (searched from 127 down, as the reaction does).
int32_t SlotId(const ButtonGroup& g, const ButtonSlot* slot) {
    for (int32_t id = ADV_BUTTON_SLOTS - 1; id >= 0; --id)
        if (&g.slots[id] == slot) return id;
    return -1;
}

// Needs a hovered slot. The id is recorded and the leave label entered before the pointers are
// cleared, because both steps read lpHoverSlot.
void LeaveHovered(ScriptMachine* m, ButtonGroup& g) {
    g.nLastLeft = SlotId(g, g.lpHoverSlot);
    AdvButtonLeave(m, g.lpHoverSlot);
    g.lpHoverSlot = nullptr;
    g.lpHoverNode = nullptr;
}

// The current pc is pushed before it is overwritten, so the script can come back to it. Labels are
// offsets: with a code base of 1000, label 240 sets pc to 1240.
void Jump(ScriptMachine* m, uint32_t label, uint32_t type) {
    AdvDataEntryPush(m, ADV_LIST_RETURN, m->runner.dwPc, type);  // a failure is logged
    m->runner.dwPc = m->runner.dwCodeBase + label;
}

void BlockUnlessInput(ScriptMachine* m, uint32_t ms) {
    if (AdvSkipIsOf(m) == 0) AdvButtonBlock(m, ms);
}

void BlockHook(ScriptMachine* m, uint32_t ms) { AdvButtonBlock(m, ms); }

// One group's reaction; 1 when the frame counts as handled.
int GroupUpdate(ScriptMachine* m, uint32_t gi) {
    ButtonGroup& g = m->buttons.groups[gi];
    uint32_t rep[3] = {0, 0, 0};
    const KivHandle click = KivButtonGetReaction(g.hButton, rep);
    // The return value is the clicked sprite, rep[1] the sprite under the pointer, and a set
    // rep[2] ends the group's turn with the input cleared. The order of the tests gives a click
    // priority over a hover.
    if (rep[2]) {
        KivInputClear();
        return 1;
    }
    if (click) {
        bool swallowed = false;
        for (int32_t id = ADV_BUTTON_SLOTS - 1; id >= 0; --id) {
            ButtonSlot& s = g.slots[id];
            if (!s.lpNode || s.lpNode->hSprite != click) continue;
            // A button without a click label still takes the click: the frame counts as handled,
            // but nothing is jumped to and the hover stays.
            if (!s.dwClickLabel) {
                swallowed = true;
                break;
            }
            if (s.dwFlags & ADV_BUTTON_FLAG_DISABLED) continue;
            KivDebugPrintf(10, 0, "click btn[%d][%d] [%d] ret / %d", int32_t(gi), id,
                           int32_t(s.dwClickLabel), int32_t(m->runner.dwPc));
            Jump(m, s.dwClickLabel, ADV_RET_CLICK);
            g.nLastClicked = id;
            BlockUnlessInput(m, ADV_BUTTON_CLICK_INVALID_MS);
            break;
        }
        // This comes after the click jump, so the leave label runs first. From pc P the click
        // pushes P and sets pc to the click label; the leave then pushes the click label and sets
        // pc to its own. Returning from the leave code enters the click code.
        if (!swallowed && g.lpHoverSlot) LeaveHovered(m, g);
        return 1;
    }
    if (rep[1]) {
        if (g.lpHoverSlot) {
            // Moving straight from one button to another takes two updates: this one leaves the
            // old button, and a later one enters the new. While the same sprite is reported
            // nothing happens, so a hover label runs once per entry.
            if (!g.lpHoverNode || g.lpHoverNode->hSprite != rep[1]) LeaveHovered(m, g);
            return 0;
        }
        for (int32_t id = ADV_BUTTON_SLOTS - 1; id >= 0; --id) {
            ButtonSlot& s = g.slots[id];
            if (!s.lpNode || s.lpNode->hSprite != rep[1]) continue;
            // Without a hover label no hover is recorded, so the button's leave label will not run
            // either.
            if (!s.dwHoverLabel) break;
            if (s.dwFlags & ADV_BUTTON_FLAG_DISABLED) continue;
            KivDebugPrintf(10, 0, "on btn[%d][%d] [%d] ret / %d / stack(%d)", int32_t(gi), id,
                           int32_t(s.dwHoverLabel), int32_t(m->runner.dwPc), m->nArgDepth);
            Jump(m, s.dwHoverLabel, ADV_RET_GOSUB);
            g.nHovered = id;
            g.lpHoverSlot = &s;
            g.lpHoverNode = s.lpNode;
            KivSpriteGetInfo(s.lpNode->hSprite, &g.hoverInfo);
            BlockUnlessInput(m, ADV_BUTTON_HOVER_INVALID_MS);
            break;
        }
        return 0;
    }
    if (g.lpHoverSlot && g.lpHoverNode && g.lpHoverNode->hSprite) {
        LeaveHovered(m, g);
        BlockUnlessInput(m, ADV_BUTTON_HOVER_INVALID_MS);
    }
    return 0;
}

ButtonSlot* FindSlot(ScriptMachine* m, uint32_t group, uint32_t id) {
    if (group >= ADV_BUTTON_GROUPS || id >= ADV_BUTTON_SLOTS) return nullptr;
    return &m->buttons.groups[group].slots[id];
}

}  // namespace

int AdvButtonUpdate(ScriptMachine* m) {
    ButtonManager& bm = m->buttons;
    // Tested once, before the loop: an invalid time started by one group's reaction does not keep
    // the later groups from being polled in this call.
    if (bm.dwInvalidTime) return 0;
    int result = 0;
    for (uint32_t gi = 0; gi < ADV_BUTTON_GROUPS; ++gi) {
        ButtonGroup& g = bm.groups[gi];
        if (!g.bInit) continue;
        if (g.bLocked) {
            // A lock that has run out is lifted here, but the group reacts from the next update
            // on. A lock time of 0 is not timed.
            if (g.dwLockTime && KivtimeGetTime() - g.dwLockStart >= g.dwLockTime) g.bLocked = 0;
            continue;
        }
        if (GroupUpdate(m, gi)) result = 1;
    }
    if (result) AdvButtonForceNextClear(m);
    return result;
}

void AdvButtonInvalidTimeStep(ScriptMachine* m) {
    ButtonManager& bm = m->buttons;
    if (bm.dwInvalidTime && KivtimeGetTime() - bm.dwInvalidStart >= bm.dwInvalidTime)
        bm.dwInvalidTime = 0;
}

void AdvButtonBlock(ScriptMachine* m, uint32_t ms) {
    m->buttons.dwInvalidStart = KivtimeGetTime();
    m->buttons.dwInvalidTime = ms;
}

uint32_t AdvButtonAdvanceKeys(const ScriptMachine* m) {
    return m->buttons.bReleaseMode ? KivInputGetKeyPull() : KivInputGetKeyPush();
}

void AdvButtonLeave(ScriptMachine* m, ButtonSlot* slot) {
    if (!slot || !slot->dwLeaveLabel) return;
    KivDebugPrintf(10, 0, "off btn[%d] ret / %d / stack(%d)", int32_t(slot->dwLeaveLabel),
                   int32_t(m->runner.dwPc), m->nArgDepth);
    Jump(m, slot->dwLeaveLabel, ADV_RET_GOSUB);
}

int AdvButtonCtrl(ScriptMachine* m, uint32_t group, uint32_t id, int32_t ctrl, int32_t pos) {
    ButtonSlot* s = FindSlot(m, group, id);
    if (!s) return 0;
    if (!s->lpNode) return 1;
    const KivHandle object = m->buttons.groups[group].hButton;
    KivButtonCtrl(object, s->lpNode->hSprite, ctrl);
    KivButtonSetPos(object, s->lpNode->hSprite, pos);
    return 1;
}

int AdvButtonReset(ScriptMachine* m, uint32_t group, uint32_t id) {
    ButtonSlot* s = FindSlot(m, group, id);
    if (!s) return 0;
    if (!s->lpNode) return 1;
    const KivHandle object = m->buttons.groups[group].hButton;
    KivButtonReset(object, s->lpNode->hSprite);
    // Position 3 is also what a queued toggle with value 1 gives, see AdvButtonApply.
    KivButtonSetPos(object, s->lpNode->hSprite, 3);
    return 1;
}

int AdvButtonGroupView(ScriptMachine* m, uint32_t group, int32_t id, int32_t show) {
    if (group >= ADV_BUTTON_GROUPS || id < -1 || id >= int32_t(ADV_BUTTON_SLOTS)) return 0;
    ButtonGroup& g = m->buttons.groups[group];
    for (uint32_t i = 0; i < ADV_BUTTON_SLOTS; ++i) {
        if (id != -1 && i != uint32_t(id)) continue;
        if (g.slots[i].lpNode) KivSpriteViewCtrl(g.slots[i].lpNode->hSprite, show);
    }
    return 1;
}

void AdvButtonReleaseAll(ScriptMachine* m) {
    AdvDisplayHooks hooks = {};
    hooks.lpButtonApply = AdvButtonApply;
    hooks.lpButtonBlock = BlockHook;
    AdvDisplaySetHooks(&hooks);

    ButtonManager& bm = m->buttons;
    bm.bRunSkip = 0;
    for (ButtonGroup& g : bm.groups) {
        if (g.bInit) {
            for (ButtonSlot& s : g.slots) {
                SpriteNode* node = s.lpNode;
                // Nodes are released directly here, not queued as in the script commands. The
                // animation goes first, while the node still holds its number.
                if (!node) continue;
                if (node->nAnime) AdvAnimeRelease(AdvAnimeGetSlot(node->nAnime));
                KivSpriteRelease(KivRenderGetActive(), node->hSprite);
                node->hSprite = 0;
                AdvSpriteNodeUnlink(node);
                std::memset(static_cast<void*>(node), 0, sizeof *node);
            }
            KivButtonRelease(g.hButton);
        }
        // Groups that were not initialised are cleared too, so their style entries become -1 as
        // well.
        ClearGroup(&g);
    }
}

void AdvButtonApply(ScriptMachine* m, const DisplayOp* op) {
    // The operation carries numbers, not pointers. A slot emptied between queueing and flush is
    // found empty here and the operation is dropped.
    ButtonSlot* s = FindSlot(m, op->dwTarget, op->dwParam[0]);
    if (!s || !s->lpNode) return;
    SpriteNode* node = s->lpNode;
    switch (op->dwOp) {
        case ADV_DISPLAY_BUTTON_SET:
            // The group bound to the message window is shown by the window itself.
            if (m->textWindow.nBtnGroup != op->dwTarget) KivSpriteViewCtrl(node->hSprite, 1);
            if (AdvAnimeGetState(node->nAnime) == ADV_ANIME_LOADED) AdvAnimeStart(node->nAnime);
            break;
        case ADV_DISPLAY_BUTTON_HIDE:
        case ADV_DISPLAY_BUTTON_SHOW:
            KivSpriteViewCtrl(node->hSprite, int32_t(op->dwParam[1]));
            break;
        case ADV_DISPLAY_BUTTON_TOGGLE:
            // The toggle value is scaled to a position: 0 gives 0 and 1 gives 3.
            KivButtonSetPos(m->buttons.groups[op->dwTarget].hButton, node->hSprite,
                            int32_t(3 * op->dwParam[1]));
            break;
        default:
            break;
    }
}

uint32_t AdvButtonLabelOffset(ScriptMachine* m, uint32_t label) {
    if (label == 0) return 0;
    uint32_t target = 0;
    if (!AdvScriptLabelTarget(m, label, &target)) return 0;
    // Made relative to the code base because Jump adds the base again.
    return target - m->runner.dwCodeBase;
}

SpriteNode* AdvButtonNode(uint32_t group, uint32_t id) {
    if (group >= ADV_BUTTON_GROUPS || id >= ADV_BUTTON_SLOTS) return nullptr;
    return AdvSpriteNodeFromIndex(ADV_NODE_BUTTON_BASE + ADV_BUTTON_SLOTS * group + id);
}

int32_t AdvButtonPriority(const ScriptMachine* m, uint32_t id) {
    // A higher id gets a lower priority: with a layer base of 0, id 0 gives 4866 and id 5 gives
    // 4861.
    return int32_t(uint32_t(m->nLayerPriorityBase) - id + uint32_t(kPriorityBase));
}

void AdvButtonForceNextClear(ScriptMachine* m) { m->textWindow.bForceNext = 0; }

KivHandle AdvButtonSoundLoad(ScriptMachine* m, uint32_t ref) {
    if (!ref) return 0;
    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, m, ref, 1);
    if (!name[0]) return 0;
    return AdvSoundLoad(name, kSoundCategory, nullptr);
}
