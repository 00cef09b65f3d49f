// Tasks: a step called once a frame, in creation order, and an exit step called once when the
// task ends (freed, or at the end of the run). Each task owns a zeroed data block.
//
// A task created during a frame first runs in the next frame. A task that changes its step at
// once (KivTaskChangeNextImm) has the new step called right after, in the same frame. A freed
// task runs its exit step at once, or right after its own step returns when it frees itself;
// its block is freed once no step is running. The tasks that are still there when the run ends
// run their exit steps, and their blocks stay readable until KivUninit.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

enum TaskState { TASK_LIVE, TASK_FREED, TASK_ENDED };

struct Task {
    KivTaskProc step = nullptr;
    KivTaskProc exit = nullptr;
    void* data = nullptr;
    KivHandle handle = 0;
    int kind = 0;
    std::string name;
    TaskState state = TASK_LIVE;
    int running = 0;           // depth of its own step calls now running
    bool changeNow = false;    // KivTaskChangeNextImm during the step
    bool exitPending = false;  // freed during its own step: the exit runs after it
};

kiv::HandleTable<Task> gTable;
std::vector<Task*> gTasks;  // creation order
Task* gCurrent = nullptr;   // the task whose step is running
int gIterating = 0;         // frame passes over gTasks now running
void* gTaskData = nullptr;  // what KivTaskGetTaskData(0) returns

void RunExit(Task* task) {
    if (!task->exit) return;
    Task* previous = gCurrent;
    gCurrent = task;
    task->exit(task->data);
    gCurrent = previous;
}

void RunStep(Task* task) {
    Task* previous = gCurrent;
    gCurrent = task;
    task->running++;
    do {
        task->changeNow = false;
        if (task->step) task->step(task->data);
    } while (task->changeNow && task->state == TASK_LIVE);
    task->running--;
    gCurrent = previous;
    if (task->exitPending && task->running == 0) {
        task->exitPending = false;
        RunExit(task);
    }
}

void Destroy(Task* task) {
    if (gTaskData == task->data) gTaskData = nullptr;
    std::free(task->data);
    delete task;
}

// Frees the blocks of freed tasks, once nothing walks the task list.
void Sweep() {
    if (gIterating > 0 || gCurrent) return;
    size_t kept = 0;
    for (Task* task : gTasks) {
        if (task->state == TASK_FREED && task->running == 0)
            Destroy(task);
        else
            gTasks[kept++] = task;
    }
    gTasks.resize(kept);
}

}  // namespace

namespace kiv {

void TaskRunFrame() {
    gIterating++;
    size_t count = gTasks.size();  // tasks created in this frame wait for the next
    for (size_t i = 0; i < count; i++) {
        Task* task = gTasks[i];
        if (task->state == TASK_LIVE) RunStep(task);
    }
    gIterating--;
    Sweep();
}

void TaskRunExits() {
    // Exit steps may create tasks; those end too.
    for (bool any = true; any;) {
        any = false;
        gIterating++;
        for (size_t i = 0; i < gTasks.size(); i++) {
            Task* task = gTasks[i];
            if (task->state != TASK_LIVE) continue;
            any = true;
            gTable.Remove(task->handle);
            task->state = TASK_ENDED;
            RunExit(task);
        }
        gIterating--;
    }
    Sweep();
}

bool TaskAnyLive() {
    for (Task* task : gTasks)
        if (task->state == TASK_LIVE) return true;
    return false;
}

void TaskReleaseAll() {
    for (Task* task : gTasks) Destroy(task);
    gTasks.clear();
    gTable.Clear();
    gCurrent = nullptr;
    gIterating = 0;
    gTaskData = nullptr;
}

}  // namespace kiv

KivHandle KivTaskCreate(KivTaskProc step, KivTaskProc exit, uint32_t size, void** data, int kind,
                        int /*reserved*/, const char* name) {
    if (data) *data = nullptr;
    void* block = std::calloc(1, size ? size : 1);
    if (!block) return 0;
    Task* task = new Task;
    task->step = step;
    task->exit = exit;
    task->data = block;
    task->kind = kind;
    task->name = name ? name : "";
    KivHandle handle = gTable.Add(task);
    if (!handle) {
        std::free(block);
        delete task;
        return 0;
    }
    task->handle = handle;
    gTasks.push_back(task);
    if (data) *data = block;
    return handle;
}

void KivTaskSetTaskData(KivHandle handle) {
    Task* task = gTable.Get(handle);
    if (task) gTaskData = task->data;
}

void* KivTaskGetTaskData(int index) { return index == 0 ? gTaskData : nullptr; }

void KivTaskChangeNext(KivTaskProc step) {
    if (!gCurrent || gCurrent->state != TASK_LIVE) return;
    gCurrent->step = step;
    gCurrent->changeNow = false;
}

void KivTaskChangeNextImm(KivTaskProc step) {
    if (!gCurrent || gCurrent->state != TASK_LIVE) return;
    gCurrent->step = step;
    gCurrent->changeNow = true;
}

void KivTaskFree(KivHandle handle) {
    Task* task = gTable.Remove(handle);
    if (!task) return;
    task->state = TASK_FREED;
    if (task->running > 0)
        task->exitPending = true;
    else
        RunExit(task);
    Sweep();
}

// The freeing is complete when KivTaskFree returns, so there is nothing left to process.
void KivTaskReProcess(KivHandle /*handle*/) {}
