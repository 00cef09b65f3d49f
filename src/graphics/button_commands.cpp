/*
 * Carries out the script's button commands: each pops its arguments in script order, checks group
 * and id, and then changes the group, the slot, its sprite node or the KIV button object. Setting,
 * showing, hiding and toggling a button are queued as display operations that AdvButtonApply
 * performs later, while enabling, rectangles and slider moves take effect on the data at once. A
 * group needs btn_init before buttons are put in it, because new sprites are entered in the button
 * object made there. Queries hand their answer back through AdvScriptSetResult, and the slots and
 * groups in m->buttons are shared with the per-frame reaction.
 */
#include "graphics/button_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/anime.h"
#include "graphics/button.h"
#include "graphics/display_op.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"

namespace {

// As a sound argument of btn_init this leaves the group's stored reference alone and creates the
// button object with sound handle 0.
constexpr uint32_t kNoSound = 0x0FFFFFFF;
// Accepted as id by btn_release and btn_enable, where it selects every slot of the group.
constexpr int32_t kAll = -1;
// Keeps the low 24 bits of a color and clears the alpha byte above them.
constexpr uint32_t kAlphaMask = 0x00FFFFFF;
constexpr int32_t kSkipIndex = -1;  // btn_get_pos: this axis is not wanted
// The operation btn_set_anim queues for a mode other than 0; its target is an animation number,
// not a button group.
constexpr uint32_t kAnimeRestart = 0xF0000001;

// Arguments arrive as unsigned words; the cast turns 0xFFFFFFFF into the -1 that several commands
// test for.
int32_t PopI(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

// Neither this nor Slot checks its range, so GroupOk and IdOk must have passed first.
ButtonGroup& Group(ScriptMachine* m, int32_t group) { return m->buttons.groups[group]; }
ButtonSlot& Slot(ScriptMachine* m, int32_t group, int32_t id) {
    return m->buttons.groups[group].slots[id];
}

// The cast makes one comparison enough for both ends: -1 becomes 4294967295 and fails like any
// number that is too large.
bool GroupOk(int32_t group) { return uint32_t(group) < ADV_BUTTON_GROUPS; }
bool IdOk(int32_t id) { return uint32_t(id) < ADV_BUTTON_SLOTS; }

// The newer error form: 1 when both are in range, else logged (the command then returns 0).
bool CheckNew(int32_t group, int32_t id) {
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn group over error : %d", group);
        return false;
    }
    if (!IdOk(id)) {
        KivDebugPrintf(0, 0, "btn count over error : %d", id);
        return false;
    }
    return true;
}

// An id out of range in a command whose table names no message for it: logged and refused.
bool CheckIdUnnamed(int32_t id) {
    if (IdOk(id)) return true;
    KivDebugPrintf(0, 0, "btn count over error : %d", id);
    return false;
}

// For button operations target is the group and p0 the id. What p1 means depends on the operation:
// the view flag for show and hide, the value for a toggle.
void Queue(ScriptMachine* m, uint32_t op, uint32_t target, uint32_t p0, uint32_t p1) {
    DisplayOp entry = {};
    entry.dwOp = op;
    entry.dwTarget = target;
    entry.dwParam[0] = p0;
    entry.dwParam[1] = p1;
    AdvDisplayOpPush(m, &entry);
}

// A TempMemory index that `count` words from it stay inside the area.
bool TempIndexOk(int32_t index, int32_t count) {
    // The sum is formed in 64 bits so that an index near the int32 limit cannot overflow. With a
    // count of 6 the last index accepted is ADV_TEMP_MEMORY_WORDS - 6.
    return index >= 0 && int64_t(index) + count <= int64_t(ADV_TEMP_MEMORY_WORDS);
}

// Stores offsets from the code base, with 0 for no label, the form the reaction tests and jumps
// with. The slot's link is reset as well, so btn_link has to come after the button is set.
void SetLabels(ScriptMachine* m, ButtonSlot& s, int32_t click, int32_t hover, int32_t leave) {
    s.dwClickLabel = AdvButtonLabelOffset(m, uint32_t(click));
    s.dwHoverLabel = AdvButtonLabelOffset(m, uint32_t(hover));
    s.dwLeaveLabel = AdvButtonLabelOffset(m, uint32_t(leave));
    s.nLinkedId = 0;
}

// The old button of a slot goes: its entry at once, its sprite at the next flush.
void DropOld(ScriptMachine* m, int32_t group, int32_t id) {
    AdvButtonDrop(m, uint32_t(group), uint32_t(id), false);
}

void StartAnimeNow(SpriteNode* node) {
    // Other states are left alone, so an animation that is not in the loaded state is not started
    // again.
    if (AdvAnimeGetState(node->nAnime) == ADV_ANIME_LOADED) AdvAnimeStart(node->nAnime);
}

// The fields stand in the order in which PopSetArgs takes them from the script.
struct SetArgs {
    int32_t group, id;
    uint32_t name;
    int32_t click, hover, leave, option;
};

// btn_set and btn_set_ex: steps 2 to 8. `place` (btn_set_ex) gives position and display size.
// Returns the file name's result: 0 when the image could not be loaded.
int SetButton(ScriptMachine* m, const SetArgs& a, const int32_t* place, char* file) {
    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, m, a.name, 1);
    SpriteNode* node =
        AdvButtonCreate(m, uint32_t(a.group), uint32_t(a.id), name, a.option, place, file);
    if (!node) return 0;
    node->dwName = a.name;
    // For a reference to a slot the text itself is kept on the node beside the reference.
    if (AdvStringRefIsSlot(a.name)) AdvStrCopy(node->szName, sizeof node->szName, name);
    ButtonSlot& s = Slot(m, a.group, a.id);
    SetLabels(m, s, a.click, a.hover, a.leave);
    AdvSpriteNodeApply(node);
    return 1;
}

