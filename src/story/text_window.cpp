/*
 * Keeps the message window in the machine's TextWindow record: its sprites, its speaker name and
 * colours, its icons and the page of mode 1. AdvTextWindowReset wipes the record and registers the
 * window's callbacks, then AdvTextWindowCreate fills in the sizes and makes the text and name
 * sprites. For a line, AdvTextNameDraw resolves the speaker and selects colours. In page mode
 * AdvTextPageAppend then redraws the older lines and moves the name and text sprites below them.
 * The pen position left by the text drawing decides where AdvTextIconPlace puts the icons. Most
 * helpers accept a part without node or sprite, so a failed load leaves a gap in the window.
 */
#include "story/text_window.h"

#include <cstring>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/adv_tables.h"
#include "graphics/button.h"
#include "graphics/display_op.h"
#include "graphics/graphic_load.h"
#include "graphics/layer.h"
#include "graphics/layer_commands.h"
#include "graphics/sprite_node.h"
#include "platform/kiv/kiv.h"
#include "story/backlog.h"
#include "story/text_line_commands.h"
#include "story/voice.h"
#include "utility/player_name.h"

// The paint colour 0 is ARGB with alpha 0, so a cleared text sprite becomes transparent.
TextWindowSettings TextWindowSetup = {0, ADV_TEXT_PRIORITY, 0};

namespace {

constexpr uint32_t kNameBuffer = 256;  // AdvScriptGetString's buffer for a speaker name
constexpr uint32_t kStringPrefix = 4;
constexpr uint32_t kIconFrameMs = 100;

// True when at least one bit of ADV_SKIP_MASK is set. Sprite clearing and icon placement then
// return early and leave the previous pixels and offsets as they were.
bool Skipping(ScriptMachine* m) { return (AdvSkipIsOf(m) & ADV_SKIP_MASK) != 0; }

// Turns a missing node into handle 0. A node that exists can hold handle 0 too, so a non-null node
// does not prove that there is a sprite.
KivHandle SpriteOf(const SpriteNode* node) { return node ? node->hSprite : 0; }

// Writes the integer and float positions together, because a node holds both and they must agree.
void Place(SpriteNode* node, int32_t x, int32_t y) {
    if (!node) return;
    node->nPos[0] = x;
    node->nPos[1] = y;
    node->fPos[0] = float(x);
    node->fPos[1] = float(y);
}

// A size for KIV: one that does not fit 32 bits stays too large instead of wrapping.
int32_t SpriteSide(int64_t value) { return value > INT32_MAX ? INT32_MAX : int32_t(value); }

// The line advance parts the page uses: the ruby band as the page counts it (1 or -2 even
// without ruby) and the extra of the thick edge.
int32_t PageRubyStep() { return RubySpaceOption ? 1 : -2; }
// Font effect 3 costs two more pixels per line; AdvTextPageAppend adds them to its line steps.
int32_t ThickEdge() { return KivFontGetEffect() == 3 ? 2 : 0; }

// The window's services for the display queue and for draw_text.
int WindowVisible(ScriptMachine* m) { return m->textWindow.bShow ? 1 : 0; }
void FlushDone(ScriptMachine* m) { m->textWindow.bForceNext = 0; }
// Hands over the window's own reveal map and glyph rectangles, whereas the name and page draws
// pass null for both.
uint32_t DrawOnLayer(ScriptMachine* m, KivHandle sprite, const char* text, int32_t* x, int32_t* y) {
    TextWindow& w = m->textWindow;
    return AdvTextDraw(m, sprite, text, x, y, w.nTextW, w.nTextH, w.nFontSize, w.nRubySize,
                       w.dwColor1, w.dwColor2, &w.RevealMap, &GlyphRectsCurrent);
}

// The animation goes before the node because it was started on the node's sprite. Resetting the
// record afterwards drops both handles, so a second release does not meet them again.
void ReleaseIcon(TextWindowIcon& icon) {
    KivAnimationRelease(icon.hAnime);
    AdvSpriteNodeRelease(icon.lpNode);
    icon = TextWindowIcon();
}

// Appends to the page, cut on a character boundary when it does not fit.
void PageCat(TextWindow& w, const char* text) { AdvStrCat(w.szPage, sizeof w.szPage, text); }

}  // namespace

