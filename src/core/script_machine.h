// The task's data block and the script machine inside it. Every module keeps its records here;
// command handlers take the ScriptMachine. The block is zeroed by KIV when the task is created,
// so every record is plain data whose zero state is its start state.
#pragma once

#include <cstdint>

#include "core/adv_thread_types.h"
#include "core/system_settings.h"
#include "story/sound_settings.h"
#include "story/sound_types.h"
#include "platform/kiv/kiv.h"
#include "save/save_buffer.h"
#include "graphics/action_types.h"
#include "graphics/button_types.h"
#include "graphics/layer_types.h"
#include "graphics/screen_effect.h"
#include "story/backlog_types.h"
#include "story/select_types.h"
#include "story/text_window_types.h"
#include "utility/player_name.h"
#include "utility/system_queries.h"

enum : uint32_t {
    ADV_ARG_SLOTS = 64,
    ADV_VARIABLES = 255,
    ADV_USER_MEMORY_WORDS = 1024,
    ADV_SYSTEM_MEMORY_WORDS = 1024,
    ADV_TEMP_MEMORY_WORDS = 4096,
    ADV_FRAME_STACK_WORDS = 512,
    ADV_MEMORY_STACK_LEVELS = 32,
    ADV_MEMORY_STACK_SAVED_BYTES = 1024,  // what a snapshot keeps of each level
    ADV_STRING_SLOTS = 16,
    ADV_STRING_SLOT_BYTES = 2047,
    ADV_SCRIPT_POINTS = 32,
    ADV_CODE_BASE = 12,
};

// EngineList channels.
enum : uint32_t {
    ADV_LIST_DISPLAY = 1,  // DisplayOp queue
    ADV_LIST_RETURN = 2,   // DataEntry return list
    ADV_LIST_THREAD = 3,   // DataEntry records of the script thread
};

// DataEntry types.
enum : uint32_t {
    ADV_RET_GOSUB = 0,    // the script runs on after the return
    ADV_RET_CLICK = 1,    // button click, key trigger: the run stops after the return
    ADV_RET_HANDLER = 2,  // message handler, exit label, voice hooks: the run stops
    ADV_RET_THREAD = 3,   // script-thread start: the return ends the thread's turn
};

struct DataEntry {
    uint32_t dwPc;
    uint32_t dwType;
};

// A deferred display operation on channel 1 of the EngineList (44 bytes).
struct DisplayOp {
    uint32_t dwOp;      // opcode of the queuing command; 0xF0000001 for an animation restart
    uint32_t dwTarget;  // layer, sprite handle, button group or animation slot, by opcode
    uint32_t dwParam[9];
};

struct AdvDecodeTable;

struct ScriptRunner {
    uint8_t* lpCode;          // the whole "Script.src"
    uint32_t dwCodeSize;
    uint32_t dwPc;            // byte offset of the next word
    uint32_t dwCodeBase;      // 12: label values are relative to it
    uint32_t dwEntryPc;
    uint32_t dwCurrentWord;
    uint32_t dwExitLabel;     // set_last_process; 0 none
    uint32_t bInRun;          // shared with the work thread: use std::atomic_ref
    uint32_t bStop;
    uint32_t bWorkThread;     // shared with the work thread: use std::atomic_ref
    uint32_t dwScriptPoint[ADV_SCRIPT_POINTS];
    uint32_t dwScriptPointDepth;
    // The core instructions decoded, one entry per code word; built for the code and tables
    // loaded (AdvScriptCodeChanged), never saved.
    AdvDecodeTable* lpDecoded;
};

// The running wait of group 0x07 (not in the snapshot: a loaded game has none).
struct WaitState {
    uint32_t dwStart;         // KivtimeGetTime when the running wait began
    uint32_t dwDuration;      // ms; 0 none running, 0xFFFFFFFF no limit
    uint32_t dwSyncDuration;  // wait_sync's limit since the sync start; 0 none
    uint32_t dwSyncStart;     // wait_sync_begin's time
    uint32_t dwPushedMark;    // duration at the last wait_time_push
    uint32_t dwPushedStart;
    uint32_t dwPushedDuration;
    uint32_t dwSkippable;  // any input ends the running wait
    uint32_t bCleared;     // wait_clear cancelled a running wait; the next first run takes it
};