// One statement per field fixes the order of the pops. As arguments of a single call they could be
// evaluated in any order.
SetArgs PopSetArgs(ScriptMachine* m) {
    SetArgs a;
    a.group = PopI(m);
    a.id = PopI(m);
    a.name = AdvScriptPopArg(m);
    a.click = PopI(m);
    a.hover = PopI(m);
    a.leave = PopI(m);
    a.option = PopI(m);
    return a;
}

// The old error form: group, then id, each with its own message; false when refused.
bool CheckOld(int32_t group, int32_t id, const char* groupFormat, const char* idFormat) {
    // Both formats receive group and id, so each needs exactly two %d. The group is tested first
    // and decides the message when both are wrong.
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, groupFormat, group, id);
        return false;
    }
    if (!IdOk(id)) {
        KivDebugPrintf(0, 0, idFormat, group, id);
        return false;
    }
    return true;
}

SpriteNode* NodeOf(ScriptMachine* m, int32_t group, int32_t id) {
    return Slot(m, group, id).lpNode;
}

}  // namespace

// Group and id must be in range. An empty slot is left as it is. A hover on the button is
// forgotten without running its leave label, unlike btn_release, and of the slot itself only the
// node pointer is cleared.
void AdvButtonDrop(ScriptMachine* m, uint32_t group, uint32_t id, bool now) {
    ButtonGroup& g = m->buttons.groups[group];
    ButtonSlot& s = g.slots[id];
    if (!s.lpNode) return;
    // The button object knows the button by its sprite handle, so the entry is deleted while the
    // node still holds it.
    KivButtonDelete(g.hButton, s.lpNode->hSprite);
    if (now)
        AdvSpriteNodeRelease(s.lpNode);
    else
        AdvSpriteNodeReleaseQueued(s.lpNode);
    if (g.lpHoverSlot == &s) {
        g.lpHoverSlot = nullptr;
        g.lpHoverNode = nullptr;
    }
    s.lpNode = nullptr;
}

// Fills the slot with a new node and sprite and returns the node, or null when no node or no image
// was to be had. `file` must hold ADV_FILE_NAME_BYTES and receives the name that is really loaded,
// which can differ from `name`. Labels are left to the caller.
SpriteNode* AdvButtonCreate(ScriptMachine* m, uint32_t group, uint32_t id, const char* name,
                            int32_t option, const int32_t* place, char* file) {
    DropOld(m, int32_t(group), int32_t(id));
    AdvStrCopy(file, ADV_FILE_NAME_BYTES, name);
    int32_t priority = AdvButtonPriority(m, id);
    GraphicDatRecord attr;
    if (AdvGraphicDatFind(name, &attr)) {
        // The graphic record can point to another image file; an empty entry keeps the name the
        // script gave.
        if (attr.szFile[0]) AdvStrCopy(file, ADV_FILE_NAME_BYTES, attr.szFile);
        priority += ADV_PRIORITY_STEP * attr.nPriorityStep;
    }
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_BUTTON, ADV_BUTTON_SLOTS * group + id);
    if (!node) return nullptr;
    KivHandle sprite =
        file[0] ? AdvSpriteLoadUnlocked(file, int32_t(ScreenWidth), int32_t(ScreenHeight), priority)
                : 0;
    if (!sprite) {
        // The node was already allocated and has to be given back. The slot does not point to it
        // yet, so nothing else needs undoing.
        AdvSpriteNodeReleaseQueued(node);
        return nullptr;
    }
    node->hSprite = sprite;
    ButtonGroup& g = m->buttons.groups[group];
    // From here on the reaction reports this sprite handle, and GroupUpdate finds the slot by
    // comparing it with the node's hSprite.
    KivButtonEntryEx(g.hButton, sprite, option);
    KivSpriteInfo info;
    KivSpriteGetInfo(sprite, &info);
    // place holds x, y, display width and display height. The values go into info as well as to
    // the sprite, because the node is filled from info below.
    if (place) {
        info.fX = float(place[0]);
        info.fY = float(place[1]);
        info.nDispWidth = place[2];
        info.nDispHeight = place[3];
        KivSpriteSetInfo(sprite, &info);
    }
    // The node keeps whole and fractional copies of each value, and both have to be written
    // together. The whole one is cut toward zero: 12.7 gives 12.
    node->nPos[0] = int32_t(info.fX);
    node->nPos[1] = int32_t(info.fY);
    node->fPos[0] = info.fX;
    node->fPos[1] = info.fY;
    node->nPosOffset[0] = attr.nOffsetX;
    node->nPosOffset[1] = attr.nOffsetY;
    node->fPosOffset[0] = float(attr.nOffsetX);
    node->fPosOffset[1] = float(attr.nOffsetY);
    const float rotate[3] = {info.fRotateX, info.fRotateY, info.fRotateZ};
    for (int i = 0; i < 3; ++i) {
        node->nRotate[i] = int32_t(rotate[i]);
        node->fRotate[i] = rotate[i];
    }
    // The record's scale is a percentage and counts when its flag is set: 150 gives 1.5. Without
    // the flag the sprite's own scale is kept.
    node->fScale = (attr.dwFlags & ADV_GRAPHIC_FLAG_SCALE) ? float(attr.nScale / 100.0) : info.fScale;
    node->dwColor = (attr.dwFlags & ADV_GRAPHIC_FLAG_COLOR) ? attr.dwColor : info.dwColor;
    AdvGraphicDatApply(node, &attr, 0xFFFFFFFF);
    // Stored last, so the slot points to a node that already has its sprite and values.
    g.slots[id].lpNode = node;
    return node;
}

// ---------------------------------------------------------------------------------------------
// Groups and timing

