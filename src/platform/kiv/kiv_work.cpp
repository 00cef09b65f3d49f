// The work thread and the render lock.
//
// Jobs run one at a time on a real thread, but the two threads never run at once: they pass a
// baton. The main thread holds the render lock while a frame runs. After each frame's tasks it
// gives the worker a turn and waits; the worker runs queued jobs until the queue is empty, until
// a job has entered the render lock kTurnBudget times in this turn, or until a job calls
// KivSleep, and then hands the baton back. Jobs thus run only between frames, and where they
// stop is fixed by what they do, not by timing, so a run gives the same result every time.
//
// KivAttachProcess runs its job at once on the calling thread. Called from a job, it runs on
// the work thread while the job holds the baton, which keeps the main thread waiting as the
// caller expects.
//
// At shutdown an idle worker is joined. A job that is still waiting for a turn never gets one:
// its thread is left parked and detached, with the state it waits on, until the process ends.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/kiv/kiv.h"
#include "platform/kiv/kiv_internal.h"

namespace {

constexpr int kTurnBudget = 1000;

struct Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<KivJobProc, void*>> queue;
    bool busy = false;        // a job has started and not yet returned
    bool workerTurn = false;  // who holds the baton
    bool quit = false;
    int budget = kTurnBudget;  // render-lock entries left in this turn
    std::thread thread;
    std::thread::id id;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return workerTurn || quit; });
            if (quit) return;
            while (!queue.empty()) {
                std::pair<KivJobProc, void*> job = queue.front();
                queue.pop_front();
                busy = true;
                lock.unlock();
                job.first(job.second);
                lock.lock();
                busy = false;
            }
            workerTurn = false;
            changed.notify_all();
        }
    }

    // On the work thread, inside a job: hands the baton back and waits for the next turn.
    void Yield() {
        std::unique_lock<std::mutex> lock(mutex);
        workerTurn = false;
        changed.notify_all();
        changed.wait(lock, [this] { return workerTurn; });
        budget = kTurnBudget;
    }
};

std::mutex gWorkerMutex;  // guards gWorker itself
Worker* gWorker = nullptr;

Worker* CurrentWorker() {
    std::lock_guard<std::mutex> lock(gWorkerMutex);
    return gWorker;
}

bool OnWorkThread(Worker* worker) { return worker && std::this_thread::get_id() == worker->id; }

}  // namespace

namespace kiv {

void WorkTurn() {
    Worker* worker = CurrentWorker();
    if (!worker || OnWorkThread(worker)) return;
    std::unique_lock<std::mutex> lock(worker->mutex);
    if (worker->queue.empty() && !worker->busy) return;
    worker->budget = kTurnBudget;
    worker->workerTurn = true;
    worker->changed.notify_all();
    worker->changed.wait(lock, [worker] { return !worker->workerTurn; });
}

void WorkShutdown() {
    std::unique_lock<std::mutex> guard(gWorkerMutex);
    Worker* worker = gWorker;
    if (!worker || OnWorkThread(worker)) return;
    gWorker = nullptr;
    guard.unlock();
    std::unique_lock<std::mutex> lock(worker->mutex);
    if (worker->busy) {
        // Parked inside a job for good; its state must outlive it.
        worker->queue.clear();
        lock.unlock();
        worker->thread.detach();
        return;
    }
    worker->quit = true;
    worker->changed.notify_all();
    lock.unlock();
    worker->thread.join();
    delete worker;
}

}  // namespace kiv

int KivAttachWorkProcess(KivJobProc job, void* arg) {
    if (!job) return 0;
    std::unique_lock<std::mutex> guard(gWorkerMutex);
    if (!gWorker) {
        Worker* worker = new Worker;
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->thread = std::thread([worker] { worker->Run(); });
        worker->id = worker->thread.get_id();
        gWorker = worker;
    }
    Worker* worker = gWorker;
    guard.unlock();
    std::lock_guard<std::mutex> lock(worker->mutex);
    worker->queue.emplace_back(job, arg);
    return 1;
}

int KivAttachProcess(KivJobProc job, void* arg) {
    if (!job) return 0;
    job(arg);
    return 1;
}

int KivIsWorkThreadId(void) { return OnWorkThread(CurrentWorker()) ? 1 : 0; }

void KivRenderLockEnter(void) {
    Worker* worker = CurrentWorker();
    if (!OnWorkThread(worker)) return;  // the main thread holds the lock during the frame
    if (--worker->budget <= 0) worker->Yield();
}

void KivRenderLockLeave(void) {}

void KivSleep(uint32_t /*ms*/) {
    Worker* worker = CurrentWorker();
    if (OnWorkThread(worker)) worker->Yield();
}

int KivWorkIdle(void) {
    Worker* worker = CurrentWorker();
    if (!worker) return 1;
    std::lock_guard<std::mutex> lock(worker->mutex);
    return worker->queue.empty() && !worker->busy ? 1 : 0;
}
