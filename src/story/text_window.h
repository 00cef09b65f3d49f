// The message window: one line of the story at a time. A speaker name on its own sprite, the text
// on a text sprite that the reveal uncovers, a frame image ("base"), three icons (click wait,
// skip, auto) and, in visual-novel mode, a full-screen page sprite on which the lines of a page
// pile up. The record (TextWindow) lives in the script machine and goes into every snapshot.
//
// The window's sprites sit on system nodes 0..6 of the node table: the base on 0, the icons on
// 1..3, the text on 4, the name on 5 and the page on 6.
#pragma once

#include <cstdint>

#include "core/script_machine.h"
#include "graphics/sprite_node.h"
#include "story/text_layout.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

enum : uint32_t {
    ADV_TEXT_NODE_BASE = 0,
    ADV_TEXT_NODE_ICON = 1,  // icons 0..2 on nodes 1..3
    ADV_TEXT_NODE_TEXT = 4,
    ADV_TEXT_NODE_NAME = 5,
    ADV_TEXT_NODE_PAGE = 6,
    ADV_TEXT_LINE_CLICK_WAIT = 0x2,  // dwLineFlags: a click wait runs
};

enum : int32_t {
    ADV_TEXT_PRIORITY_BASE = 4871,  // icons: 4871 minus their node number
    ADV_TEXT_PRIORITY = 4867,       // default of the text and name sprites
    ADV_TEXT_NAME_WIDTH = 1024,
    ADV_TEXT_NAME_HEIGHT = 64,
    ADV_TEXT_OWN_POSITION = 0x0FFFFFFF,  // x = y = this: the image's own position
};

// Settings kept outside the record, common to the window and to text drawing.
struct TextWindowSettings {
    uint32_t dwPaintColor;    // text sprites are cleared to it before drawing (ARGB)
    int32_t nSpritePriority;  // priority of new text and name sprites
    uint32_t bVoiceAsync;
};
extern TextWindowSettings TextWindowSetup;  // {0, 4867, 0}

// Rounds up to a power of two (a power of two stays); computed in 64 bits, so that no size
// wraps to a small one. Values of 0 and below stay as they are.
int64_t AdvTextPow2(int64_t value);
// A system node with a new transparent, hidden sprite of width x height at (x, y); the node keeps
// no sprite when KIV refuses the size (a side not positive, or too many pixels).
SpriteNode* AdvTextSpriteNodeNew(uint32_t n, int64_t width, int64_t height, int32_t priority,
                                 int32_t x, int32_t y);

// Creation (text_init): the record's sizes and positions, the reveal maps, the text and name
// sprites. A sprite that cannot be made leaves its node without one.
void AdvTextWindowCreate(ScriptMachine* machine, int32_t fontSize, int32_t textX, int32_t textY,
                         int32_t textW, int32_t textH, int32_t nameX, int32_t nameY,
                         int32_t rubySize);
// The mode switch (set_text_mode). 0 when mode 1's page sprite cannot be made.
int AdvTextWindowSetMode(ScriptMachine* machine, uint32_t mode);
// Clears the page block from bPageName on (keeps the page rectangle); ClearPage clears it all.
void AdvTextPageClearLines(TextWindow* window);
void AdvTextPageClear(TextWindow* window);

// Shows or hides the whole window, the bound button group with it.
void AdvTextWindowView(ScriptMachine* machine, int shown);
// Brings the bound group's style buttons (name, voice, voice 2, record) into line with the line.
void AdvTextWindowButtons(ScriptMachine* machine);
// Resolves a speaker name into `out` (260 bytes) and selects its colours; 1 when the line has one.
int AdvTextNameGet(ScriptMachine* machine, uint32_t idName, char* out);
// Draws the name line into the name sprite.
void AdvTextNameDraw(ScriptMachine* machine, uint32_t idName);
// Looks the name up in the name colour table; on a match the window's pair becomes its colours.
void AdvTextNameColorFind(ScriptMachine* machine, const char* name);
void AdvTextColorReset(ScriptMachine* machine);
void AdvTextColorGet(ScriptMachine* machine);
// Places the three icons; makes icon n (0..2) current.
void AdvTextIconPlace(ScriptMachine* machine);
void AdvTextIconChange(ScriptMachine* machine, uint32_t n);
// Adds the current line to the visual-novel page.
void AdvTextPageAppend(ScriptMachine* machine);
// Clears the page sprite and draws the page's lines into it from (0, 0); *penY receives the pen
// y after them. Without a page sprite it only measures.
void AdvTextPageDraw(ScriptMachine* machine, int32_t* penY);
// Clears a sprite to the paint colour, unless a skip runs.
void AdvTextSpriteClear(ScriptMachine* machine, const SpriteNode* node);

// The frame image and the icons. `ref` is the image's file-name operand; x = y =
// ADV_TEXT_OWN_POSITION takes the image's own position. 0 when the image cannot be loaded.
int AdvTextBaseSet(ScriptMachine* machine, uint32_t ref, int32_t x, int32_t y);
int AdvTextIconSet(ScriptMachine* machine, uint32_t slot, uint32_t ref, int32_t x, int32_t y);

// Loads a window image by its file-name operand onto system node n (graphic.dat may name another
// file): at (x, y) or the image's own position, the record's move values as its offset, its
// scale; `record` receives the graphic.dat record, for the caller to apply. 0 (nothing left)
// when it cannot be loaded.
SpriteNode* AdvTextImageLoad(ScriptMachine* machine, uint32_t n, uint32_t ref, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t priority,
                             GraphicDatRecord* record);

// Releases everything at once and clears the record (script reset, shutdown).
void AdvTextWindowRelease(ScriptMachine* machine);
// The same through the display queue: the sprites leave the screen at the next flush.
void AdvTextWindowReleaseQueued(ScriptMachine* machine);
// The reset step: the window released, mode and icon mode 0, no button group; the window's
// services registered with the display queue and the layer commands.
void AdvTextWindowReset(ScriptMachine* machine);

// The window's chunk of the snapshot.
void AdvTextWindowSave(const ScriptMachine& machine, ByteWriter& out);
// Reads and checks the whole chunk without changing anything; 0 when acceptable, else a reason.
const char* AdvTextWindowParse(ByteReader& in, const ScriptMachine* live);
// Rebuilds the window from a chunk that the parse accepted (after the script reset).
void AdvTextWindowLoad(ScriptMachine* machine, ByteReader& in);
const char* AdvTextWindowSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvTextWindowSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);
