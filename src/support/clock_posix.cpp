#include <cerrno>
#include <ctime>

#include "support/clock.h"

namespace penspool {

namespace {

Nanos read_monotonic(void*) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<Nanos>(now.tv_sec) * SECOND + now.tv_nsec;
}

bool sleep_monotonic(void*, Nanos until) {
    if (until < 0)
        until = 0;
    timespec deadline{static_cast<time_t>(until / SECOND), static_cast<long>(until % SECOND)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != EINTR;
}

}  // namespace

Clock system_clock() {
    return {read_monotonic, sleep_monotonic, nullptr};
}

Clock installedClock = {read_monotonic, sleep_monotonic, nullptr};

Clock install_clock(Clock clock) {
    Clock previous = installedClock;
    installedClock = clock;
    return previous;
}

}  // namespace penspool
