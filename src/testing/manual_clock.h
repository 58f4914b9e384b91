// A clock that moves only when the test moves it, installed for as long as
// the object lives; the clock before comes back afterwards. A sleep on it
// moves it to the sleep's end at once.
#pragma once

#include "support/clock.h"

namespace penspool {

struct ManualClock {
    /// Installs the clock, reading `start`.
    explicit ManualClock(Nanos start = 0) : now(start) {
        previous = install_clock({read, sleep, this});
    }
    ~ManualClock() { install_clock(previous); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    static Nanos read(void* self) { return static_cast<ManualClock*>(self)->now; }
    static bool sleep(void* self, Nanos until) {
        Nanos& now = static_cast<ManualClock*>(self)->now;
        if (until > now)
            now = until;
        return true;
    }

    /// This clock as a value, for a session of its own.
    Clock clock() { return {read, sleep, this}; }

    Nanos now;
    Clock previous{};
};

}  // namespace penspool