int AdvCmdBtnInit(ScriptMachine* m) {
    const int32_t group = PopI(m);
    const uint32_t click = AdvScriptPopArg(m), hover = AdvScriptPopArg(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn_init  %d over ID", group);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    if (g.bInit) {
        KivDebugPrintf(0, 0, "btn_init[%d] : 既に初期化されています。", group);
        return 1;
    }
    if (click != kNoSound) g.dwClickSound = click;
    if (hover != kNoSound) g.dwHoverSound = hover;
    const KivHandle clickSound = click != kNoSound ? AdvButtonSoundLoad(m, click) : 0;
    const KivHandle hoverSound = hover != kNoSound ? AdvButtonSoundLoad(m, hover) : 0;
    g.hButton = KivButtonCreateEx(clickSound, hoverSound, 0);
    // AdvButtonUpdate passes over a group until this is set, so it follows the creation of the
    // button object.
    g.bInit = 1;
    g.bLocked = 0;
    // -1 marks a style as unbound, since 0 would name the first button.
    for (int32_t& s : g.nStyle) s = -1;
    KivDebugPrintf(10, 0, "btn_init %d, %d, %d", group, int32_t(click), int32_t(hover));
    return 1;
}

int AdvCmdBtnUninit(ScriptMachine* m) {
    const int32_t group = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn_uninit  %d over ID", group);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    if (!g.bInit) return 1;
    for (ButtonSlot& s : g.slots) {
        // The sprites go through the release queue, while the button object and the slots are
        // cleared at once. No leave label is run.
        AdvSpriteNodeReleaseQueued(s.lpNode);
        std::memset(static_cast<void*>(&s), 0, sizeof s);
    }
    KivButtonRelease(g.hButton);
    // These point into the slots and nodes just given up, and the reaction would otherwise follow
    // them after the next btn_init.
    g.lpHoverSlot = nullptr;
    g.lpHoverNode = nullptr;
    g.hButton = 0;
    g.bInit = 0;
    // The names go with the object: a group set up again without sounds has none.
    g.dwClickSound = 0;
    g.dwHoverSound = 0;
    KivDebugPrintf(10, 0, "btn_uninit  %d", group);
    return 1;
}

int AdvCmdBtnLock(ScriptMachine* m) {
    const int32_t group = PopI(m), ms = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "***btn_lock %d, %d over ID", group, ms);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    g.bLocked = 1;
    // A time of 0 asks for a lock without a planned end, so the largest value is stored. With 500,
    // the first update at least 500 ms after the start lifts the lock, and the group reacts from
    // the update after that.
    g.dwLockTime = ms ? uint32_t(ms) : 0xFFFFFFFFu;
    g.dwLockStart = ms ? KivtimeGetTime() : 0;
    KivDebugPrintf(10, 0, "btn_lock %d, %d", group, ms);
    return 1;
}

int AdvCmdBtnUnlock(ScriptMachine* m) {
    const int32_t group = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "***btn_unlock %d over ID", group);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    g.bLocked = 0;
    g.dwLockTime = 0;
    g.dwLockStart = 0;
    KivDebugPrintf(10, 0, "btn_unlock %d", group);
    return 1;
}

int AdvCmdBtnIsLock(ScriptMachine* m) {
    const int32_t group = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn_is_lock  %d over ID", group);
        AdvScriptSetResult(m, -1);
        return 1;
    }
    // This is the stored flag, not a fresh look at the clock. A timed lock reads 1 until
    // AdvButtonUpdate has lifted it, which can be later than its time because that function
    // returns early during an invalid time.
    const int32_t locked = Group(m, group).bLocked;
    AdvScriptSetResult(m, locked);
    KivDebugPrintf(10, 0, "btn_is_lock %d => %d", group, locked);
    return 1;
}

int AdvCmdBtnMode(ScriptMachine* m) {
    const int32_t mode = PopI(m);
    // The mode is kept twice: here for AdvButtonAdvanceKeys, which chooses between pushed and
    // released keys, and in KIV for the buttons. Both get 1 for every value but 0.
    m->buttons.bReleaseMode = mode != 0 ? 1 : 0;
    KivButtonMode(mode != 0 ? 1 : 0);
    KivDebugPrintf(10, 0, "btn_mode  %d", mode);
    return 1;
}

int AdvCmdBtnSetInvalidTime(ScriptMachine* m) {
    const int32_t ms = PopI(m);
    // Replaces an invalid time that is still running. 0 ends it, and -1 becomes 0xFFFFFFFF.
    AdvButtonBlock(m, uint32_t(ms));
    KivDebugPrintf(10, 0, "btn_set_invalid_time  %d", ms);
    return 1;
}

int AdvCmdBtnRunSkip(ScriptMachine* m) {
    const int32_t flag = PopI(m);
    m->buttons.bRunSkip = flag;
    KivDebugPrintf(10, 0, "btn_run_skip %d", flag);
    return 1;
}

