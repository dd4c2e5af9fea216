#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace testsupport {

// Actions due at given times, run by whoever looks at the timeline (the GUI thread's loop).
class Timeline {
public:
    using Clock = std::chrono::steady_clock;

    void at(Clock::time_point when, std::function<void()> action)
    {
        steps_.push_back({when, std::move(action), false});
    }
    // Runs what is due; true when everything ran.
    bool runDue()
    {
        const auto now = Clock::now();
        for (Step& step : steps_) {
            if (!step.done && step.when <= now) {
                step.done = true;
                step.action();
            }
        }
        return std::all_of(steps_.begin(), steps_.end(), [](const Step& step) { return step.done; });
    }
    Clock::time_point last() const
    {
        Clock::time_point latest{};
        for (const Step& step : steps_)
            latest = std::max(latest, step.when);
        return latest;
    }

private:
    struct Step {
        Clock::time_point when;
        std::function<void()> action;
        bool done;
    };
    std::vector<Step> steps_;
};

} // namespace testsupport
