// The backlog window: one name and one text sprite per record, stacked upward from the bottom of
// the clip rectangle with the newest line at the bottom, a voice icon beside voiced lines, a
// per-line image, a face and a jump button per line (buttons of the script's groups), and a
// highlight that follows the pointer over voiced lines.
#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_tables.h"
#include "graphics/anime.h"
#include "graphics/button.h"
#include "graphics/button_commands.h"
#include "graphics/graphic_load.h"
#include "graphics/sprite_node.h"
#include "save/save_file.h"
#include "platform/kiv/kiv.h"
#include "story/backlog.h"
#include "story/backlog_commands.h"
#include "story/sound.h"
#include "story/text_layout.h"
#include "story/text_window.h"
#include "story/voice.h"

namespace {

constexpr int32_t kLinePriority = 4867;  // name, text and highlight sprites over the layer base
constexpr int32_t kIconPriority = 4871;  // voice icon and line image
constexpr int32_t kNameWidth = 1024;
constexpr int32_t kNameHeight = 64;
constexpr uint32_t kHighlightPaint = 0xFF4E4E4E;
constexpr int32_t kHighlightMode = 2;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kReplayFlags = 0x080;  // a voice on channel 0 without autopan
constexpr int32_t kSoundCategory = 5;
constexpr uint32_t kCannotAddSound = 2;  // the sound of history_set_face_btn

// Looks past the NUL on purpose. A name stored as empty text in a fresh record has 0 in the second
// byte, so it does not count as the no-speaker marker.
bool NoSpeaker(const BacklogRecord& r) {
    return r.szName[0] == 0 && uint8_t(r.szName[1]) == 0x81;
}

void Release(KivHandle renderer, KivHandle* sprite) {
    if (*sprite) KivSpriteRelease(renderer, *sprite);
    *sprite = 0;
}

// The height a text takes when drawn from the top of an area of the window's text size.
int32_t DrawnHeight(ScriptMachine* m, KivHandle sprite, const char* text, int32_t width,
                    int32_t height) {
    // Draws the text into the given sprite and adds one line height to the pen's final y: a pen
    // that ends at 48 with a line height of 24 gives 72. Text that leaves the pen at 0 still
    // counts as one line. The build keeps the drawn result; history_begin needs just the number.
    const TextWindow& w = m->textWindow;
    int32_t x = 0, y = 0;
    AdvTextDraw(m, sprite, text, &x, &y, width, height, w.nFontSize, w.nRubySize, w.dwColor1,
                w.dwColor2, nullptr, nullptr);
    return y + AdvTextLineHeight(w.nFontSize, w.nRubySize);
}

// The group whose slot `line` holds the button of `sprite`; -1 when none does (any more).
int32_t ButtonGroupOf(const ScriptMachine* m, KivHandle sprite, uint32_t line) {
    // The window keeps a sprite handle, but the button itself sits in a group's slot. Comparing
    // the slot's current sprite with the handle shows whether that button is still there.
    if (!sprite) return -1;
    for (uint32_t g = 0; g < ADV_BUTTON_GROUPS; ++g) {
        const SpriteNode* node = m->buttons.groups[g].slots[line].lpNode;
        if (node && node->hSprite == sprite) return int32_t(g);
    }
    return -1;
}

void ReleaseButton(ScriptMachine* m, KivHandle* sprite, uint32_t line) {
    // When no group's slot holds the sprite any more, the handle is simply forgotten. Dropping the
    // slot without this test could remove a button that replaced the window's own.
    const int32_t group = ButtonGroupOf(m, *sprite, line);
    if (group >= 0) AdvButtonDrop(m, uint32_t(group), line, true);
    *sprite = 0;
}

void ShowButton(KivHandle sprite) {
    if (sprite) KivSpriteViewCtrl(sprite, 1);
}

void ReleaseLine(ScriptMachine* m, uint32_t line) {
    BacklogWindow& b = m->backlog.window;
    // Buttons are dropped through their group, while the other sprites are released directly.
    // Clearing the voice pointer makes history_update pass over the line.
    ReleaseButton(m, &b.hJumpButton[line], line);
    ReleaseButton(m, &b.hFaceButton[line], line);
    Release(m->hRenderer, &b.hName[line]);
    Release(m->hRenderer, &b.hText[line]);
    Release(m->hRenderer, &b.hVoiceIcon[line]);
    Release(m->hRenderer, &b.hLineImage[line]);
    b.lpVoice[line] = nullptr;
}

void ReleaseLines(ScriptMachine* m) {
    // Visits all 128 slots instead of dwLineCount, because the count is set only at the end of a
    // build and AdvBacklogButtonSet accepts any line below 128.
    for (uint32_t i = ADV_BACKLOG_RECORDS; i-- > 0;) ReleaseLine(m, i);
    m->backlog.window.dwLineCount = 0;
}

void Show(KivHandle sprite, float x, float y) {
    if (!sprite) return;
    KivSpriteSetPos(sprite, x, y, 0);
    KivSpriteViewCtrl(sprite, 1);
}

bool Under(KivHandle sprite, int32_t px, int32_t py) {
    KivSpriteInfo info;
    if (!sprite || !KivSpriteGetInfo(sprite, &info) || !info.bVisible) return false;
    const float x = float(px), y = float(py);
    // The right and bottom edges are exclusive: a sprite at x 100 that is 50 wide is hit from 100
    // to 149.
    return x >= info.fX && y >= info.fY && x < info.fX + float(info.nDispWidth) &&
           y < info.fY + float(info.nDispHeight);
}

// The image name an operand names, marked seen.
void ImageName(ScriptMachine* m, uint32_t ref, char out[ADV_BACKLOG_IMAGE_BYTES]) {
    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, m, ref, 1);
    // The field is cleared whole and at most 31 bytes are copied, so the result is terminated and
    // a longer name is cut.
    std::memset(out, 0, ADV_BACKLOG_IMAGE_BYTES);
    std::strncpy(out, name, ADV_BACKLOG_IMAGE_BYTES - 1);
}

