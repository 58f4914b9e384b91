#include "status/time_left.h"

#include <cstdio>

namespace penspool {

void note_progress(TransferClock& clock, double at, std::int32_t done) {
    if (clock.count > 0 && done < clock.samples[clock.newest].done)
        done = clock.samples[clock.newest].done;
    clock.newest = (clock.newest + 1) % TransferClock::SAMPLE_COUNT;
    clock.samples[clock.newest] = {at, done};
    if (clock.count < TransferClock::SAMPLE_COUNT)
        ++clock.count;
}

void leave_out(TransferClock& clock, double seconds) {
    for (int i = 0; i < clock.count; ++i) clock.samples[i].at += seconds;
}

std::int32_t transfer_rate(const TransferClock& clock) {
    if (clock.count < 2)
        return -1;
    const TransferClock::Sample& newest = clock.samples[clock.newest];
    // The oldest sample still inside the window, going back from the newest.
    const TransferClock::Sample* oldest = &newest;
    for (int back = 1; back < clock.count; ++back) {
        int at = (clock.newest - back + TransferClock::SAMPLE_COUNT) % TransferClock::SAMPLE_COUNT;
        if (newest.at - clock.samples[at].at > RATE_WINDOW_SECONDS)
            break;
        oldest = &clock.samples[at];
    }
    double span = newest.at - oldest->at;
    if (span < SHORTEST_RATE_SPAN)
        return -1;
    return static_cast<std::int32_t>((newest.done - oldest->done) / span + 0.5);
}

std::int32_t seconds_left(std::int32_t left, std::int32_t rate) {
    if (rate <= 0)
        return -1;
    if (left <= 0)
        return 0;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(left) + rate - 1) / rate);
}

double line_seconds(std::int32_t bytes, std::uint16_t baudRate, std::int16_t delay) {
    if (baudRate == 0)
        return 0;
    constexpr double BITS_PER_CHARACTER = 10;
    constexpr double SECONDS_PER_ROUND = 1e-6;
    double perByte = BITS_PER_CHARACTER / baudRate + (delay > 0 ? delay * SECONDS_PER_ROUND : 0);
    return bytes * perByte;
}

FixedText<16> format_duration(std::int32_t seconds) {
    char text[16];
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    }
    return FixedText<16>(text);
}

}  // namespace penspool
