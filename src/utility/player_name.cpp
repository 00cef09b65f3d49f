// The player-name entry. The entry is the host's text entry at the script's rectangle in game
// pixels (the host scales it with the screen); the rectangle scaled to window pixels is kept
// to tell when the window changed. A check accepts only full-width text that is not all blanks.
#include "utility/player_name.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/adv_script.h"
#include "core/adv_startup.h"
#include "core/adv_string.h"
#include "core/script_machine.h"
#include "platform/host/host.h"
#include "platform/kiv/kiv.h"
#include "save/snapshot.h"

namespace {

constexpr uint32_t kTextBytes = 260;
// Must stay equal to the size of szName: StoreName and the snapshot functions copy by this
// constant.
constexpr uint32_t kNameBytes = 32;

// The text `ref` names, without AdvScriptGetString's prefix.
std::string Text(ScriptMachine* m, uint32_t ref) {
    // Room for the 4-byte prefix, 260 bytes of text and the terminator.
    char buffer[kTextBytes + 5];
    AdvScriptGetString(buffer, m, ref, sizeof buffer);
    return std::string(buffer + 4);
}

// The game window's client size: the window's own where a device has one.
void WindowSize(uint32_t* width, uint32_t* height) {
    // A width or height that is not positive falls back to the game's screen size, so Place does
    // not scale the rectangle down to nothing.
    int32_t w = 0, h = 0;
    KivGetWindowSize(&w, &h);
    *width = w > 0 ? uint32_t(w) : ScreenWidth;
    *height = h > 0 ? uint32_t(h) : ScreenHeight;
}

// Places the entry anew when the window's size or mode changed; 1 when it did.
int Place(PlayerNameEdit* e) {
    uint32_t w, h;
    WindowSize(&w, &h);
    const uint32_t mode = KivCheckWindowMode();
    // Nothing is written when size and mode are unchanged, so the nPlaced fields keep their
    // earlier values.
    if (w == e->dwWindowWidth && h == e->dwWindowHeight && mode == e->dwWindowMode) return 0;
    e->dwWindowMode = mode, e->dwWindowWidth = w, e->dwWindowHeight = h;
    // With a screen 800 wide and a window 1200 wide sx is 1.5, and an nX of 100 is placed at 150.
    const float sx = float(w) / float(ScreenWidth), sy = float(h) / float(ScreenHeight);
    e->nPlacedX = int32_t(float(e->nX) * sx);
    e->nPlacedY = int32_t(float(e->nY) * sy);
    // In a mode other than 0 the window's own position is added to the origin; width, height and
    // font size are only scaled.
    if (mode != 0) {
        int32_t ox = 0, oy = 0;
        KivWindowGetPos(&ox, &oy);
        e->nPlacedX += ox, e->nPlacedY += oy;
    }
    e->nPlacedWidth = int32_t(float(e->nWidth) * sx);
    e->nPlacedHeight = int32_t(float(e->nHeight) * sy);
    // The font follows the horizontal factor alone, even where sx and sy differ.
    e->nPlacedFontSize = int32_t(float(e->nFontSize) * sx);
    return 1;
}

// Stores a name, cut to the 31 bytes the field holds on a character boundary.
void StoreName(PlayerName& p, const char* text, uint32_t limit) {
    char cut[kNameBytes];
    // limit counts text bytes and the copy size includes the terminator: a limit of 16 gives 17,
    // while a limit of 40 is held to 32, that is 31 bytes of text.
    const size_t length = AdvStrCopy(cut, std::min<uint32_t>(limit + 1, kNameBytes), text);
    // Clearing the field first supplies the terminator, which the copy below leaves out, and keeps
    // remains of a longer earlier name out of the snapshot, which writes all 32 bytes.
    std::memset(p.szName, 0, sizeof p.szName);
    std::memcpy(p.szName, cut, length);
    p.dwLength = uint32_t(length);
}

// Every character is two bytes and not every one the full-width blank.
bool Acceptable(const char* text) {
    if (!*text) return false;
    bool blankOnly = true;
    for (size_t i = 0; text[i];) {
        const uint8_t lead = uint8_t(text[i]);
        if (!AdvIsLeadByte(lead) || !text[i + 1]) return false;
        // 0x81 0x40 is the full-width blank in Shift-JIS. One other character anywhere is enough
        // to make the name acceptable.
        if (!(lead == 0x81 && uint8_t(text[i + 1]) == 0x40)) blankOnly = false;
        i += 2;
    }
    return !blankOnly;
}

}  // namespace