void SoundFree(KivHandle* sound) {
    if (!*sound) return;
    KivSoundStop(*sound);
    KivSoundRelease(*sound);
    *sound = 0;
}

// Loads a sound operand on the backlog's category; a sound held before goes first, so that a
// second load does not leave it playing without an owner. 0 names none.
void SoundLoad(ScriptMachine* m, uint32_t ref, KivHandle* sound, char name[ADV_FILE_NAME_BYTES]) {
    SoundFree(sound);
    // Emptied before the early returns, so a caller can print the name even when no sound was
    // loaded. The old sound is already gone by then: an operand of 0 therefore unloads it.
    name[0] = 0;
    if (ref == 0 || ref == ADV_STRINGREF_EMPTY) return;
    if (!AdvScriptGetFileName(name, m, ref, 1)) return;
    *sound = AdvSoundLoad(name, kSoundCategory, nullptr);
}

}  // namespace

KivHandle AdvBacklogButtonSet(ScriptMachine* m, uint32_t group, uint32_t line, const char* name,
                              int32_t x, int32_t y, uint32_t click, uint32_t hover,
                              uint32_t kind) {
    // A refused group or line returns before anything is released, so the button the line already
    // has stays.
    if (group >= ADV_BUTTON_GROUPS || line >= ADV_BACKLOG_RECORDS) return 0;
    ButtonGroup& g = m->buttons.groups[group];
    // A group that is not set up has no button object, and its release would miss the node.
    if (!g.bInit) return 0;
    BacklogWindow& b = m->backlog.window;
    const bool jump = kind == ADV_BACKLOG_BUTTON_JUMP;
    KivHandle& held = jump ? b.hJumpButton[line] : b.hFaceButton[line];
    KivHandle& other = jump ? b.hFaceButton[line] : b.hJumpButton[line];
    // The old button goes before the new one is created. If the creation fails, the handle is 0
    // and the line has no button of this kind.
    ReleaseButton(m, &held, line);
    // The line's other button goes at once when it holds this slot (both in one group), so
    // that the build does not show it again.
    if (ButtonGroupOf(m, other, line) == int32_t(group)) ReleaseButton(m, &other, line);
    char file[ADV_FILE_NAME_BYTES];
    SpriteNode* node = AdvButtonCreate(m, group, line, name, 1, nullptr, file);
    if (!node) return 0;
    held = node->hSprite;
    // The node keeps its position both as integers and as floats; the two are set together, before
    // the node is applied.
    node->nPos[0] = x, node->nPos[1] = y;
    node->fPos[0] = float(x), node->fPos[1] = float(y);
    ButtonSlot& s = g.slots[line];
    // Labels arrive as numbers and are stored in the slot as offsets. The remaining fields are
    // cleared so that nothing set for an earlier button of this slot acts on the new one.
    s.dwClickLabel = AdvButtonLabelOffset(m, click);
    s.dwHoverLabel = AdvButtonLabelOffset(m, hover);
    s.dwLeaveLabel = 0;
    s.dwReserved = 0;
    s.nLinkedId = 0;
    s.nTips = 0;
    s.dwFlags = 0;
    AdvSpriteNodeApply(node);
    KivSpriteViewCtrl(held, 1);
    if (AdvAnimeGetState(node->nAnime) == ADV_ANIME_LOADED) AdvAnimeStart(node->nAnime);
    KivSpriteSetPos(held, float(x), float(y), 0);
    return held;
}

