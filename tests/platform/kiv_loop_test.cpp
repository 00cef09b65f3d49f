// KIV's frame loop: the start function, tasks and their steps, the clock, the end of the run,
// and the seeded random numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

namespace {

std::vector<std::string> g_log;
KivHandle g_task = 0;
KivHandle g_other = 0;

void Log(const std::string& what) {
    g_log.push_back(std::to_string(KivGetFrameCount()) + ":" + what);
}

// Runs a headless game of at most `frames` frames with `start` as its start function.
void RunGame(int64_t frames, int (*start)()) {
    g_log.clear();
    KivDeviceOptions options;
    options.frames = frames;
    ASSERT_TRUE(KivDeviceConfigure(options, nullptr));
    KivSystemParameters params;
    KivDefaultCreate(&params);
    params.lpStartFunc = start;
    ASSERT_EQ(KivInit(&params), 1);
    KivRun();
}

void Finish() {
    KivUninit();
    KivDeviceShutdown();
}

// --- the clock: one task logs frame and time every frame
void ClockStep(void*) { Log(std::to_string(KivtimeGetTime())); }
void ClockExit(void*) { Log("exit " + std::to_string(KivtimeGetTime())); }
int ClockStart() {
    Log("start " + std::to_string(KivtimeGetTime()));
    KivTaskCreate(ClockStep, ClockExit, 4, nullptr, 1, 0, "clock");
    return 1;
}

TEST(KivLoopTest, FrameNHappensAtFloorOfNTimes1000Over60) {
    RunGame(62, ClockStart);
    ASSERT_EQ(g_log.size(), 64u);
    EXPECT_EQ(g_log[0], "0:start 0");
    EXPECT_EQ(g_log[1], "0:0");
    EXPECT_EQ(g_log[2], "1:16");
    EXPECT_EQ(g_log[3], "2:33");
    EXPECT_EQ(g_log[4], "3:50");
    EXPECT_EQ(g_log[61], "60:1000");
    EXPECT_EQ(g_log[62], "61:1016");
    EXPECT_EQ(g_log[63], "62:exit 1033");  // the exit sees the number of frames run
    EXPECT_EQ(KivIsEnd(), 1);              // the frame limit ends the run as KivEnd does
    Finish();
}

// --- steps: ChangeNext from the next frame, ChangeNextImm at once, KivEnd after the frame
struct Counter {
    int steps;
};
void StepC(void* data) {
    Log("C" + std::to_string(++static_cast<Counter*>(data)->steps));
    if (KivGetFrameCount() == 4) KivEnd();
}
void StepB(void*) {
    Log("B");
    KivTaskChangeNextImm(StepC);
}
void StepA(void* data) {
    Log("A" + std::to_string(static_cast<Counter*>(data)->steps));
    KivTaskChangeNext(StepB);
}
void Second(void*) { Log("second"); }
void ExitA(void* data) { Log("exitA " + std::to_string(static_cast<Counter*>(data)->steps)); }
void ExitSecond(void*) { Log("exit2"); }
int StepsStart() {
    void* data = nullptr;
    g_task = KivTaskCreate(StepA, ExitA, sizeof(Counter), &data, 1, 0, "A");
    KivTaskSetTaskData(g_task);
    EXPECT_EQ(KivTaskGetTaskData(0), data);
    KivTaskCreate(Second, ExitSecond, 8, nullptr, 2, 0, "second");
    return 1;
}

TEST(KivLoopTest, StepsChangeAndTheRunEndsAfterTheFrameOfKivEnd) {
    RunGame(-1, StepsStart);
    std::vector<std::string> expected = {
        "0:A0",      "0:second",              // creation order, zeroed block
        "1:B",       "1:C1",     "1:second",  // ChangeNext took effect; Imm runs C in frame 1
        "2:C2",      "2:second", "3:C3",
        "3:second",  "4:C4",     "4:second",  // KivEnd in frame 4: the frame still ends
        "5:exitA 4", "5:exit2",
    };
    EXPECT_EQ(g_log, expected);
    EXPECT_NE(KivTaskGetTaskData(0), nullptr);  // readable until KivUninit
    Finish();
    EXPECT_EQ(KivTaskGetTaskData(0), nullptr);
}

// --- task creation and freeing inside frames
void Late(void*) { Log("late"); }
void LateExit(void*) { Log("late exit"); }
void FreeingStep(void*) {
    Log("main");
    if (KivGetFrameCount() == 0) g_other = KivTaskCreate(Late, LateExit, 4, nullptr, 1, 0, "late");
    if (KivGetFrameCount() == 2) {
        KivTaskFree(g_other);
        KivTaskFree(g_other);  // a freed handle does nothing
        KivTaskReProcess(g_other);
    }
    if (KivGetFrameCount() == 3) KivTaskFree(g_task);  // itself: its exit runs after the step
    Log("main end");
}
void FreeingExit(void*) { Log("main exit"); }
int FreeingStart() {
    g_task = KivTaskCreate(FreeingStep, FreeingExit, 4, nullptr, 1, 0, "main");
    return 1;
}

TEST(KivLoopTest, TasksCreatedInAFrameStartNextFrameAndFreedTasksExitOnce) {
    RunGame(10, FreeingStart);
    std::vector<std::string> expected = {
        "0:main",      "0:main end", "1:main", "1:main end", "1:late",      "2:main",
        "2:late exit", "2:main end", "3:main", "3:main end", "3:main exit",
        // no task is left and no job waits: nothing can end the run any more
    };
    EXPECT_EQ(g_log, expected);
    Finish();
}

int FailingStart() {
    Log("start");
    KivTaskCreate(ClockStep, ClockExit, 4, nullptr, 1, 0, "clock");
    return 0;
}

TEST(KivLoopTest, AStartFunctionThatFailsEndsTheRunAtOnce) {
    RunGame(-1, FailingStart);
    EXPECT_EQ(g_log, (std::vector<std::string>{"0:start", "0:exit 0"}));
    Finish();
}

TEST(KivLoopTest, WindowStateAndParameters) {
    RunGame(0, nullptr);
    KivPoint point;
    KivWindowGetPosCenter(&point, 300, 150);
    EXPECT_EQ(point.x, 810);
    EXPECT_EQ(point.y, 465);
    KivWindowChangeMode(1);
    EXPECT_EQ(KivCheckWindowMode(), 1u);
    KivSystemParameters params;
    KivGetSystemParameters(&params);
    EXPECT_EQ(params.bFullScreen, 1u);
    EXPECT_EQ(params.dwFrameRate, 60u);
    KivFrameRateSet(-1);
    EXPECT_EQ(KivFrameRateGet(), -1);
    KivHandle renderer = KivRenderInit();
    KivRenderSetActive(renderer);
    EXPECT_EQ(KivRenderGetActive(), renderer);
    KivRenderUninit(renderer);
    EXPECT_EQ(KivRenderGetActive(), 0u);
    Finish();
}

TEST(KivLoopTest, RandomNumbersFollowTheSeed) {
    auto draw = [](uint32_t seed) {
        KivDeviceOptions options;
        options.seed = seed;
        KivDeviceConfigure(options, nullptr);
        KivSystemParameters params;
        KivDefaultCreate(&params);
        KivInit(&params);
        std::vector<uint32_t> values;
        for (int i = 0; i < 200; i++) values.push_back(KivRandom());
        values.push_back(KivRandomEx());
        Finish();
        return values;
    };
    std::vector<uint32_t> a = draw(7);
    EXPECT_EQ(a, draw(7));
    EXPECT_NE(a, draw(8));
    uint32_t high = 0;
    for (size_t i = 0; i + 1 < a.size(); i++) {
        EXPECT_LE(a[i], 32767u);
        high |= a[i];
    }
    EXPECT_EQ(high, 32767u);  // all fifteen bits are used
}

TEST(KivLoopTest, MemoryBlocksAreZeroedAndCounted) {
    int32_t before = KivGetAllocCount();
    uint8_t* block = static_cast<uint8_t*>(KivMemoryAlloc(64, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(KivGetAllocCount(), before + 1);
    KivMemoryFree(block);
    KivMemoryFree(nullptr);
    EXPECT_EQ(KivGetAllocCount(), before);
}

}  // namespace
