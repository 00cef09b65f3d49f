// The "StartFunc" task: its first step loads the system data and starts the script machine, its
// frame step drives the script and every module once a frame, and its exit step runs the
// script's exit label and writes the system files.
#pragma once

#include <cstdint>
#include <string>

struct AdvTaskData;
struct ScriptMachine;

enum : uint32_t { ADV_SCRIPT_INIT_FAILED = 0x80004005u };

int AdvStartFunc(void);
void AdvInit(void* taskData);
void AdvFrame(void* taskData);
void AdvExit(void* taskData);

uint32_t AdvScriptInit(ScriptMachine* machine);  // 0, or ADV_SCRIPT_INIT_FAILED after KivEnd
void AdvScriptFrame(ScriptMachine* machine);
void AdvScriptStep(ScriptMachine* machine);
void AdvScriptRelease(ScriptMachine* machine);

// Set at start, read by the voice module.
extern uint32_t bProtagonistVoice;
extern uint32_t g_dwProtagonistPrefixLength;
extern int g_b3D;  // Kiv3DIs at start, read by the sprite-node push

// Where the exit step writes the machine's state as JSON (engine text path); empty: nowhere.
void AdvSetDumpPath(const std::string& path);