// Binds a button id to one of the group's style entries. A negative id is stored as it is and so
// unbinds the style. Styles 4, 8 and 9 accept an id from 0 up only when that slot holds a button;
// 1, 2, 3 and 10 store it either way.
int AdvCmdBtnExpansion(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), style = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "error : btn_expansion %d %d over ID", group, id);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    SpriteNode* node = IdOk(id) ? g.slots[id].lpNode : nullptr;
    // Ids past the last slot are refused for the known styles. An unknown style passes this test
    // and reaches the default case, which returns 0 instead of 1.
    if (id >= 0 && !IdOk(id) && style >= 1 && style <= 10) {
        KivDebugPrintf(0, 0, "btn count over error : %d", id);
        return 1;
    }
    switch (style) {
        case 1:
            g.nStyle[ADV_BTN_STYLE_SLOT_SKIP] = id;
            break;
        case 2:
            g.nStyle[ADV_BTN_STYLE_SLOT_VOICE] = id;
            break;
        case 3:
            g.nStyle[ADV_BTN_STYLE_SLOT_AUTO] = id;
            break;
        case 4:
        case 8:
        case 9: {
            // Styles 8 and 9 share one entry, so the later call replaces the earlier.
            const uint32_t slot = style == 4 ? ADV_BTN_STYLE_SLOT_NAME : ADV_BTN_STYLE_SLOT_REC;
            if (id < 0) {
                g.nStyle[slot] = id;
            } else if (node) {
                g.nStyle[slot] = id;
                // Replaces the priority that depended on the id with a fixed one. Style 9 keeps
                // the priority the button was created with.
                if (style != 9) KivSpriteChangePriority(node->hSprite, 4870);
            } else {
                KivDebugPrintf(0, 0, style == 4 ? "error : btn_expansion BTN_STYLE_NAME"
                                                : "error : btn_expansion BTN_STYLE_REC/REC2");
                return 1;
            }
            break;
        }
        case 10:
            // Bound before the node is looked at: an empty slot costs a message and the change of
            // priority, not the binding.
            g.nStyle[ADV_BTN_STYLE_SLOT_VOICE2] = id;
            if (id >= 0) {
                if (node)
                    KivSpriteChangePriority(node->hSprite, 4869);
                else
                    KivDebugPrintf(0, 0, "error : btn_expansion BTN_STYLE_VOICE2");
            }
            break;
        default:
            KivDebugPrintf(0, 0, "error : btn_expansion");
            return 0;
    }
    KivDebugPrintf(10, 0, "btn_expansion %d, %d, %d", group, id, style);
    return 1;
}

int AdvCmdBtnOnmouseClear(ScriptMachine* m) {
    const int32_t group = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "*** btn_onmouse_clear %d over ID", group);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    if (g.lpHoverSlot) {
        // The slot pointer points into g.slots, so the difference is the button's id.
        g.nLastLeft = int32_t(g.lpHoverSlot - g.slots);
        // Has to come before the pointers are cleared, since it reads the leave label from the
        // slot. It moves pc, so the leave code is what the script runs next.
        AdvButtonLeave(m, g.lpHoverSlot);
    }
    g.lpHoverSlot = nullptr;
    g.lpHoverNode = nullptr;
    KivDebugPrintf(10, 0, "btn_onmouse_clear %d", group);
    return 1;
}

namespace {

// btn_get_push, btn_get_onmouse, btn_get_offmouse.
int GroupQuery(ScriptMachine* m, int32_t ButtonGroup::*field, const char* trace,
               const char* error) {
    const int32_t group = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, error, group);
        AdvScriptSetResult(m, -1);
        return 1;
    }
    const int32_t value = Group(m, group).*field;
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, trace, value, group);
    return 1;
}

}  // namespace

int AdvCmdBtnGetPush(ScriptMachine* m) {
    return GroupQuery(m, &ButtonGroup::nLastClicked, "[%d] btn_get_push %d", "btn_get_push %d");
}

int AdvCmdBtnGetOnmouse(ScriptMachine* m) {
    return GroupQuery(m, &ButtonGroup::nHovered, "[%d] btn_get_onmouse %d",
                      "***btn_get_onmouse %d over ID");
}

int AdvCmdBtnGetOffmouse(ScriptMachine* m) {
    return GroupQuery(m, &ButtonGroup::nLastLeft, "[%d] btn_get_offmouse %d",
                      "***btn_get_offmouse %d");
}

// ---------------------------------------------------------------------------------------------
// Creating and releasing buttons

int AdvCmdBtnSet(ScriptMachine* m) {
    const SetArgs a = PopSetArgs(m);
    // Checked after all the pops, so a refused command has still taken its full set of arguments
    // from the script.
    if (!CheckNew(a.group, a.id)) return 0;
    char file[ADV_FILE_NAME_BYTES];
    if (!SetButton(m, a, nullptr, file)) return 0;
    // The sprite is shown and its animation started when the queue is worked off. A group bound to
    // the message window is not shown by that operation.
    Queue(m, ADV_DISPLAY_BUTTON_SET, uint32_t(a.group), uint32_t(a.id), 0);
    KivDebugPrintf(10, 0, "btn_set  %d, %d, %s, %d, %d, %d, %d", a.group, a.id, file, a.click,
                   a.hover, a.leave, a.option);
    return 1;
}

int AdvCmdBtnSetEx(ScriptMachine* m) {
    const SetArgs a = PopSetArgs(m);
    // Declarators in one declaration are evaluated from left to right, so the pops follow the
    // script's order. a10 and a11 go to the trace alone, but they have to be popped to reach width
    // and height.
    const int32_t x = PopI(m), y = PopI(m), a10 = PopI(m), a11 = PopI(m);
    const int32_t width = PopI(m), height = PopI(m);
    if (!CheckNew(a.group, a.id)) return 0;
    char file[ADV_FILE_NAME_BYTES];
    const int32_t place[4] = {x, y, width, height};
    if (!SetButton(m, a, place, file)) return 0;
    // Sets control 1 and position 0 at once, ahead of the queued show.
    AdvButtonCtrl(m, uint32_t(a.group), uint32_t(a.id), 1, 0);
    Queue(m, ADV_DISPLAY_BUTTON_SET, uint32_t(a.group), uint32_t(a.id), 0);
    KivDebugPrintf(10, 0, "btn_set_ex  %d, %d, %s, %d, %d, %d, %d, %d, %d, %d, %d", a.group, a.id,
                   file, a.click, a.hover, a.leave, a.option, x, y, a10, a11);
    return 1;
}

