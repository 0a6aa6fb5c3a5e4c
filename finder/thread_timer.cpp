/*
 * start stops any running thread and launches a jthread that waits until the next due time or a
 * stop request, then runs the tick. stop requests stop and joins, so it returns only after a
 * running tick ends. The destructor calls stop, so no tick outlives the timer.
 */
#include "finder/thread_timer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

namespace velmor {

ThreadTimer::~ThreadTimer() {
    stop();
}

void ThreadTimer::start(std::chrono::milliseconds period, std::function<void()> onTick) {
    stop();
    thread = std::jthread([period, tick = std::move(onTick)](std::stop_token stopToken) {
        // The mutex and condition variable are local to the thread and exist only so the stop
        // token can interrupt the timed wait.
        std::mutex mutex;
        std::condition_variable_any stopped;
        auto next = std::chrono::steady_clock::now() + period;
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate is always false, so the wait ends only at the deadline or on a stop
            // request.
            stopped.wait_until(lock, stopToken, next, [] { return false; });
            if (stopToken.stop_requested()) {
                return;
            }
            tick();
            // A tick that took longer than the period is followed by the next at once.
            next = std::max(next + period, std::chrono::steady_clock::now());
        }
    });
}

void ThreadTimer::stop() {
    if (thread.joinable()) {
        thread.request_stop();
        thread.join();
    }
}

} // namespace velmor