// Opens the entry with the default name, which is also stored as the current name, so it stands if
// the entry ends without an accepted text. The return value is 0 only when the memory for the
// entry's state cannot be had.
int AdvCmdPlayerNameSetBegin(ScriptMachine* m) {
    const std::string name = Text(m, AdvScriptPopArg(m));
    const uint32_t max = AdvScriptPopArg(m);
    int32_t area[5];
    for (int32_t& v : area) v = int32_t(AdvScriptPopArg(m));
    // Refused before anything changes, so an entry already open and the stored name both stay.
    // Exactly 32 bytes pass here, and StoreName then cuts them to fit.
    if (name.size() > kNameBytes) {
        HostMessageBox("バッファオーバー", "player_name_set_begin", 0x40030);
        return 1;
    }
    PlayerName& p = m->playerName;
    // Has to run before lpEdit is overwritten below, or the earlier entry could no longer be
    // closed or freed.
    AdvPlayerNameEditDestroy(m);  // one entry at a time
    PlayerNameEdit* e = static_cast<PlayerNameEdit*>(KivMemoryAlloc(sizeof(PlayerNameEdit), 0));
    if (!e) return 0;
    std::memset(e, 0, sizeof *e);
    p.lpEdit = e;
    e->dwWindowMode = KivCheckWindowMode();
    // Starts from the unscaled screen size: if the window has just that size, Place reports no
    // change and the rectangle is taken over as it is below.
    e->dwWindowWidth = ScreenWidth, e->dwWindowHeight = ScreenHeight;
    e->nX = area[0], e->nY = area[1], e->nWidth = area[2], e->nHeight = area[3];
    e->nFontSize = area[4];
    if (!Place(e)) {
        e->nPlacedX = e->nX, e->nPlacedY = e->nY;
        e->nPlacedWidth = e->nWidth, e->nPlacedHeight = e->nHeight;
        e->nPlacedFontSize = e->nFontSize;
    }
    // max counts full-width characters of two bytes: 8 gives a limit of 16 bytes. A max of 20
    // gives 40, but the name and the entry still stop at 31.
    p.dwByteLimit = max * 2;
    StoreName(p, name.c_str(), p.dwByteLimit);
    // The host's entry stands on the screen and scales with it: it takes the requested place;
    // the player types no more than the name can hold.
    e->lpEntry =
        HostTextEntryOpen(e->nX, e->nY, e->nWidth, e->nHeight, e->nFontSize, KivFontGetType() == 1,
                          std::min<uint32_t>(p.dwByteLimit, kNameBytes - 1));
    if (!e->lpEntry) HostMessageBox("名前変更に失敗", "エラー", 0x40030);
    KivDebugPrintf(10, 0, "player_name_set_begin %s, %d, %d, %d, %d, %d, %d", name.c_str(),
                   int32_t(max), area[0], area[1], area[2], area[3], area[4]);
    HostTextEntrySetText(e->lpEntry, name.c_str());
    // In state 1 the check, resize and reset commands act on the entry; only the check moves it to
    // 2.
    e->dwState = 1;
    return 1;
}

// Stores the text only if the check accepted it; in any other state the entry just closes and the
// name stays as it was.
int AdvCmdPlayerNameSetEnd(ScriptMachine* m) {
    PlayerName& p = m->playerName;
    if (!p.lpEdit) {
        KivDebugPrintf(10, 0, "player_name_set_end not run");
        return 1;
    }
    if (p.lpEdit->dwState == 2) {
        char text[kTextBytes];
        HostTextEntryGetText(p.lpEdit->lpEntry, text, sizeof text);
        StoreName(p, text, kNameBytes - 1);
    }
    // Comes after the text has been fetched, because this closes the entry the text is read from.
    AdvPlayerNameEditDestroy(m);
    KivDebugPrintf(10, 0, "player_name_set_end");
    return 1;
}

// Gives 1 once, when the text is accepted. The name itself is not stored here but by
// player_name_set_end, and a further check after acceptance finds state 2 and gives 0.
int AdvCmdPlayerNameSetCheck(ScriptMachine* m) {
    PlayerName& p = m->playerName;
    if (!p.lpEdit || p.lpEdit->dwState != 1) {
        KivDebugPrintf(10, 0, "player_name_set_check not run");
        AdvScriptSetResult(m, 0);
        return 1;
    }
    char text[kTextBytes];
    const uint32_t length = HostTextEntryGetText(p.lpEdit->lpEntry, text, sizeof text);
    int32_t result = 0;
    if (!Acceptable(text)) {
        // A refused text is replaced by the stored name and the state stays 1, so the player can
        // type again and the script can check again.
        HostTextEntrySetText(p.lpEdit->lpEntry, p.szName);
        HostBeep();
    } else {
        // Must be worked out while szName still holds the default, before the end command
        // overwrites it. The lengths are compared first, so memcmp runs only on equal lengths and
        // stays inside szName.
        p.bSet = length != p.dwLength || std::memcmp(text, p.szName, length) != 0;
        p.lpEdit->dwState = 2;
        result = 1;
    }
    KivDebugPrintf(10, 0, "[%d]player_name_set_check", result);
    AdvScriptSetResult(m, result);
    return 1;
}