// Images of the four tables, loaded whole.
struct DataFileBlock {
    uint8_t* lpFileList;   // "File.dat"
    uint32_t dwFileListSize;
    uint8_t* lpTextList;   // "Text.dat"
    uint32_t dwTextListSize;
    uint8_t* lpMemList;    // "Mem.dat"
    uint32_t dwMemListSize;
    uint8_t* lpPointList;  // "Point.dat"
    uint32_t dwPointListSize;
};

struct ScriptMachine {
    TextWindow textWindow;  // the message window
    TipsBlock tips;         // tips words found by the text drawing
    BacklogStore backlog;   // the last 128 lines and the window that shows them
    BacklogSwitches backlogSwitches;

    KivHandle hRenderer;

    SaveBuffer save;

    SoundBlock sound;             // sound channels and their words
    SoundSettings soundSettings;  // the part of the sound block kept in "system.dat"

    // Script layers: the 128 layers, the 8 face entries, and the runs that run_stack holds back.
    GraphicLayer layers[ADV_LAYERS];
    FaceEntry faces[ADV_FACES];
    AdvRunStackState runStack;

    DataFileBlock data;

    // Storage of the interpreter.
    uint32_t dwImmediate;  // the operand of an immediate operand word
    uint32_t dwArg[ADV_ARG_SLOTS];
    int32_t nVar[ADV_VARIABLES];
    int32_t nUserMemory[ADV_USER_MEMORY_WORDS];
    int32_t nTempMemory[ADV_TEMP_MEMORY_WORDS];
    int32_t nSystemMemory[ADV_SYSTEM_MEMORY_WORDS];
    int32_t nFrameBase;
    int32_t nFrameTop;
    int32_t nFrame[ADV_FRAME_STACK_WORDS];

    // Debug views.
    int32_t* lpViewUserMemory;
    int32_t* lpViewTempMemory;
    int32_t* lpViewSystemMemory;
    int32_t* lpViewFrameBase;
    int32_t* lpViewFrameTop;

    int32_t nArgDepth;
    uint32_t dwResultIndex;
    // Memory stack: each level keeps the whole TempMemory; a snapshot keeps the first 1,024
    // bytes of each level.
    int32_t nMemoryStackDepth;
    int32_t nMemoryStack[ADV_MEMORY_STACK_LEVELS][ADV_TEMP_MEMORY_WORDS];
    uint32_t dwNextSlot;
    char szSlot[ADV_STRING_SLOTS][ADV_STRING_SLOT_BYTES];

    KivHandle hTableList;  // open value tables

    ScriptRunner runner;
    WaitState wait;
    uint32_t dwInstructionPc;
    KivHandle hEngineList;

    int32_t nLayerPriorityBase;
    SpriteNode* lpMovieWait;  // the movie sprite msp_wait waits for
    ScreenEffectBlock effect;
    PlayerName playerName;
    uint32_t dwKeyCancelMask;
    uint32_t dwKeyCancelValue;
    uint32_t dwKeyPushTotal;

    // Skip and auto.
    uint8_t bSkipSwitch;
    uint32_t dwAutoSwitch;
    uint32_t bSceneSkip;
    uint32_t dwSceneSkipTarget;
    uint32_t bHistorySkip;
    uint32_t dwHistoryTarget;

    uint32_t dwRetFramePairs;  // frame pairs the next ret restores (lpop)
    uint32_t bBeginSkipEnable;  // the click recorder (begin_skip): armed
    uint32_t dwBeginSkipBits;   // and the bits it recorded
    GestureState gesture;
    uint32_t dwSpareWord;       // set_spare_word; nothing reads it
    uint32_t dwHistoryPoint;    // set_history_point: the position after it, or the history number

    ButtonManager buttons;
    SelectBlock select;  // the choices
    SystemButton systemButtons[ADV_SYSTEM_BUTTONS];  // key triggers
    ActionManager action;  // the 16 action sets

    ThreadRecord thread;   // the script thread
    MessageBlock message;  // the script messages and their handler
};

// The task's data block.
struct AdvTaskData {
    SystemSettings settings;
    uint32_t bVoiceCheck;
    ScriptMachine machine;
    KivHandle hAccessList;
    uint8_t* lpAccessMap;
    uint8_t* lpReadText;
    uint32_t dwAccessMapSize;
    uint32_t dwReadTextSize;
};

// The task data and its machine, as every module reaches them.
inline AdvTaskData* AdvGetTaskData() { return static_cast<AdvTaskData*>(KivTaskGetTaskData(0)); }
inline ScriptMachine* AdvGetMachine() { return &AdvGetTaskData()->machine; }
