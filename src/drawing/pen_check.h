// The check a file passes before anything of it is sent to a plotter with
// pen stalls: every pen it selects other than by SP (whose bytes can be
// rewritten) must stand in its own stall when it is selected, and the
// pens it needs, with the changes they take, are told to whoever cannot
// ask the user for them (the CUPS backend). It follows the file through the
// reader's events with its own copy of the stalls, as the send will.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "drawing/hpgl_reader.h"
#include "drawing/pen_stalls.h"
#include "support/fixed_text.h"

namespace penspool {

/// What a file asks of the pen stalls.
struct PenCheck {
    PenStalls stalls;                         ///< as the file leaves them
    std::array<bool, MOST_PEN + 1> needed{};  ///< pens 1 to MOST_PEN the file selects
    std::int32_t changes = 0;                 ///< pens the user must put in a stall
    bool refused = false;                     ///< the file cannot be sent as it stands
    FixedText<256> reason;                    ///< with refused: why, for standard error
};

/// Prepares `check` for a file sent to a plotter whose stalls are `stalls`
/// (as the run holds them when the file starts).
void start_pen_check(PenCheck& check, const PenStalls& stalls);
/// Follows one event of the reader; the first refusal is kept.
void check_pen_event(PenCheck& check, const DrawingEvent& event);
/// A DrawingObserver `happened` routine: `context` is a PenCheck.
void check_pen_event_observed(const DrawingEvent& event, void* context);

/// Checks the whole file `bytes` from `stalls` (a file in memory; a file on
/// disk is fed to a reader with check_pen_event_observed).
PenCheck check_pens(const std::uint8_t* bytes, std::size_t count, const PenStalls& stalls,
                    const ReaderSetup& setup = {});

/// The pens the file needs, "pens 1, 2 and 3", "pen 4" or "no pen".
std::string pens_needed_text(const PenCheck& check);
/// What a pen change would ask, for a front end that cannot ask: the pens
/// needed, the stalls, and the changes ("" when the file needs none).
std::string pen_change_text(const PenCheck& check);

}  // namespace penspool