SpriteNode* AdvTextImageLoad(ScriptMachine* m, uint32_t n, uint32_t ref, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t priority,
                             GraphicDatRecord* record) {
    char name[ADV_FILE_NAME_BYTES];
    AdvScriptGetFileName(name, m, ref, 1);
    char file[ADV_FILE_NAME_BYTES];
    AdvStrCopy(file, sizeof file, name);
    GraphicDatRecord& attr = *record;
    // A graphic.dat record with an empty file field keeps the operand's own name as the file to
    // load.
    if (AdvGraphicDatFind(name, &attr) && attr.szFile[0])
        AdvStrCopy(file, sizeof file, attr.szFile);
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_SYSTEM, n);
    if (!node) return nullptr;
    // An empty name skips the load and takes the same failure path as a refused image, which gives
    // the node back.
    node->hSprite = name[0] ? AdvSpriteLoadUnlocked(file, width, height, priority) : 0;
    if (!node->hSprite) {
        AdvSpriteNodeRelease(node);
        return nullptr;
    }
    KivSpriteInfo info;
    KivSpriteGetInfo(node->hSprite, &info);
    // Both coordinates must hold the marker; if just one does, it is used as an ordinary
    // coordinate.
    if (x == ADV_TEXT_OWN_POSITION && y == ADV_TEXT_OWN_POSITION) {
        node->nPos[0] = int32_t(info.fX);
        node->nPos[1] = int32_t(info.fY);
        node->fPos[0] = info.fX;
        node->fPos[1] = info.fY;
    } else {
        Place(node, x, y);
    }
    node->nPosOffset[0] = attr.nOffsetX;
    node->nPosOffset[1] = attr.nOffsetY;
    node->fPosOffset[0] = float(attr.nOffsetX);
    node->fPosOffset[1] = float(attr.nOffsetY);
    // The record's scale is a percentage: 150 becomes 1.5. Without the flag the image's own scale
    // stays.
    node->fScale =
        (attr.dwFlags & ADV_GRAPHIC_FLAG_SCALE) ? float(attr.nScale / 100.0) : info.fScale;
    const float rotate[3] = {info.fRotateX, info.fRotateY, info.fRotateZ};
    for (int i = 0; i < 3; ++i) {
        // The integer copy loses the fraction: an angle of 12.7 is stored as 12 here and as 12.7
        // in fRotate.
        node->nRotate[i] = int32_t(rotate[i]);
        node->fRotate[i] = rotate[i];
    }
    node->dwColor = info.dwColor;
    node->dwName = ref;
    // The stored text is the name the operand gave, not the file that graphic.dat may have put in
    // its place.
    if (AdvStringRefIsSlot(ref)) AdvStrCopy(node->szName, sizeof node->szName, name);
    return node;
}

// A non-null result can still have hSprite 0, so a caller that depends on the sprite must test
// both, as AdvTextWindowSetMode does.
SpriteNode* AdvTextSpriteNodeNew(uint32_t n, int64_t width, int64_t height, int32_t priority,
                                 int32_t x, int32_t y) {
    SpriteNode* node = AdvSpriteNodeAlloc(ADV_NODE_KIND_SYSTEM, n);
    if (!node) return nullptr;
    node->hSprite =
        KivSpriteCreate(KivRenderGetActive(), SpriteSide(width), SpriteSide(height), priority);
    Place(node, x, y);
    return node;
}