int AdvBacklogFaceImageName(const char* voice, char out[8]) {
    out[0] = 0;
    // OR with 0x20 folds the case: "vo12" gives "IC12" and "VOab" gives "IC99". The tests go left
    // to right, so a shorter string fails at its NUL before a later byte is read; the fourth
    // character is read only when the third is a digit.
    if ((voice[0] | 0x20) != 'v' || (voice[1] | 0x20) != 'o') return 0;
    const bool digit = voice[2] >= '0' && voice[2] <= '9';
    out[0] = 'I', out[1] = 'C';
    out[2] = digit ? voice[2] : '9';
    out[3] = digit ? voice[3] : '9';
    out[4] = 0;
    return 1;
}

void AdvBacklogBuild(ScriptMachine* m, int32_t scroll) {
    BacklogStore& s = m->backlog;
    BacklogWindow& b = s.window;
    TextWindow& w = m->textWindow;
    // The old lines go before the position is checked, so a refused position leaves the window
    // empty and nScroll at its former value. A position equal to the count is accepted and builds
    // no line.
    ReleaseLines(m);
    if (scroll < 0 || uint32_t(scroll) > s.dwCount) return;
    b.nScroll = scroll;
    // y runs upward through the whole build. From a clip bottom of 600, a text 60 high puts y at
    // 540, a name 30 high at 510, and a spacing of 10 starts the next older line at 500.
    int32_t y = b.nClipBottom;
    const int32_t x0 = RubySpaceOption ? b.nClipLeft : 0;
    const int32_t priority = m->nLayerPriorityBase + kLinePriority;
    const float fx = float(x0);
    uint32_t line = 0;
    for (uint32_t r = uint32_t(scroll); r < s.dwCount && line < ADV_BACKLOG_RECORDS; ++r, ++line) {
        const BacklogRecord& rec = s.record[r];
        // The name lookup and the drawing can change the text window's and the font's colours.
        // Both pairs are saved for each line and put back after it, so that one speaker's colour
        // does not reach the next line or the message window.
        const uint32_t color1 = w.dwColor1, color2 = w.dwColor2;
        uint32_t fontColor1 = 0, fontColor2 = 0;
        KivFontGetColor(&fontColor1, &fontColor2);
        if (!NoSpeaker(rec)) AdvTextNameColorFind(m, rec.szName);
        // Points into the store's record and is not a copy, so it is good only while that record
        // stays in place. Releasing the line clears it.
        b.lpVoice[line] = rec.szVoice;

        b.hText[line] = KivSpriteCreate(m->hRenderer, w.nFontSize + w.nTextW + 4, w.nTextH + 4,
                                        priority);
        y -= DrawnHeight(m, b.hText[line], rec.szText, w.nTextW, w.nTextH);
        b.hName[line] = KivSpriteCreate(m->hRenderer, kNameWidth, kNameHeight, priority);
        // Without a speaker y is already the top of the text and is used directly. nTextY applies
        // only to lines with a name, where it counts from the top of the name.
        if (NoSpeaker(rec)) {
            KivSpriteViewCtrl(b.hName[line], 0);
            Show(b.hText[line], float(b.nTextX) + fx, float(y));
        } else {
            const int32_t nameHeight =
                DrawnHeight(m, b.hName[line], rec.szName, kNameWidth, kNameHeight);
            char face[8];
            // The face button needs more than its own switch: the line must have a speaker and a
            // voice, the voice icon must be set, the record must carry the face mark, and the
            // voice name must begin with "VO". It is placed from the top of the text, since the
            // name's height is subtracted only afterwards.
            if (rec.szVoice[0] && b.bVoiceIcon) {
                b.hVoiceIcon[line] = AdvSpriteLoadUnlocked(
                    b.szVoiceIcon, 0, 0, m->nLayerPriorityBase + kIconPriority);
                if (m->backlogSwitches.bFace && rec.dwFace &&
                    AdvBacklogFaceImageName(rec.szVoice, face))
                    AdvBacklogButtonSet(m, b.dwFaceGroup, line, face, b.nFaceX + x0, b.nFaceY + y,
                                        b.dwFaceLabel, 0, ADV_BACKLOG_BUTTON_FACE);
            }
            y -= nameHeight;
            Show(b.hName[line], float(b.nNameX) + fx, float(b.nNameY + y));
            Show(b.hText[line], float(b.nTextX) + fx, float(b.nTextY + y));
            Show(b.hVoiceIcon[line], float(b.nIconX) + fx, float(b.nIconY + y));
        }
        w.dwColor1 = color1, w.dwColor2 = color2;
        KivFontSetColor(fontColor1, fontColor2);
        // Comes after the face button, so when both use the same group the jump button takes the
        // slot and AdvBacklogButtonSet drops the face button.
        if (m->backlogSwitches.bJump && b.szJumpImage[0])
            AdvBacklogButtonSet(m, b.dwJumpGroup, line, b.szJumpImage, b.nJumpX + x0, b.nJumpY + y,
                                b.dwJumpClickLabel, b.dwJumpHoverLabel, ADV_BACKLOG_BUTTON_JUMP);
        if (m->backlogSwitches.bLineImage && b.szLineImage[0]) {
            b.hLineImage[line] =
                AdvSpriteLoadUnlocked(b.szLineImage, 0, 0, m->nLayerPriorityBase + kIconPriority);
            // Shifts the image up by half of what the spacing exceeds its height: spacing 40 and
            // height 20 give y - 10. An image taller than the spacing moves down instead. One that
            // would start above the clip top is released.
            const int32_t y2 = y - (b.nLineSpacing - KivSpriteGetHeight(b.hLineImage[line])) / 2;
            if (y2 < b.nClipTop)
                Release(m->hRenderer, &b.hLineImage[line]);
            else
                Show(b.hLineImage[line], float(b.nLineImageX) + fx, float(b.nLineImageY + y2));
        }
        // Whether a line fits is known only after it is built. One that passes the clip top is
        // released whole, and the break comes before the increment of `line`, so dwLineCount
        // covers only the lines that stay.
        if (y < b.nClipTop) {
            ReleaseLine(m, line);
            break;
        }
        ShowButton(b.hFaceButton[line]);
        ShowButton(b.hJumpButton[line]);
        y -= b.nLineSpacing;
    }
    b.dwLineCount = line;
}

