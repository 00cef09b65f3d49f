/*
 * Runs the script commands that set up and steer the message window. Each handler takes its
 * operands off the script with AdvScriptPopArg, checks them, then changes m->textWindow or hands
 * the work to the window's own functions. It returns 1 to report success and 0 to report failure;
 * some also pass a value back through AdvScriptSetResult. Part of the state lives outside the
 * window: the text speed, name colours and kept base and alpha are in the task's settings, while
 * TextLayout, TextWindowSetup, TextReveal and bClickThrough are globals. Operands are popped
 * before any check, so a refused command leaves none behind.
 */
#include "story/text_window_commands.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/button_types.h"
#include "platform/kiv/kiv.h"
#include "story/select.h"
#include "story/text_line_commands.h"
#include "story/text_reveal.h"
#include "story/text_wait.h"
#include "story/text_window.h"

namespace {

constexpr uint32_t kTextBuffer = 260;  // AdvScriptGetString's buffer for a command's text
// Script strings arrive with 4 bytes in front of the characters, so readers start at buffer + 4.
constexpr uint32_t kStringPrefix = 4;
constexpr uint32_t kNameColours = 16;
constexpr uint32_t kSampleBuffer = 4098 + 4;  // the sample's text with its 4-byte prefix
constexpr uint32_t kMaxTextSpeed = 100;
// Added to the drawn width so that the fade band lies wholly past the last glyph: a width of 300
// is revealed up to 364.
constexpr int32_t kSoftEdge = 64;  // the reveal's fade band past the text's extent
constexpr uint32_t kRectParts = 4;  // text_set_rect: the base, then icons 0..2
constexpr char kPageBreak[] = "<br>";

bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

// Returns 0 in every case, so a handler can log and fail in one return statement. Errors go out at
// level 0, ordinary traces at level 10.
int NotInitialised(const char* name) {
    KivDebugPrintf(0, 0, "text initialize error : %s", name);
    return 0;
}

// The file name an image operand names, for the traces (not marked seen).
void TraceName(ScriptMachine* m, uint32_t ref, char name[ADV_FILE_NAME_BYTES]) {
    AdvScriptGetFileName(name, m, ref, 0);
}

// Clearing the handle at the end makes a second call do nothing, so both the start and the free
// command may call this without knowing whether a sample runs.
void SampleFree(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    if (!w.hTimeCheckTask) return;
    KivTaskFree(w.hTimeCheckTask);
    KivTaskReProcess(w.hTimeCheckTask);
    w.hTimeCheckTask = 0;
}

}  // namespace

int AdvCmdTextInit(ScriptMachine* m) {
    int32_t v[8];
    // The operand order is the order of the pops. A loop fixes it; eight pops written as the
    // arguments of one call would run in an order that C++ leaves open.
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    AdvTextWindowCreate(m, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    // The trace prints what the window holds after creation, not the operands themselves.
    const TextWindow& w = m->textWindow;
    KivDebugPrintf(10, 0, "text_init %d, %d, %d, %d, %d, %d, %d, %d", w.nFontSize, w.nTextX,
                   w.nTextY, w.nTextW, w.nTextH, w.nNameX, w.nNameY, w.nRubySize);
    return 1;
}

int AdvCmdTextSetIcon(ScriptMachine* m) {
    const uint32_t slot = AdvScriptPopArg(m);
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t x = int32_t(AdvScriptPopArg(m));
    const int32_t y = int32_t(AdvScriptPopArg(m));
    if (!m->textWindow.bInit) return NotInitialised("text_set_icon");
    char name[ADV_FILE_NAME_BYTES];
    TraceName(m, ref, name);
    KivDebugPrintf(10, 0, "text_set_icon %d, %s, %d, %d", int32_t(slot), name, x, y);
    // The operand is unsigned, so one comparison also refuses negative slots: -1 arrives as
    // 4294967295. The trace above has already logged the refused value.
    if (slot >= ADV_TEXT_ICONS) {
        KivDebugPrintf(0, 0, "text_set_icon : invalid param %d", int32_t(slot));
        return 0;
    }
    return AdvTextIconSet(m, slot, ref, x, y);
}

int AdvCmdTextHide(ScriptMachine* m) {
    const uint32_t wait = AdvScriptPopArg(m);
    // During a skip, or without a window, hiding counts as done: the command succeeds, changes
    // nothing and does not stop the runner, even when a wait was asked for.
    if (Skipping(m) || !m->textWindow.bInit) return 1;
    AdvSelectView(m, 0);
    AdvTextWindowView(m, 0);
    if (wait) m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "text_hide %d", int32_t(wait));
    return 1;
}

