#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a worker thread that waits on wake between jobs until stopping is set: sets it under the
// mutex and wakes the worker. An idle worker ends at once and is waited for, so that no thread of
// ours is left behind at the program's exit; one still in a job (busy(), asked under the lock)
// is let go, to end when the job returns, so that the caller never waits for a job.
template<typename Busy>
void stopWorker(std::thread &worker, std::mutex &mutex, std::condition_variable &wake,
    bool &stopping, Busy busy)
{
    bool idle = false;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        idle = !busy();
    }
    wake.notify_one();
    if (!worker.joinable())
        return;
    if (idle)
        worker.join();
    else
        worker.detach();
}