// ---------------------------------------------------------------------------------------------
// Window commands

int AdvCmdHistoryInit(ScriptMachine* m) {
    int32_t v[7];
    // The seven operands are, in order, the x and y of name, text and icon, then the line spacing;
    // the two colours follow.
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    const uint32_t normal = AdvScriptPopArg(m);
    const uint32_t highlight = AdvScriptPopArg(m);
    BacklogStore& s = m->backlog;
    BacklogWindow& b = s.window;
    b.nNameX = v[0], b.nNameY = v[1], b.nTextX = v[2], b.nTextY = v[3];
    b.nIconX = v[4], b.nIconY = v[5], b.nLineSpacing = v[6];
    // Forces the top byte to FF so that a script can pass a plain colour: 0x00FFCC00 becomes
    // 0xFFFFCC00.
    b.dwNormalColor = normal | kOpaque;
    b.dwHighlightColor = highlight | kOpaque;
    // The clip rectangle returns to the full screen and the voice icon is switched off below, so
    // history_set_rect and history_set take effect only when they run after history_init.
    b.nClipLeft = 0, b.nClipTop = 0;
    b.nClipRight = int32_t(ScreenWidth), b.nClipBottom = int32_t(ScreenHeight);
    std::memset(s.record, 0, sizeof s.record);
    b.bVoiceIcon = 0;
    std::memset(b.szVoiceIcon, 0, sizeof b.szVoiceIcon);
    KivDebugPrintf(10, 0, "history_init %d, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x", v[0], v[1], v[2],
                   v[3], v[4], v[5], v[6], normal, highlight);
    return 1;
}