int AdvCmdTextShow(ScriptMachine* m) {
    const uint32_t wait = AdvScriptPopArg(m);
    // The skip test comes before the window test, so while skipping this succeeds even when
    // text_init has not run.
    if (Skipping(m)) return 1;
    if (!m->textWindow.bInit) return NotInitialised("_text_show");
    AdvSelectView(m, 1);
    AdvTextWindowView(m, 1);
    // The choices and the window are switched together, as in text_hide. A nonzero operand also
    // sets the runner's stop flag.
    if (wait) m->runner.bStop = 1;
    KivDebugPrintf(10, 0, "text_show %d", int32_t(wait));
    return 1;
}

int AdvCmdTextSetBtn(ScriptMachine* m) {
    const uint32_t group = AdvScriptPopArg(m);
    TextWindow& w = m->textWindow;
    if (!w.bInit) return NotInitialised("text_set_btn");
    KivDebugPrintf(10, 0, "text_set_btn %d", int32_t(group));
    // Binding a group also clears its lock. The range is checked before the cast to 16 bits, since
    // 65536 would otherwise become group 0.
    if (group < ADV_BUTTON_GROUPS) {
        w.nBtnGroup = uint16_t(group);
        m->buttons.groups[group].bLocked = 0;
        return 1;
    }
    // 65535 (or -1) unbinds; any other number names no group and would be cut to 16 bits.
    if (group == ADV_TEXT_NO_GROUP || group == 0xFFFFFFFFu) {
        w.nBtnGroup = ADV_TEXT_NO_GROUP;
        return 1;
    }
    KivDebugPrintf(0, 0, "text_set_btn : invalid param %d", int32_t(group));
    return 0;
}

int AdvCmdTextSetRect(ScriptMachine* m) {
    const uint32_t part = AdvScriptPopArg(m);
    const int32_t width = int32_t(AdvScriptPopArg(m));
    const int32_t height = int32_t(AdvScriptPopArg(m));
    const int32_t offsetX = int32_t(AdvScriptPopArg(m));
    const int32_t offsetY = int32_t(AdvScriptPopArg(m));
    const TextWindow& w = m->textWindow;
    if (!w.bInit) return NotInitialised("text_set_rect");
    const SpriteNode* node = nullptr;
    // Part 0 is the base and parts 1 to 3 are icons 0 to 2, so part 2 picks Icon[1]. A part of 4
    // or more leaves node null and is refused below.
    if (part < kRectParts) node = part == 0 ? w.lpBaseNode : w.Icon[part - 1].lpNode;
    // A part without a picture is refused like a part that does not exist: the rectangle would
    // be lost with the picture that text_set_base or text_set_icon makes later.
    if (!node || !node->hSprite) {
        KivDebugPrintf(0, 0, "text_set_rect : invalid param");
        return 0;
    }
    const KivRect rect = {0, 0, width, height};
    KivSpriteSetRect(node->hSprite, &rect);
    KivSpriteSetOffsetRect(node->hSprite, offsetX, offsetY);
    return 1;
}

// Reports the text speed kept in the settings, the value text_set_speed stores. It needs no
// window.
int AdvCmdTextGetTime(ScriptMachine* m) {
    const uint32_t speed = AdvTaskOf(m)->settings.dwTextSpeed;
    AdvScriptSetResult(m, int32_t(speed));
    KivDebugPrintf(10, 0, "text_get_time [%d]", int32_t(speed));
    return 1;
}