// Makes a button from the picture a layer is showing. The work is done at once, without the
// display queue, and the slot is filled here, not through AdvButtonCreate.
int AdvCmdBtnBlt(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), layer = PopI(m);
    const int32_t click = PopI(m), hover = PopI(m), leave = PopI(m), option = PopI(m);
    // Two arguments without a use here; they are popped because the cell size lies behind them.
    PopI(m);
    PopI(m);
    const int32_t cellWidth = PopI(m), cellHeight = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const SpriteNode* layerNode =
        uint32_t(layer) < ADV_LAYERS ? AdvLayerNode(m, uint32_t(layer)) : nullptr;
    // Tested before the old button is dropped, so a missing layer image leaves the slot as it was.
    if (!layerNode || !layerNode->hSprite) {
        KivDebugPrintf(0, 0, "btn_blt  %d, %d, %d : no layer image", group, id, layer);
        return 1;
    }
    DropOld(m, group, id);
    const int32_t priority = AdvButtonPriority(m, uint32_t(id));
    SpriteNode* node =
        AdvSpriteNodeAlloc(ADV_NODE_KIND_BUTTON, ADV_BUTTON_SLOTS * uint32_t(group) + uint32_t(id));
    if (!node) return 0;
    KivSpriteInfo info;
    KivSpriteGetInfo(layerNode->hSprite, &info);
    // The button gets a sprite of its own, as large as the layer's whole image, and the layer's
    // pixels are copied into it.
    const KivHandle sprite =
        KivSpriteCreate(KivRenderGetActive(), info.nWidth, info.nHeight, priority);
    if (!sprite) {
        AdvSpriteNodeReleaseQueued(node);
        return 0;
    }
    node->hSprite = sprite;
    KivCopySpriteToSpriteRGB(sprite, 0, 0, layerNode->hSprite, 0, 0, info.nWidth, info.nHeight);
    // The visible part is one cell from the top left corner. A cell of 100 by 40 gives the
    // rectangle 0, 0, 100, 40 and the offsets 100 and 40.
    const KivRect cell = {0, 0, cellWidth, cellHeight};
    KivSpriteSetRect(sprite, &cell);
    KivSpriteSetOffsetRect(sprite, cellWidth, cellHeight);
    // Kept hidden until position, labels and color are in place and applied; it is shown again
    // further down.
    KivSpriteViewCtrl(sprite, 0);
    ButtonGroup& g = Group(m, group);
    KivButtonEntryEx(g.hButton, sprite, option);
    node->nPos[0] = int32_t(info.fX);
    node->nPos[1] = int32_t(info.fY);
    node->fPos[0] = info.fX;
    node->fPos[1] = info.fY;
    for (int i = 0; i < 3; ++i) {
        // The position comes from the layer's sprite, but the offsets come from its node, so the
        // button keeps the layer's displacement as a separate part.
        node->nPosOffset[i] = layerNode->nPosOffset[i];
        node->fPosOffset[i] = layerNode->fPosOffset[i];
    }
    const float rotate[3] = {info.fRotateX, info.fRotateY, info.fRotateZ};
    for (int i = 0; i < 3; ++i) {
        node->nRotate[i] = int32_t(rotate[i]);
        node->fRotate[i] = rotate[i];
    }
    node->fScale = info.fScale;
    node->dwColor = info.dwColor;
    node->nColorOffset[ADV_COLOR_A] = 0;
    ButtonSlot& s = g.slots[id];
    s.lpNode = node;
    // Needs the code labels only; the node is already in the slot, so the button can react from
    // the next update.
    SetLabels(m, s, click, hover, leave);
    AdvSpriteNodeApply(node);
    KivSpriteViewCtrl(sprite, 1);
    StartAnimeNow(node);
    KivDebugPrintf(10, 0, "btn_blt  %d, %d, %d, %d, %d, %d, %d", group, id, layer, click, hover,
                   leave, option);
    return 1;
}

int AdvCmdBtnRelease(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    // The -1 for all buttons would fail the id test, so 0 is checked in its place and the group is
    // still tested.
    if (!CheckNew(group, id == kAll ? 0 : id)) return 0;
    ButtonGroup& g = Group(m, group);
    for (int32_t i = 0; i < int32_t(ADV_BUTTON_SLOTS); ++i) {
        if (id != kAll && i != id) continue;
        ButtonSlot& s = g.slots[i];
        if (!s.lpNode) continue;
        KivButtonDelete(g.hButton, s.lpNode->hSprite);
        AdvSpriteNodeReleaseQueued(s.lpNode);
        s.nLinkedId = 0;
        if (g.lpHoverSlot == &s) {
            g.nLastLeft = i;
            // The leave label runs for a button released under the pointer. It has to be read
            // before the slot is zeroed below.
            AdvButtonLeave(m, &s);
            g.lpHoverSlot = nullptr;
            g.lpHoverNode = nullptr;
        }
        // Clears labels, flags, link and tips together with the node pointer, so the next button
        // in this slot starts without them.
        std::memset(static_cast<void*>(&s), 0, sizeof s);
    }
    KivDebugPrintf(10, 0, "btn_release  %d, %d", group, id);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Look and state

namespace {

// The messages follow the older naming: "over ID" is for a bad group and "over NO" for a bad
// button id, which is why idError is passed first to CheckOld.
int ShowHide(ScriptMachine* m, uint32_t op, int32_t view, const char* trace, const char* noError,
             const char* idError) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckOld(group, id, idError, noError)) return 1;
    // An empty slot is not an error: nothing is queued or logged.
    if (!NodeOf(m, group, id)) return 1;
    // view travels as the second parameter, and AdvButtonApply hands it to the sprite for both
    // operations.
    Queue(m, op, uint32_t(group), uint32_t(id), uint32_t(view));
    KivDebugPrintf(10, 0, trace, group, id);
    return 1;
}

}  // namespace

int AdvCmdBtnShow(ScriptMachine* m) {
    return ShowHide(m, ADV_DISPLAY_BUTTON_SHOW, 1, "btn_show  %d, %d", "btn_show  %d, %d over NO",
                    "btn_show  %d, %d over ID");
}