int AdvCmdHistoryBegin(ScriptMachine* m) {
    BacklogStore& s = m->backlog;
    BacklogWindow& b = s.window;
    const TextWindow& w = m->textWindow;
    s.bActive = 1;
    std::memset(b.lpVoice, 0, sizeof b.lpVoice);
    // Releases the highlight of an earlier history_begin, which would otherwise lose its only
    // handle when the window is opened twice without history_end.
    Release(m->hRenderer, &b.hHighlight);
    b.hHighlight = KivSpriteCreate(m->hRenderer, w.nTextW + w.nFontSize, w.nTextH,
                                   m->nLayerPriorityBase + kLinePriority);
    // Measure from the oldest record: the scroll limit is the first record that reaches the
    // clip bottom.
    int32_t y = b.nClipTop;
    b.nScrollMax = 0;
    // With a clip from 0 to 100, spacing 10 and three records 30 high, y reaches 30 at record 2,
    // 70 at record 1 and 110 at record 0. That passes 100, so the limit is 1: a build from record
    // 1 still fills the view with records 1 and 2. The measuring stops there, so the height covers
    // only the records counted so far.
    for (uint32_t r = s.dwCount; r-- > 0;) {
        const BacklogRecord& rec = s.record[r];
        y += DrawnHeight(m, b.hHighlight, rec.szText, w.nTextW, w.nTextH);
        if (!NoSpeaker(rec)) y += DrawnHeight(m, b.hHighlight, rec.szName, kNameWidth, kNameHeight);
        if (y >= b.nClipBottom) {
            b.nScrollMax = int32_t(r) + 1;
            break;
        }
        y += b.nLineSpacing;
    }
    // After a full pass y includes a spacing behind the newest line, which is taken off. After the
    // break it does not.
    b.nTotalHeight = y - b.nClipTop - (b.nScrollMax == 0 ? b.nLineSpacing : 0);
    AdvBacklogBuild(m, 0);
    // The highlight sprite has served as the drawing area for the measuring, so it gets its own
    // paint only now. It starts with an empty rectangle and hidden; history_update shows it.
    KivRect clear = {};
    KivSpriteSetRect(b.hHighlight, &clear);
    KivSpritePaint(b.hHighlight, nullptr, kHighlightPaint);
    KivSpriteSetRenderMode(b.hHighlight, kHighlightMode);
    KivSpriteViewCtrl(b.hHighlight, 0);
    KivDebugPrintf(10, 0, "history_begin");
    return 1;
}

int AdvCmdHistoryEnd(ScriptMachine* m) {
    m->backlog.bActive = 0;
    // Only the sprites and the active flag go. The records and their count stay for the next
    // history_begin, which starts again at position 0.
    ReleaseLines(m);
    Release(m->hRenderer, &m->backlog.window.hHighlight);
    KivDebugPrintf(10, 0, "history_end");
    return 1;
}

int AdvCmdHistorySetScroll(ScriptMachine* m) {
    const int32_t scroll = int32_t(AdvScriptPopArg(m));
    // A build releases and redraws every line, so an unchanged position is skipped.
    if (scroll != m->backlog.window.nScroll) AdvBacklogBuild(m, scroll);
    return 1;
}

int AdvCmdHistoryGetHeight(ScriptMachine* m) {
    const int32_t height = m->backlog.window.nTotalHeight;
    KivDebugPrintf(10, 0, "[%d] history_get_height", height);
    AdvScriptSetResult(m, height);
    return 1;
}