int AdvCmdTextWindowSetAlpha(ScriptMachine* m) {
    const uint32_t alpha = AdvScriptPopArg(m);
    const uint32_t keep = AdvScriptPopArg(m);
    if (!m->textWindow.bInit) return NotInitialised("text_window_set_alpha");
    // Stored before the base is looked up, so the value is kept even when there is no base image
    // yet. Loading a snapshot applies it to the base unless it is -1, which stands for no kept
    // value.
    if (keep) AdvTaskOf(m)->settings.nWindowAlpha = int32_t(alpha);
    SpriteNode* base = m->textWindow.lpBaseNode;
    KivDebugPrintf(base ? 10 : 0, 0, "text_window_set_alpha %d, %d", int32_t(alpha), int32_t(keep));
    if (!base) return 1;
    // Only the top byte of the colour changes: 0x80112233 with alpha 0xC0 becomes 0xC0112233. Bits
    // of the operand above the low eight are dropped here, though the setting keeps them.
    base->dwColor = (base->dwColor & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
    std::memset(base->nColorOffset, 0, sizeof base->nColorOffset);
    return 1;
}

int AdvCmdTextSetIconAnimationTime(ScriptMachine* m) {
    const uint32_t slot = AdvScriptPopArg(m);
    const uint32_t time = AdvScriptPopArg(m);
    const TextWindow& w = m->textWindow;
    if (!w.bInit) return NotInitialised("text_set_icon_animation_time");
    // A slot out of range is passed over quietly and counts as success, unlike in text_set_icon.
    if (slot >= ADV_TEXT_ICONS) return 1;
    KivAnimationSetTime(w.Icon[slot].hAnime, time);
    KivDebugPrintf(10, 0, "text_set_icon_animation_time %d, %d", int32_t(slot), int32_t(time));
    return 1;
}

int AdvCmdTextUninit(ScriptMachine* m) {
    if (!m->textWindow.bInit) return NotInitialised("text_uninit");
    AdvTextWindowReleaseQueued(m);
    return 1;
}

int AdvCmdIsTextVisible(ScriptMachine* m) {
    // The result is set before the window test, so the script receives a value even when the
    // command fails.
    AdvScriptSetResult(m, int32_t(m->textWindow.bShow));
    if (!m->textWindow.bInit) return NotInitialised("is_text_visible");
    return 1;
}

int AdvCmdTextSetBase(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    const int32_t x = int32_t(AdvScriptPopArg(m));
    const int32_t y = int32_t(AdvScriptPopArg(m));
    const int32_t keep = int32_t(AdvScriptPopArg(m));
    if (!m->textWindow.bInit) return NotInitialised("text_set_base");
    // Only exactly 1 keeps the image in the settings. A kept image takes the place of the
    // snapshot's own base on loading, so any other operand changes the base just for the current
    // window.
    if (keep == 1) AdvTaskOf(m)->settings.nWindowBaseImage = int32_t(ref);
    char name[ADV_FILE_NAME_BYTES];
    TraceName(m, ref, name);
    KivDebugPrintf(10, 0, "text_set_base %s, %d, %d, %d", name, x, y, keep);
    return AdvTextBaseSet(m, ref, x, y);
}

int AdvCmdTextSetColor(ScriptMachine* m) {
    const uint32_t index = AdvScriptPopArg(m);
    const uint32_t ref = AdvScriptPopArg(m);
    const uint32_t color1 = AdvScriptPopArg(m);
    const uint32_t color2 = AdvScriptPopArg(m);
    // Checked before the string is read, because index selects one of the 16 entries written
    // below.
    if (index >= kNameColours) {
        KivDebugPrintf(0, 0, "over : text_set_color %d", int32_t(index));
        return 0;
    }
    char buffer[kTextBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    const char* name = buffer + kStringPrefix;
    NameColourEntry& e = AdvTaskOf(m)->settings.nameColour[index];
    e.bUsed = 1;
    e.dwColour1 = color1;
    e.dwColour2 = color2;
    // The whole length is kept: a name longer than the field can then never match.
    e.dwNameLength = uint32_t(std::strlen(name));
    // The field is zeroed first so that no bytes of a longer earlier name remain behind the new
    // one.
    std::memset(e.szName, 0, sizeof e.szName);
    AdvStrCopy(e.szName, sizeof e.szName, name);
    KivDebugPrintf(10, 0, "text_set_color %d, %s, %06X, %06X", int32_t(index), name, color1,
                   color2);
    return 1;
}

int AdvCmdTextRedraw(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    // The redraw repeats the line's drawing, which would record it in the backlog once more.
    m->backlog.bDisabled = 1;
    if (w.idText) {
        // The line is shown complete at once, so no reveal time is left to run.
        w.dwDuration = 0;
        if (w.nMode != 1) {
            // AdvTextColorGet and AdvTextColorReset bracket the drawing of name and text; keep
            // both draws between them.
            AdvTextColorGet(m);
            AdvTextNameDraw(m, w.idName);
            AdvTextLineDraw(m, w.idText);
            AdvTextColorReset(m);
            const KivHandle sprite = w.lpTextNode ? w.lpTextNode->hSprite : 0;
            // Drawing alone does not finish the reveal. Applying it at the full width plus the
            // soft edge brings out the whole line.
            AdvTextRevealApply(sprite, &w.RevealMap, w.nDrawWidth + kSoftEdge);
        } else {
            // The page already holds the current line: it is drawn with the others, and the
            // window waits for a click.
            w.dwLineFlags = ADV_TEXT_LINE_CLICK_WAIT;
            AdvTextSpriteClear(m, w.lpNameNode);
            AdvTextSpriteClear(m, w.lpTextNode);
            int32_t penY = 0;
            AdvTextPageDraw(m, &penY);
        }
        KivDebugPrintf(10, 0, "text_redraw");
    }
    m->backlog.bDisabled = 0;
    return 1;
}

int AdvCmdSetTextMode(ScriptMachine* m) {
    const uint32_t mode = AdvScriptPopArg(m);
    // The snapshot reader accepts the same modes 0 to 2 and refuses a save holding any other, so a
    // new mode has to be added in both places.
    if (mode > 2) {
        KivDebugPrintf(0, 0, "set_text_mode : invalid param %d", int32_t(mode));
        return 0;
    }
    KivDebugPrintf(10, 0, "set_text_mode %d", int32_t(mode));
    return AdvTextWindowSetMode(m, mode);
}

int AdvCmdTextInitVisualNovelMode(ScriptMachine* m) {
    int32_t v[4];
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    TextWindow& w = m->textWindow;
    // The lines of the old page go before the new rectangle is set. The operands are x, y, width
    // and height, in that order.
    AdvTextPageClearLines(&w);
    w.nPageX = v[0];
    w.nPageY = v[1];
    w.nPageW = v[2];
    w.nPageH = v[3];
    KivDebugPrintf(10, 0, "text_init_visualnovelmode %d, %d, %d, %d", v[0], v[1], v[2], v[3]);
    return 1;
}

int AdvCmdTextSetIconMode(ScriptMachine* m) {
    const uint32_t mode = AdvScriptPopArg(m);
    // The snapshot reader applies the same limit: 0 leaves the icons in place, 1 lets them follow
    // the text.
    if (mode > 1) {
        KivDebugPrintf(0, 0, "text_set_icon_mode : invalid param %d", int32_t(mode));
        return 0;
    }
    m->textWindow.nIconMode = mode;
    KivDebugPrintf(10, 0, "text_set_icon_mode %d", int32_t(mode));
    return 1;
}

int AdvCmdTextVnBr(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    // Only whole: a cut "<br" would leave the page's markup without its ">".
    if (std::strlen(w.szPage) + sizeof kPageBreak <= sizeof w.szPage)
        AdvStrCat(w.szPage, sizeof w.szPage, kPageBreak);
    KivDebugPrintf(10, 0, "text_vn_br");
    return 1;
}

int AdvCmdTextSetPaintColor(ScriptMachine* m) {
    const uint32_t colour = AdvScriptPopArg(m);
    // The old colour is returned before it is replaced, so a script can put it back later.
    AdvScriptSetResult(m, int32_t(TextWindowSetup.dwPaintColor));
    TextWindowSetup.dwPaintColor = colour;
    KivDebugPrintf(10, 0, "text_set_paint_color [color=%08X(h)]", colour);
    return 1;
}

int AdvCmdTextSetLineInterval(ScriptMachine* m) {
    const int32_t interval = int32_t(AdvScriptPopArg(m));
    const int32_t widthOffset = int32_t(AdvScriptPopArg(m));
    const int32_t heightOffset = int32_t(AdvScriptPopArg(m));
    // Only the old interval is returned; the previous width and height offsets are not reported.
    AdvScriptSetResult(m, TextLayout.nLineInterval);
    TextLayout = {interval, widthOffset, heightOffset};
    // The reveal's lines follow the new advance from the next line on.
    TextWindow& w = m->textWindow;
    // Just the base height is recomputed. nLineHeight, the height of the current line, keeps its
    // value.
    w.RevealMap.nBaseLineHeight = AdvTextLineHeight(w.nFontSize, w.nRubySize);
    KivDebugPrintf(10, 0, "text_set_line_interval [interval=%d widthOffset=%d heightOffset=%d]",
                   interval, widthOffset, heightOffset);
    return 1;
}

int AdvCmdTextSetSpriteFormat(ScriptMachine* m) {
    // Snapshot loading reads this when it creates the text and name sprites; nodes that already
    // exist are not touched here.
    TextWindowSetup.nSpritePriority = int32_t(AdvScriptPopArg(m));
    return 1;
}

int AdvCmdTextSetExternal(ScriptMachine* m) {
    const uint32_t on = AdvScriptPopArg(m);
    AdvScriptSetResult(m, int32_t(m->textWindow.bExternal));
    m->textWindow.bExternal = on;
    return 1;
}

int AdvCmdTextSetSpeed(ScriptMachine* m) {
    const uint32_t speed = AdvScriptPopArg(m);
    // The comparison is unsigned, so a negative operand also ends up as 100.
    AdvTaskOf(m)->settings.dwTextSpeed = speed > kMaxTextSpeed ? kMaxTextSpeed : speed;
    return 1;
}

int AdvCmdTextTimeCheckStart(ScriptMachine* m) {
    const uint32_t ref = AdvScriptPopArg(m);
    int32_t v[4];
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    // A sample still running would be left without an owner.
    SampleFree(m);
    char buffer[kSampleBuffer];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    // The window owns the task through this handle, and SampleFree needs it to end the sample. The
    // sample text lies in a local buffer that is gone once this command returns.
    m->textWindow.hTimeCheckTask =
        AdvTextTimeCheckTaskCreate(m, buffer + kStringPrefix, v[0], v[1], v[2], v[3]);
    return 1;
}

int AdvCmdTextTimeCheckFree(ScriptMachine* m) {
    SampleFree(m);
    return 1;
}

int AdvCmdTextTimeCheckReset(ScriptMachine*) { return AdvTextTimeCheckReset(); }

int AdvCmdTextAnimationSetMode(ScriptMachine* m) {
    // The three pops stand in separate statements because their order is the operand order: type,
    // fade, space skip.
    TextReveal.dwType = AdvScriptPopArg(m);
    TextReveal.bSoftEdge = AdvScriptPopArg(m);
    TextReveal.bSpaceSkip = AdvScriptPopArg(m);
    KivDebugPrintf(10, 0, "text_animation_set_mode [type=%d,fade=%d,spaceskip=%d]",
                   int32_t(TextReveal.dwType), int32_t(TextReveal.bSoftEdge),
                   int32_t(TextReveal.bSpaceSkip));
    return 1;
}

int AdvCmdTextSetClickThrough(ScriptMachine* m) {
    // Any nonzero operand is stored as true, so text_get_click_through reports 0 or 1, not the
    // original number.
    bClickThrough = AdvScriptPopArg(m) != 0;
    return 1;
}

int AdvCmdTextGetClickThrough(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(bClickThrough));
    return 1;
}
