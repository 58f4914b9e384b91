#include "line_pacer.h"

namespace penspool::vplotter {
namespace {

constexpr Nanos NANOS_PER_S = 1000000000;
constexpr std::int64_t BITS_PER_BYTE = 10;

// The first byte after an idle spell arrives when it is seen, but never
// before the line has finished carrying the byte ahead of it.
Nanos first_arrival(const LinePacer& p, Nanos now) {
    if (p.busy)
        return p.nextSlot;
    return now > p.nextSlot ? now : p.nextSlot;
}

}  // namespace

LinePacer make_line_pacer(std::int64_t baud) {
    LinePacer pacer;
    if (baud > 0)
        pacer.byteTime = BITS_PER_BYTE * NANOS_PER_S / baud;
    return pacer;
}

std::int64_t bytes_due(const LinePacer& p, Nanos now, std::int64_t most) {
    if (p.byteTime == 0)
        return most;
    if (!p.busy)
        return most > 0 ? 1 : 0;
    if (now < p.nextSlot)
        return 0;
    std::int64_t due = (now - p.nextSlot) / p.byteTime + 1;
    return due < most ? due : most;
}

Nanos arrival_time(const LinePacer& p, Nanos now, std::int64_t index) {
    if (p.byteTime == 0)
        return now;
    return first_arrival(p, now) + index * p.byteTime;
}

void note_read(LinePacer& p, Nanos now, std::int64_t asked, std::int64_t got) {
    if (p.byteTime == 0)
        return;
    p.nextSlot = first_arrival(p, now) + got * p.byteTime;
    // A short read means the sender had nothing more queued: the line idled.
    p.busy = got > 0 && got == asked;
}

void set_line_idle(LinePacer& p) {
    p.busy = false;
}

}  // namespace penspool::vplotter