int AdvCmdBtnHide(ScriptMachine* m) {
    return ShowHide(m, ADV_DISPLAY_BUTTON_HIDE, 0, "btn_hide  %d, %d", "btn_hide  %d, %d over NO",
                    "btn_hide  %d, %d over ID");
}

int AdvCmdBtnSetPos(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), x = PopI(m), y = PopI(m);
    if (!CheckOld(group, id, "btn_set_pos  %d, %d over ID", "btn_set_pos  %d, %d over NO"))
        return 1;
    SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    // Changes the base position on the node and makes no call to the sprite itself. The offsets
    // that sliders and layer copies use are separate and stay.
    node->nPos[0] = x;
    node->nPos[1] = y;
    node->fPos[0] = float(x);
    node->fPos[1] = float(y);
    KivDebugPrintf(10, 0, "btn_set_pos  %d, %d, %d, %d", group, id, x, y);
    return 1;
}

int AdvCmdBtnGetPos(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), xIndex = PopI(m), yIndex = PopI(m);
    if (!CheckOld(group, id, "btn_get_pos  %d, %d, over ID", "btn_get_pos  %d, %d over ID"))
        return 1;
    // Both indexes are checked before anything is written, so a bad y index does not leave x half
    // delivered. -1 is allowed and means the axis is not wanted.
    for (int32_t index : {xIndex, yIndex}) {
        if (index != kSkipIndex && !TempIndexOk(index, 1)) {
            KivDebugPrintf(0, 0, "btn_get_pos  %d, %d : index over %d", group, id, index);
            return 1;
        }
    }
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    const int32_t* indexes[2] = {&xIndex, &yIndex};
    for (int axis = 0; axis < 2; ++axis) {
        if (*indexes[axis] == kSkipIndex) continue;
        // The position is the sum of four parts: base, offset, frame and commit. A base of 100, an
        // offset of 20, a frame part of 0 and a commit part of -5 give 115. Adding as unsigned
        // makes an overflow wrap.
        const uint32_t v = uint32_t(node->nPos[axis]) + uint32_t(node->nPosOffset[axis]) +
                           uint32_t(node->frame.nPos1[axis]) + uint32_t(node->commit.nPos[axis]);
        m->nTempMemory[*indexes[axis]] = int32_t(v);
    }
    return 1;
}

int AdvCmdBtnSetRect(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), width = PopI(m), height = PopI(m);
    const int32_t ox = PopI(m), oy = PopI(m);
    if (!CheckOld(group, id, "btn_set_rect  %d, %d over ID", "btn_set_rect  %d, %d over NO"))
        return 1;
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) {
        KivDebugPrintf(0, 0, "NG btn_set_rect %d, %d, %d, %d, %d, %d", group, id, width, height,
                       ox, oy);
        return 1;
    }
    const KivRect rect = {0, 0, width, height};
    // Goes straight to the sprite; the node keeps no copy of the rectangle.
    KivSpriteSetRect(node->hSprite, &rect);
    KivSpriteSetOffsetRect(node->hSprite, ox, oy);
    KivDebugPrintf(10, 0, "btn_set_rect %d, %d, %d, %d, %d, %d", group, id, width, height, ox, oy);
    return 1;
}

int AdvCmdBtnSetAlpha(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), alpha = PopI(m);
    if (!GroupOk(group) || !IdOk(id)) {
        KivDebugPrintf(0, 0, "btn_set_alpha  %d, %d, %d over ID", group, id, alpha);
        return 1;
    }
    SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    // Only the low byte of the argument counts, so 300 becomes 44. With 128 the color 0x00FF8040
    // becomes 0x80FF8040.
    node->dwColor = (node->dwColor & kAlphaMask) | (uint32_t(alpha) & 0xFF) << 24;
    // A leftover alpha offset is cleared so that it is not carried along with the new alpha.
    node->nColorOffset[ADV_COLOR_A] = 0;
    return 1;
}

int AdvCmdBtnGetAlpha(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const SpriteNode* node = NodeOf(m, group, id);
    // -1 stands for an empty slot; a button gives 0 to 255.
    const int32_t value = node ? int32_t(node->dwColor >> 24) : -1;
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, "[%d]btn_get_alpha  %d, %d", value, group, id);
    return 1;
}

int AdvCmdBtnGetWh(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), index = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn_get_wh  %d, %d, over ID", group, id);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    if (!IdOk(id)) {
        KivDebugPrintf(0, 0, "btn_set_wh  %d, %d over ID", group, id);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    // Six words are written from index on, and the start may be at most 120 even where the area is
    // longer. A bad index gives the result 0, but only a negative one is logged.
    if (index > 120 || !TempIndexOk(index, 6)) {
        if (index < 0) KivDebugPrintf(0, 0, "btn_get_wh  %d, %d : index over %d", group, id, index);
        AdvScriptSetResult(m, 0);
        return 1;
    }
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    // The position here is the base alone, without the offset, frame and commit parts that
    // btn_get_pos adds. The display size comes before the image size.
    const int32_t words[6] = {node->nPos[0],    node->nPos[1], info.nDispWidth,
                              info.nDispHeight, info.nWidth,   info.nHeight};
    for (int i = 0; i < 6; ++i) m->nTempMemory[index + i] = words[i];
    AdvScriptSetResult(m, 1);
    return 1;
}

int AdvCmdBtnEnable(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), flag = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn_enable  %d, %d, %d over ID", group, id, flag);
        return 1;
    }
    if (id != kAll && !IdOk(id)) {
        KivDebugPrintf(0, 0, "btn_enable  %d, %d, %d over NO", group, id, flag);
        return 1;
    }
    ButtonGroup& g = Group(m, group);
    for (int32_t i = 0; i < int32_t(ADV_BUTTON_SLOTS); ++i) {
        if (id != kAll && i != id) continue;
        ButtonSlot& s = g.slots[i];
        if (!s.lpNode) continue;
        // The state is kept in two places that must agree: the KIV object gets the flag as given,
        // and the slot's disabled bit is what GroupUpdate tests. Empty slots are skipped and keep
        // their bit.
        KivButtonCtrl(g.hButton, s.lpNode->hSprite, flag);
        if (flag == 0)
            s.dwFlags |= ADV_BUTTON_FLAG_DISABLED;
        else
            s.dwFlags &= ~uint32_t(ADV_BUTTON_FLAG_DISABLED);
    }
    KivDebugPrintf(10, 0, "btn_enable  %d, %d, %d", group, id, flag);
    return 1;
}

