// A periodic timer for programs without an event loop (rbfind --watch).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmor {

// A periodic timer on a thread of its own: the ticks run on that thread.
class ThreadTimer {
public:
    ~ThreadTimer();
    // Ticks every `period` from now on; a timer already running is stopped first.
    void start(std::chrono::milliseconds period, std::function<void()> onTick);
    // Waits for a tick that is running.
    void stop();

private:
    std::jthread thread;
};

} // namespace velmor