int64_t AdvTextPow2(int64_t value) {
    if (value <= 0) return value;
    // Doubles from 1 until the value is reached: 1030 gives 2048 and 1024 stays 1024. The stop at
    // 2^62 keeps the shift from overflowing the signed type.
    int64_t p = 1;
    while (p < value && p < (int64_t(1) << 62)) p <<= 1;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Creation and modes

void AdvTextWindowCreate(ScriptMachine* m, int32_t fontSize, int32_t textX, int32_t textY,
                         int32_t textW, int32_t textH, int32_t nameX, int32_t nameY,
                         int32_t rubySize) {
    TextWindow& w = m->textWindow;
    // Rounds the text width up to a multiple of 4, so 637 becomes 640. The sum is done in 64 bits
    // so that a width near INT32_MAX does not overflow; the cap on the next line is itself a
    // multiple of 4.
    int64_t width = (int64_t(textW) + 3) & ~int64_t(3);
    if (width > INT32_MAX) width = INT32_MAX & ~3;
    w.nFontSize = fontSize;
    w.nTextX = textX;
    w.nTextY = textY;
    w.nTextW = int32_t(width);
    w.nTextH = textH;
    w.nNameX = nameX;
    w.nNameY = nameY;
    w.nRubySize = rubySize;
    w.nBtnGroup = ADV_TEXT_NO_GROUP;
    w.nCurX = textX;
    w.nCurY = textY;
    w.bShow = 0;
    w.bInit = 1;
    KivFontSetFontSize(fontSize);
    // The text sprite and the reveal map are one font size wider than the text box. With font size
    // 24 and width 640 the area is 664, and the sprite becomes 1024 wide.
    const int64_t area = int64_t(fontSize) + width;
    AdvTextRevealMapSetup(SpriteSide(area), textH, fontSize, rubySize, &w.RevealMap);
    // The old node is given up before the new one is requested, since both use the same system
    // node number.
    AdvSpriteNodeReleaseQueued(w.lpTextNode);
    w.lpTextNode = AdvTextSpriteNodeNew(ADV_TEXT_NODE_TEXT, AdvTextPow2(area), AdvTextPow2(textH),
                                        TextWindowSetup.nSpritePriority, textX, textY);
    AdvSpriteNodeReleaseQueued(w.lpNameNode);
    w.lpNameNode =
        AdvTextSpriteNodeNew(ADV_TEXT_NODE_NAME, ADV_TEXT_NAME_WIDTH, ADV_TEXT_NAME_HEIGHT,
                             TextWindowSetup.nSpritePriority, nameX, nameY);
}

void AdvTextPageClearLines(TextWindow* w) {
    w->bPageName = 0;
    w->nPageCurX = w->nPageCurY = 0;
    w->nPageIconX = w->nPageIconY = 0;
    std::memset(w->szPage, 0, sizeof w->szPage);
}

void AdvTextPageClear(TextWindow* w) {
    w->nPageX = w->nPageY = w->nPageW = w->nPageH = 0;
    AdvTextPageClearLines(w);
}

int AdvTextWindowSetMode(ScriptMachine* m, uint32_t mode) {
    TextWindow& w = m->textWindow;
    // The old page sprite goes whatever the new mode is, so setting mode 1 again starts with an
    // empty one. The mode is stored before the new sprite is made: on a return of 0, nMode is
    // already 1 and lpPageNode is null.
    AdvSpriteNodeRelease(w.lpPageNode);
    w.lpPageNode = nullptr;
    w.nMode = mode;
    if (mode != 1) {
        AdvTextPageClear(&w);
        // AdvTextPageAppend moves the name and text sprites down the page; leaving page mode puts
        // them back at the positions given at creation.
        Place(w.lpNameNode, w.nNameX, w.nNameY);
        Place(w.lpTextNode, w.nTextX, w.nTextY);
        return 1;
    }
    SpriteNode* node =
        AdvTextSpriteNodeNew(ADV_TEXT_NODE_PAGE, ScreenWidth, ScreenHeight, 0, w.nPageX, w.nPageY);
    if (!node) return 0;
    if (!node->hSprite) {
        AdvSpriteNodeRelease(node);
        return 0;
    }
    w.lpPageNode = node;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Showing, names and colours

void AdvTextWindowView(ScriptMachine* m, int shown) {
    TextWindow& w = m->textWindow;
    w.bShow = shown ? 1 : 0;
    if (w.nBtnGroup != ADV_TEXT_NO_GROUP)
        AdvButtonGroupView(m, w.nBtnGroup, -1, int32_t(w.bShow));
    KivSpriteViewCtrl(SpriteOf(w.lpTextNode), w.bShow);
    // In mode 2 the name sprite's visibility is left as it is, for showing and hiding alike.
    if (w.nMode != 2) KivSpriteViewCtrl(SpriteOf(w.lpNameNode), w.bShow);
    KivSpriteViewCtrl(SpriteOf(w.lpPageNode), w.bShow);
    KivSpriteViewCtrl(SpriteOf(w.lpBaseNode), w.bShow);
    AdvFaceLayerView(m, int32_t(w.bShow));
    // Hiding the window hides the current icon in any case. Showing it brings the icon back only
    // during a click wait; otherwise it would appear while the text is still being revealed.
    if (w.nIcon < ADV_TEXT_ICONS) {
        const KivHandle icon = SpriteOf(w.Icon[w.nIcon].lpNode);
        if (!w.bShow)
            KivSpriteViewCtrl(icon, 0);
        else if (w.dwLineFlags & ADV_TEXT_LINE_CLICK_WAIT)
            KivSpriteViewCtrl(icon, 1);
    }
    // Must come after the group was shown above, because it hides the buttons that do not suit the
    // current line.
    if (w.bShow) AdvTextWindowButtons(m);
}

// The first matching entry wins and changes both the window's pair and KIV's font colours. Without
// a match the colours stay as they are, so a previous speaker's colours last until
// AdvTextColorReset.
void AdvTextNameColorFind(ScriptMachine* m, const char* name) {
    TextWindow& w = m->textWindow;
    const size_t length = std::strlen(name);
    for (const NameColourEntry& e : AdvTaskOf(m)->settings.nameColour) {
        // A name longer than its field was never stored whole: it matches nothing.
        if (!e.bUsed || e.dwNameLength != length || length >= sizeof e.szName) continue;
        if (std::memcmp(e.szName, name, length) != 0) continue;
        w.dwColor1 = e.dwColour1;
        w.dwColor2 = e.dwColour2;
        KivFontSetColor(w.dwColor1, w.dwColor2);
        return;
    }
}

int AdvTextNameGet(ScriptMachine* m, uint32_t idName, char* out) {
    out[0] = 0;
    if (idName == ADV_TEXT_NO_STRING) return 0;
    char buffer[kNameBuffer];
    AdvScriptGetString(buffer, m, idName, sizeof buffer);
    // The text starts after the first four bytes of the buffer, so the emptiness test has to look
    // there too.
    const char* text = buffer + kStringPrefix;
    if (!text[0]) return 0;
    AdvStrCopy(out, ADV_TEXT_NAME_BYTES, text);
    // The colours are those of the name as written: an entry "/n" colours the player's lines.
    AdvTextNameColorFind(m, out);
    // Only the first two characters are compared, so a name such as "/nabc" is replaced as a whole
    // by the player's name.
    if (out[0] == '/' && out[1] == 'n') {
        uint32_t length = 0;
        const char* player = AdvPlayerNameGet(m, &length);
        char name[ADV_TEXT_NAME_BYTES];
        // Leaves one byte for the terminator: at most 259 of the 260 bytes are copied.
        const size_t n = length < sizeof name - 1 ? length : sizeof name - 1;
        std::memcpy(name, player, n);
        name[n] = 0;
        AdvStrCopy(out, ADV_TEXT_NAME_BYTES, name);
    }
    return 1;
}

void AdvTextSpriteClear(ScriptMachine* m, const SpriteNode* node) {
    if (Skipping(m) || !SpriteOf(node)) return;
    KivSpritePaint(node->hSprite, nullptr, TextWindowSetup.dwPaintColor);
}

void AdvTextNameDraw(ScriptMachine* m, uint32_t idName) {
    TextWindow& w = m->textWindow;
    AdvTextSpriteClear(m, w.lpNameNode);
    w.szName[0] = 0;
    // This call may also switch the window's colours, so it must come before the drawing below,
    // which uses them.
    if (!AdvTextNameGet(m, idName, w.szName)) {
        AdvBacklogWrite(m, nullptr, 0, ADV_BACKLOG_NAME);  // the newest record has no speaker
        return;
    }
    if (KivHandle sprite = SpriteOf(w.lpNameNode)) {
        int32_t x = 0, y = w.nMode == 1 ? 0 : 2;
        AdvTextDraw(m, sprite, w.szName, &x, &y, ADV_TEXT_NAME_WIDTH, ADV_TEXT_NAME_HEIGHT,
                    w.nFontSize, 0, w.dwColor1, w.dwColor2, nullptr, nullptr);
    }
    // Bit 1 records that the line has a speaker, even when there is no name sprite to draw on.
    // AdvTextWindowButtons tests it together with szName.
    w.dwLineParts |= 1;
    AdvBacklogWrite(m, w.szName, std::strlen(w.szName), ADV_BACKLOG_NAME);
}

// Undoes a speaker's colours by returning to the base pair that AdvTextColorGet took.
void AdvTextColorReset(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    w.dwColor1 = w.dwBaseColor1;
    w.dwColor2 = w.dwBaseColor2;
    KivFontSetColor(w.dwColor1, w.dwColor2);
}

// Takes KIV's current colours as the base pair. Call it while the font holds the normal colours:
// after a name match it would make the speaker's colours the base.
void AdvTextColorGet(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    KivFontGetColor(&w.dwBaseColor1, &w.dwBaseColor2);
    w.dwColor1 = w.dwBaseColor1;
    w.dwColor2 = w.dwBaseColor2;
}

// ---------------------------------------------------------------------------------------------
// Icons

void AdvTextIconPlace(ScriptMachine* m) {
    if (Skipping(m)) return;
    TextWindow& w = m->textWindow;
    const int32_t ruby = w.nRubySize + (RubySpaceOption ? 4 : 0);
    for (TextWindowIcon& icon : w.Icon) {
        SpriteNode* node = icon.lpNode;
        // The loop ends at the first empty slot, so an icon behind a gap is not placed; fill the
        // slots from 0 upwards.
        if (!node) break;
        // In icon modes other than 1 the offset stays 0 and the icon keeps its own position.
        int32_t x = 0, y = 0;
        if (w.nIconMode == 1 && w.nMode == 1) {
            x = w.nPageIconX - node->nPos[0] + TextLayout.nWidthOffset;
            y = w.nPageIconY - node->nPos[1] + ruby;
        } else if (w.nIconMode == 1) {
            // The offset is relative to the node, so its position is subtracted to land at the
            // pen. With text x 100, pen 240, node x 700 and no width offset, x is -360, which puts
            // the icon at 340.
            x = w.nTextX - node->nPos[0] + w.nCurX + TextLayout.nWidthOffset;
            y = w.nTextY - node->nPos[1] + w.nCurY + ruby;
            if (w.nCurX > w.nTextW) {
                // The pen ran past the right edge: the icon starts the next line.
                x = w.nTextX - node->nPos[0];
                // The icon moves down only when another line fits the box. With height 120, font
                // 24 and ruby 10, a pen y of 80 needs 114 and moves it; a pen y of 90 needs 124
                // and leaves it on the same line.
                if (int64_t(w.nTextH) >= int64_t(w.nFontSize) + w.nRubySize + w.nCurY)
                    y += w.nFontSize + ruby;
            }
        }
        node->nPosOffset[0] = x;
        node->nPosOffset[1] = y;
        node->fPosOffset[0] = float(x);
        node->fPosOffset[1] = float(y);
    }
}

namespace {

void IconSwitch(TextWindow& w, uint32_t n) {
    // Bad indexes and an empty current slot end the switch before anything changes, so nIcon keeps
    // its value.
    if (n >= ADV_TEXT_ICONS || w.nIcon >= ADV_TEXT_ICONS) return;
    SpriteNode* current = w.Icon[w.nIcon].lpNode;
    if (!current) return;
    KivSpriteViewCtrl(current->hSprite, 0);
    w.nIcon = n;
    SpriteNode* next = w.Icon[n].lpNode;
    if (!next || !w.bShow) return;
    if (w.bExternal) {
        KivDebugPrintf(16, 0, "bExternal = 1 : %s", w.szText);
        return;
    }
    // Outside page mode, icons 1 and 2 appear as soon as they are chosen. Icon 0 appears only
    // while a click wait runs, in either mode.
    if (((n == 1 || n == 2) && w.nMode != 1) ||
        (n == 0 && (w.dwLineFlags & ADV_TEXT_LINE_CLICK_WAIT)))
        KivSpriteViewCtrl(next->hSprite, 1);
}

}  // namespace

void AdvTextIconChange(ScriptMachine* m, uint32_t n) {
    IconSwitch(m->textWindow, n);
    // The voice-call end label may run once its voice is over, whatever the icon did.
    AdvVoiceCallEnd();
}

int AdvTextBaseSet(ScriptMachine* m, uint32_t ref, int32_t x, int32_t y) {
    TextWindow& w = m->textWindow;
    // The old image goes before the new one is tried, so a failed load leaves the window without a
    // base.
    AdvSpriteNodeRelease(w.lpBaseNode);
    GraphicDatRecord attr;
    w.lpBaseNode = AdvTextImageLoad(m, ADV_TEXT_NODE_BASE, ref, x, y, int32_t(ScreenWidth),
                                    int32_t(ScreenHeight), ADV_TEXT_PRIORITY_BASE, &attr);
    if (!w.lpBaseNode) return 0;
    AdvGraphicDatApply(w.lpBaseNode, &attr, 0xFFFFFFFFu);
    AdvLayerAnimeStart(w.lpBaseNode->nAnime);
    return 1;
}

int AdvTextIconSet(ScriptMachine* m, uint32_t slot, uint32_t ref, int32_t x, int32_t y) {
    TextWindow& w = m->textWindow;
    if (slot >= ADV_TEXT_ICONS) return 0;
    TextWindowIcon& icon = w.Icon[slot];
    KivAnimationRelease(icon.hAnime);
    AdvSpriteNodeReleaseQueued(icon.lpNode);
    icon = TextWindowIcon();
    const uint32_t n = ADV_TEXT_NODE_ICON + slot;
    GraphicDatRecord attr;
    // Priorities follow the node number: slots 0, 1 and 2 get 4870, 4869 and 4868, between the
    // base at 4871 and the default text priority 4867.
    SpriteNode* node =
        AdvTextImageLoad(m, n, ref, x, y, 0, 0, ADV_TEXT_PRIORITY_BASE - int32_t(n), &attr);
    if (!node) return 0;
    AdvGraphicDatApply(node, &attr, 0xFFFFFFFFu);
    // The slot is filled only after a successful load; on failure it stays empty and
    // AdvTextIconPlace stops there.
    icon.lpNode = node;
    icon.hAnime = KivAnimation(node->hSprite, 1, kIconFrameMs);
    AdvLayerAnimeStart(node->nAnime);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The visual-novel page

void AdvTextPageDraw(ScriptMachine* m, int32_t* penY) {
    TextWindow& w = m->textWindow;
    AdvTextSpriteClear(m, w.lpPageNode);
    int32_t penX = 0;
    *penY = 0;
    AdvTextDraw(m, SpriteOf(w.lpPageNode), w.szPage, &penX, penY, w.nTextW, int32_t(ScreenHeight),
                w.nFontSize, w.nRubySize, w.dwColor1, w.dwColor2, nullptr, nullptr);
}

// Older lines are drawn on the page sprite while the new line stays on the name and text sprites,
// placed just below. The same line is then added to szPage as markup, so that the next call draws
// it on the page. The pixel steps here must therefore match the spacing that the markup produces.
void AdvTextPageAppend(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    const int32_t interval = TextLayout.nLineInterval;
    const bool named = w.idName != ADV_TEXT_NO_STRING;
    KivRect rect;
    KivSpriteGetRect(SpriteOf(w.lpTextNode), &rect);
    // A page ends when the next line would pass its bottom, or when the line's text would not
    // fit what the page keeps of its text.
    const size_t needed = (named ? 8 + std::strlen(w.szName) : 0) + 4 + std::strlen(w.szText) + 11;
    // The byte count covers the tags added below: 8 for the two breaks around a name, 4 for the
    // break after a named line, 11 for the closing break and reset. A 5-byte name with 40 bytes of
    // text needs 68. The >= leaves room for the terminator.
    if (uint32_t(w.nPageCurY - rect.top + w.nFontSize + w.nPageY + interval + rect.bottom) >
            uint32_t(w.nPageH) ||
        std::strlen(w.szPage) + needed >= sizeof w.szPage)
        AdvTextPageClearLines(&w);

    int32_t penY = 0;
    // Runs before the new line is added, so penY is the height of the older lines alone, or of an
    // empty page after a clear.
    AdvTextPageDraw(m, &penY);
    int32_t y = w.nPageY + penY;
    const int32_t x = w.nPageX;
    // One full line step. With font 24, ruby 10, ruby spacing on, interval 4 and font effect 3 it
    // is 24 + 10 + 1 + 4 + 2 = 41.
    const int32_t advance = w.nFontSize + w.nRubySize + PageRubyStep() + interval + ThickEdge();

    if (named) {
        w.bPageName = 1;
        // A speaker's line is set off by one blank line, except at the top of a page.
        if (w.szPage[0]) {
            PageCat(w, "<br>");
            y += advance;
        }
        // The name is drawn without ruby, so its sprite is lowered by the band the page text
        // reserves. Together with the step after the name, ruby 10 gives 11 + 30 = 41, the same as
        // one full advance.
        if (w.nRubySize != 0) y += w.nRubySize + PageRubyStep();
        Place(w.lpNameNode, x, y);
        PageCat(w, w.szName);
        PageCat(w, "<br>");
        y += w.nFontSize + interval + ThickEdge();
    } else if (w.bPageName) {
        // Only the first line without a speaker after a named one gets the blank line; clearing
        // the flag keeps later narration close together.
        w.bPageName = 0;
        PageCat(w, "<br>");
        y += advance;
    }
    Place(w.lpTextNode, x, y);
    PageCat(w, w.szText);
    PageCat(w, "<br>");
    PageCat(w, "<reset>");
    // Turns the pen position inside the text sprite into a page position, which AdvTextIconPlace
    // uses in page mode.
    w.nPageIconX = w.nCurX + x;
    w.nPageIconY = w.nCurY + y;
    KivSpriteGetRect(SpriteOf(w.lpTextNode), &rect);
    w.nPageCurX = x;
    // The bottom of the new line: with y 200 and a rectangle from 0 to 60 this is 260. The next
    // call starts its page-full test from it.
    w.nPageCurY = y - rect.top + rect.bottom;
}

// ---------------------------------------------------------------------------------------------
// Release and reset

void AdvTextWindowRelease(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    // The task must be freed while its handle is still known, as the memset at the end erases it.
    if (w.hTimeCheckTask) KivTaskFree(w.hTimeCheckTask);
    AdvSpriteNodeRelease(w.lpBaseNode);
    for (TextWindowIcon& icon : w.Icon) ReleaseIcon(icon);
    AdvSpriteNodeRelease(w.lpNameNode);
    AdvSpriteNodeRelease(w.lpTextNode);
    AdvSpriteNodeRelease(w.lpPageNode);
    AdvTextRevealMapFree(&w.RevealMap);
    std::memset(static_cast<void*>(&w), 0, sizeof w);
}

void AdvTextWindowReleaseQueued(ScriptMachine* m) {
    TextWindow& w = m->textWindow;
    AdvSpriteNodeReleaseQueued(w.lpBaseNode);
    AdvSpriteNodeReleaseQueued(w.lpNameNode);
    AdvSpriteNodeReleaseQueued(w.lpTextNode);
    AdvSpriteNodeReleaseQueued(w.lpPageNode);
    for (TextWindowIcon& icon : w.Icon) {
        if (SpriteNode* node = icon.lpNode) {
            // The sprite is handed to the display queue and its handle cleared, so that
            // ReleaseIcon frees the node without releasing the sprite a second time.
            AdvDisplayQueueRelease(m, node->hSprite);
            node->hSprite = 0;
        }
        ReleaseIcon(icon);
    }
    AdvTextRevealMapFree(&w.RevealMap);
    std::memset(static_cast<void*>(&w), 0, sizeof w);
}

void AdvTextWindowReset(ScriptMachine* m) {
    // Has to come first, because it zeroes the whole record, including anything set before it.
    AdvTextWindowRelease(m);
    TextWindow& w = m->textWindow;
    w.nMode = 0;
    w.nIconMode = 0;
    // The zeroed record would name group 0 as bound, so the no-group marker must be written
    // explicitly.
    w.nBtnGroup = ADV_TEXT_NO_GROUP;
    AdvDisplayHooks hooks = {};
    hooks.lpWindowVisible = WindowVisible;
    hooks.lpFlushDone = FlushDone;
    hooks.lpSpeaker = AdvTextSpeaker;
    AdvDisplaySetHooks(&hooks);
    AdvLayerCommandsSetTextDraw(DrawOnLayer);
    // The voice-call hooks compare the voice of the line the window shows.
    AdvVoiceSetCurrentName([](ScriptMachine* machine) -> const char* {
        // Points into the record itself, so the voice of a later line is seen without registering
        // again.
        return machine->textWindow.szVoice;
    });
}
