// Command group 0x0a: saving and loading slots, save points and their lock, the header of the
// next save (title, save text, thumbnail, save font), the slot queries that draw into a layer or
// read a word, slot files, history snapshots and the system data on demand.
#pragma once

#include "core/script_machine.h"

int AdvCmdSave(ScriptMachine* m);                    // 0x0a0000 save (slot, remember)
int AdvCmdLoad(ScriptMachine* m);                    // 0x0a0001 load (slot)
int AdvCmdSaveSetTitle(ScriptMachine* m);            // 0x0a0002
int AdvCmdSaveGetTimeValue(ScriptMachine* m);        // 0x0a0003
int AdvCmdSaveSetThumbnailSize(ScriptMachine* m);    // 0x0a0004
int AdvCmdThumbnailSet(ScriptMachine* m);            // 0x0a0005
int AdvCmdSaveGetTitle(ScriptMachine* m);            // 0x0a0006
int AdvCmdSaveSetFontSize(ScriptMachine* m);         // 0x0a0007
int AdvCmdSaveGetDateValue(ScriptMachine* m);        // 0x0a0008
int AdvCmdIsSave(ScriptMachine* m);                  // 0x0a0009
int AdvCmdSaveGetUserMemory(ScriptMachine* m);       // 0x0a000a
int AdvCmdSavePoint(ScriptMachine* m);               // 0x0a000b
int AdvCmdSaveThumbnailMosaicSet(ScriptMachine* m);  // 0x0a000c
int AdvCmdSaveGetTime(ScriptMachine* m);             // 0x0a000d
int AdvCmdSaveGetDate(ScriptMachine* m);             // 0x0a000e
int AdvCmdSaveSetTextRect(ScriptMachine* m);         // 0x0a000f
int AdvCmdGetSaveText(ScriptMachine* m);             // 0x0a0010
int AdvCmdGetNewSavefile(ScriptMachine* m);          // 0x0a0011
int AdvCmdSaveSetText(ScriptMachine* m);             // 0x0a0015
int AdvCmdThumbnailRenew(ScriptMachine* m);          // 0x0a0016
int AdvCmdSaveSetFontType(ScriptMachine* m);         // 0x0a0017
int AdvCmdSetLoadAfterProcess(ScriptMachine* m);     // 0x0a0018
int AdvCmdSaveSystem(ScriptMachine* m);              // 0x0a0019
int AdvCmdSaveSetFontEffect(ScriptMachine* m);       // 0x0a001a
int AdvCmdSaveSetFontColor(ScriptMachine* m);        // 0x0a001b
int AdvCmdDeleteFile(ScriptMachine* m);              // 0x0a001c
int AdvCmdMoveFile(ScriptMachine* m);                // 0x0a001d
int AdvCmdCopyFile(ScriptMachine* m);                // 0x0a001e
int AdvCmdLoadThumbnail(ScriptMachine* m);           // 0x0a001f
int AdvCmdSaveLock(ScriptMachine* m);                // 0x0a0020
int AdvCmdIsSaveLock(ScriptMachine* m);              // 0x0a0021
int AdvCmdIsPrevData(ScriptMachine* m);              // 0x0a0022
int AdvCmdSavePointClear(ScriptMachine* m);          // 0x0a0023
int AdvCmdSavePointLock(ScriptMachine* m);           // 0x0a0024
int AdvCmdHistorySave(ScriptMachine* m);             // 0x0a0025
int AdvCmdHistoryLoad(ScriptMachine* m);             // 0x0a0026
int AdvCmdIsHistorySave(ScriptMachine* m);           // 0x0a0027
int AdvCmdHistsaveGetUserMemory(ScriptMachine* m);   // 0x0a0028