int AdvCmdHistoryUpdate(ScriptMachine* m) {
    BacklogWindow& b = m->backlog.window;
    // The highlight is hidden on each call and comes back only if a voiced line is found under the
    // pointer, so it does not linger where the pointer was.
    if (b.hHighlight) {
        KivSpriteViewCtrl(b.hHighlight, 0);
        KivRect clear = {};
        KivSpriteSetRect(b.hHighlight, &clear);
    }
    const int32_t px = KivInputGetMouseX(), py = KivInputGetMouseY();
    for (uint32_t i = 0; i < b.dwLineCount; ++i) {
        // Both colours are reset before the test, which returns a line the pointer has left to its
        // normal look. Lines without a voice stop at the test below and never react.
        KivSpriteSetColor(b.hName[i], b.dwNormalColor);
        KivSpriteSetColor(b.hText[i], b.dwNormalColor);
        const char* voice = b.lpVoice[i];
        if (!voice || !voice[0] || !Under(b.hText[i], px, py)) continue;
        KivSpriteSetColor(b.hName[i], b.dwHighlightColor);
        KivSpriteSetColor(b.hText[i], b.dwHighlightColor);
        if (b.hHighlight) {
            KivSpriteInfo info;
            KivSpriteGetInfo(b.hText[i], &info);
            // The highlight takes over the rectangle and position of the text sprite, so it covers
            // the text area and not the name.
            KivRect rect = {};
            KivSpriteGetRect(b.hText[i], &rect);
            KivSpriteSetRect(b.hHighlight, &rect);
            KivSpriteSetPos(b.hHighlight, info.fX, info.fY, 0);
            KivSpriteViewCtrl(b.hHighlight, 1);
        }
        if (KivInputGetKeyPush() & KIV_KEY_CLICK) {
            // Only this line's voice: what plays ends, ducked background voices come back.
            AdvVoiceChannelRelease(m, -1);
            AdvVoicePlay(m, 0, voice, kReplayFlags, 0, 0);
        }
    }
    return 1;
}

int AdvCmdHistoryGetScroll(ScriptMachine* m) {
    AdvScriptSetResult(m, m->backlog.window.nScroll);
    return 1;
}

int AdvCmdHistoryGetScrollMax(ScriptMachine* m) {
    AdvScriptSetResult(m, m->backlog.window.nScrollMax);
    return 1;
}

int AdvCmdHistoryGetLineCount(ScriptMachine* m) {
    AdvScriptSetResult(m, int32_t(m->backlog.window.dwLineCount));
    return 1;
}

int AdvCmdHistorySetRect(ScriptMachine* m) {
    int32_t v[4];
    for (int32_t& value : v) value = int32_t(AdvScriptPopArg(m));
    BacklogWindow& b = m->backlog.window;
    b.nClipLeft = v[0], b.nClipTop = v[1], b.nClipRight = v[2], b.nClipBottom = v[3];
    KivDebugPrintf(10, 0, "history_set_rect %d, %d, %d, %d", v[0], v[1], v[2], v[3]);
    return 1;
}

int AdvCmdHistorySet(ScriptMachine* m) {
    BacklogWindow& b = m->backlog.window;
    ImageName(m, AdvScriptPopArg(m), b.szVoiceIcon);
    b.bVoiceIcon = 1;
    KivDebugPrintf(10, 0, "history_set %s", b.szVoiceIcon);
    return 1;
}

int AdvCmdHistorySetFace(ScriptMachine* m) {
    // One operand sets both switches: bFace lets the window show faces, and dwFaceMark is what
    // each new record copies when it is opened.
    const uint32_t on = AdvScriptPopArg(m) != 0;
    BacklogWindow& b = m->backlog.window;
    b.nFaceX = int32_t(AdvScriptPopArg(m));
    b.nFaceY = int32_t(AdvScriptPopArg(m));
    m->backlogSwitches.bFace = on;
    m->backlogSwitches.dwFaceMark = on;
    return 1;
}

int AdvCmdHistoryEnableFace(ScriptMachine* m) {
    const uint32_t flag = AdvScriptPopArg(m);
    BacklogSwitches& sw = m->backlogSwitches;
    // Enabling restores the mark only as far as bFace allows, so it cannot mark records while
    // faces are off. Records already in the store keep their own mark.
    sw.dwFaceMark = flag ? sw.bFace : 0;
    return 1;
}

int AdvCmdHistorySetFaceCall(ScriptMachine* m) {
    const uint32_t label = AdvScriptPopArg(m);
    m->backlog.window.dwFaceLabel = label;
    KivDebugPrintf(10, 0, "history_set_face_call %d", int32_t(label));
    return 1;
}