int AdvCmdBtnSetHit(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "***btn_set_hit %d, %d over ID", group, id);
        return 1;
    }
    if (!CheckIdUnnamed(id)) return 1;
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    KivButtonSetReaction(Group(m, group).hButton, node->hSprite);
    KivDebugPrintf(10, 0, "btn_set_hit %d, %d", group, id);
    return 1;
}

int AdvCmdBtnSetState(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), ctrl = PopI(m), pos = PopI(m);
    if (!CheckNew(group, id)) return 0;
    AdvButtonCtrl(m, uint32_t(group), uint32_t(id), ctrl, pos);
    KivDebugPrintf(10, 0, "btn_set_state  %d, %d, %d, %d", group, id, ctrl, pos);
    return 1;
}

int AdvCmdBtnOnCheck(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    int32_t value = 0;
    if (NodeOf(m, group, id)) {
        uint32_t rep[3];
        // The reaction is read for the group's button object, so the answer covers the group; the
        // id has to name a filled slot. The reports in rep are not used.
        value = KivButtonGetReaction(Group(m, group).hButton, rep) ? 1 : 0;
    }
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, "[%d]btn_on_check  %d, %d", value, group, id);
    return 1;
}

int AdvCmdBtnSetToggle(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), value = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "btn_set_toggle  %d, %d, %d over ID", group, id, value);
        return 1;
    }
    if (!IdOk(id)) {
        KivDebugPrintf(0, 0, "btn_set_toggle  %d, %d, %d over NO", group, id, value);
        return 1;
    }
    if (!NodeOf(m, group, id)) return 1;
    // The value belongs to the group, not to the button, and btn_get_toggle reads it from there.
    // It changes at once, while the button's position follows when the queued operation is
    // applied.
    Group(m, group).nToggle = value;
    Queue(m, ADV_DISPLAY_BUTTON_TOGGLE, uint32_t(group), uint32_t(id), uint32_t(value));
    KivDebugPrintf(10, 0, "btn_set_toggle  %d, %d, %d", group, id, value);
    return 1;
}

int AdvCmdBtnGetToggle(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) {
        AdvScriptSetResult(m, 0);
        return 0;
    }
    // An empty slot gives 0 even when the group has a toggle value.
    const int32_t value = NodeOf(m, group, id) ? Group(m, group).nToggle : 0;
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, "[%d]btn_get_toggle  %d, %d", value, group, id);
    return 1;
}

int AdvCmdBtnLink(ScriptMachine* m) {
    const int32_t group = PopI(m), a = PopI(m), b = PopI(m);
    if (!CheckNew(group, a) || !CheckNew(group, b)) return 0;
    // The link is stored on both sides, so btn_get_link finds the partner from either button.
    // Neither slot needs to hold a button.
    Slot(m, group, a).nLinkedId = b;
    Slot(m, group, b).nLinkedId = a;
    KivDebugPrintf(10, 0, "btn_link  %d, %d, %d", group, a, b);
    return 1;
}

int AdvCmdBtnGetLink(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const int32_t value = Slot(m, group, id).nLinkedId;
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, "btn_get_link  %d(%d, %d)", value, group, id);
    return 1;
}

int AdvCmdBtnSetTips(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), value = PopI(m);
    if (!CheckNew(group, id)) return 0;
    Slot(m, group, id).nTips = value;
    KivDebugPrintf(10, 0, "btn_set_tips  %d(%d, %d)", group, id, value);
    return 1;
}

int AdvCmdBtnGetTips(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const int32_t value = Slot(m, group, id).nTips;
    AdvScriptSetResult(m, value);
    KivDebugPrintf(10, 0, "btn_get_tips  %d(%d, %d)", value, group, id);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Slider knobs

int AdvCmdBtnSlideBegin(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckOld(group, id, "btn_slide_begin  %d, %d over ID", "btn_slide_begin  %d, %d over NO"))
        return 1;
    const bool released =
        !(KivInputGetKeyOn() & KIV_KEY_CLICK) || (KivInputGetKeyPull() & KIV_KEY_CLICK);
    Group(m, group).bSlideReleased = released ? 1 : 0;
    return 1;
}

int AdvCmdBtnSlideEnd(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckOld(group, id, "btn_slide_end  %d, %d over ID", "btn_slide_end  %d, %d over NO"))
        return 1;
    ButtonGroup& g = Group(m, group);
    if ((KivInputGetKeyPull() & KIV_KEY_CLICK) || g.bSlideReleased) {
        // Once the drag has ended the flag stays set, so further calls keep giving -1 until
        // btn_slide_begin sets it anew.
        g.bSlideReleased = 1;
        AdvScriptSetResult(m, -1);
        return 1;
    }
    AdvScriptSetResult(m, 0);
    // While the button is held the result is 0 and the runner's stop flag is raised; the script
    // can poll again in its loop.
    m->runner.bStop = 1;
    return 1;
}

