// A clock that only moves when a test moves it, for pacing arithmetic in simulated time.
#pragma once

#include <chrono>

namespace tkv::test {

struct SimClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<SimClock>;
    static constexpr bool is_steady = true;
};

} // namespace tkv::test