int AdvCmdHistorySetJumpBtn(ScriptMachine* m) {
    const uint32_t group = AdvScriptPopArg(m);
    const uint32_t image = AdvScriptPopArg(m);
    const uint32_t click = AdvScriptPopArg(m);
    const uint32_t hover = AdvScriptPopArg(m);
    const uint32_t end = AdvScriptPopArg(m);
    BacklogWindow& b = m->backlog.window;
    // All five operands are taken before the switch is tested, so the command uses up the same
    // operands either way. With jump buttons off, the group, the click label and the skip end stay
    // 0.
    b.dwJumpGroup = 0, b.dwJumpClickLabel = 0, b.dwSkipEndPc = 0;
    if (!m->backlogSwitches.bJump) return 1;
    b.dwJumpGroup = group;
    ImageName(m, image, b.szJumpImage);
    b.dwJumpClickLabel = click;
    b.dwJumpHoverLabel = hover;
    uint32_t offset = 0;
    // No end label, or one that has no value, gives 0, which means that a skip has no place to
    // continue.
    b.dwSkipEndPc = end && AdvLabelValue(m, end, &offset) ? offset : 0;
    return 1;
}

int AdvCmdHistoryClearJumpBtn(ScriptMachine* m) {
    BacklogWindow& b = m->backlog.window;
    if (m->backlogSwitches.bJump) b.dwJumpGroup = 0, b.dwJumpClickLabel = 0, b.dwJumpHoverLabel = 0;
    return 1;
}

int AdvCmdHistoryJumpEnable(ScriptMachine* m) {
    m->backlogSwitches.bJump = AdvScriptPopArg(m) != 0;
    AdvHistorySetEnabled(int(m->backlogSwitches.bJump));  // the per-line history snapshots
    BacklogWindow& b = m->backlog.window;
    b.nJumpX = int32_t(AdvScriptPopArg(m));
    b.nJumpY = int32_t(AdvScriptPopArg(m));
    return 1;
}

int AdvCmdHistorySetLineImage(ScriptMachine* m) {
    m->backlogSwitches.bLineImage = AdvScriptPopArg(m) != 0;
    BacklogWindow& b = m->backlog.window;
    // The name and position are stored even when the switch is off; the build asks for both the
    // switch and a non-empty name.
    ImageName(m, AdvScriptPopArg(m), b.szLineImage);
    b.nLineImageX = int32_t(AdvScriptPopArg(m));
    b.nLineImageY = int32_t(AdvScriptPopArg(m));
    return 1;
}

int AdvCmdHistorySetFaceBtn(ScriptMachine* m) {
    const uint32_t group = AdvScriptPopArg(m);
    const uint32_t sound = AdvScriptPopArg(m);
    const uint32_t label = AdvScriptPopArg(m);
    BacklogWindow& b = m->backlog.window;
    b.dwFaceGroup = group;
    // Cleared first and set only at the end, so with faces off the label stays 0.
    b.dwFaceLabel = 0;
    if (!m->backlogSwitches.bFace) return 1;
    // The group's click and hover sounds, then the sound of "cannot add" (favourites).
    if (group < ADV_BUTTON_GROUPS) {
        // The first two sounds come from the group's settings as they are now; changing the
        // group's sounds later does not change these until the command runs again.
        const ButtonGroup& g = m->buttons.groups[group];
        SoundFree(&b.hSound[0]);
        SoundFree(&b.hSound[1]);
        b.hSound[0] = AdvButtonSoundLoad(m, g.dwClickSound);
        b.hSound[1] = AdvButtonSoundLoad(m, g.dwHoverSound);
    }
    char name[ADV_FILE_NAME_BYTES];
    SoundLoad(m, sound, &b.hSound[kCannotAddSound], name);
    b.dwFaceLabel = label;
    return 1;
}

int AdvCmdHistorySetFaceBtnRelease(ScriptMachine* m) {
    if (!m->backlogSwitches.bFace) return 1;
    for (KivHandle& sound : m->backlog.window.hSound) SoundFree(&sound);
    return 1;
}

int AdvCmdHistorySetFaceSound(ScriptMachine* m) {
    char name[ADV_FILE_NAME_BYTES];
    // This sound has a handle of its own, apart from the three of history_set_face_btn, and is
    // released by its own command.
    SoundLoad(m, AdvScriptPopArg(m), &m->backlog.window.hFaceSound, name);
    KivDebugPrintf(10, 0, "history_set_face_sound %s", name);
    return 1;
}

int AdvCmdHistorySetFaceSoundRelease(ScriptMachine* m) {
    // SoundFree sets the handle to 0, so a second release finds nothing to do.
    SoundFree(&m->backlog.window.hFaceSound);
    KivDebugPrintf(10, 0, "history_set_face_sound_release");
    return 1;
}
