// A periodic timer for front ends without an event loop.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "app/front_end.h"

namespace velmor {

// A periodic timer on a thread of its own: the ticks run on that thread.
class ThreadTimer : public PeriodicTimer {
public:
    ~ThreadTimer() override;
    void start(std::chrono::milliseconds period, std::function<void()> onTick) override;
    // Waits for a tick that is running.
    void stop() override;

private:
    std::jthread thread;
};

} // namespace velmor
