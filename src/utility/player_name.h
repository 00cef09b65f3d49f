// The player's name: entered in a text entry over the game window (full-width characters only)
// or set directly; kept in the script machine, saved with every snapshot, and what the text
// macro "/n" inserts.
#pragma once

#include <cstdint>

#include "core/adv_bytes.h"

struct HostTextEntry;
struct ScriptMachine;
struct SnapshotStage;

struct PlayerNameEdit {
    HostTextEntry* lpEntry;
    uint32_t dwState;  // 1 open, 2 accepted
    uint32_t dwWindowWidth, dwWindowHeight, dwWindowMode;
    int32_t nX, nY, nWidth, nHeight, nFontSize;  // in game screen pixels
    int32_t nPlacedX, nPlacedY, nPlacedWidth, nPlacedHeight, nPlacedFontSize;  // window pixels
};

struct PlayerName {
    PlayerNameEdit* lpEdit;  // the open entry, or 0
    uint32_t dwByteLimit;
    uint32_t dwLength;  // bytes of the name
    uint32_t bSet;      // the last accepted entry differed from the default
    char szName[32];
};

int AdvCmdIsPlayerName(ScriptMachine* machine);            // 0x120002 is_playername
int AdvCmdPlayerNameSetBegin(ScriptMachine* machine);      // 0x120016 (default, max, x, y, w, h, size)
int AdvCmdPlayerNameSetEnd(ScriptMachine* machine);        // 0x120017 player_name_set_end
int AdvCmdPlayerNameSetCheck(ScriptMachine* machine);      // 0x120018 player_name_set_check
int AdvCmdPlayerNameSetResize(ScriptMachine* machine);     // 0x120019 player_name_set_resize
int AdvCmdPlayerNameReset(ScriptMachine* machine);         // 0x12001a player_name_reset
int AdvCmdPlayerNameSetDirect(ScriptMachine* machine);     // 0x12001b player_name_set_direct (name)

// The name and its length (for the "/n" macro).
const char* AdvPlayerNameGet(ScriptMachine* machine, uint32_t* length);
// Closes an open entry (the reset and the shutdown).
void AdvPlayerNameEditDestroy(ScriptMachine* machine);
// The reset's clear of the block (the entry was closed before).
void AdvPlayerNameReset(ScriptMachine* machine);

// Snapshot block 11: the 32 name bytes, the name length, the name-set flag.
void AdvPlayerNameSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvPlayerNameParse(ByteReader& in, SnapshotStage& stage);
void AdvPlayerNameApply(ScriptMachine& machine, const SnapshotStage& stage);
