// The serial line between sender and plotter. A pty carries bytes as fast as
// they are written, so the plotter takes them off the pty no faster than the
// line rate would deliver them (ten bits a byte): while the sender keeps the
// line busy, byte k arrives one byte time after byte k-1; a byte that finds
// the line idle arrives when it is seen.
#pragma once

#include <cstdint>

#include "options.h"

namespace penspool::vplotter {

/// The line's timing; an unpaced line has a byte time of 0.
struct LinePacer {
    Nanos byteTime = 0;
    bool busy = false;  ///< more bytes may be waiting; the next is due at nextSlot
    Nanos nextSlot = 0;
};

/// A line at `baud` bits per second; 0 gives an unpaced line.
LinePacer make_line_pacer(std::int64_t baud);

/// How many bytes the line has delivered by `now`, at most `most`.
std::int64_t bytes_due(const LinePacer& pacer, Nanos now, std::int64_t most);

/// Arrival time of byte `index` (from 0) of a read made at `now`.
Nanos arrival_time(const LinePacer& pacer, Nanos now, std::int64_t index);

/// Records a read at `now` that asked for `asked` bytes and got `got`.
void note_read(LinePacer& pacer, Nanos now, std::int64_t asked, std::int64_t got);

/// Marks the line idle: the next byte arrives when it is seen.
void set_line_idle(LinePacer& pacer);

}  // namespace penspool::vplotter