// Turns the mouse position into the knob's offset along one axis, 0 for x and 1 for y, and stores
// it on the node. Any other axis or an empty slot changes nothing and sets no result.
int AdvCmdBtnSlideGet(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), max = PopI(m), axis = PopI(m), snap = PopI(m);
    if (!CheckOld(group, id, "btn_slide_get  %d, %d over ID", "btn_slide_get  %d, %d over NO"))
        return 1;
    SpriteNode* node = NodeOf(m, group, id);
    if (!node || (axis != 0 && axis != 1)) return 1;
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    const int32_t mouse = axis == 0 ? KivInputGetMouseX() : KivInputGetMouseY();
    // -1 means there is no usable mouse position: the knob stays and its present offset is the
    // result.
    if (mouse == -1) {
        AdvScriptSetResult(m, node->nPosOffset[axis]);
        return 1;
    }
    const int32_t half = (axis == 0 ? info.nDispWidth : info.nDispHeight) >> 1;
    // Centers the knob on the pointer. With the mouse at 250, a knob 40 wide and a base position
    // of 100, the offset is 250 - 20 - 100 = 130, which a max of 100 then cuts to 100.
    int32_t v = int32_t(uint32_t(mouse) - uint32_t(half) - uint32_t(node->nPos[axis]));
    if (v > max) v = max;
    // The lower limit is applied last, so a negative max gives 0.
    if (v < 0) v = 0;
    // The script gets the clamped value; the vertical adjustment below changes the node alone.
    AdvScriptSetResult(m, v);
    if (axis == 1 && snap != 0) {
        // Raised to at least 100 so that top / 100 is 1 or more and the remainder below does not
        // divide by zero.
        const int32_t top = max > 100 ? max : 100;
        if (v != top) {
            const int32_t r = v % (top / 100);
            if (r != 0) v += r;
        }
    }
    node->nPosOffset[axis] = v;
    node->fPosOffset[axis] = float(v);
    return 1;
}

// Places a knob at value percent of length: value 25 and length 300 give an offset of 75. Here
// every axis other than 0 means vertical, while btn_slide_get accepts just 0 and 1.
int AdvCmdBtnSlideSet(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m), value = PopI(m), axis = PopI(m), length = PopI(m);
    if (!CheckOld(group, id, "btn_slide_set  %d, %d over ID", "btn_slide_set  %d, %d over NO"))
        return 1;
    SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    // Multiplied as unsigned so that a large product wraps instead of overflowing a signed type.
    const int32_t product = int32_t(uint32_t(value) * uint32_t(length));
    const int32_t offset = product / 100;
    const int a = axis != 0 ? 1 : 0;
    node->nPosOffset[a] = offset;
    // The vertical offset keeps its fraction and the horizontal one does not: value 33 and length
    // 50 give 16.5 vertically and 16 horizontally.
    node->fPosOffset[a] = a ? float(double(value) * double(length) / 100.0) : float(offset);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Button animations

int AdvCmdBtnSetAnim(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    const uint32_t name = AdvScriptPopArg(m);
    const int32_t mode = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "***btn_set_anim %d, %d, %d, %d over ID", group, id, int32_t(name),
                       mode);
        return 1;
    }
    if (!CheckIdUnnamed(id)) return 1;
    char file[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(file, m, name, 1);
    SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    // A node holds one animation number, so the old animation is released before the load can
    // replace it.
    if (node->nAnime) AdvAnimeRelease(AdvAnimeGetSlot(node->nAnime));
    AdvAnimeLoad(file, node);
    if (mode != 0) {
        DisplayOp op = {};
        op.dwOp = kAnimeRestart;
        // Read after the load, so that the operation names the new animation.
        op.dwTarget = node->nAnime;
        AdvDisplayOpPush(m, &op);
    } else {
        // Mode 0 starts the animation inside the command; any other mode leaves that to the
        // display queue.
        AdvAnimeStart(node->nAnime);
    }
    KivDebugPrintf(10, 0, "btn_set_anim %d, %d, %s, %d", group, id, file, mode);
    return 1;
}

int AdvCmdBtnAnimClear(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!GroupOk(group)) {
        KivDebugPrintf(0, 0, "***btn_anim_clear %d, %d over ID", group, id);
        return 1;
    }
    if (!CheckIdUnnamed(id)) return 1;
    SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    // Releases the animation with its revert setting as it stands, where btn_anime_finish switches
    // it off first.
    if (AdvAnimeIsUsed(node->nAnime)) AdvAnimeRelease(AdvAnimeGetSlot(node->nAnime));
    KivDebugPrintf(10, 0, "btn_anim_clear %d, %d", group, id);
    return 1;
}

int AdvCmdBtnAnimeIs(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) {
        // An empty slot answers 0 here, whereas btn_anime_get_status leaves the script's result
        // untouched for one.
        AdvScriptSetResult(m, 0);
        return 1;
    }
    const int used = AdvAnimeIsUsed(node->nAnime) ? 1 : 0;
    AdvScriptSetResult(m, used);
    KivDebugPrintf(10, 0, used ? "btn_anime_is  %d, %d TRUE" : "btn_anime_is  %d, %d FALSE", group,
                   id);
    return 1;
}

int AdvCmdBtnAnimeGetStatus(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    const int32_t state = int32_t(AdvAnimeGetState(node->nAnime));
    AdvScriptSetResult(m, state);
    KivDebugPrintf(10, 0, "btn_anime_get_status  %d, %d %d", group, id, state);
    return 1;
}

int AdvCmdBtnAnimeFinish(ScriptMachine* m) {
    const int32_t group = PopI(m), id = PopI(m);
    if (!CheckNew(group, id)) return 0;
    const SpriteNode* node = NodeOf(m, group, id);
    if (!node) return 1;
    if (AdvAnimeIsUsed(node->nAnime)) {
        // The setting lives in the animation's slot and has to be changed before the release that
        // follows.
        AniSlot* slot = AdvAnimeGetSlot(node->nAnime);
        slot->bRevert = 0;  // the animation's offsets stay on the node
        AdvAnimeRelease(slot);
    }
    KivDebugPrintf(10, 0, "btn_anime_finish  %d, %d", group, id);
    return 1;
}
