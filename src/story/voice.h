// Voices (category 1, nine channels) and background voices (category 2, eight channels): playing
// a voice by name or by its voice list ".mix", the per-character volume, autopan toward the
// speaker's layer, ducking of background voices, the voice-call hooks, the voice wait, the
// work-thread load, the frame step and the voice snapshot block.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/script_machine.h"

class ByteReader;
class ByteWriter;
struct SnapshotStage;

// 1 while a line's voice loads on the work thread: the frame step leaves the voices alone.
extern std::atomic<uint8_t> bVoiceLoading;

// What the work-thread load is asked for.
struct VoiceLoadRequest {
    ScriptMachine* lpMachine;
    uint32_t dwChannel;
    const char* lpName;
    uint32_t dwFlags;
    uint32_t dwFadeMs;
};

// A job's outcome, read across threads: `Run` writes the result, then sets done last.
class ThreadBaseWorker {
  public:
    virtual ~ThreadBaseWorker() = default;
    uint8_t IsDone() const { return bDone.load(std::memory_order_acquire); }
    void SetDone(uint8_t done) { bDone.store(done, std::memory_order_release); }
    int32_t GetResult() const { return nResult; }
    void SetResult(int32_t result) { nResult = result; }
    void Reset() {
        SetDone(0);
        nResult = 0;
    }
    void SetParam(void* param) { lpParam = param; }
    void* GetParam() const { return lpParam; }
    virtual void Run() = 0;

  private:
    std::atomic<uint8_t> bDone{0};
    int32_t nResult = 0;
    void* lpParam = nullptr;
};

// Loads the voice of its VoiceLoadRequest (AdvVoiceLoadAsync): result 2 loaded, 0 not.
class VoiceLoadWorker : public ThreadBaseWorker {
  public:
    ~VoiceLoadWorker() override = default;
    void Run() override;
};

// The one worker and request of the work-thread load.
VoiceLoadWorker* AdvVoiceWorker(void);
VoiceLoadRequest* AdvVoiceRequest(void);
// The job handed to KivAttachWorkProcess: runs the worker.
void AdvVoiceWorkerRun(void* worker);

// Plays a voice: 0 nothing played (no name, a load failure, a missing protagonist voice while
// skipping), 1 skipped (the skip filter is on and a skip runs), 2 played. A voice list "NAME.mix"
// fills channels 0..7 in order; else the one file goes to `channel`.
int AdvVoicePlay(ScriptMachine* machine, uint32_t channel, const char* name, uint32_t flags,
                 int32_t fadeMs, int skipFilter);
// 1 when a line drops the voice: its name begins with the protagonist's prefix and the
// protagonist has no voice files.
int AdvVoiceProtagonistDrops(const char* name);
// What AdvVoicePlay does to load, on the work thread, starting nothing: 2 loaded, 0 not.
int AdvVoiceLoadAsync(VoiceLoadRequest* request);
// Starts every channel 0..7 that holds a sound, as a play with these flags starts them.
void AdvVoiceStartLoaded(ScriptMachine* machine, uint32_t flags, int32_t fadeMs);
// Ends the voice (the call hook), releases channel `channel` (-1: 0..7) and resumes ducked
// background voices.
void AdvVoiceChannelRelease(ScriptMachine* machine, int32_t channel);
// 0 when no voice wait is pending; else one step of it, and 1 (the command returns at once).
int AdvVoiceWaitStep(ScriptMachine* machine);
// With a name: pauses each ducking background voice whose key begins it; without (null): resumes
// them all.
void AdvBgvAutoVolume(ScriptMachine* machine, const char* name);
// Autopan: the first table entry whose prefix begins the name fills the state (1); none clears it.
int AdvVoiceAutopanFind(const char* name, VoiceAutopanState* state,
                        const VoiceAutopanEntry* table);
void AdvVoicePanUpdate(ScriptMachine* machine, KivHandle sound, VoiceAutopanState* state);
// The per-character volume of the voice file name.
void AdvVoiceExVolumeApply(ScriptMachine* machine, KivHandle sound, const char* name);
// The voice-call hooks: the start label of the slot matching the current voice name when its
// voice has started, the end label once channels 0..7 are silent.
void AdvVoiceCallStart(void);
void AdvVoiceCallEnd(void);
// The current voice name the hooks compare, owned by the message window; none gives no slot.
typedef const char* (*AdvVoiceNameProc)(ScriptMachine* machine);
void AdvVoiceSetCurrentName(AdvVoiceNameProc name);
int AdvVoiceIsPlay(ScriptMachine* machine);     // a sound of channels 0..7 plays
int AdvVoiceIsAudible(ScriptMachine* machine);  // ... and can be heard
// The frame step (skipped while bVoiceLoading): autopan, ended voices and background voices, the
// music level given back when no voice plays.
void AdvVoiceFrame(ScriptMachine* machine);
// Reset and shutdown: every voice and background voice released, background voices enabled, no
// wait, an empty autopan table.
void AdvVoiceRelease(ScriptMachine* machine);
// Start-up: the background-voice records as the release leaves them, no sound released.
void AdvVoiceBgvInit(ScriptMachine* machine);

// Snapshot block (1,376 bytes): the autopan table and the 8 background voices. The parse refuses
// a name outside "File.dat", a prefix or key without its NUL, a layer value that is neither all
// ones nor a node; the apply restarts each looping background voice with a 2000 ms fade-in.
void AdvVoiceSnapshotSave(const ScriptMachine& machine, ByteWriter& out);
const char* AdvVoiceSnapshotParse(ByteReader& in, SnapshotStage& stage);
void AdvVoiceSnapshotApply(ScriptMachine& machine, const SnapshotStage& stage);
