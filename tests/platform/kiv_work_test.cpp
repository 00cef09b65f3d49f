// The work thread: jobs run on their own thread, only between frames, in turns that end at a
// fixed point, so that two runs interleave the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_device.h"

namespace {

std::vector<std::string> g_log;  // written by both threads, never at once

void Note(const std::string& what) {
    g_log.push_back(std::to_string(KivGetFrameCount()) + (KivIsWorkThreadId() ? " w " : " m ") +
                    what);
}

// Works under the render lock one unit at a time, as the work-thread script run does, with a
// sleep after unit 1500 and a second job queued from inside.
void Nested(void*) { Note("nested"); }
void Attached(void*) { Note("attached"); }
void LongJob(void* arg) {
    int units = *static_cast<int*>(arg);
    int done = 0;
    for (int i = 0; i < units; i++) {
        KivRenderLockEnter();
        done++;
        if (i == 0 || i % 500 == 499) Note("unit " + std::to_string(i));
        KivRenderLockLeave();
        if (i == 1500) {
            Note("sleep");
            KivSleep(10);
        }
    }
    KivAttachWorkProcess(Nested, nullptr);
    KivAttachProcess(Attached, nullptr);  // runs here, while the job holds the turn
    Note("done " + std::to_string(done));
}

int g_units = 2600;
void FrameStep(void*) {
    Note(std::string("frame idle=") + std::to_string(KivWorkIdle()));
    if (KivGetFrameCount() == 0) {
        KivAttachWorkProcess(LongJob, &g_units);
        KivAttachProcess(Attached, nullptr);
    }
    if (KivGetFrameCount() == 6) KivEnd();
}
int WorkStart() {
    KivTaskCreate(FrameStep, nullptr, 4, nullptr, 1, 0, "frame");
    return 1;
}

std::vector<std::string> RunOnce() {
    g_log.clear();
    KivDeviceOptions options;
    EXPECT_TRUE(KivDeviceConfigure(options, nullptr));
    KivSystemParameters params;
    KivDefaultCreate(&params);
    params.lpStartFunc = WorkStart;
    EXPECT_EQ(KivInit(&params), 1);
    KivRun();
    EXPECT_EQ(KivWorkIdle(), 1);
    KivUninit();
    KivDeviceShutdown();
    return g_log;
}

TEST(KivWorkTest, JobsRunBetweenFramesInFixedTurns) {
    std::vector<std::string> first = RunOnce();
    std::vector<std::string> expected = {
        "0 m frame idle=1", "0 m attached",     "0 w unit 0",
        "0 w unit 499",  // a turn ends at the 1000th lock entry
        "1 m frame idle=0", "1 w unit 999",     "1 w unit 1499",
        "1 w sleep",  // a sleep ends it
        "2 m frame idle=0", "2 w unit 1999",    "2 w unit 2499",
        "3 m frame idle=0", "3 w attached",     "3 w done 2600",
        "3 w nested",       "4 m frame idle=1", "5 m frame idle=1",
        "6 m frame idle=1",
    };
    EXPECT_EQ(first, expected);
    EXPECT_EQ(RunOnce(), first);
}

// A job still waiting for its turn when KIV shuts down is left parked; KIV starts afresh.
void EndlessJob(void*) {
    for (;;) {
        KivRenderLockEnter();
        KivRenderLockLeave();
    }
}
void EndlessStep(void*) {
    if (KivGetFrameCount() == 0) KivAttachWorkProcess(EndlessJob, nullptr);
    if (KivGetFrameCount() == 2) KivEnd();
}
int EndlessStart() {
    KivTaskCreate(EndlessStep, nullptr, 4, nullptr, 1, 0, "endless");
    return 1;
}

TEST(KivWorkTest, ShutdownLeavesAnUnfinishedJobBehind) {
    KivSystemParameters params;
    KivDefaultCreate(&params);
    params.lpStartFunc = EndlessStart;
    ASSERT_EQ(KivInit(&params), 1);
    KivRun();
    EXPECT_EQ(KivWorkIdle(), 0);
    KivUninit();
    EXPECT_EQ(KivWorkIdle(), 1);
    EXPECT_EQ(RunOnce().size(), 18u);  // a fresh worker does the work again
}

}  // namespace