int AdvCmdPlayerNameSetResize(ScriptMachine* m) {
    PlayerNameEdit* e = m->playerName.lpEdit;
    // Place serves here to detect the change and refresh the nPlaced fields; the host is still
    // given the rectangle in game pixels, since it does the scaling itself.
    if (e && e->dwState == 1 && Place(e))
        HostTextEntryMove(e->lpEntry, e->nX, e->nY, e->nWidth, e->nHeight, e->nFontSize);
    return 1;
}

int AdvCmdPlayerNameReset(ScriptMachine* m) {
    PlayerName& p = m->playerName;
    if (!p.lpEdit || p.lpEdit->dwState != 1) {
        KivDebugPrintf(10, 0, "player_name_reset not run");
        return 1;
    }
    // The entry stays open in state 1; only its text goes back to the stored name.
    HostTextEntrySetText(p.lpEdit->lpEntry, p.szName);
    KivDebugPrintf(10, 0, "player_name_reset");
    return 1;
}

int AdvCmdPlayerNameSetDirect(ScriptMachine* m) {
    const std::string name = Text(m, AdvScriptPopArg(m));
    if (name.size() > kNameBytes) {
        HostMessageBox("バッファオーバー", "player_name_set_direct", 0x40030);
        return 1;
    }
    PlayerName& p = m->playerName;
    StoreName(p, name.c_str(), kNameBytes - 1);
    // Taken from the stored length, after any cut, not from the operand. bSet is left alone, so
    // is_playername still answers for the last accepted entry.
    p.dwByteLimit = p.dwLength;
    KivDebugPrintf(10, 0, "player_name_set_direct %s", p.szName);
    return 1;
}

int AdvCmdIsPlayerName(ScriptMachine* m) {
    const int32_t set = int32_t(m->playerName.bSet);
    KivDebugPrintf(10, 0, "[%d]is_playername", set);
    AdvScriptSetResult(m, set);
    return 1;
}

// The pointer leads into the machine's own field, so a later change of name shows through it.
// length must not be null.
const char* AdvPlayerNameGet(ScriptMachine* m, uint32_t* length) {
    *length = std::min<uint32_t>(m->playerName.dwLength, kNameBytes - 1);
    return m->playerName.szName;
}

void AdvPlayerNameEditDestroy(ScriptMachine* m) {
    PlayerName& p = m->playerName;
    if (!p.lpEdit) return;
    // The entry is closed first because its handle lives in the block freed next. Clearing lpEdit
    // then makes a second call do nothing.
    HostTextEntryClose(p.lpEdit->lpEntry);
    KivMemoryFree(p.lpEdit);
    p.lpEdit = nullptr;
}

void AdvPlayerNameReset(ScriptMachine* m) {
    // Must precede the memset, which would wipe the only pointer to an open entry.
    AdvPlayerNameEditDestroy(m);
    std::memset(&m->playerName, 0, sizeof m->playerName);
}

// ---------------------------------------------------------------------------------------------
// Snapshot block 11

namespace {
// Carries the block from AdvPlayerNameParse to AdvPlayerNameApply; the stage argument is not used
// by either. A parse that fails leaves the earlier contents.
PlayerName g_staged;
}

// Writes 32 + 4 + 4 = 40 bytes in the order AdvPlayerNameParse reads them. The open entry and the
// byte limit are not part of it.
void AdvPlayerNameSave(const ScriptMachine& m, ByteWriter& w) {
    w.Bytes(m.playerName.szName, kNameBytes);
    w.U32(m.playerName.dwLength);
    w.U32(m.playerName.bSet);
}

// Returns null when the block is good, otherwise the reason as text. The machine is not touched,
// so a bad block changes nothing in the game.
const char* AdvPlayerNameParse(ByteReader& r, SnapshotStage&) {
    PlayerName staged = {};
    r.Bytes(staged.szName, kNameBytes);
    staged.dwLength = r.U32();
    staged.bSet = r.U32();
    if (!r.ok()) return "cut short";
    // Has to come before the strlen below, which needs a terminator within the 32 bytes.
    if (!std::memchr(staged.szName, 0, kNameBytes)) return "player name not terminated";
    // A length of 8 for a 6-byte name is refused; a shorter length such as 4 passes.
    if (staged.dwLength > std::strlen(staged.szName)) return "player name length";
    g_staged = staged;
    return nullptr;
}

// Copies the three saved fields one by one instead of the whole struct, so that lpEdit keeps
// pointing to an open entry. Call it only after a successful parse.
void AdvPlayerNameApply(ScriptMachine& m, const SnapshotStage&) {
    std::memcpy(m.playerName.szName, g_staged.szName, kNameBytes);
    m.playerName.dwLength = g_staged.dwLength;
    m.playerName.bSet = g_staged.bSet;
}
